// The glue's memory and string routines: the C library's, as in every user-space
// glue (the test harness and the benchmarks' minimal glue).
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kern_glue.h"

extern "C" {

void* KERN_memset(void* dst, int value, size_t n) {
    return std::memset(dst, value, n);
}

void* KERN_memcpy(void* dst, const void* src, size_t n) {
    return std::memcpy(dst, src, n);
}

void* KERN_memmove(void* dst, const void* src, size_t n) {
    return std::memmove(dst, src, n);
}

size_t KERN_strlen(const char* s) {
    return std::strlen(s);
}

int KERN_strcmp(const char* a, const char* b) {
    return std::strcmp(a, b);
}

char* KERN_strncpy(char* dst, const char* src, size_t n) {
    return std::strncpy(dst, src, n);
}

char* KERN_strncat(char* dst, const char* src, size_t n) {
    return std::strncat(dst, src, n);
}

int KERN_snprintf(char* dst, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(dst, size, format, args);
    va_end(args);
    return n;
}

}  // extern "C"
