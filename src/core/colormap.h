#pragma once
// The label colour map: one fixed RGB colour per label value, shared by the window's label
// colours and the palette of label PNGs.
#include <QRgb>
#include <QVector>

#include <array>
#include <cstdint>

namespace markora {

using Rgb = std::array<std::uint8_t, 3>;
using ColorMap = std::array<Rgb, 256>;

/// The 256 RGB triples indexed from 0 (entry 0 is black): the bit-interleaved palette used for
/// semantic segmentation label images (1 → (128, 0, 0), 2 → (0, 128, 0), 3 → (128, 128, 0), …).
const ColorMap& label_colormap();

/// The same table as opaque QRgb values, ready for QImage::setColorTable of an 8-bit indexed image.
QVector<QRgb> label_color_table();

} // namespace markora
