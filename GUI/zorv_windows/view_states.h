// The client's states as the windows and the tray icons name them. The views
// keep the client's numbers (the connection status's are GUIStatus's own and
// the tray icon ids TrayIconId's, by definition); the checks below hold the
// other vocabularies to the same values, so a state crosses to a view by a
// plain conversion.
#pragma once

#include "second_factor_kind.h"
#include "statusUpdater.h"
#include "views/connection_status.h"
#include "views/second_factor_mode.h"
#include "views/tray_icon_id.h"

namespace Zorv {

inline UI::ConnectionStatus::Value ViewStatus(GUIStatus status) {
    return UI::ConnectionStatus::Value(static_cast<int>(status));
}

inline UI::SecondFactorMode::Value ViewMode(SecondFactorKind::Type kind) {
    return UI::SecondFactorMode::Value(static_cast<int>(kind));
}

// Any id set_tray_icon was given: the view shows an id it has no picture for
// as disconnected.
inline UI::TrayIconId::Value ViewIcon(int iconId) {
    return UI::TrayIconId::Value(iconId);
}

static_assert(UI::SecondFactorMode::Domain == int(SecondFactorKind::Domain));
static_assert(UI::SecondFactorMode::Orvex == int(SecondFactorKind::Orvex));
static_assert(UI::SecondFactorMode::OTP == int(SecondFactorKind::OTP));
static_assert(UI::SecondFactorMode::HWOTP == int(SecondFactorKind::HWOTP));

}  // namespace Zorv
