#pragma once
// JPEG through libjpeg-turbo's TurboJPEG: header, full and reduced-size decoding, lossless
// transforms and encoding. Qt's own JPEG reader converts row by row and is several times slower
// on camera-sized photos; it stays the reader for what TurboJPEG leaves out (CMYK).
//
// Data cut short is refused: libjpeg alone fills the missing part with grey and only warns.
// Failures throw std::runtime_error with a readable message.
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <opencv2/core.hpp>

#include <optional>

namespace markora::jpeg {

/// True when the bytes start with a JPEG start-of-image marker.
bool is_jpeg(const QByteArray& data);

struct Header
{
    QSize size;
    bool cmyk = false; ///< CMYK or YCCK: decoded by Qt, which knows Adobe's inverted form
};

/// The frame header of JPEG data; nullopt for data that is no JPEG or whose header is broken.
std::optional<Header> read_header(const QByteArray& data);

/// The reductions the decoder does inside the DCT, cheapest for previews.
constexpr int REDUCTIONS[] = {1, 2, 4, 8};

/// Decoded pixels, 1/`reduction` of each side rounded up (reduction 1, 2, 4 or 8): Grayscale8
/// for grey JPEGs, RGB32 otherwise. A null image for CMYK data. Throws on broken or cut data.
QImage decode(const QByteArray& data, int reduction = 1);

/// The pixel array straight from the decoder: CV_8UC1 for grey, CV_8UC3 R, G, B otherwise.
/// An empty array for CMYK data. Throws on broken or cut data.
cv::Mat decode_array(const QByteArray& data);

/// Decodes every scan at the smallest size to find broken or cut data; throws when there is some.
void verify(const QByteArray& data);

/// The JPEG turned upright for EXIF orientation 1-8 without decoding to pixels, so without
/// generation loss; markers (EXIF among them) are dropped so nothing turns it again. nullopt
/// when the sides are not whole multiples of the block size the turn needs (the edge blocks
/// would be lost). Throws on broken or cut data.
std::optional<QByteArray> transform_upright(const QByteArray& data, int orientation);

/// The image encoded at `quality` (4:2:0 colour like Qt's writer, or grey); images with alpha
/// cannot be held and throw.
QByteArray encode(const QImage& image, int quality);

namespace detail {
/// The JPEG's DCT blocks rearranged by the TurboJPEG operation `operation` (TJXOP_*), with no
/// markers copied: the bytes tjTransform writes with TJXOPT_COPYNONE, without checking that the
/// edge blocks are whole. Throws on broken or cut data.
QByteArray turn_losslessly(const QByteArray& data, int operation);
} // namespace detail

} // namespace markora::jpeg
