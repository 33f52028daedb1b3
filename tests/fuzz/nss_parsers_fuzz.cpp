// The NSS tool library's text parsers over arbitrary strings: command line
// (argv split from the input at NUL bytes), version range, groups,
// signature schemes, exporters, pre-shared keys, the three hex routines and
// digest names. Results are checked against what the text allows.
//
// Input: one selector byte, then the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nss.h>
#include <secitem.h>
#include <secport.h>
#include <sslproto.h>

#include "fuzz_support.h"
#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"

namespace {

// Each NUL ends a word and the tail is pushed after the loop, so "-L", NUL, "-d", NUL, "x" gives
// argv "tool", "-L", "-d", "x". Empty input still gives one empty argument after "tool".
void command_line(const std::string& text) {
    std::vector<std::string> words = {"tool"};
    std::string word;
    for (char c : text) {
        if (c == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    words.push_back(word);
    // The pointers are taken only once words is complete, because a later push_back could move the
    // strings and leave argv dangling.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    // The closing null is not counted: the parser is given words.size(), not argv.size().
    argv.push_back(nullptr);
    secuCommandFlag commands[] = {{'A', PR_FALSE, nullptr, PR_FALSE, nullptr},
                                  {'L', PR_TRUE, nullptr, PR_FALSE, const_cast<char*>("list")}};
    secuCommandFlag options[] = {{'d', PR_TRUE, nullptr, PR_FALSE, const_cast<char*>("dbdir")},
                                 {'v', PR_FALSE, nullptr, PR_FALSE, nullptr},
                                 {0, PR_TRUE, nullptr, PR_FALSE, const_cast<char*>("only-long")}};
    // The counts 2 and 3 must match the two arrays, and the loop below repeats the 3.
    secuCommand cmd = {2, 3, commands, options};
    if (SECU_ParseCommandLine(static_cast<int>(words.size()), argv.data(), argv[0], &cmd) ==
        SECSuccess) {
        for (int i = 0; i < 3; ++i) {
            char* arg = SECU_GetOptionArg(&cmd, i);
            // An argument may come back only for an option that was seen on the command line. The
            // returned string belongs to the caller, hence the free on each turn.
            FUZZ_CHECK(arg == nullptr || options[i].activated);
            PORT_Free(arg);
        }
        // Option 0 is declared as needing an argument, so a successful parse may not activate it
        // without one.
        FUZZ_CHECK(options[0].activated == PR_FALSE || options[0].arg != nullptr);
    }
}

void versions(const std::string& text) {
    const SSLVersionRange defaults = {SSL_LIBRARY_VERSION_TLS_1_0, SSL_LIBRARY_VERSION_TLS_1_3};
    SSLVersionRange range = {0, 0};
    if (SECU_ParseSSLVersionRangeString(text.c_str(), defaults, &range) == SECSuccess) {
        FUZZ_CHECK(range.min <= range.max);
        // The lower bound is SSL 3.0, although the defaults start at TLS 1.0, because the text may
        // name an older version itself.
        FUZZ_CHECK(range.min >= SSL_LIBRARY_VERSION_3_0 && range.max <= SSL_LIBRARY_VERSION_TLS_1_3);
    }
}

void groups_and_schemes(const std::string& text) {
    SSLNamedGroup* groups = nullptr;
    unsigned int count = 0;
    if (parseGroupList(text.c_str(), &groups, &count) == SECSuccess) {
        // The limit assumes at least four characters for each group name: "P256,P384" has nine
        // characters, so 9 / 4 + 1 allows three and two are found.
        FUZZ_CHECK(count > 0 && count <= text.size() / 4 + 1);
        PORT_Free(groups);
    }
    const SSLSignatureScheme* schemes = nullptr;
    if (parseSigSchemeList(text.c_str(), &schemes, &count) == SECSuccess) {
        FUZZ_CHECK(count > 0);
        for (unsigned int i = 0; i < count; ++i)
            FUZZ_CHECK(schemes[i] != ssl_sig_none);
        PORT_Free(const_cast<SSLSignatureScheme*>(schemes));
    }
}

// On success the caller owns the array and each entry's label and context buffers, so the entries'
// buffers are freed before the array that points to them.
void exporters(const std::string& text) {
    const secuExporter* list = nullptr;
    unsigned int count = 0;
    if (parseExporters(text.c_str(), &list, &count) != SECSuccess)
        return;
    FUZZ_CHECK(count > 0);
    for (unsigned int i = 0; i < count; ++i) {
        FUZZ_CHECK(list[i].outputLength >= 1);
        FUZZ_CHECK(list[i].label.len <= text.size());
        // An entry without a context must have a null pointer there, not a stale one, since the
        // pointer is freed below either way.
        FUZZ_CHECK(list[i].hasContext || list[i].context.data == nullptr);
        PORT_Free(list[i].label.data);
        PORT_Free(list[i].context.data);
    }
    PORT_Free(const_cast<secuExporter*>(list));
}

void psk(const std::string& text) {
    SECItem key = {siBuffer, nullptr, 0}, label = {siBuffer, nullptr, 0};
    if (readPSK(text.c_str(), &key, &label) != SECSuccess) {
        FUZZ_CHECK(label.data == nullptr);
        return;
    }
    // A key byte takes two hex digits, so a text of eight characters can give at most four bytes.
    FUZZ_CHECK(key.len > 0 && key.len <= text.size() / 2);
    FUZZ_CHECK(label.len > 0);
    // PR_FALSE frees only the data, as the SECItem structures themselves are on the stack.
    SECITEM_FreeItem(&key, PR_FALSE);
    SECITEM_FreeItem(&label, PR_FALSE);
}

void hex(const std::string& text) {
    // The conversion gets a writable copy, which leaves text intact for the length check and the
    // later routines.
    std::vector<unsigned char> copy(text.begin(), text.end());
    SECItem item = {siBuffer, copy.empty() ? nullptr : copy.data(),
                    static_cast<unsigned int>(copy.size())};
    if (SECU_SECItemHexStringToBinary(&item) == SECSuccess) {
        // The two characters of the "0x" prefix carry no data: "0x0aff" gives (6 - 2) / 2 = 2
        // bytes. For a text shorter than two characters the unsigned subtraction wraps, so
        // accepting one would fail this check.
        FUZZ_CHECK(item.len == (text.size() - 2) / 2);
        // Two digits for each byte and the closing NUL: two bytes need five characters.
        std::vector<char> back(2 * item.len + 1);
        SECU_SECItemToHex(&item, back.data());
        FUZZ_CHECK(strlen(back.data()) == 2 * item.len);
    }
    SECItem made = {siBuffer, nullptr, 0};
    if (SECU_HexString2SECItem(nullptr, &made, text.c_str()) != nullptr) {
        // This routine takes no prefix, so the whole text counts: "0aff" gives two bytes.
        FUZZ_CHECK(made.len == strlen(text.c_str()) / 2);
        SECITEM_FreeItem(&made, PR_FALSE);
    } else {
        FUZZ_CHECK(made.data == nullptr);
    }
    // The arena owns whatever the second call allocates, so freeing it cleans up after success and
    // failure alike and the result need not be looked at.
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    SECItem in_arena = {siBuffer, nullptr, 0};
    SECU_HexString2SECItem(arena, &in_arena, text.c_str());
    PORT_FreeArena(arena, PR_FALSE);
    SECU_StringToSignatureAlgTag(text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    NssInitNsprOnce();
    return NSS_NoDB_Init(nullptr) == SECSuccess ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    const uint8_t selector = in.byte();
    const std::string_view rest = in.rest();
    // The command line is handled before the text is cut, because its words are separated by the
    // very NUL bytes that end the other texts.
    if (selector % 6 == 0) {
        command_line(std::string(rest));
        return 0;
    }
    // The string parsers read NUL-terminated texts.
    const std::string text(rest.substr(0, rest.find('\0')));
    // Remainder 0 has already returned, so default stands for 5 alone; a selector of 9 gives 3 and
    // runs the exporters.
    switch (selector % 6) {
    case 1:
        versions(text);
        break;
    case 2:
        groups_and_schemes(text);
        break;
    case 3:
        exporters(text);
        break;
    case 4:
        psk(text);
        break;
    default:
        hex(text);
        break;
    }
    return 0;
}
