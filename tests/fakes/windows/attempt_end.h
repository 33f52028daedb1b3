// A user answers a second-factor prompt only after the connect attempt that
// asked for it has ended: a person takes far longer to type a code than the
// attempt's thread takes to let go of the connect. The stand-in users answer
// at once, so they wait for that here; a connect started before it lets go is
// refused, and the answer would be lost.
#pragma once

namespace zorv_test::windows {

// Waits (up to 10 s) until no connect attempt holds the connect; true when
// none does.
bool WaitUntilNoAttemptRuns();

}  // namespace zorv_test::windows
