// Base64 coding with the standard alphabet (RFC 4648) and "=" padding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

extern const std::string base64_chars;

// Base64 text of the bytes, padded with "=" to a multiple of four, no line
// breaks; "" for length 0.
std::string b64encode(const unsigned char* data, unsigned int length);

// Decodes up to the first "=" or the first character outside the alphabet
// (so a line break or a blank ends the input). A final group of two or three
// characters yields one or two bytes; a single leftover character yields none.
std::vector<unsigned char> b64decode(std::string_view text);
