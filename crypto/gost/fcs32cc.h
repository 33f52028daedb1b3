// CRC-32 register of the reflected polynomial 0xEDB88320 (the ISO-HDLC
// CRC-32 without its final inversion).
//
// FCS32 starts the register at 0xFFFFFFFF and returns it as it stands: the
// standard CRC-32 of the data is ~FCS32(data). Records carry ~FCS32 of their
// data little-endian after it, and FCS32 over data and that word together is
// kFcs32Residue.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kFcs32Residue = 0xDEBB20E3;

// FCS32cont(data, len, 0xFFFFFFFF); len < 0 counts as 0.
uint32_t FCS32(const void* data, int32_t len);

// Continues the register crc over len more bytes.
uint32_t FCS32cont(const void* data, uint32_t len, uint32_t crc);
