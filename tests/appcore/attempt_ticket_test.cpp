// An attempt's ticket is the same ticket only with the same generation and
// the same number; the unissued tickets of a fresh connect and of a
// disconnect for whatever runs are one.
#include <gtest/gtest.h>

#include "attempt_ticket.h"

using Zorv::AttemptTicket;

TEST(AttemptTicket, EqualOnlyInGenerationAndNumberBoth) {
    const struct {
        const char* name;
        AttemptTicket a, b;
        bool equal;
    } rows[] = {
        {"the same ticket", {3, 7}, {3, 7}, true},
        {"another generation, the same number", {3, 7}, {4, 7}, false},
        {"the same generation, another number", {3, 7}, {3, 8}, false},
        {"a fresh connect's and a disconnect's for whatever runs", AttemptTicket::Fresh(), AttemptTicket::Any(),
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a == row.b, row.equal);
        EXPECT_EQ(row.b == row.a, row.equal);
        EXPECT_EQ(row.a != row.b, !row.equal);
    }
}
