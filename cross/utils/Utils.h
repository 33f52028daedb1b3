// Small utilities of the client: Cyrillic text conversions, the fixed-width
// string list, system information, the DNS cache flush, adapter hooks and the
// buffer ciphering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- Text conversions ----------------------------------------------------------
// The input is NUL-terminated. The output is written to dst, which holds
// dst_size bytes, and is always NUL-terminated when dst_size > 0; a text that
// does not fit is cut before the first character that would not fit whole (a
// UTF-8 sequence is never split). Nothing is written when dst is null or
// dst_size is 0; a null src gives an empty text. The forms without a size take
// it from the array. Outputs that never cut: twice the input length plus 1 for
// win1251ToUTF8, the input length plus 1 for the others.

// Windows-1251 to UTF-8 for the Cyrillic letters (А..я, Ё, ё); other bytes are
// copied unchanged.
void win1251ToUTF8(const unsigned char* src, unsigned char* dst, size_t dst_size);

// The reverse for the two-byte sequences that win1251ToUTF8 produces: D0 81 and
// D1 91 are Ё and ё, any other D0 x is x + 0x30 and D1 x is x + 0x70 (modulo
// 256). A D0 or D1 at the end of the text and every other byte are copied.
void UTF8Towin1251(const unsigned char* src, unsigned char* dst, size_t dst_size);

// Windows-1251 to CP866 (DOS Cyrillic): letters and Ё, ё, № are mapped; dashes
// become "-", typographic quotes become '"', the other bytes 0x80..0xBE
// become "*".
void win1251ToCp866(const unsigned char* src, unsigned char* dst, size_t dst_size);

template <size_t N>
void win1251ToUTF8(const unsigned char* src, unsigned char (&dst)[N]) {
    win1251ToUTF8(src, dst, N);
}
template <size_t N>
void UTF8Towin1251(const unsigned char* src, unsigned char (&dst)[N]) {
    UTF8Towin1251(src, dst, N);
}
template <size_t N>
void win1251ToCp866(const unsigned char* src, unsigned char (&dst)[N]) {
    win1251ToCp866(src, dst, N);
}

// ---- Memory and system information ---------------------------------------------

// 1 when len > 0 and all len bytes are 0, else 0.
int32_t IsMemClear(const void* buf, size_t len);

// The operating system's version text, "<system>, <release> (<machine>)";
// empty until GetSystemVersion succeeds.
extern char verstr[512];

// Fills verstr from the kernel's identification: 1, or 0 (verstr empty) when
// it cannot be read.
int32_t GetSystemVersion();

// verstr.
const char* getVrStr();

// printf-style formatting into a string; "" when fmt is null or nothing is
// produced.
std::string formatString(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- Fixed-width string list ---------------------------------------------------
// Every node holds width + 1 bytes of text, NUL-padded; a longer text is cut to
// its first width bytes. The list owns its nodes; the head belongs to the
// caller, and a list is used by one thread at a time.

struct SSListNode;

struct SSList {
    SSListNode* first;  // null for an empty list
    int32_t width;      // maximum text length of every node
};

// Frees all nodes, empties the list and sets its width (a negative width is 0).
void initSSList(SSList* list, int32_t width);

// Frees all nodes and empties the list.
void clearSSList(SSList* list);

// Appends a node with the text (null: an empty text). 0, or -1 when memory
// runs out or list is null (the list is unchanged).
int32_t addSSList(SSList* list, const char* text);

// The text of the node at index (from 0); null when the list is shorter.
char* getSSList(SSList* list, int32_t index);

// Replaces the text of the node at index; nothing when the list is shorter.
void setSSList(SSList* list, int32_t index, const char* text);

// Frees the first n nodes (all of them when the list is shorter).
void delSSListFirstN(SSList* list, int32_t n);

// Unlinks and frees the node at index; nothing when the list is shorter.
void delSSList(SSList* list, int32_t index);

// The size of all texts laid end to end with their terminators.
uint32_t getSSListLen(SSList* list);

// ---- Network hooks -------------------------------------------------------------

// Flushes the system's DNS caches with the first of the usual resolver
// commands that succeeds; failing all, invalidates the name service cache
// daemon's hosts table. 0 when a flush command succeeded, else the status of
// the last command as the shell reports it.
int32_t flushDNS();

// flushDNS when the setting "FlushDNS" of installDir's settings file is
// non-zero or missing, and its result; 0 otherwise.
int32_t flushDNSIf();

// Adapter hooks that have nothing to do on this platform. RenewAdapters
// returns 1.
int32_t RenewAdapters();
void ResetAdapters();

// ---- Buffer ciphering ----------------------------------------------------------
// In place on len bytes with an all-zero IV under the buffer key. 0 on
// success; 1 when no buffer key is set, buf is null while len > 0, or the work
// buffer cannot be allocated. Every buffer is ciphered with the same key and
// IV, hence the same keystream: these functions hide data from a casual look,
// they do not protect it against anyone who sees two ciphered buffers.

// Sets the 32-byte buffer key (null clears it). The deployment supplies the
// key; it is held in memory only and never written to a file.
void SetBufferKey(const uint8_t* key32);

// Magma OFB; applying either twice restores the data.
int32_t EncryptBuffer(unsigned char* buf, uint32_t len);
int32_t DecryptBuffer(unsigned char* buf, uint32_t len);

// GOST 28147-89 CFB encryption with the test parameter set of
// GOST R 34.11-94 as its S-box.
int32_t DecryptBufferGost(unsigned char* buf, uint32_t len);

// ---- Seams for tests -----------------------------------------------------------

// Runs one shell command and returns its status as system() does.
using utl_shell_runner = int (*)(const char* command);

// Replaces the runner of flushDNS (null restores system()).
void SetShellRunner(utl_shell_runner runner);
