// The connection session's attempt as a test sets it up and reads it back:
// each setter changes one part of the present attempt and leaves the rest,
// the published status included.
#pragma once

#include <cstdint>

#include "connection_session.h"

namespace zorv_test {

inline Zorv::ConnectionSession& TheSession() {
    return Zorv::ConnectionSession::instance();
}

inline void SetAttemptState(int32_t state) {
    TheSession().setForTest([state](Zorv::ConnectionSession::Snapshot& s) {
        s.state = Zorv::ConnectionSession::State(state);
    });
}
inline void SetThreadRunning(bool on) {
    TheSession().setForTest([on](Zorv::ConnectionSession::Snapshot& s) { s.threadRunning = on; });
}
inline void SetStopFlag(bool on) {
    TheSession().setForTest([on](Zorv::ConnectionSession::Snapshot& s) { s.stopRequested = on; });
}
inline void SetDisconnecting(bool on) {
    TheSession().setForTest([on](Zorv::ConnectionSession::Snapshot& s) { s.disconnecting = on; });
}
inline void SetPromptPending(bool on) {
    TheSession().setForTest([on](Zorv::ConnectionSession::Snapshot& s) { s.promptPending = on; });
}
inline void SetServiceLink(GuiContext::ServiceLink link) {
    TheSession().setForTest([link](Zorv::ConnectionSession::Snapshot& s) { s.link = link; });
}

inline int32_t AttemptState() {
    return int32_t(TheSession().state());
}
inline bool ThreadRunning() {
    return TheSession().threadRunning();
}
inline bool StopFlag() {
    return TheSession().stopFlag();
}
inline bool Disconnecting() {
    return TheSession().disconnecting();
}
inline bool PromptPending() {
    return TheSession().promptPending();
}
inline GuiContext::ServiceLink ServiceLinkNow() {
    return TheSession().link();
}

}  // namespace zorv_test
