#pragma once
// Image sizes read from headers, for callers that need an image's size and not its pixels (the
// exchange-format exports, a label file read without its image): a 24-megapixel JPEG decodes
// in tens of milliseconds, its header reads in microseconds. JPEG through TurboJPEG's header
// call, PNG from its IHDR chunk, other formats through Qt's readers, then libvips.
//
// Only the header is read, so data cut short after it is not found here: whoever decodes the
// pixels refuses it.
#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

namespace markora {

/// The size the header of encoded image data declares, as stored (no EXIF turn). Throws
/// std::runtime_error when the data has no readable header, ImageTooLarge above the pixel limit.
QSize img_data_header_size(const QByteArray& img_data);

/// The upright size of an image file (sides swapped for an EXIF quarter turn): the size its
/// decoded, upright pixels have. Reads no more of a JPEG than its headers. Throws
/// std::runtime_error with the reason (the system's, or the header's fault) when the file cannot be read or holds no
/// readable header, ImageTooLarge above the pixel limit.
QSize image_file_size(const QString& path);

/// The same without the pixel limit, for choosing how to show a big image; an invalid size for
/// a file without a readable header. Never throws.
QSize declared_image_file_size(const QString& path);

/// The EXIF orientation of an image file, read from as little of it as image_file_size reads
/// (a JPEG's head, not the whole photo). Throws std::runtime_error as image_file_size does.
std::optional<int> image_file_orientation(const QString& path);

/// `size` as shown after the EXIF turn `orientation` (1-8; a quarter turn swaps the sides).
QSize upright_size(const QSize& size, std::optional<int> orientation);

} // namespace markora
