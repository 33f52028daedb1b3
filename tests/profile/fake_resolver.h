// Stand-in for the client's name resolution, linked into the profile tests in
// place of the system resolver so that no test depends on the network.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zorv_test {

// Names and the address (host byte order) they resolve to; any other name
// resolves to 0. Also resets the call count.
void set_resolvable_names(std::map<std::string, uint32_t> names);
// Number of resolutions since the last set_resolvable_names.
int resolution_count();

}  // namespace zorv_test
