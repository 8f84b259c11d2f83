#include "core/image_header.h"

#include "core/disk_pyramid.h"
#include "core/file_io.h"
#include "core/image.h"
#include "core/image_limit.h"
#include "core/jpeg.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <zlib.h>

#include <limits>
#include <stdexcept>

namespace markora {

namespace {

/// What a JPEG's headers fit in: the frame and the start of the first scan follow EXIF (at most
/// 64 KiB) and ICC segments; a file whose headers go on is read whole.
constexpr qint64 JPEG_HEAD_BYTES = 256 * 1024;

const char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";
constexpr int PNG_SIGNATURE_BYTES = 8;
constexpr int IHDR_DATA_BYTES = 13;
/// Signature, the chunk's length and type, its data and its CRC.
constexpr int PNG_HEAD_BYTES = PNG_SIGNATURE_BYTES + 8 + IHDR_DATA_BYTES + 4;

quint32 bigEndian(const QByteArray& data, int at)
{
    const auto byte = [&data](int i) { return static_cast<quint32>(static_cast<unsigned char>(data[i])); };
    return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
}

/// The size in a PNG's IHDR chunk, which the format puts first; checked by its CRC like any
/// decoder does, so a damaged header is not taken for a size.
QSize pngHeaderSize(const QByteArray& data)
{
    if (data.size() < PNG_HEAD_BYTES || bigEndian(data, 8) != IHDR_DATA_BYTES || data.mid(12, 4) != "IHDR")
        throw std::runtime_error("cannot identify image data: the PNG data has no image header");
    const auto* chunk = reinterpret_cast<const Bytef*>(data.constData() + 12);
    if (crc32(crc32(0, nullptr, 0), chunk, 4 + IHDR_DATA_BYTES) != bigEndian(data, 29))
        throw std::runtime_error("cannot identify image data: the PNG image header is damaged");
    const quint32 width = bigEndian(data, 16), height = bigEndian(data, 20);
    const quint32 largest = static_cast<quint32>(std::numeric_limits<int>::max());
    if (width == 0 || height == 0 || width > largest || height > largest)
        throw std::runtime_error("cannot identify image data: the PNG image header declares no valid size");
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

QSize qtHeaderSize(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw std::runtime_error(
            QStringLiteral("cannot identify image data (%1)").arg(reader.errorString()).toStdString());
    return size;
}

QSize headerSize(const QByteArray& data)
{
    if (jpeg::is_jpeg(data)) {
        const std::optional<jpeg::Header> header = jpeg::read_header(data);
        if (!header)
            throw std::runtime_error("cannot identify image data: the JPEG data has no readable header");
        return header->size;
    }
    if (data.startsWith(QByteArray::fromRawData(PNG_SIGNATURE, PNG_SIGNATURE_BYTES)))
        return pngHeaderSize(data);
    return qtHeaderSize(data);
}

[[noreturn]] void fileFailed(const QString& reason)
{
    throw std::runtime_error(reason.toStdString());
}

/// What an image file's headers declare.
struct Declared
{
    QSize size;
    std::optional<int> orientation;
};

/// Read from as little of the file as the format allows: a JPEG's head, a PNG's first chunk,
/// the parts of other formats their readers seek to, never a whole file of many gigabytes.
Declared declaredByFile(const QString& path)
{
    QFile file;
    if (QString why; !open_regular_file(file, path, why))
        fileFailed(why);
    QByteArray head = file.read(JPEG_HEAD_BYTES);
    if (file.error() != QFileDevice::NoError)
        fileFailed(file.errorString());
    if (jpeg::is_jpeg(head)) {
        if (!jpeg::read_header(head))
            head += file.readAll();
        if (file.error() != QFileDevice::NoError)
            fileFailed(file.errorString());
        // exiv2 stops at the first scan, so the head holds every segment it reads.
        return {headerSize(head), exif_orientation(head)};
    }
    if (head.startsWith(QByteArray::fromRawData(PNG_SIGNATURE, PNG_SIGNATURE_BYTES)))
        return {pngHeaderSize(head), exif_orientation_of_file(path)};
    if (!file.seek(0))
        fileFailed(file.errorString());
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    if (const QSize size = reader.size(); size.isValid() && !size.isEmpty())
        return {size, exif_orientation_of_file(path)};
    // libvips knows formats Qt's readers leave out; it gives the size upright already.
    if (const QSize size = DiskPyramid::imageSize(path); size.isValid())
        return {size, std::nullopt};
    throw std::runtime_error(QStringLiteral("cannot identify image data (%1)").arg(reader.errorString()).toStdString());
}

} // namespace

QSize upright_size(const QSize& size, std::optional<int> orientation)
{
    return orientation && *orientation >= 5 && *orientation <= 8 ? size.transposed() : size;
}

QSize img_data_header_size(const QByteArray& img_data)
{
    const QSize size = headerSize(img_data);
    check_image_pixels(size);
    return size;
}

QSize image_file_size(const QString& path)
{
    const Declared declared = declaredByFile(path);
    check_image_pixels(declared.size);
    return upright_size(declared.size, declared.orientation);
}

std::optional<int> image_file_orientation(const QString& path)
{
    return declaredByFile(path).orientation;
}

QSize declared_image_file_size(const QString& path)
{
    try {
        const Declared declared = declaredByFile(path);
        return upright_size(declared.size, declared.orientation);
    } catch (const std::exception&) {
        return QSize();
    }
}

} // namespace markora
