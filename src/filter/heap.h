// The filter's heap: every block the filter takes from the process heap, or gives back,
// goes through these two. They are weak, so that a test linked with the filter's objects
// can stand in for them (to count blocks, or refuse the k-th); the library keeps these.
#pragma once

#include <cstddef>

// A block of size bytes, zero-filled when zeroed, or null when the heap refuses.
void *HeapAllocate(size_t size, bool zeroed);
void HeapRelease(void *block);
