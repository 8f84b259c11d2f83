#pragma once
// The libvips calls the disk pyramid's builder and its level readers share: starting libvips,
// opening a file as it sees it, keeping an image's own samples, and copying pixels out.
#include <QString>

#include <opencv2/core.hpp>

// glib names a member "signals", a word Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

#include <utility>

namespace markora::detail {

/// Starts libvips once, with a bounded cache; false when it cannot start.
bool vipsReady();
/// libvips' last error, cleared, or a general reason when it gave none.
QString vipsError();
[[noreturn]] void fail(const QString& what);

/// Owns one reference to a libvips object.
struct ImageRef
{
    VipsImage* image = nullptr;
    ImageRef() = default;
    explicit ImageRef(VipsImage* owned)
        : image(owned)
    {
    }
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;
    ~ImageRef() { reset(nullptr); }
    void reset(VipsImage* owned)
    {
        if (image)
            g_object_unref(image);
        image = owned;
    }
    VipsImage* release() { return std::exchange(image, nullptr); }
};

/// Opens the file (one page of it) as libvips sees it; its name is never read for load options.
/// Throws std::runtime_error with the reason.
VipsImage* openImage(const QString& path, VipsAccess access, int page = -1);
/// The OpenCV type of an image in one of the formats native() leaves.
int cvType(VipsImage* image);
/// `owned` with its own channels and depth (computed as pixels are read): grey stays one channel
/// and 16 bits stay 16. Only what a view cannot show as numbers changes: CMYK, Lab and the like
/// become sRGB, coded and complex pixels become plain ones, and integer formats OpenCV does not
/// scale become float.
VipsImage* native(VipsImage* owned);
/// True when the image's EXIF orientation asks for a turn.
bool turned(VipsImage* image);
/// The image at `path` upright, with its own channels and depth, read in sequence.
VipsImage* uprightNative(const QString& path);
/// Copies `rect` of `image` (a format native() leaves) out of libvips.
cv::Mat readRect(VipsImage* image, const VipsRect& rect);
/// The whole of `image`, decoded.
cv::Mat readAll(VipsImage* image);

} // namespace markora::detail
