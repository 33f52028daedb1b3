// Module settings and their defaults.
#include "DrvSettings.h"


namespace {

constexpr uint32_t kFirstFieldEnd =
    static_cast<uint32_t>(offsetof(ZorvModuleSettings, reseed_key) + sizeof(ZorvModuleSettings::reseed_key));

}  // namespace

extern "C" {

// The default reseed key (the service is built with the same one), the
// default base key (the gateway holds the same one), the replay window on.
ZorvModuleSettings DrvSettings = {
    sizeof(ZorvModuleSettings),
    {0x5a, 0x6f, 0x72, 0x76, 0x4c, 0x69, 0x6e, 0x6b, 0x2d, 0x72, 0x65, 0x73, 0x65, 0x65, 0x64, 0x2d,
     0x6b, 0x65, 0x79, 0x2d, 0x30, 0x31, 0x9e, 0x37, 0x79, 0xb9, 0x7f, 0x4a, 0x7c, 0x15, 0xf3, 0x9c},
    {0x5a, 0x6f, 0x72, 0x76, 0x4c, 0x69, 0x6e, 0x6b, 0x2d, 0x62, 0x61, 0x73, 0x65, 0x2d, 0x6b, 0x65,
     0x79, 0x2d, 0x31, 0x31, 0x3c, 0xa5, 0x0e, 0x71, 0xd2, 0x48, 0x9b, 0x13, 0x66, 0xe0, 0x5f, 0x8a},
    1,
};

void Zorv_GetModuleSettings(ZorvModuleSettings* out) {
    if (out) {
        kmemcpy(out, &DrvSettings, sizeof(DrvSettings));
        out->size = sizeof(DrvSettings);
    }
}

int32_t Zorv_SetModuleSettings(const ZorvModuleSettings* settings) {
    if (!settings || settings->size < kFirstFieldEnd || settings->size > sizeof(DrvSettings) ||
        __atomic_load_n(&extension_data, __ATOMIC_ACQUIRE)) {
        return KCORE_FAIL;
    }
    const uint32_t size = settings->size;
    kmemcpy(reinterpret_cast<uint8_t*>(&DrvSettings) + sizeof(uint32_t),
            reinterpret_cast<const uint8_t*>(settings) + sizeof(uint32_t), size - sizeof(uint32_t));
    return KCORE_OK;
}

}  // extern "C"
