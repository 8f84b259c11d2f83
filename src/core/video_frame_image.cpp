/*
 * Converts decoded video pixels to a QImage, encodes it in the format the file name asks for, and
 * writes the bytes through QSaveFile, so that a write that fails leaves an existing file as it
 * was.
 */
#include "core/video_frame_image.h"

#include "core/file_io.h"
#include "core/image.h"
#include "core/jpeg.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace markora {

QImage frame_image(const cv::Mat& bgr)
{
    QImage image(bgr.cols, bgr.rows, QImage::Format_RGB888);
    // A view on the QImage's own memory. It takes the image's stride because QImage pads rows to
    // four bytes; as size and type already match, cvtColor writes in place.
    cv::Mat rgb(bgr.rows, bgr.cols, CV_8UC3, image.bits(), static_cast<std::size_t>(image.bytesPerLine()));
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return image;
}

QByteArray encode_frame_image(const QImage& image, const QString& path)
{
    if (QFileInfo(path).suffix().toLower() == QLatin1String("png"))
        return img_pil_to_data(image);
    return jpeg::encode(image, FRAME_JPEG_QUALITY);
}

void save_frame_image(const QImage& image, const QString& path)
{
    const QByteArray bytes = encode_frame_image(image, path);
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw std::runtime_error(("Cannot create the folder " + QFileInfo(path).path()).toStdString());
    QSaveFile file(path);
    QString why;
    if (!file.open(QIODevice::WriteOnly) || !write_all(file, bytes) || !commit_atomically(file, why))
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(path, why.isEmpty() ? file.errorString() : why).toStdString());
}

} // namespace markora
