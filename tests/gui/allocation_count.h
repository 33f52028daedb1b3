// Counts what the global operator new hands out, per thread: the test program
// that links allocation_count.cpp replaces every form of operator new and
// delete with forms over malloc and free that count.
#pragma once

#include <cstddef>

namespace zorv_test {

// Calls of any operator new made by this thread so far.
std::size_t allocations_of_this_thread();

}  // namespace zorv_test
