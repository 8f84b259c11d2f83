#include "core/image.h"

#include "core/image_buffer.h"
#include "core/image_limit.h"
#include "core/jpeg.h"
#include "core/native_image.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <exiv2/exiv2.hpp>
#include <glib.h>

#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace markora {

// ---- Base64 ----

QByteArray b64encode(const QByteArray& data)
{
    return data.toBase64();
}

namespace {

enum class Base64Class : unsigned char
{
    Other,
    Letter,
    Padding
};

/// The class of every byte: a letter of the standard alphabet, the padding sign, or another byte.
const std::array<Base64Class, 256>& base64Classes()
{
    static const std::array<Base64Class, 256> classes = [] {
        std::array<Base64Class, 256> table {};
        for (int c = 0; c < 256; ++c) {
            const bool letter
                = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
            table[c] = letter ? Base64Class::Letter : c == '=' ? Base64Class::Padding : Base64Class::Other;
        }
        return table;
    }();
    return classes;
}

} // namespace

QByteArray b64decode(const QByteArray& text)
{
    // Embedded images are megabytes long: the padding is checked in one pass without a copy,
    // and GLib (there for libvips) decodes about ten times as fast as QByteArray::fromBase64,
    // skipping the bytes outside the alphabet as this check does.
    const auto& classes = base64Classes();
    int letters = 0;
    int padding = 0;
    for (const char c : text) {
        const Base64Class kind = classes[static_cast<unsigned char>(c)];
        if (kind == Base64Class::Letter) {
            // Data after padding means the padding was not at the end.
            if (padding > 0)
                throw std::runtime_error("Incorrect padding");
            ++letters;
        } else if (kind == Base64Class::Padding) {
            ++padding;
        }
    }
    const int rest = letters % 4;
    const bool padded = (rest == 0 && padding == 0) || (rest == 2 && padding == 2) || (rest == 3 && padding == 1);
    if (!padded)
        throw std::runtime_error("Incorrect padding");
    QByteArray bytes((letters + padding) / 4 * 3, Qt::Uninitialized);
    gint state = 0;
    guint save = 0;
    const gsize decoded = g_base64_decode_step(
        text.constData(), static_cast<gsize>(text.size()), reinterpret_cast<guchar*>(bytes.data()), &state, &save);
    bytes.truncate(static_cast<int>(decoded));
    return bytes;
}

// ---- Decoding and encoding ----

namespace {

// Qt's JPEG reader shows a cut-off file with its missing part grey instead of failing. A complete
// file has its end-of-image marker after its last start-of-scan marker. Only the JPEGs that
// TurboJPEG leaves to Qt (CMYK, rare sampling factors) come here.
bool isTruncatedJpeg(const QByteArray& data)
{
    if (!jpeg::is_jpeg(data))
        return false;
    const int end = data.lastIndexOf("\xFF\xD9");
    return end < 0 || data.indexOf("\xFF\xDA", end) >= 0;
}

quint32 littleEndian(const QByteArray& data, int at, int length)
{
    quint32 value = 0;
    for (int i = length - 1; i >= 0; --i)
        value = (value << 8) | static_cast<uchar>(data[at + i]);
    return value;
}

// Qt's BMP reader fills the rows past the end of cut data with zeros and reports success.
// Uncompressed pixel rows have a known length; compressed ones state their size in the header.
bool isTruncatedBmp(const QByteArray& data)
{
    if (!data.startsWith("BM") || data.size() < 26)
        return false;
    const qint64 offset = littleEndian(data, 10, 4);
    const quint32 headerSize = littleEndian(data, 14, 4);
    qint64 width = 0;
    qint64 height = 0;
    qint64 bits = 0;
    quint32 compression = 0;
    quint32 imageSize = 0;
    if (headerSize == 12) {
        width = littleEndian(data, 18, 2);
        height = littleEndian(data, 20, 2);
        bits = littleEndian(data, 24, 2);
    } else if (headerSize >= 40 && data.size() >= 38) {
        width = static_cast<qint32>(littleEndian(data, 18, 4));
        height = std::abs(static_cast<qint64>(static_cast<qint32>(littleEndian(data, 22, 4))));
        bits = littleEndian(data, 28, 2);
        compression = littleEndian(data, 30, 4);
        imageSize = littleEndian(data, 34, 4);
    } else {
        return false;
    }
    if (width <= 0 || height <= 0)
        return false;
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    qint64 end = offset + imageSize;
    if (uncompressed) {
        // The last row's padding to four bytes is sometimes left out.
        const qint64 rowBytes = (width * bits + 31) / 32 * 4;
        end = offset + rowBytes * (height - 1) + (width * bits + 7) / 8;
    }
    return data.size() < end;
}

// Qt's GIF reader shows the frames it got from cut data and reports success. A whole file ends
// its chain of blocks with the trailer byte; the walk follows the length-prefixed sub-blocks.
bool isTruncatedGif(const QByteArray& data)
{
    if (!data.startsWith("GIF87a") && !data.startsWith("GIF89a"))
        return false;
    const int size = data.size();
    const auto byte = [&data](int at) { return static_cast<uchar>(data[at]); };
    const auto colourTable
        = [&byte](int flagsAt) { return (byte(flagsAt) & 0x80) ? 3 << ((byte(flagsAt) & 7) + 1) : 0; };
    // Skips a chain of sub-blocks starting at `at`; returns the position after its terminator.
    const auto subBlocks = [&](int at) {
        while (at < size && byte(at) != 0)
            at += byte(at) + 1;
        return at + 1;
    };
    if (size < 13)
        return true;
    int at = 13 + colourTable(10);
    while (at < size) {
        switch (byte(at)) {
        case 0x3B:
            return false;
        case 0x21:
            at = subBlocks(at + 2);
            break;
        case 0x2C:
            if (at + 10 > size)
                return true;
            at += 10 + colourTable(at + 9);
            at = subBlocks(at + 1); // after the LZW minimum code size
            break;
        default:
            // Not a block this walk knows: leave the verdict to the decoder.
            return false;
        }
    }
    return true;
}

/// True when TurboJPEG decodes the data; the rest goes to Qt's readers.
bool turboDecodes(const QByteArray& data)
{
    const std::optional<jpeg::Header> header = jpeg::read_header(data);
    return header && !header->cmyk;
}

} // namespace

QImage img_data_to_pil(const QByteArray& img_data)
{
    if (turboDecodes(img_data))
        return jpeg::decode(img_data);
    QBuffer buffer;
    buffer.setData(img_data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    // The declared size comes from the header alone; a bomb is refused before any allocation.
    const QSize declared = reader.size();
    if (declared.isValid())
        check_image_pixels(declared);
    if (isTruncatedJpeg(img_data))
        throw std::runtime_error("cannot decode image data: the JPEG data is truncated");
    if (isTruncatedBmp(img_data))
        throw std::runtime_error("cannot decode image data: the BMP data is truncated");
    if (isTruncatedGif(img_data))
        throw std::runtime_error("cannot decode image data: the GIF data is truncated");
    QImage image;
    if (!reader.read(&image))
        throw std::runtime_error(
            QStringLiteral("cannot identify image data (%1)").arg(reader.errorString()).toStdString());
    check_image_pixels(image.size());
    return image;
}

QSize img_data_size(const QByteArray& img_data)
{
    if (const std::optional<jpeg::Header> header = jpeg::read_header(img_data)) {
        jpeg::verify(img_data);
        return header->size;
    }
    if (wants_native_data(img_data))
        return decode_native_data(img_data).size();
    return img_data_to_pil(img_data).size();
}

namespace {

cv::Mat wrap(const QImage& image, int type)
{
    // QImage rows may be padded; the clone packs them.
    return cv::Mat(image.height(), image.width(), type, const_cast<uchar*>(image.constBits()),
        static_cast<size_t>(image.bytesPerLine()))
        .clone();
}

} // namespace

cv::Mat img_pil_to_arr(const QImage& img_pil)
{
    if (img_pil.isNull())
        return cv::Mat();
    switch (img_pil.format()) {
    case QImage::Format_Indexed8:
        return wrap(img_pil, CV_8UC1);
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return wrap(img_pil.convertToFormat(QImage::Format_Indexed8), CV_8UC1);
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        return wrap(img_pil, CV_8UC1);
    case QImage::Format_Grayscale16:
        return wrap(img_pil, CV_16UC1);
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied: {
        const QImage deep = img_pil.convertToFormat(QImage::Format_RGBA64);
        cv::Mat rgba = wrap(deep, CV_16UC4);
        if (img_pil.hasAlphaChannel())
            return rgba;
        cv::Mat rgb(rgba.rows, rgba.cols, CV_16UC3);
        const int fromTo[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(&rgba, 1, &rgb, 1, fromTo, 3);
        return rgb;
    }
    default:
        if (img_pil.hasAlphaChannel())
            return wrap(img_pil.convertToFormat(QImage::Format_RGBA8888), CV_8UC4);
        return wrap(img_pil.convertToFormat(QImage::Format_RGB888), CV_8UC3);
    }
}

QImage img_arr_to_pil(const cv::Mat& img_arr)
{
    cv::Mat source = img_arr;
    QImage::Format format;
    switch (img_arr.type()) {
    case CV_8UC1:
        format = QImage::Format_Grayscale8;
        break;
    case CV_16UC1:
        format = QImage::Format_Grayscale16;
        break;
    case CV_8UC3:
        format = QImage::Format_RGB888;
        break;
    case CV_8UC4:
        format = QImage::Format_RGBA8888;
        break;
    case CV_16UC4:
        format = QImage::Format_RGBA64;
        break;
    case CV_16UC3: {
        format = QImage::Format_RGBX64;
        source = cv::Mat(img_arr.rows, img_arr.cols, CV_16UC4, cv::Scalar::all(65535));
        const int fromTo[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(&img_arr, 1, &source, 1, fromTo, 3);
        break;
    }
    default:
        throw std::runtime_error("Cannot make an image of an array of type " + cv::typeToString(img_arr.type()));
    }
    if (img_arr.dims != 2 || img_arr.empty())
        throw std::runtime_error("Cannot make an image of an empty array");
    QImage image(source.cols, source.rows, format);
    if (image.isNull())
        throw std::runtime_error("Cannot allocate an image of that size");
    const size_t rowBytes = source.cols * source.elemSize();
    for (int r = 0; r < source.rows; ++r)
        std::memcpy(image.scanLine(r), source.ptr(r), rowBytes);
    return image;
}

cv::Mat img_data_to_arr(const QByteArray& img_data)
{
    // Straight into the array's R, G, B layout, without the detour through a 32-bit image.
    if (turboDecodes(img_data))
        return jpeg::decode_array(img_data);
    // Samples of more than 8 bits, floats and many channels come as they are.
    if (wants_native_data(img_data))
        return decode_native_data(img_data).pixels;
    return img_pil_to_arr(img_data_to_pil(img_data));
}

cv::Mat img_b64_to_arr(const QByteArray& img_b64)
{
    return img_data_to_arr(b64decode(img_b64));
}

cv::Mat img_b64_to_arr(const QString& img_b64)
{
    return img_b64_to_arr(img_b64.toLatin1());
}

cv::Mat img_b64_to_arr(const char* img_b64)
{
    return img_b64_to_arr(QByteArray(img_b64));
}

QByteArray img_pil_to_data(const QImage& img_pil)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(img_pil))
        throw std::runtime_error(
            QStringLiteral("cannot encode image as PNG (%1)").arg(writer.errorString()).toStdString());
    return data;
}

QByteArray img_arr_to_b64(const cv::Mat& img_arr)
{
    const QByteArray b64 = b64encode(img_pil_to_data(img_arr_to_pil(img_arr)));
    QByteArray lines;
    lines.reserve(b64.size() + b64.size() / 76 + 1);
    for (int i = 0; i < b64.size(); i += 76) {
        lines.append(b64.constData() + i, std::min(76, b64.size() - i));
        lines.append('\n');
    }
    return lines;
}

QByteArray img_data_to_png_data(const QByteArray& img_data)
{
    return img_pil_to_data(img_data_to_pil(img_data));
}

// ---- EXIF orientation ----

namespace {

/// The orientation in the EXIF block of the image `open` gives exiv2.
template <typename Open> std::optional<int> orientationOf(Open open)
{
    static std::once_flag quiet;
    // exiv2 would otherwise print its own warnings about odd files on standard error.
    std::call_once(quiet, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
    try {
        auto image = open();
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it == exif.end() || it->count() == 0)
            return std::nullopt;
        return static_cast<int>(it->toLong());
    } catch (const std::exception&) {
        // A format without EXIF support or a damaged EXIF block: nothing to turn.
        return std::nullopt;
    }
}

} // namespace

std::optional<int> exif_orientation(const QByteArray& img_data)
{
    return orientationOf([&img_data] {
        return Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(img_data.constData()), static_cast<long>(img_data.size()));
    });
}

std::optional<int> exif_orientation_of_file(const QString& path)
{
    return orientationOf([&path] { return Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString()); });
}

namespace {

/// The pixels of `image` as a matrix of whole pixels (no copy), for the byte-aligned formats.
std::optional<cv::Mat> pixelView(const QImage& image)
{
    const int bytes = image.depth() / 8;
    if (image.depth() % 8 != 0 || bytes < 1 || bytes > 8)
        return std::nullopt;
    return cv::Mat(image.height(), image.width(), CV_8UC(bytes), const_cast<uchar*>(image.constBits()),
        static_cast<size_t>(image.bytesPerLine()));
}

/// Turns the image with OpenCV's rotations and flips, much faster on large photos than
/// QImage::transformed; nullopt for pixel formats that are not whole bytes per pixel.
std::optional<QImage> orientWithMatrices(const QImage& image, int orientation)
{
    const std::optional<cv::Mat> source = pixelView(image);
    if (!source)
        return std::nullopt;
    const bool swap = orientation >= 5;
    QImage result
        = large_image(swap ? image.height() : image.width(), swap ? image.width() : image.height(), image.format());
    if (result.isNull())
        return std::nullopt;
    result.setColorTable(image.colorTable());
    result.setDotsPerMeterX(swap ? image.dotsPerMeterY() : image.dotsPerMeterX());
    result.setDotsPerMeterY(swap ? image.dotsPerMeterX() : image.dotsPerMeterY());
    cv::Mat target(
        result.height(), result.width(), source->type(), result.bits(), static_cast<size_t>(result.bytesPerLine()));
    switch (orientation) {
    case 2:
        cv::flip(*source, target, 1);
        break;
    case 3:
        cv::flip(*source, target, -1);
        break;
    case 4:
        cv::flip(*source, target, 0);
        break;
    case 5:
        cv::transpose(*source, target);
        break;
    case 6:
        cv::rotate(*source, target, cv::ROTATE_90_CLOCKWISE);
        break;
    case 7: {
        cv::Mat turned;
        cv::flip(*source, turned, -1);
        cv::transpose(turned, target);
        break;
    }
    case 8:
        cv::rotate(*source, target, cv::ROTATE_90_COUNTERCLOCKWISE);
        break;
    default:
        return image;
    }
    // The matrices wrote into the result's own pixels; a reallocation would mean a wrong size.
    if (target.data != result.bits())
        return std::nullopt;
    return result;
}

} // namespace

QImage apply_orientation(const QImage& image, std::optional<int> orientation)
{
    if (!orientation || *orientation < 2 || *orientation > 8)
        return image;
    if (const std::optional<QImage> fast = orientWithMatrices(image, *orientation))
        return *fast;
    const auto rotated = [&image](qreal degrees) { return image.transformed(QTransform().rotate(degrees)); };
    switch (*orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
        return rotated(90).mirrored(true, false);
    case 6:
        return rotated(90);
    case 7:
        return rotated(-90).mirrored(true, false);
    default:
        return rotated(-90);
    }
}

QImage apply_exif_orientation(const QImage& image, const QByteArray& img_data)
{
    return apply_orientation(image, exif_orientation(img_data));
}

QByteArray upright_image_data(const QByteArray& img_data, bool as_jpeg)
{
    const std::optional<int> orientation = exif_orientation(img_data);
    if (as_jpeg && jpeg::read_header(img_data)) {
        // A JPEG kept as JPEG never goes through pixels when it need not: no generation loss.
        if (!orientation) {
            jpeg::verify(img_data);
            return img_data;
        }
        if (std::optional<QByteArray> turned = jpeg::transform_upright(img_data, *orientation))
            return *turned;
    }
    const QImage image = apply_orientation(img_data_to_pil(img_data), orientation);
    return as_jpeg ? jpeg::encode(image, 75) : img_pil_to_data(image);
}

} // namespace markora
