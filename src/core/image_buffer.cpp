#include "core/image_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <limits>

namespace markora {

namespace {

constexpr size_t HUGE_PAGE = size_t(2) << 20;
// Below this a few hundred ordinary faults cost less than the rounding to whole huge pages.
constexpr size_t LARGE = size_t(8) << 20;

void release(void* pixels)
{
    std::free(pixels);
}

} // namespace

QImage large_image(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return QImage(width, height, format);
    const size_t depth = QImage::toPixelFormat(format).bitsPerPixel();
    const size_t bytesPerLine = (size_t(width) * depth + 31) / 32 * 4;
    const size_t bytes = bytesPerLine * size_t(height);
    if (bytes < LARGE || bytesPerLine > size_t(std::numeric_limits<int>::max())
        || bytes > size_t(std::numeric_limits<int>::max()))
        return QImage(width, height, format);
    const size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* pixels = std::aligned_alloc(HUGE_PAGE, rounded);
    if (!pixels)
        return QImage();
    // Only advice: without huge pages the memory is ordinary memory.
    madvise(pixels, rounded, MADV_HUGEPAGE);
    return QImage(static_cast<uchar*>(pixels), width, height, static_cast<int>(bytesPerLine), format, release,
                  pixels);
}

} // namespace markora
