#pragma once
// Large buffers (decoded images, the bytes of big label files and their parse, the text of big
// journal records) placed in transparent huge pages. A fresh 100 MB buffer is faulted in 4 KiB
// at a time as it is first written, and on virtual machines those faults cost several times the
// work done on it; 2 MiB pages cut their number 512-fold.
#include <QImage>

#include <cstddef>

namespace markora {

/// Room for at least `size` bytes (the size made in `allocated`); free it with std::free. From
/// 8 MiB on it is rounded up to whole huge pages and placed in them where the system offers
/// them; below, it is ordinary memory. Null when memory runs out.
void* large_buffer(size_t size, size_t* allocated);

/// Advises huge pages for the whole 2 MiB pages inside [memory, memory + size) of memory
/// allocated elsewhere, when it is large: below 8 MiB a few hundred ordinary faults cost less
/// than the rounding.
void advise_huge_pages(const void* memory, size_t size);

/// An uninitialised image like QImage(width, height, format), in huge pages when it is large and
/// the system offers them; a null image when memory runs out.
QImage large_image(int width, int height, QImage::Format format);

} // namespace markora
