// The client's copy of the service's packet-filter rules: the rule header
// RULES, the rule table ATABLE and the rule comments SS, and the rules file
// that holds all three.
//
// The images are carried as the service sent them; the client reads only the
// three flag bits of header word 1. Both images end in a check word: the
// standard CRC-32 (~FCS32) of the bytes before it, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "utils/Utils.h"

namespace Zorv::Rules {

inline constexpr size_t kRulesSize = 32;
inline constexpr size_t kRulesCheck = 28;  // word 7
inline constexpr size_t kATableSize = 3080;
inline constexpr size_t kATableCount = 3072;  // int32, number of rule entries
inline constexpr size_t kATableCheck = 3076;
inline constexpr int32_t kCommentWidth = 48;
// Size of a rules file without comments: both images and the text check.
inline constexpr size_t kEmptyFileSize = kRulesSize + kATableSize + 4;

// Bits of header word 1 that the profile keeps.
inline constexpr uint32_t kFlag6 = 1u << 6;
inline constexpr uint32_t kFlag7 = 1u << 7;
inline constexpr uint32_t kFlag8 = 1u << 8;

// Word i (0..7) of a header image, little-endian.
uint32_t RulesWord(const unsigned char* rules, size_t i);
// Number of rule entries of a table image.
int32_t ATableCount(const unsigned char* atable);
// The image's check word is the CRC of the bytes before it.
bool RulesImageValid(const unsigned char* rules);
bool ATableImageValid(const unsigned char* atable);

}  // namespace Zorv::Rules

// The three globals. g_mx_Rules guards them: every reader and writer takes
// it, and holds nothing else while it does.
extern unsigned char RULES[Zorv::Rules::kRulesSize];
extern unsigned char ATABLE[Zorv::Rules::kATableSize];
extern SSList SS;
extern std::mutex g_mx_Rules;

// Fills RULES, ATABLE and SS from the rules file. 0, or -1 when the file
// cannot be opened, is short or carries a wrong check word (the globals are
// then unchanged), or ends inside its comments (what was read so far stays).
int Load(const char* path);

// Writes the rules file with permission `mode` (created or truncated),
// stores the switches "BLOCK_NO_IPPACK" and "BLOCK_NO_VPN_IPPACK" in the
// settings file of installDir and flushes the file to disk. 0, or -1 when the
// file cannot be opened or a write fails (the switches are then not stored).
int Save(const char* path, unsigned mode);
