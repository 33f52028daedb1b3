// The wiped UTF-8 copy of a secret: no block that it frees still holds the
// text, whether the copy ends with its scope, its storage was the text a
// function returned, or the copy failed for want of memory; a text short
// enough to live inside the object is zeroed there. This program watches the
// blocks it frees: it stands in for free() and operator new.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include <QString>

#include "zorv_windows/wiped_utf8.h"

extern "C" void __libc_free(void* block);

namespace {

// While set: the text looked for in every freed block.
thread_local const std::string* watched = nullptr;
thread_local int blocksFreedHoldingIt = 0;
// The next operator new of this thread fails.
thread_local bool failNextAllocation = false;

class Watch {
public:
    explicit Watch(const std::string& text) {
        blocksFreedHoldingIt = 0;
        watched = &text;
    }
    ~Watch() { watched = nullptr; }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};

// Long enough that std::string keeps it in a block of its own.
const std::string kLong = "\xd0\xbf\xd0\xb8\xd0\xbd 4711-2048-0815 \xd0\xba\xd0\xbe\xd0\xb4";

TEST(WipedUtf8Storage, NoFreedBlockHoldsTheTextAfterItsScope) {
    const QString text = QString::fromStdString(kLong);
    {
        const Watch watch(kLong);
        {
            const Zorv::WipedUtf8 copy(text);
            EXPECT_EQ(copy.str(), kLong);
        }
        EXPECT_EQ(blocksFreedHoldingIt, 0);
    }
    {
        const Watch watch(kLong);
        {
            const Zorv::WipedUtf8 copy(std::in_place, [] { return std::string(kLong); });
            EXPECT_EQ(copy.str(), kLong);
        }
        EXPECT_EQ(blocksFreedHoldingIt, 0);
    }
}

TEST(WipedUtf8Storage, AFailedCopyLeavesNoFreedBlockHoldingTheText) {
    const QString text = QString::fromStdString(kLong);
    const Watch watch(kLong);
    EXPECT_THROW(
        {
            failNextAllocation = true;
            const Zorv::WipedUtf8 copy(text);
        },
        std::bad_alloc);
    failNextAllocation = false;
    EXPECT_EQ(blocksFreedHoldingIt, 0);
}

TEST(WipedUtf8Storage, AShortTextIsZeroedInsideTheObject) {
    const std::string code = "815234";
    for (bool returned : {false, true}) {
        SCOPED_TRACE(returned ? "a returned text" : "a converted text");
        alignas(Zorv::WipedUtf8) unsigned char storage[sizeof(Zorv::WipedUtf8)] = {};
        Zorv::WipedUtf8* copy = returned ? new (storage) Zorv::WipedUtf8(std::in_place, [&] { return code; })
                                         : new (storage) Zorv::WipedUtf8(QString::fromStdString(code));
        const std::string_view inside(reinterpret_cast<const char*>(storage), sizeof storage);
        ASSERT_NE(inside.find(code), std::string_view::npos);
        copy->~WipedUtf8();
        EXPECT_EQ(inside.find(code), std::string_view::npos);
    }
}

}  // namespace

// Every block that goes back to the C library, Qt's and the C++ library's
// among them, passes here.
extern "C" void free(void* block) {
    if (block != nullptr && watched != nullptr) {
        const std::string_view bytes(static_cast<const char*>(block), ::malloc_usable_size(block));
        if (bytes.find(*watched) != std::string_view::npos)
            ++blocksFreedHoldingIt;
    }
    __libc_free(block);
}

void* operator new(std::size_t size) {
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}
