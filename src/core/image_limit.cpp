/*
 * Keeps the process-wide pixel limit and tests image sizes against it and against the fixed bounds
 * for pyramids on disk. The limit is one atomic that each check reads afresh, so a change applies
 * from the next check on. Pixel counts are 64-bit products, since 65536 x 65536 overflows an int.
 */
#include "core/image_limit.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace markora {

namespace {

std::atomic<std::int64_t> limit {DEFAULT_MAX_IMAGE_PIXELS};

} // namespace

std::int64_t max_image_pixels()
{
    // Relaxed order is enough, as the number guards no other data.
    return limit.load(std::memory_order_relaxed);
}

void set_max_image_pixels(std::int64_t pixels)
{
    if (pixels < 1)
        throw std::invalid_argument("max_image_pixels must be at least 1, not " + std::to_string(pixels));
    limit.store(pixels, std::memory_order_relaxed);
}

void check_image_pixels(const QSize& size)
{
    const std::int64_t pixels = std::int64_t(size.width()) * size.height();
    // An image of exactly the limit passes.
    if (pixels > max_image_pixels())
        throw ImageTooLarge("the image is " + std::to_string(size.width()) + "x" + std::to_string(size.height())
            + " pixels, more than the limit of " + std::to_string(max_image_pixels()) + " pixels (max_image_pixels)");
}

bool shown_from_disk(const QSize& size)
{
    const std::int64_t pixels = std::int64_t(size.width()) * size.height();
    // With the default limit, 16384 x 8192 is still shown whole.
    return pixels > std::min(max_image_pixels(), WHOLE_IMAGE_VIEW_PIXELS);
}

void check_pyramid_build_pixels(const QSize& size)
{
    const std::int64_t pixels = std::int64_t(size.width()) * size.height();
    // This bound does not move with max_image_pixels.
    if (pixels > MAX_BUILT_PYRAMID_PIXELS)
        throw ImageTooLarge("the image is " + std::to_string(size.width()) + "x" + std::to_string(size.height())
            + " pixels, more than the " + std::to_string(MAX_BUILT_PYRAMID_PIXELS)
            + " pixels whose pyramid is built on disk (a TIFF with its own reduced levels"
              " opens at any size)");
}

} // namespace markora
