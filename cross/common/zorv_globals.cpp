#include "common/zorv_globals.h"

char installDir[2048] = {};
char settingsDir[2048] = {};
std::string CLIENT_VERSION;
