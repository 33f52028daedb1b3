// The connection template connection.settings.tmpl of the install
// directory: the gateway addresses and tunnel groups a new certificate
// profile starts with. The client never writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/profile.h"

struct TemplateConfig {
    int32_t usingQetaAddr = -1;
    std::vector<QETAAddress> qetaAddrs;
    std::vector<std::string> tunnelGroups;
};

// Reads a JSON file into `config`; the form for each type is specialised.
template <class T>
int JSON_Read(std::string path, T& config);

// The template: every key optional. "usingQetaAddr" is a number (a fraction
// truncated toward zero) or a boolean, "qetaAddrs" an array of address
// objects, "tunnelGroups" an array of strings. 0 read; -1 the file cannot
// be opened; -2 it is no JSON text; -3 the root is no object or a key has
// the wrong type. `config` is replaced whole on 0 and untouched otherwise.
template <>
int JSON_Read<TemplateConfig>(std::string path, TemplateConfig& config);
