#include "core/vips_image.h"

#include "core/file_io.h"

#include <QFile>

namespace markora::detail {

namespace {

// libvips keeps recently computed pixels; a bounded share is enough for
// strip-wise reading.
constexpr size_t VIPS_CACHE_BYTES = size_t(64) << 20;

/// The OpenCV depth of libvips' pixel format; one of those nativeFormat() leaves.
int cvDepth(VipsBandFormat format)
{
    switch (format) {
    case VIPS_FORMAT_UCHAR:
        return CV_8U;
    case VIPS_FORMAT_USHORT:
        return CV_16U;
    case VIPS_FORMAT_SHORT:
        return CV_16S;
    default:
        return CV_32F;
    }
}

/// The pixel format the pyramid keeps: 8 and 16 bits as they are, anything else as float.
VipsBandFormat nativeFormat(VipsBandFormat format)
{
    switch (format) {
    case VIPS_FORMAT_UCHAR:
    case VIPS_FORMAT_USHORT:
    case VIPS_FORMAT_SHORT:
    case VIPS_FORMAT_FLOAT:
        return format;
    case VIPS_FORMAT_CHAR:
        return VIPS_FORMAT_SHORT;
    default:
        return VIPS_FORMAT_FLOAT;
    }
}

/// True for the colour spaces a view shows directly: grey, RGB and images of many channels.
bool shownAsItIs(VipsInterpretation interpretation)
{
    switch (interpretation) {
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_MULTIBAND:
    case VIPS_INTERPRETATION_HISTOGRAM:
    case VIPS_INTERPRETATION_MATRIX:
    case VIPS_INTERPRETATION_FOURIER:
        return true;
    default:
        return false;
    }
}

} // namespace

bool vipsReady()
{
    static const bool ready = [] {
        if (VIPS_INIT("markora") != 0)
            return false;
        vips_cache_set_max_mem(VIPS_CACHE_BYTES);
        return true;
    }();
    return ready;
}

QString vipsError()
{
    const QString reason = QString::fromUtf8(vips_error_buffer()).trimmed();
    vips_error_clear();
    return reason.isEmpty() ? QStringLiteral("libvips cannot read the image") : reason;
}

[[noreturn]] void fail(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

VipsImage* openImage(const QString& path, VipsAccess access, int page)
{
    QFile file;
    if (QString why; !open_regular_file(file, path, why))
        fail(QStringLiteral("%1: %2").arg(path, why));
    file.close();
    VipsSource* source = vips_source_new_from_file(QFile::encodeName(path).constData());
    if (!source)
        fail(vipsError());
    // Data cut short ends the read: a few bytes declaring a huge size must not become a huge grey
    // pyramid. libjpeg reports such data only as a warning, so JPEG fails on warnings.
    const auto load = [&](VipsFailOn failOn) {
        return page < 0
            ? vips_image_new_from_source(source, "", "access", access, "fail_on", failOn, nullptr)
            : vips_image_new_from_source(source, "", "access", access, "fail_on", failOn, "page", page, nullptr);
    };
    VipsImage* image = load(VIPS_FAIL_ON_TRUNCATED);
    const char* loader = nullptr;
    if (image && !vips_image_get_string(image, "vips-loader", &loader) && QByteArray(loader).startsWith("jpegload")) {
        g_object_unref(image);
        image = load(VIPS_FAIL_ON_WARNING);
    }
    g_object_unref(source);
    if (!image)
        fail(vipsError());
    return image;
}

int cvType(VipsImage* image)
{
    return CV_MAKETYPE(cvDepth(vips_image_get_format(image)), vips_image_get_bands(image));
}

VipsImage* native(VipsImage* owned)
{
    ImageRef image(owned);
    VipsImage* out = nullptr;
    if (image.image->Coding != VIPS_CODING_NONE || !shownAsItIs(vips_image_guess_interpretation(image.image))) {
        if (vips_colourspace(image.image, &out, VIPS_INTERPRETATION_sRGB, nullptr))
            fail(vipsError());
        image.reset(out);
    }
    const VipsBandFormat format = vips_image_get_format(image.image);
    if (vips_band_format_iscomplex(format)) {
        if (vips_abs(image.image, &out, nullptr))
            fail(vipsError());
        image.reset(out);
    }
    if (const VipsBandFormat kept = nativeFormat(vips_image_get_format(image.image));
        kept != vips_image_get_format(image.image)) {
        if (vips_cast(image.image, &out, kept, nullptr))
            fail(vipsError());
        image.reset(out);
    }
    return image.release();
}

bool turned(VipsImage* image)
{
    return vips_image_get_orientation(image) != 1;
}

VipsImage* uprightNative(const QString& path)
{
    ImageRef image(openImage(path, VIPS_ACCESS_SEQUENTIAL));
    VipsImage* out = nullptr;
    if (turned(image.image)) {
        // Turning needs the pixels in any order; libvips then keeps them in a
        // temporary file.
        image.reset(openImage(path, VIPS_ACCESS_RANDOM));
        if (vips_autorot(image.image, &out, nullptr))
            fail(vipsError());
        image.reset(out);
    }
    return native(image.release());
}

cv::Mat readRect(VipsImage* image, const VipsRect& rect)
{
    VipsRegion* region = vips_region_new(image);
    if (!region)
        fail(vipsError());
    VipsRect wanted = rect;
    if (vips_region_prepare(region, &wanted)) {
        g_object_unref(region);
        fail(vipsError());
    }
    const cv::Mat inside(rect.height, rect.width, cvType(image), VIPS_REGION_ADDR(region, rect.left, rect.top),
        static_cast<size_t>(VIPS_REGION_LSKIP(region)));
    cv::Mat pixels = inside.clone();
    g_object_unref(region);
    return pixels;
}

cv::Mat readAll(VipsImage* image)
{
    return readRect(image, {0, 0, vips_image_get_width(image), vips_image_get_height(image)});
}

} // namespace markora::detail
