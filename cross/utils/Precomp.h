// Sorting of small arrays of fixed-size elements.
#pragma once

#include <cstddef>

// Sorts `count` elements of `size` bytes at base in place, in ascending order
// of compare (positive when its first argument sorts after its second). An
// exchange sort: for use on short arrays only. Nothing happens when base or
// compare is null, count or size is 0, or no work element can be allocated.
void zorvane_quicksort(void* base, size_t count, size_t size,
                       int (*compare)(const void*, const void*));
