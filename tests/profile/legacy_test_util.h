// Fixture of the tests of the version-1 record, the legacy profile list and
// its conversion: the store's folders of ProfileStoreTest, an empty legacy
// list, Russian as the language and the default entry allocator.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/profileList.h"
#include "common/zorv_lng.h"
#include "profile_test_util.h"

#ifndef ZORV_TEST_SOURCE_DIR
#error "ZORV_TEST_SOURCE_DIR names the folder of the profile tests"
#endif

namespace zorv_test {

class LegacyListTest : public ProfileStoreTest {
protected:
    void SetUp() override {
        ProfileStoreTest::SetUp();
        savedLanguage_ = GetLanguageID();
        SetLanguageID(0);
        PC_List_Cleanup();
    }
    void TearDown() override {
        PC_List_Cleanup();
        PC_List_SetEntryAllocator(nullptr);
        SetLanguageID(savedLanguage_);
        ProfileStoreTest::TearDown();
    }

    static std::string fixture(const std::string& name) {
        return read_file(std::string(ZORV_TEST_SOURCE_DIR) + "/fixtures/" + name);
    }

    // PC_List_ReadCfg of a text.
    static int load(std::string text) {
        return PC_List_ReadCfg(text.data(), int32_t(text.size()));
    }

    // The list saved in mode 1; "" when that fails.
    static std::string saved_text(int32_t schema = 0) {
        std::vector<char> buffer(1 << 20);
        uint32_t size = uint32_t(buffer.size());
        if (PC_List_SaveCfg(1, buffer.data(), &size, schema) != 0)
            return "";
        return std::string(buffer.data(), size);
    }

    static std::vector<PROFILE_CONFIG_t*> entries() {
        std::vector<PROFILE_CONFIG_t*> all;
        for (PROFILE_CONFIG_t* e = PROFILE_CFG_LIST.head; e; e = e->next)
            all.push_back(e);
        return all;
    }

private:
    int32_t savedLanguage_ = 0;
};

// The text of a fixed-width field (at most its width).
template <size_t N>
std::string text_of(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Stores a text into a fixed-width field, zero-padded, cut at the width.
template <size_t N>
void set_text(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

}  // namespace zorv_test
