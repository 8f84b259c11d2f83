/*
 * Turns a matrix of integer labels into an indexed PNG whose pixel bytes are the label values
 * themselves, with the palette adding only colour. The name is settled first, then shape, depth
 * and range are checked, so a refused matrix leaves the disk untouched. The pixels are then
 * narrowed to bytes, copied into a Qt image and encoded into a temporary file that replaces the
 * target on commit.
 */
#include "dataset/label_image.h"

#include "core/colormap.h"
#include "core/file_io.h"

#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <cstring>
#include <stdexcept>

namespace markora {

namespace {

/// The name with ".png" appended unless its last extension is exactly ".png" (leading dots of
/// the base name start no extension).
QString png_name(const QString& filename)
{
    const int slash = filename.lastIndexOf(QLatin1Char('/'));
    QString base = filename.mid(slash + 1);
    int start = 0;
    while (start < base.size() && base.at(start) == QLatin1Char('.'))
        ++start;
    // Searching from the last dot makes "a.png.txt" gain a suffix, while ".png" has its only dot
    // before `start` and becomes ".png.png".
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    const bool has_png_extension = dot >= start && base.mid(dot) == QLatin1String(".png");
    return has_png_extension ? filename : filename + QLatin1String(".png");
}

bool is_integer_depth(int depth)
{
    return depth == CV_8U || depth == CV_8S || depth == CV_16U || depth == CV_16S || depth == CV_32S;
}

} // namespace

QString lblsave(const QString& filename, const cv::Mat& lbl)
{
    const QString name = png_name(filename);
    if (lbl.dims != 2 || lbl.channels() != 1 || !is_integer_depth(lbl.depth()))
        throw std::invalid_argument("lbl must be a two-dimensional single-channel integer array");
    if (lbl.empty())
        throw std::invalid_argument("lbl must have at least one pixel");

    double min = 0, max = 0;
    cv::minMaxIdx(lbl, &min, &max);
    // 255 is refused because it would be indistinguishable from a stored -1.
    if (min < -1 || max >= 255) {
        throw std::invalid_argument("[" + name.toStdString()
            + "] Cannot save the pixel-wise class label as PNG. Please consider using the .npy format.");
    }

    // -1 (ignored pixels) wraps to 255; 0 to 254 keep their value.
    cv::Mat values;
    // Widened first because a signed 8-bit matrix would saturate 255 to 127, and narrowing -1
    // directly to CV_8U would give 0, a valid label.
    lbl.convertTo(values, CV_32S);
    values.setTo(255, values == -1);
    cv::Mat indices;
    values.convertTo(indices, CV_8U);

    QImage image(indices.cols, indices.rows, QImage::Format_Indexed8);
    if (image.isNull())
        throw std::runtime_error("Cannot make a " + std::to_string(indices.cols) + "x" + std::to_string(indices.rows)
            + " image for " + name.toStdString());
    image.setColorTable(label_color_table());
    // Copied row by row since QImage pads scan lines to four bytes: a width of 5 occupies 8.
    for (int row = 0; row < indices.rows; ++row)
        std::memcpy(image.scanLine(row), indices.ptr(row), static_cast<std::size_t>(indices.cols));

    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("Cannot write " + name.toStdString() + ": " + file.errorString().toStdString());
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        // Discards the partial output, so an existing file of that name survives.
        file.cancelWriting();
        throw std::runtime_error("Cannot write " + name.toStdString() + ": " + writer.errorString().toStdString());
    }
    if (QString why; !commit_atomically(file, why))
        throw std::runtime_error("Cannot write " + name.toStdString() + ": " + why.toStdString());
    return name;
}

} // namespace markora
