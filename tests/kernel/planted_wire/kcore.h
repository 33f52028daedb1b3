// Byte and memory helpers, as the core has them: their own offsets are not
// wire fields.
static inline unsigned LoadBE16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
static inline void* kmemcpy(void* dst, const void* src, unsigned long n) {
    return __builtin_memcpy(dst, src, n);
}
