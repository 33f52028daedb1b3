// The outside-click watcher's interception callback on arbitrary records.
// The recorded bytes sit in a buffer of exactly the record's length, so a read
// past it is reported.
//
// Input: flags (1 byte: bits 0-1 the category, 0 from the server, 1 from a
// client, 2 client started, 3 end of data; bit 2 the client-swapped flag;
// bit 3 no byte pointer), the menu's width and height (1 byte each, times 8),
// then the recorded bytes, cut to whole 4-byte units.
#include <cstdint>
#include <cstring>
#include <memory>

#include "outside_click_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 3)
        return 0;
    const uint8_t flags = input[0];
    Zorv::LinuxOutsideClick watcher;
    Zorv::OutsideClickProbe::prime(watcher, outside_click_test::kRoot, 100, 200, input[1] * 8,
                                   input[2] * 8);
    const size_t units = (size - 3) / 4;
    std::unique_ptr<unsigned char[]> bytes(units ? new unsigned char[units * 4] : nullptr);
    if (units)
        std::memcpy(bytes.get(), input + 3, units * 4);

    XRecordInterceptData data{};
    data.category = flags & 3;
    data.client_swapped = (flags & 4) ? True : False;
    data.data = (flags & 8) ? nullptr : bytes.get();
    data.data_len = units;
    const int freedBefore = Zorv::OutsideClickProbe::freed;
    Zorv::LinuxOutsideClick::received(reinterpret_cast<char*>(&watcher), &data);
    if (Zorv::OutsideClickProbe::freed != freedBefore + 1)
        __builtin_trap();  // every record is released exactly once
    return 0;
}
