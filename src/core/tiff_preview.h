#pragma once
// A quick picture of a TIFF cut in JPEG-compressed tiles, read without decoding its pixels whole:
// each tile is decoded at 1/2, 1/4 or 1/8 of its size inside the DCT, which costs little more than
// reading its bytes. Scanners and slide tools write such files without reduced levels; a full
// decode of a gigapixel one takes many seconds.
#include <QImage>
#include <QString>

namespace markora {

/// The image of the TIFF at `path`, at most `side` pixels on its longer side, for a first page cut
/// in 8-bit JPEG tiles (grey or colour, not turned); a null image for any other file, or when a
/// tile cannot be read. Never throws.
QImage tiled_jpeg_tiff_preview(const QString& path, int side);

} // namespace markora
