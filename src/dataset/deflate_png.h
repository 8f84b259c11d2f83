#pragma once
// PNG encoding through libdeflate, for the large photos an export writes as image.png: libdeflate
// compresses a whole buffer at once, several times faster than zlib at the same level and size,
// and each row gets the PNG filter that leaves it smallest (the least sum of absolute
// differences, libpng's own rule). Only the pixels are written (no colour profile, no pHYs).
#include <QByteArray>
#include <QImage>

#include <optional>

namespace markora {

/// `image` as a PNG compressed at libdeflate level `level` (0 to 12; 1 to 9 as zlib's), or
/// nullopt for a pixel format it does not write (anything but 8-bit RGB and 8-bit grey, which
/// RGB32, RGB888 and Grayscale8 images give). Throws std::runtime_error when memory runs out.
std::optional<QByteArray> deflate_png(const QImage& image, int level);

} // namespace markora
