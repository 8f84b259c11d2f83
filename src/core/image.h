#pragma once
// Conversions of an image between its three forms: image data (the encoded bytes of a PNG or
// JPEG file), a decoded QImage and a pixel array (cv::Mat); plus Base64 and EXIF orientation.
//
// Pixel arrays have the image's own channels: 2-D (CV_8UC1 / CV_16UC1) for grey images and the
// palette indices of indexed images, 3 channels R, G, B for colour images without alpha and
// 4 channels R, G, B, A with alpha (CV_8U, or CV_16U for 16-bit images). Rows are the height.
//
// Failures (data that is no decodable image, data cut short, an array type PNG cannot hold,
// wrong Base64 padding) throw std::runtime_error with a readable message; images above the
// pixel limit (image_limit.h) throw ImageTooLarge before they are decoded. JPEG goes through
// TurboJPEG (jpeg.h), everything else through Qt's readers.
#include <QByteArray>
#include <QImage>
#include <QString>

#include "core/image_limit.h"

#include <opencv2/core.hpp>

#include <optional>

namespace markora {

// ---- Base64 (RFC 4648 standard alphabet, with padding) ----

/// Base64 on a single line, padded.
QByteArray b64encode(const QByteArray& data);
/// Skips characters outside the alphabet (line breaks, spaces); throws std::runtime_error
/// ("Incorrect padding") when what remains is not correctly padded.
QByteArray b64decode(const QByteArray& text);

// ---- Image data helpers ----

/// The decoded image, read from an in-memory stream over the bytes (no EXIF rotation applied).
QImage img_data_to_pil(const QByteArray& img_data);
/// The size of the decoded image. The data is decoded all the same, so data cut short fails;
/// JPEG at 1/8 size, which still reads every scan.
QSize img_data_size(const QByteArray& img_data);
/// The pixel array of the decoded image (see the channel rules above).
cv::Mat img_data_to_arr(const QByteArray& img_data);
/// The pixel array of Base64 image data; characters outside the alphabet are skipped.
cv::Mat img_b64_to_arr(const QByteArray& img_b64);
cv::Mat img_b64_to_arr(const QString& img_b64);
cv::Mat img_b64_to_arr(const char* img_b64);
/// The image encoded as PNG.
QByteArray img_pil_to_data(const QImage& img_pil);
/// The array encoded as PNG, then Base64 with a line feed after every 76 characters and after
/// the last line (ASCII bytes).
QByteArray img_arr_to_b64(const cv::Mat& img_arr);
/// The image decoded and encoded again as PNG.
QByteArray img_data_to_png_data(const QByteArray& img_data);

/// The pixel array of a decoded image, and back (same channel rules).
cv::Mat img_pil_to_arr(const QImage& img_pil);
QImage img_arr_to_pil(const cv::Mat& img_arr);

// ---- EXIF orientation ----

/// The EXIF "Orientation" value (tag 274) stored in encoded image data (JPEG, PNG eXIf, TIFF,
/// WebP…); nullopt when the format offers no EXIF or the image carries no orientation.
std::optional<int> exif_orientation(const QByteArray& img_data);
/// The same read from an image file, which exiv2 reads only as far as the EXIF block needs.
std::optional<int> exif_orientation_of_file(const QString& path);
/// `image` turned upright for an orientation value 1-8; any other value (or none) returns it as it is.
QImage apply_orientation(const QImage& image, std::optional<int> orientation);
/// `image`, decoded from `img_data`, turned upright by the EXIF orientation stored in `img_data`.
/// QImage carries no EXIF block, so the encoded bytes it came from are passed along.
QImage apply_exif_orientation(const QImage& image, const QByteArray& img_data);

/// Image data turned upright by its EXIF orientation, as JPEG (`as_jpeg`, quality 75 when
/// pixels must be encoded) or PNG, without EXIF orientation left in it. A JPEG stays as it is
/// when nothing needs turning and is turned losslessly when its block size allows. Throws
/// std::runtime_error for data that cannot be decoded or encoded, ImageTooLarge for images
/// above the pixel limit.
QByteArray upright_image_data(const QByteArray& img_data, bool as_jpeg);

} // namespace markora
