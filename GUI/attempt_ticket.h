// The tickets of a connection attempt, issued by the connection session
// (connection_session.h) and carried by whoever acts for the attempt later:
// the connection thread, a second-factor prompt, a posted closure, the
// look-up of the gateway's name. The session answers a ticket only while it
// is the one it issued last.
#pragma once

#include <cstdint>

namespace Zorv {

// A connect attempt: the second-factor generation it began in and its number
// among the session's attempts. A disconnect begins a new generation, so a
// ticket of an older one is answered no more.
struct AttemptTicket {
    uint64_t generation = 0;
    uint64_t number = 0;  // 0 only before the session issued it

    // What a connect that starts afresh passes: no attempt of its own yet
    // (the generation is the session's current one).
    static constexpr AttemptTicket Fresh() { return {}; }
    // What a disconnect not bound to a prompt passes: it ends whatever
    // connect runs. The same unissued ticket as Fresh().
    static constexpr AttemptTicket Any() { return {}; }

    // Not issued to an attempt: Fresh() or Any(), of whatever generation.
    constexpr bool fresh() const { return number == 0; }

    friend constexpr bool operator==(const AttemptTicket&, const AttemptTicket&) = default;
};

// The look-up of the gateway's name that an attempt starts with. Its number
// counts the look-ups apart from the attempts: an attempt's number is issued
// only once its connect begins.
struct LookUpTicket {
    uint64_t number = 0;  // 0: none was issued (the look-up was refused)

    constexpr explicit operator bool() const { return number != 0; }

    friend constexpr bool operator==(const LookUpTicket&, const LookUpTicket&) = default;
};

}  // namespace Zorv
