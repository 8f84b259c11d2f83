/*
 * Taps a libvips pipeline to build a reduced picture of the image while something else reads it.
 * watch() sets up an empty picture and returns an image whose blocks go through passRegion(),
 * which hands each one to sample(). That copies the few pixels the picture needs and, when the
 * interval has passed, gives a converted copy to the callback. Blocks may arrive from several
 * threads, so the picture and its timer are used under one mutex, which is released before the
 * callback runs.
 */
#include "core/row_preview.h"

#include "core/tile_display.h"

// glib names a member "signals", a word Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cmath>
#include <cstring>

namespace markora::detail {

namespace {

int cvTypeOf(VipsImage* image)
{
    int depth = CV_32F;
    switch (vips_image_get_format(image)) {
    case VIPS_FORMAT_UCHAR:
        depth = CV_8U;
        break;
    case VIPS_FORMAT_USHORT:
        depth = CV_16U;
        break;
    case VIPS_FORMAT_SHORT:
        depth = CV_16S;
        break;
    default:
        break;
    }
    return CV_MAKETYPE(depth, vips_image_get_bands(image));
}

/// Passes the block through without copying, then samples it.
int passRegion(VipsRegion* out, void* sequence, void*, void* watch, gboolean*)
{
    auto* in = static_cast<VipsRegion*>(sequence);
    VipsRect wanted = out->valid;
    if (vips_region_prepare(in, &wanted) || vips_region_region(out, in, &wanted, wanted.left, wanted.top))
        return -1;
    // The block borrows the region's memory, whose lines may be longer than the block is wide,
    // hence the explicit step. It is valid only during this call, so sample() must copy what it
    // keeps.
    const cv::Mat block(wanted.height, wanted.width, cvTypeOf(out->im), VIPS_REGION_ADDR(out, wanted.left, wanted.top),
        static_cast<size_t>(VIPS_REGION_LSKIP(out)));
    static_cast<RowPreview*>(watch)->sample(block, wanted.left, wanted.top);
    return 0;
}

} // namespace

RowPreview::RowPreview(int side, int intervalMs, Shown shown)
    : _side(side)
    , _intervalMs(intervalMs)
    , _shown(std::move(shown))
{
}

VipsImage* RowPreview::watch(VipsImage* image)
{
    const int width = vips_image_get_width(image);
    const int height = vips_image_get_height(image);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Small images are not enlarged. With a side of 1000, 4000 × 3000 gives a factor of 0.25
        // and a picture of 1000 × 750.
        _factor = std::min(1.0, double(_side) / std::max(width, height));
        _picture = cv::Mat(
            std::max(1, int(height * _factor)), std::max(1, int(width * _factor)), cvTypeOf(image), cv::Scalar::all(0));
        _alpha = vips_image_hasalpha(image);
        _opaque = vips_image_get_format(image) == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
        _sinceShown.start();
    }
    VipsImage* out = vips_image_new();
    // Each libvips thread gets its own input region from vips_start_one, while `this` is shared by
    // them all.
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, image, nullptr)
        || vips_image_generate(out, vips_start_one, passRegion, vips_stop_one, image, this)) {
        g_object_unref(out);
        return nullptr;
    }
    return out;
}

void RowPreview::sample(const cv::Mat& pixels, int left, int top)
{
    bool due = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Each picture pixel takes the image pixel at its centre, where that falls in the block.
        const auto first = [this](int from) { return int(std::ceil(from * _factor - 0.5)); };
        // first() gives the first picture row whose centre is at or after an image row, so
        // adjoining blocks neither skip nor repeat one. At factor 0.25 a block of rows 0 to 15
        // ends at ceil(16 × 0.25 - 0.5) = 4, and picture row 3 takes image row 14.
        const int rowsEnd = std::min(_picture.rows, first(top + pixels.rows));
        const int columnsEnd = std::min(_picture.cols, first(left + pixels.cols));
        const size_t pixelBytes = _picture.elemSize();
        for (int y = std::max(0, first(top)); y < rowsEnd; ++y) {
            const int sourceRow = std::min(pixels.rows - 1, int((y + 0.5) / _factor) - top);
            for (int x = std::max(0, first(left)); x < columnsEnd; ++x) {
                const int sourceColumn = std::min(pixels.cols - 1, int((x + 0.5) / _factor) - left);
                std::memcpy(
                    _picture.ptr(y) + x * pixelBytes, pixels.ptr(sourceRow) + sourceColumn * pixelBytes, pixelBytes);
            }
        }
        // Tested and restarted under the lock, so two threads cannot both claim the same interval.
        due = _sinceShown.elapsed() >= _intervalMs;
        if (due)
            _sinceShown.restart();
    }
    // picture() takes the same mutex, which is not recursive, so this has to wait until the lock
    // is released.
    if (due && _shown)
        _shown(picture());
}

void RowPreview::finish()
{
    // Ignores the interval, as the last blocks may have come too soon after the previous showing.
    if (_shown)
        _shown(picture());
}

QImage RowPreview::picture()
{
    cv::Mat copy;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Other threads may go on sampling, so the slower conversion works on a copy outside the
        // lock.
        copy = _picture.clone();
    }
    return display_image(copy, plain_range(copy, _alpha, _opaque));
}

} // namespace markora::detail
