#include "core/heap_tuning.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace markora {

void tune_heap_for_edits()
{
#if defined(__GLIBC__)
    // Larger blocks (whole images) still come from their own mappings and go back at once.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

} // namespace markora
