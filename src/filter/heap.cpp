/*
 * Backs the filter's two heap functions with calloc, malloc and free.
 */
#include "filter/heap.h"

#include <cstdlib>

__attribute__((weak)) void *HeapAllocate(size_t size, bool zeroed)
{
    return zeroed ? std::calloc(1, size) : std::malloc(size);
}

__attribute__((weak)) void HeapRelease(void *block)
{
    std::free(block);
}
