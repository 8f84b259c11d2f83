#pragma once
// How the programs ask the C library's allocator to hold memory. Edits of large outlines (a
// boolean edit of two 10,000-vertex polygons) allocate and free the same few hundred kilobytes
// again and again; with the allocator's defaults each round gives the pages back and faults
// fresh ones, which nearly doubles the edit's time.

namespace markora {

/// Keeps up to 8 MiB of freed memory for reuse and serves blocks under 4 MiB from the heap.
/// Call once at the start of a program (not from a library a foreign process loads).
void tune_heap_for_edits();

} // namespace markora
