#pragma once
// The written form of a mask shape's pixels: a grey PNG of exactly its box, 1-bit when written
// here, 1-, 2-, 4- or 8-bit when read, non-zero meaning inside.
#include "core/pixel_mask.h"

#include <QByteArray>
#include <QSize>

#include <stdexcept>

namespace markora {

/// A PNG that is no mask: not a PNG, broken, or not grey of at most 8 bits.
class MaskPngError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// The box of `mask` as a 1-bit grey PNG (an empty box cannot be written and throws MaskPngError).
QByteArray mask_to_png(const PixelMask& mask);
/// The size of the PNG image in `png`, read from its header only; throws MaskPngError.
QSize mask_png_size(const QByteArray& png);
/// The pixels of `png` as a mask whose box has its top-left at `topLeft`; throws MaskPngError.
PixelMask mask_from_png(const QByteArray& png, QPoint topLeft);

} // namespace markora
