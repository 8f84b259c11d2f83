/*
 * Reads images at their own sample depth into OpenCV matrices and writes them back out as TIFF
 * data or PNG-ready images. The first bytes of a file or buffer tell TIFF and 16-bit PNG from the
 * rest, and the wants_ functions then decide from header fields alone whether native decoding is
 * needed. Decoding a TIFF tries libtiff first, for strips with separate channel planes, and falls
 * back to libvips; other formats go straight to libvips. TIFF data in memory goes through a
 * temporary file so that it takes the same path. Failures in decoding surface as exceptions, while
 * the deciding functions answer false.
 */
#include "core/native_image.h"

#include "core/file_io.h"
#include "core/image.h"
#include "core/image_limit.h"
#include "core/tiff_file.h"

#include <QFile>
#include <QTemporaryFile>

#include <tiffio.h>

// glib names a member "signals", a word Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace markora {

// ---- The pixels ----

const char* depth_dtype_name(int depth, bool unsigned32)
{
    // Both 32-bit integer types arrive as CV_32S, so `unsigned32` matters in that case alone.
    switch (depth) {
    case CV_8U:
        return "uint8";
    case CV_8S:
        return "int8";
    case CV_16U:
        return "uint16";
    case CV_16S:
        return "int16";
    case CV_32S:
        return unsigned32 ? "uint32" : "int32";
    case CV_16F:
        return "float16";
    case CV_32F:
        return "float32";
    case CV_64F:
        return "float64";
    default:
        return "unknown";
    }
}

const char* NativeImage::dtype() const
{
    return depth_dtype_name(pixels.depth(), unsigned32);
}

bool NativeImage::fits_png() const
{
    return (pixels.depth() == CV_8U || pixels.depth() == CV_16U) && channels() >= 1 && channels() <= 4;
}

double NativeImage::sample(int row, int column, int channel) const
{
    // Goes by the start of the row, so padded rows work, then by samples within it: for 16-bit
    // RGB, column 2, channel 1 lies (2 * 3 + 1) * 2 = 14 bytes in. The caller keeps all three
    // indices in range.
    const uchar* at = pixels.ptr(row) + (size_t(column) * channels() + channel) * pixels.elemSize1();
    switch (pixels.depth()) {
    case CV_8U:
        return *at;
    case CV_8S:
        return *reinterpret_cast<const schar*>(at);
    case CV_16U:
        return *reinterpret_cast<const ushort*>(at);
    case CV_16S:
        return *reinterpret_cast<const short*>(at);
    case CV_32S: {
        const qint32 value = *reinterpret_cast<const qint32*>(at);
        // The same bits mean two values: all ones read as -1 when signed and as 4294967295 when
        // unsigned. A double holds either exactly.
        return unsigned32 ? double(quint32(value)) : double(value);
    }
    case CV_32F:
        return *reinterpret_cast<const float*>(at);
    default:
        return *reinterpret_cast<const double*>(at);
    }
}

QImage NativeImage::png_image() const
{
    // The format choice below knows two depths and four channel counts; anything else has to stop
    // here.
    if (!fits_png())
        throw std::runtime_error("a PNG cannot hold this image's pixels");
    const bool deep = pixels.depth() == CV_16U;
    // This shares the pixels at first, and one or four channels are copied from it as they are.
    // For two or three channels, create() gives it a buffer of its own, as the type differs, so
    // `pixels` stays untouched.
    cv::Mat rgba = pixels;
    QImage::Format format = deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    if (channels() == 2) {
        // Grey with alpha: PNG has the colour type, QImage has not; RGBA keeps every bit.
        rgba.create(pixels.rows, pixels.cols, CV_MAKETYPE(pixels.depth(), 4));
        // Pairs of source and target channel: grey (0) goes to red, green and blue, opacity (1) to
        // channel 3.
        const int fromTo[] = {0, 0, 0, 1, 0, 2, 1, 3};
        cv::mixChannels(&pixels, 1, &rgba, 1, fromTo, 4);
    } else if (channels() == 3) {
        rgba.create(pixels.rows, pixels.cols, CV_MAKETYPE(pixels.depth(), 4));
        // The mix below fills three of the four channels. The fourth must be at full value, as
        // QImage expects of its RGBX formats.
        rgba.setTo(cv::Scalar::all(deep ? 65535 : 255));
        const int fromTo[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(&pixels, 1, &rgba, 1, fromTo, 3);
    }
    if (rgba.channels() == 4)
        format = deep ? (channels() == 3 ? QImage::Format_RGBX64 : QImage::Format_RGBA64)
                      : (channels() == 3 ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888);
    // QImage has no plain 64-bit or 32-bit RGB layout that matches three packed samples here,
    // hence four channels for colour; a single channel keeps the grey format chosen above.
    QImage image(rgba.cols, rgba.rows, format);
    if (image.isNull())
        throw std::runtime_error("not enough memory for the image");
    const size_t rowBytes = size_t(rgba.cols) * rgba.elemSize();
    // Copied row by row because QImage pads each row to a multiple of four bytes: a grey 8-bit row
    // of 5 pixels takes 8 bytes there but 5 in a packed matrix.
    for (int r = 0; r < rgba.rows; ++r)
        std::memcpy(image.scanLine(r), rgba.ptr(r), rowBytes);
    return image;
}

// ---- The file's layout ----

namespace {

// Gives null when the path does not pass open_regular_file or libtiff cannot open it, so callers
// test the result. The first handle is closed before libtiff opens the path itself; the "m" in the
// mode turns memory mapping off.
TiffFile openTiff(const QString& path)
{
    QFile file;
    if (QString why; !open_regular_file(file, path, why))
        return nullptr;
    file.close();
    return open_tiff_quietly(path, "rm");
}

/// What tells one page from another kind of directory: size, samples and their type.
struct PageShape
{
    // Width and height keep these zeros when their tags are missing, since TIFFGetField then
    // leaves its target alone.
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 1;
    uint16_t bits = 8;
    uint16_t format = SAMPLEFORMAT_UINT;

    bool operator==(const PageShape& other) const
    {
        return width == other.width && height == other.height && samples == other.samples && bits == other.bits
            && format == other.format;
    }
};

PageShape pageShape(TIFF* tiff)
{
    PageShape shape;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &shape.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &shape.height);
    // The defaulted getter fills in the TIFF standard's value for a missing tag. A file without
    // BitsPerSample therefore comes out as 1 bit, not as the 8 the field starts with.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &shape.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &shape.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &shape.format);
    return shape;
}

// A file of more directories is read no further: a stack that long is rare, and the walk
// must end in bounded time on a file whose directories loop.
constexpr int MAX_PAGES = 100000;

// Counts from the directory the handle stands on, which must be the one `first` was read from, and
// leaves the handle further on. Counting stops at the first difference: directories of 512x512,
// 512x512, 256x256 and 512x512 give 2, as the last is not reached.
int pagesLike(TIFF* tiff, const PageShape& first)
{
    int pages = 1;
    while (pages < MAX_PAGES && TIFFReadDirectory(tiff) && pageShape(tiff) == first)
        ++pages;
    return pages;
}

bool isTiff(const QByteArray& head)
{
    return head.startsWith("II*") || head.startsWith("MM\0*") || head.startsWith("II+") || head.startsWith("MM\0+");
}

// The depth byte is at offset 24: 8 bytes of signature, 4 of chunk length, 4 of "IHDR", then 4
// each of width and height. At least 25 bytes are needed.
bool isDeepPng(const QByteArray& head)
{
    // The IHDR chunk is first; its bit depth follows width and height.
    return head.startsWith("\x89PNG\r\n\x1a\n") && head.size() > 24 && head.mid(12, 4) == "IHDR" && head[24] == 16;
}

// 32 bytes cover the 25 that isDeepPng needs. A file that cannot be opened gives an empty head,
// which matches neither format.
QByteArray fileHead(const QString& path)
{
    QFile file;
    if (QString why; !open_regular_file(file, path, why))
        return QByteArray();
    return file.read(32);
}

} // namespace

bool wants_native_decode(const QString& path)
{
    // The cheap look at the first bytes comes first, so libtiff opens nothing but files that start
    // like a TIFF.
    const QByteArray head = fileHead(path);
    if (isDeepPng(head))
        return true;
    if (!isTiff(head))
        return false;
    const TiffFile tiff = openTiff(path);
    if (!tiff)
        return false;
    const PageShape first = pageShape(tiff.get());
    // One page of 8-bit RGB is ordinary; 8-bit grey with alpha is not, as it has 2 samples.
    const bool ordinary = first.bits == 8 && first.format == SAMPLEFORMAT_UINT
        && (first.samples == 1 || first.samples == 3 || first.samples == 4);
    // The walk through the directories is needed just for an ordinary first page; any other shape
    // has settled the answer.
    return !ordinary || pagesLike(tiff.get(), first) > 1;
}

int native_page_count(const QString& path)
{
    if (!isTiff(fileHead(path)))
        return 1;
    const TiffFile tiff = openTiff(path);
    // pageShape runs before pagesLike starts to move the handle, so the comparison is with the
    // first directory.
    return tiff ? pagesLike(tiff.get(), pageShape(tiff.get())) : 1;
}

// ---- Decoding ----

namespace {

// Must run before any other libvips call. The static makes the start happen once, even with
// several threads arriving together, and keeps its result: after a failed start every later call
// throws too.
void vipsReady()
{
    static const bool ready = VIPS_INIT("markora") == 0;
    if (!ready)
        throw std::runtime_error("libvips cannot start");
}

[[noreturn]] void vipsFailed()
{
    // The text is copied before the buffer is cleared. libvips appends to that buffer, so without
    // clearing, the next failure would carry this message as well.
    QString reason = QString::fromUtf8(vips_error_buffer()).trimmed();
    vips_error_clear();
    if (reason.isEmpty())
        reason = QStringLiteral("libvips cannot read the image");
    throw std::runtime_error(reason.toStdString());
}

// libvips images are reference-counted GObjects; this drops the one reference a VipsPtr holds.
// unique_ptr does not call it for null.
struct VipsUnref
{
    void operator()(void* object) const { g_object_unref(object); }
};
using VipsPtr = std::unique_ptr<VipsImage, VipsUnref>;

struct SampleType
{
    int depth;
    bool unsigned32;
};

// VIPS_FORMAT_UINT has no OpenCV depth of its own, so it shares CV_32S with INT and the flag keeps
// them apart. bandFormat turns the pair back.
SampleType sampleType(VipsBandFormat format)
{
    switch (format) {
    case VIPS_FORMAT_UCHAR:
        return {CV_8U, false};
    case VIPS_FORMAT_CHAR:
        return {CV_8S, false};
    case VIPS_FORMAT_USHORT:
        return {CV_16U, false};
    case VIPS_FORMAT_SHORT:
        return {CV_16S, false};
    case VIPS_FORMAT_UINT:
        return {CV_32S, true};
    case VIPS_FORMAT_INT:
        return {CV_32S, false};
    case VIPS_FORMAT_FLOAT:
        return {CV_32F, false};
    case VIPS_FORMAT_DOUBLE:
        return {CV_64F, false};
    default:
        throw std::runtime_error("complex samples are not supported");
    }
}

// The inverse of sampleType. CV_64F is the one depth from there that falls to the default, so a
// depth added to sampleType needs its own case here.
VipsBandFormat bandFormat(int depth, bool unsigned32)
{
    switch (depth) {
    case CV_8U:
        return VIPS_FORMAT_UCHAR;
    case CV_8S:
        return VIPS_FORMAT_CHAR;
    case CV_16U:
        return VIPS_FORMAT_USHORT;
    case CV_16S:
        return VIPS_FORMAT_SHORT;
    case CV_32S:
        return unsigned32 ? VIPS_FORMAT_UINT : VIPS_FORMAT_INT;
    case CV_32F:
        return VIPS_FORMAT_FLOAT;
    default:
        return VIPS_FORMAT_DOUBLE;
    }
}

// OpenCV holds at most this many channels; a file of more is no image to annotate.
constexpr int MAX_CHANNELS = 64;

VipsPtr openPage(const QString& path, int page)
{
    QFile file;
    if (QString why; !open_regular_file(file, path, why))
        throw std::runtime_error(why.toStdString());
    file.close();
    vipsReady();
    // Sequential access means the rows can be read once, from the top down, which is how
    // decodePage uses the image. With fail_on set, a file cut short is an error instead of a
    // partly filled picture.
    VipsImage* image = vips_image_new_from_file(QFile::encodeName(path).constData(), "page", page, "fail_on",
        VIPS_FAIL_ON_TRUNCATED, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!image) {
        // Loaders without pages (PNG) take no page option.
        vips_error_clear();
        // The retry without the page option would open the first image whatever was asked for, so
        // it is left to page 0. The message counts from 1: index 4 is reported as page 5.
        if (page != 0)
            throw std::runtime_error(QStringLiteral("the file has no page %1").arg(page + 1).toStdString());
        image = vips_image_new_from_file(QFile::encodeName(path).constData(), "fail_on", VIPS_FAIL_ON_TRUNCATED,
            "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    }
    if (!image)
        vipsFailed();
    return VipsPtr(image);
}

// The band count alone does not tell: four bands are colour with opacity under an RGB
// interpretation, but four inks under CMYK, which gives false.
bool hasAlpha(VipsImage* image)
{
    const VipsInterpretation kind = vips_image_get_interpretation(image);
    const int bands = vips_image_get_bands(image);
    const bool colour = kind == VIPS_INTERPRETATION_sRGB || kind == VIPS_INTERPRETATION_RGB16;
    const bool grey = kind == VIPS_INTERPRETATION_B_W || kind == VIPS_INTERPRETATION_GREY16;
    return (colour && bands == 4) || (grey && bands == 2);
}

/// The pixels of an opened page; `pages` the page count of its file.
NativeImage decodePage(const VipsPtr& image, int page)
{
    const QSize size(vips_image_get_width(image.get()), vips_image_get_height(image.get()));
    // The size comes from the header and is checked before the matrix is allocated.
    check_image_pixels(size);
    const int bands = vips_image_get_bands(image.get());
    if (bands < 1 || bands > MAX_CHANNELS)
        throw std::runtime_error(QStringLiteral("an image of %1 channels is not supported").arg(bands).toStdString());
    const SampleType type = sampleType(vips_image_get_format(image.get()));
    NativeImage native;
    // A matrix made by create() has no gaps between rows, which is the layout
    // vips_image_new_from_memory assumes for the target below.
    native.pixels.create(size.height(), size.width(), CV_MAKETYPE(type.depth, bands));
    native.unsigned32 = type.unsigned32;
    native.alpha = hasAlpha(image.get());
    native.page = page;
    // libvips writes straight into the matrix: no second copy of a large image.
    const VipsPtr target(
        vips_image_new_from_memory(native.pixels.data, native.pixels.total() * native.pixels.elemSize(), size.width(),
            size.height(), bands, vips_image_get_format(image.get())));
    // Opening an image reads little more than its header; the pixels are decoded in this write, so
    // damaged data shows up here. The target borrows the matrix's memory and is released before
    // `native` is.
    if (!target || vips_image_write(image.get(), target.get()))
        vipsFailed();
    return native;
}

VipsPtr openData(const QByteArray& data, int page)
{
    vipsReady();
    // The data outlives the image: every caller decodes before it returns.
    VipsImage* image = vips_image_new_from_buffer(
        data.constData(), size_t(data.size()), "", "page", page, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
    // The same second try as in openPage: first with a page option, then without it for page 0
    // alone.
    if (!image) {
        vips_error_clear();
        if (page != 0)
            throw std::runtime_error(QStringLiteral("the image has no page %1").arg(page + 1).toStdString());
        image = vips_image_new_from_buffer(
            data.constData(), size_t(data.size()), "", "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
    }
    if (!image)
        vipsFailed();
    return VipsPtr(image);
}

// An image without the "n-pages" field counts as one page, and a stored count below 1 is raised to
// 1.
int dataPageCount(VipsImage* image)
{
    int pages = 1;
    if (vips_image_get_typeof(image, "n-pages"))
        vips_image_get_int(image, "n-pages", &pages);
    return std::max(pages, 1);
}

/// The OpenCV depth of TIFF samples, or -1.
int tiffDepth(const PageShape& shape)
{
    // A result of -1, as for 12-bit samples, makes decodePlanarPage leave the page to libvips.
    // Signed and unsigned 32-bit samples both give CV_32S; the caller sets the flag that separates
    // them.
    switch (shape.format) {
    case SAMPLEFORMAT_UINT:
        return shape.bits == 8 ? CV_8U : shape.bits == 16 ? CV_16U : shape.bits == 32 ? CV_32S : -1;
    case SAMPLEFORMAT_INT:
        return shape.bits == 8 ? CV_8S : shape.bits == 16 ? CV_16S : shape.bits == 32 ? CV_32S : -1;
    case SAMPLEFORMAT_IEEEFP:
        return shape.bits == 32 ? CV_32F : shape.bits == 64 ? CV_64F : -1;
    default:
        return -1;
    }
}

/// A page of channels in planes of their own, stored in strips, read through libtiff: libvips
/// 8.14 reads such strips of more than one row wrongly. Nullopt for any other layout.
std::optional<NativeImage> decodePlanarPage(const QString& path, int page)
{
    const TiffFile tiff = openTiff(path);
    // A page that libtiff cannot reach also gives nullopt, so that libvips gets its try and
    // reports the failure.
    if (!tiff || !TIFFSetDirectory(tiff.get(), tdir_t(page)) || TIFFIsTiled(tiff.get()))
        return std::nullopt;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    const PageShape shape = pageShape(tiff.get());
    const int depth = tiffDepth(shape);
    if (planar != PLANARCONFIG_SEPARATE || shape.samples < 2 || depth < 0)
        return std::nullopt;
    // Clamped before the cast, because a width of 3000000000 would turn negative as an int; the
    // check sees 2147483647 instead. The casts further down rely on this check having passed.
    check_image_pixels(
        QSize(int(std::min<uint32_t>(shape.width, INT_MAX)), int(std::min<uint32_t>(shape.height, INT_MAX))));
    if (shape.samples > MAX_CHANNELS)
        throw std::runtime_error(
            QStringLiteral("an image of %1 channels is not supported").arg(shape.samples).toStdString());
    NativeImage native;
    native.pixels.create(int(shape.height), int(shape.width), CV_MAKETYPE(depth, shape.samples));
    native.unsigned32 = depth == CV_32S && shape.format == SAMPLEFORMAT_UINT;
    native.page = page;
    // Holds one row of a single plane, before it is spread into the interleaved pixels.
    cv::Mat row(1, int(shape.width), CV_MAKETYPE(depth, 1));
    // TIFFReadScanline writes a whole scanline into `row` without knowing its size, so the two
    // must agree: 100 samples of 16 bits are 200 bytes on both sides.
    if (TIFFScanlineSize64(tiff.get()) != tmsize_t(row.total() * row.elemSize()))
        throw std::runtime_error("the TIFF's rows do not hold its samples");
    // Plane by plane with rows rising, the order of the strips. libtiff decodes a compressed strip
    // forwards, so going through the samples within each row would make it start strips again and
    // again.
    for (uint16_t sample = 0; sample < shape.samples; ++sample)
        for (uint32_t r = 0; r < shape.height; ++r) {
            if (TIFFReadScanline(tiff.get(), row.data, r, sample) < 0)
                throw std::runtime_error("the TIFF's data is damaged or cut short");
            // Writes channel `sample` and leaves the others as they are; the matrix is complete
            // after the last plane.
            const int fromTo[] = {0, sample};
            cv::Mat target = native.pixels.row(int(r));
            cv::mixChannels(&row, 1, &target, 1, fromTo, 1);
        }
    return native;
}

} // namespace

NativeImage decode_native_image(const QString& path, int page)
{
    if (page < 0)
        throw std::runtime_error("no such page");
    // The libtiff path goes first since libvips would open the same file without complaint. Just
    // an empty result, not an exception, leads on to libvips.
    std::optional<NativeImage> planar = isTiff(fileHead(path)) ? decodePlanarPage(path, page) : std::nullopt;
    NativeImage native = planar ? std::move(*planar) : decodePage(openPage(path, page), page);
    // Keeps `page` below `pages` even when the page is not like the first: index 3 in a file whose
    // second directory differs has a count of 1, and `pages` becomes 4.
    native.pages = std::max(page + 1, native_page_count(path));
    return native;
}

bool wants_native_data(const QByteArray& data)
{
    if (isDeepPng(data.left(32)))
        return true;
    if (!isTiff(data.left(8)))
        return false;
    // Data that does not open, or a libvips that does not start, answers false here, so this
    // question does not throw for them.
    try {
        const VipsPtr image = openData(data, 0);
        const int bands = vips_image_get_bands(image.get());
        const bool ordinary = vips_image_get_format(image.get()) == VIPS_FORMAT_UCHAR
            && (bands == 1 || bands == 3 || bands == 4) && dataPageCount(image.get()) == 1;
        return !ordinary;
    } catch (const std::exception&) {
        return false;
    }
}

NativeImage decode_native_data(const QByteArray& data, int page)
{
    if (page < 0)
        throw std::runtime_error("no such page");
    if (isTiff(data.left(8))) {
        // Planes of their own are read from a file by libtiff (see decodePlanarPage).
        QTemporaryFile file;
        // The decoders open the file by name, so the bytes must have left Qt's buffer first. A
        // short write counts as a failure. The file is removed on return, by which time the result
        // has its own memory.
        if (!file.open() || file.write(data) != data.size() || !file.flush())
            throw std::runtime_error("cannot hold the TIFF data in a temporary file");
        return decode_native_image(file.fileName(), page);
    }
    const VipsPtr image = openData(data, page);
    NativeImage native = decodePage(image, page);
    native.pages = std::max(page + 1, dataPageCount(image.get()));
    return native;
}

std::optional<QByteArray> embeddable_image_data(const QByteArray& data)
{
    // A 16-bit PNG passes through unchanged, as it is no TIFF, and so does a TIFF that cannot be
    // opened.
    if (!isTiff(data.left(8)) || !wants_native_data(data))
        return data;
    // Takes the first page of a stack. 16-bit unsigned RGB goes on to become a PNG; 32-bit float
    // ends as nullopt.
    const NativeImage native = decode_native_data(data);
    if (!native.fits_png())
        return std::nullopt;
    return img_pil_to_data(native.png_image());
}

std::optional<NativeImage> native_of_deep_image(const QImage& image)
{
    NativeImage native;
    // Wraps the image's rows with their padding, then clones, so the result is packed and
    // independent of the QImage. The const_cast serves cv::Mat's constructor; nothing is written
    // through it.
    const auto rows = [&image](int type) {
        return cv::Mat(image.height(), image.width(), type, const_cast<uchar*>(image.constBits()),
            static_cast<size_t>(image.bytesPerLine()))
            .clone();
    };
    switch (image.format()) {
    case QImage::Format_Grayscale16:
        native.pixels = rows(CV_16UC1);
        break;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied: {
        // Premultiplied colour is divided by its opacity again, so the samples are the colours
        // themselves: at half opacity, full red is stored as about 32768 and becomes about 65535.
        const QImage straight
            = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        // A view into `straight`, which ends with this block, so both branches copy out of it.
        const cv::Mat rgba = cv::Mat(straight.height(), straight.width(), CV_16UC4,
            const_cast<uchar*>(straight.constBits()), static_cast<size_t>(straight.bytesPerLine()));
        native.alpha = image.hasAlphaChannel();
        if (native.alpha) {
            native.pixels = rgba.clone();
        } else {
            native.pixels.create(rgba.rows, rgba.cols, CV_16UC3);
            const int fromTo[] = {0, 0, 1, 1, 2, 2};
            cv::mixChannels(&rgba, 1, &native.pixels, 1, fromTo, 3);
        }
        break;
    }
    default:
        return std::nullopt;
    }
    return native;
}

QByteArray encode_tiff(const NativeImage& native)
{
    vipsReady();
    // libvips takes the memory as rows without gaps, while a matrix cut from a larger one has them
    // and is cloned first. `packed` must live until the save is done, as the image reads from it.
    const cv::Mat packed = native.pixels.isContinuous() ? native.pixels : native.pixels.clone();
    const VipsPtr image(vips_image_new_from_memory(packed.data, packed.total() * packed.elemSize(), packed.cols,
        packed.rows, packed.channels(), bandFormat(packed.depth(), native.unsigned32)));
    if (!image)
        vipsFailed();
    void* buffer = nullptr;
    size_t length = 0;
    if (vips_tiffsave_buffer(
            image.get(), &buffer, &length, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, nullptr))
        vipsFailed();
    // libvips allocated the buffer through glib. The bytes are copied into the QByteArray first,
    // and then the buffer goes back through g_free.
    QByteArray bytes(static_cast<const char*>(buffer), static_cast<int>(length));
    g_free(buffer);
    return bytes;
}

} // namespace markora
