// Stand-in for the client's name resolution, linked into the profile tests in
// place of the system resolver so that no test depends on the network.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace zorv_test {

// Names and the address (host byte order) they resolve to; any other name
// resolves to 0. Also resets the call count and releases a hold.
void set_resolvable_names(std::map<std::string, uint32_t> names);
// Number of resolutions since the last set_resolvable_names.
int resolution_count();
// A name server that comes up late: the names answer only from the
// `call`-th resolution on (counting from 1 since set_resolvable_names, which
// sets it back to 1); the earlier ones give 0.
void answer_from_call(int call);
// Resolutions waiting on the hold now.
int held_count();
// The kernel's id of the thread that asked for the latest resolution (0
// before any), to see from outside what it does once it has its answer.
pid_t last_resolving_thread();

// A slow resolver: while held, every resolution waits for release_answers()
// before it answers, as one waits out a DNS server that does not reply.
void hold_answers();
void release_answers();
// Waits until `count` resolutions are waiting on the hold, at most `limit`;
// whether they are.
bool wait_for_held(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace zorv_test
