#include "utils/Precomp.h"

#include <cstdlib>
#include <cstring>

void zorvane_quicksort(void* base, size_t count, size_t size,
                       int (*compare)(const void*, const void*)) {
    if (base == nullptr || compare == nullptr || count == 0 || size == 0)
        return;
    void* swap = std::malloc(size);
    if (swap == nullptr)
        return;
    unsigned char* elements = static_cast<unsigned char*>(base);
    for (size_t i = 0; i + 1 < count; ++i) {
        unsigned char* a = elements + i * size;
        for (size_t j = i + 1; j < count; ++j) {
            unsigned char* b = elements + j * size;
            if (compare(a, b) > 0) {
                std::memcpy(swap, a, size);
                std::memcpy(a, b, size);
                std::memcpy(b, swap, size);
            }
        }
    }
    std::free(swap);
}
