/*
 * Allocates large pixel buffers aligned to 2 MiB so that the kernel can back them with huge pages,
 * and gives the same advice for memory allocated elsewhere. Requests under 8 MiB take the ordinary
 * path. An image built on such a buffer owns it and frees it through a cleanup callback.
 */
#include "core/image_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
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

void* large_buffer(size_t size, size_t* allocated)
{
    if (size < LARGE) {
        if (allocated)
            *allocated = size;
        // malloc(0) may return null, which would read as memory running out.
        return std::malloc(std::max<size_t>(size, 1));
    }
    // Rounds up to a multiple of the alignment: 9 MiB becomes 10 MiB.
    const size_t rounded = (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* memory = std::aligned_alloc(HUGE_PAGE, rounded);
    if (!memory)
        return nullptr;
    // Only advice: without huge pages the memory is ordinary memory.
    madvise(memory, rounded, MADV_HUGEPAGE);
    if (allocated)
        *allocated = rounded;
    return memory;
}

void advise_huge_pages(const void* memory, size_t size)
{
    if (size < LARGE)
        return;
    // Start rounds up and end rounds down, so pages shared with neighbouring memory stay out: 1 to
    // 10 MiB gives 2 to 10 MiB.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(memory) + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + size) / HUGE_PAGE * HUGE_PAGE;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

QImage large_image(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return QImage(width, height, format);
    const size_t depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows are padded to 32 bits: 3 pixels of 24 bits take 12 bytes.
    const size_t bytesPerLine = (size_t(width) * depth + 31) / 32 * 4;
    const size_t bytes = bytesPerLine * size_t(height);
    if (bytes < LARGE || bytesPerLine > size_t(std::numeric_limits<int>::max())
        || bytes > size_t(std::numeric_limits<int>::max()))
        return QImage(width, height, format);
    void* pixels = large_buffer(bytes, nullptr);
    if (!pixels)
        return QImage();
    // QImage calls release once its last copy lets go of the pixels.
    return QImage(static_cast<uchar*>(pixels), width, height, static_cast<int>(bytesPerLine), format, release, pixels);
}

} // namespace markora
