#include "core/image_limit.h"

#include <atomic>
#include <string>

namespace markora {

namespace {

std::atomic<std::int64_t> limit{DEFAULT_MAX_IMAGE_PIXELS};

} // namespace

std::int64_t max_image_pixels()
{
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
    if (pixels > max_image_pixels())
        throw ImageTooLarge("the image is " + std::to_string(size.width()) + "x" + std::to_string(size.height())
                            + " pixels, more than the limit of " + std::to_string(max_image_pixels())
                            + " pixels (max_image_pixels)");
}

} // namespace markora
