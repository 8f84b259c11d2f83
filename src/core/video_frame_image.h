#pragma once
// The image of a video frame as the window shows it and as its frame label file names it.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

namespace markora {

/// JPEG quality of frame images: high enough that labels drawn on a frame fit the file.
constexpr int FRAME_JPEG_QUALITY = 95;

/// The decoder's 8-bit BGR pixels as an RGB888 image (a copy).
QImage frame_image(const cv::Mat& bgr);

/// The frame encoded for a file named `path`: PNG for a .png name, JPEG at FRAME_JPEG_QUALITY
/// through TurboJPEG otherwise.
QByteArray encode_frame_image(const QImage& image, const QString& path);

/// Writes the encoded frame atomically (creating the folder); throws std::runtime_error with
/// the system's reason when it cannot.
void save_frame_image(const QImage& image, const QString& path);

} // namespace markora
