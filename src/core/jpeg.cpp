#include "core/jpeg.h"

#include "core/image_buffer.h"
#include "core/image_limit.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace markora::jpeg {

namespace {

struct HandleDeleter
{
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

struct BufferDeleter
{
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using Buffer = std::unique_ptr<unsigned char, BufferDeleter>;

// A malicious progressive file can hold thousands of scans, each a full pass over the image.
constexpr int DECODE_FLAGS = TJFLAG_LIMITSCANS;

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr int RGB32_PIXELS = TJPF_BGRX;
#else
constexpr int RGB32_PIXELS = TJPF_XRGB;
#endif

const unsigned char* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

Handle newDecompressor()
{
    Handle handle(tjInitDecompress());
    if (!handle)
        throw std::runtime_error(std::string("cannot start the JPEG decoder: ") + tjGetErrorStr2(nullptr));
    return handle;
}

// A complete file has its end-of-image marker after its last start-of-scan marker; an embedded
// thumbnail brings an end marker of its own, but before the main image's scans. Catches a cut
// that the decoder's warning does not name when an earlier, harmless warning took its place.
bool endMarkerMissing(const QByteArray& data)
{
    const int end = data.lastIndexOf("\xFF\xD9");
    return end < 0 || data.indexOf("\xFF\xDA", end) >= 0;
}

[[noreturn]] void throwTruncated()
{
    throw std::runtime_error("cannot decode image data: the JPEG data is truncated");
}

/// Turns the result of a TurboJPEG call into an error, or nothing. Warnings leave the pixels
/// complete (extraneous bytes before a marker are common in camera files), except the one for
/// data that ran out, where libjpeg has filled the rest with grey. libjpeg reports only the
/// first warning's text.
void checkResult(void* handle, int result, const char* what)
{
    if (result == 0)
        return;
    std::string message = tjGetErrorStr2(handle);
    if (tjGetErrorCode(handle) == TJERR_FATAL)
        throw std::runtime_error(std::string(what) + ": " + message);
    std::transform(message.begin(), message.end(), message.begin(), [](unsigned char c) { return std::tolower(c); });
    if (message.find("premature end") != std::string::npos)
        throwTruncated();
}

struct Frame
{
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
};

std::optional<Frame> frameOf(void* handle, const QByteArray& data)
{
    if (!is_jpeg(data))
        return std::nullopt;
    Frame frame;
    if (tjDecompressHeader3(handle, bytesOf(data), static_cast<unsigned long>(data.size()), &frame.width, &frame.height,
            &frame.subsampling, &frame.colorspace)
        != 0)
        return std::nullopt;
    if (frame.subsampling < 0 || frame.subsampling >= TJ_NUMSAMP || frame.width < 1 || frame.height < 1)
        return std::nullopt;
    return frame;
}

/// The frame of data about to be decoded: a JPEG within the pixel limit and not cut short.
Frame frameToDecode(void* handle, const QByteArray& data)
{
    const std::optional<Frame> frame = frameOf(handle, data);
    if (!frame)
        throw std::runtime_error(std::string("cannot decode JPEG data: ") + tjGetErrorStr2(handle));
    check_image_pixels(QSize(frame->width, frame->height));
    if (endMarkerMissing(data))
        throwTruncated();
    return *frame;
}

bool isCmyk(const Frame& frame)
{
    return frame.colorspace == TJCS_CMYK || frame.colorspace == TJCS_YCCK;
}

QByteArray takeOutput(const Buffer& buffer, unsigned long size)
{
    if (size > static_cast<unsigned long>(std::numeric_limits<int>::max()))
        throw std::runtime_error("the JPEG data would be larger than 2 GiB");
    return QByteArray(reinterpret_cast<const char*>(buffer.get()), static_cast<int>(size));
}

int reduced(int side, int reduction)
{
    return TJSCALED(side, (tjscalingfactor {1, reduction}));
}

} // namespace

bool is_jpeg(const QByteArray& data)
{
    return data.startsWith("\xFF\xD8\xFF");
}

std::optional<Header> read_header(const QByteArray& data)
{
    const Handle handle = newDecompressor();
    const std::optional<Frame> frame = frameOf(handle.get(), data);
    if (!frame)
        return std::nullopt;
    return Header {QSize(frame->width, frame->height), isCmyk(*frame)};
}

QImage decode(const QByteArray& data, int reduction)
{
    if (std::find(std::begin(REDUCTIONS), std::end(REDUCTIONS), reduction) == std::end(REDUCTIONS))
        throw std::invalid_argument("a JPEG reduction is 1, 2, 4 or 8, not " + std::to_string(reduction));
    const Handle handle = newDecompressor();
    const Frame frame = frameToDecode(handle.get(), data);
    if (isCmyk(frame))
        return QImage();
    const bool grey = frame.colorspace == TJCS_GRAY;
    QImage image = large_image(reduced(frame.width, reduction), reduced(frame.height, reduction),
        grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull())
        throw std::runtime_error("not enough memory to decode the JPEG data");
    checkResult(handle.get(),
        tjDecompress2(handle.get(), bytesOf(data), static_cast<unsigned long>(data.size()), image.bits(), image.width(),
            image.bytesPerLine(), image.height(), grey ? TJPF_GRAY : RGB32_PIXELS, DECODE_FLAGS),
        "cannot decode JPEG data");
    return image;
}

cv::Mat decode_array(const QByteArray& data)
{
    const Handle handle = newDecompressor();
    const Frame frame = frameToDecode(handle.get(), data);
    if (isCmyk(frame))
        return cv::Mat();
    const bool grey = frame.colorspace == TJCS_GRAY;
    cv::Mat array(frame.height, frame.width, grey ? CV_8UC1 : CV_8UC3);
    checkResult(handle.get(),
        tjDecompress2(handle.get(), bytesOf(data), static_cast<unsigned long>(data.size()), array.data, frame.width,
            static_cast<int>(array.step), frame.height, grey ? TJPF_GRAY : TJPF_RGB, DECODE_FLAGS),
        "cannot decode JPEG data");
    return array;
}

void verify(const QByteArray& data)
{
    const Handle handle = newDecompressor();
    const Frame frame = frameToDecode(handle.get(), data);
    const int width = reduced(frame.width, 8);
    const int height = reduced(frame.height, 8);
    // Grey output takes only the luma plane; CMYK cannot be converted to grey.
    const int pixels = isCmyk(frame) ? TJPF_CMYK : TJPF_GRAY;
    std::vector<unsigned char> scratch(static_cast<size_t>(width) * height * tjPixelSize[pixels]);
    checkResult(handle.get(),
        tjDecompress2(handle.get(), bytesOf(data), static_cast<unsigned long>(data.size()), scratch.data(), width, 0,
            height, pixels, DECODE_FLAGS),
        "cannot decode JPEG data");
}

std::optional<QByteArray> transform_upright(const QByteArray& data, int orientation)
{
    // The TurboJPEG operation that undoes each EXIF orientation; values outside 1-8 mean none.
    static const int operations[] = {TJXOP_NONE, TJXOP_NONE, TJXOP_HFLIP, TJXOP_ROT180, TJXOP_VFLIP, TJXOP_TRANSPOSE,
        TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
    const int operation = orientation >= 1 && orientation <= 8 ? operations[orientation] : TJXOP_NONE;

    const Handle handle = newDecompressor();
    const Frame frame = frameToDecode(handle.get(), data);

    // Blocks are moved whole: an edge block that is only partly inside the picture would land
    // inside it after the turn (libjpeg's own rule for a perfect transform).
    const bool widthWhole = frame.width % tjMCUWidth[frame.subsampling] == 0;
    const bool heightWhole = frame.height % tjMCUHeight[frame.subsampling] == 0;
    switch (operation) {
    case TJXOP_HFLIP:
    case TJXOP_ROT270:
        if (!widthWhole)
            return std::nullopt;
        break;
    case TJXOP_VFLIP:
    case TJXOP_ROT90:
        if (!heightWhole)
            return std::nullopt;
        break;
    case TJXOP_ROT180:
    case TJXOP_TRANSVERSE:
        if (!widthWhole || !heightWhole)
            return std::nullopt;
        break;
    default:
        break;
    }

    return detail::turn_losslessly(data, operation);
}

QByteArray encode(const QImage& image, int quality)
{
    if (image.isNull())
        throw std::runtime_error("cannot encode an empty image as JPEG");
    if (image.hasAlphaChannel())
        throw std::runtime_error("JPEG cannot hold an image with an alpha channel");
    // Grey as Qt's writer decides it: grey formats and palettes of greys only.
    bool grey = image.format() == QImage::Format_Grayscale8;
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
        || image.format() == QImage::Format_MonoLSB) {
        const QVector<QRgb> colours = image.colorTable();
        grey = std::all_of(colours.begin(), colours.end(), [](QRgb c) { return qIsGray(c); });
    }
    const QImage source = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);

    const Handle handle(tjInitCompress());
    if (!handle)
        throw std::runtime_error(std::string("cannot start the JPEG encoder: ") + tjGetErrorStr2(nullptr));
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int result = tjCompress2(handle.get(), source.constBits(), source.width(), source.bytesPerLine(),
        source.height(), grey ? TJPF_GRAY : RGB32_PIXELS, &out, &outSize, grey ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
    const Buffer owned(out);
    if (result != 0)
        throw std::runtime_error(std::string("cannot encode image as JPEG: ") + tjGetErrorStr2(handle.get()));
    return takeOutput(owned, outSize);
}

} // namespace markora::jpeg
