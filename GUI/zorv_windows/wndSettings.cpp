/*
 * Runs the settings window: it turns the view's callbacks into changes of the profile store, the
 * UI preferences and the service's local settings, and refills the view from them. Store changes
 * pass through a callback on the store, after which the view is refreshed and a failed save is
 * reported in the message box. Slow work (name lookup, certificate refresh, log export, service
 * requests) runs on worker threads that hold copies and weak pointers and return their result
 * through seams.post. The counters lastBox and lastLookup number boxes and lookups, so a late
 * answer cannot act on a newer one.
 */
#include "zorv_windows/wndSettings.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "common/net_helper.h"
#include "common/profileConfig.h"
#include "common/profileUpdater.h"
#include "common/zorv_error_interpreter.h"
#include "common/zorv_globals.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
#include "connection_session.h"
#include "gui_common.h"
#include "gui_connect_codes.h"
#include "gui_context.h"
#include "gui_translation.h"
#include "statusUpdater.h"
#include "zorv_windows/server_address_text.h"
#include "zorv_windows/settings_placement.h"
#include "zorv_windows/unsaved_texts.h"

namespace Zorv::UI {

namespace {

using Zorv::detail::ProfileUpdater;

// The message box kinds the window uses.
constexpr int kNoticeBox = 0;
constexpr int kErrorBox = 1;
// The tunnel-group field takes at most this many bytes.
constexpr size_t kTunnelGroupLimit = 20;

std::string T(std::string_view text) {
    return Zorv::tr(text, "");
}

// The caller passes its function name because worker lambdas log too, and __func__ inside a lambda
// names the call operator instead of the enclosing method.
void LogLine(const char* function, int line, const std::string& text) {
    GetLog()->WriteToLogFL(__FILE__, line, function, text.c_str());
}

bool Usable(const Profile& profile) {
    return profile.id != -1 && !profile.certificate.uniqId.empty();
}

// The usable current profile of the store, or null. Under the store's lock.
Profile* UsableCurrent(ProfileConfig& store) {
    // The pointer leads into the store itself, so a change made through it is a change of the
    // store, and it must not be kept beyond the callback that received the store.
    Profile* profile = FindProfileIn(store, store.in_use);
    return profile != nullptr && Usable(*profile) ? profile : nullptr;
}

// The index rule of a removal: the same entry stays selected when an earlier one goes, the index
// stays (clamped to the new last entry) when the selected one goes, -1 when the list empties.
int32_t IndexAfterRemoval(int32_t selected, int32_t row, size_t newCount) {
    // With three entries and entry 2 selected, removing row 0 gives kept 1 and min(1, 1) = 1, the
    // same entry. Removing row 2 gives kept 2 and min(1, 2) = 1, the new last entry. Removing the
    // sole entry gives min(-1, 0) = -1.
    const int32_t kept = row < selected ? selected - 1 : selected;
    return std::min(int32_t(newCount) - 1, kept);
}

int AuthMethodOf(uint8_t typeExt) {
    namespace Codes = Zorv::ConnectCodes;
    switch (typeExt) {
    case Codes::kTypeExtOtp:
        return 1;
    case Codes::kTypeExtTokenOtp:
        return 2;
    case Codes::kTypeExtNoSecondFactor:
        return 3;
    default:
        return 0;
    }
}

// Copies the id out of the callback, so the caller can emit profileChanged without holding the
// store's lock.
int32_t ActiveProfileId() {
    return WithProfileConfig([](ProfileConfig& store) { return store.in_use; });
}

}  // namespace

// --- Construction and destruction ------------------------------------------------------------

WindowSettings::WindowSettings(std::shared_ptr<SettingsView> view, SettingsSeams seamsIn)
    : layout(std::move(view)), seams(std::move(seamsIn)), life(std::make_shared<Life>(Life{this})) {
    // The seams are optional functions: each is tested before use, and a missing one skips its
    // step or counts as a failure of the work it would do.
    if (seams.initUI)
        themeConnection = seams.initUI();
    layout->set_app_mode(0);
    installHandlers();

    // The language signal is emitted on the UI thread, so its slot may refresh the view directly.
    // The profile and status signals can come from other threads, so their slots only post a task.
    languageConnection = Zorv::uiLanguageChanged.connect([this](int) { update(); });
    profileConnection = ProfileUpdater::profileChanged.connect(
        [this](int32_t) { postTask([](WindowSettings& self, SettingsView&) { self.update(); }); });
    // The emitted value is ignored: applyStatus reads the last status when the task runs, so after
    // a burst of changes each task applies the newest state.
    statusConnection = StatusUpdater::statusChanged.connect(
        [this](GUIStatus) { postTask([](WindowSettings& self, SettingsView&) { self.applyStatus(); }); });

    layout->set_connection_active(StatusUpdater::lastStatus() != GUIStatus::Disconnected);
    std::string version = CLIENT_VERSION;
    const std::string service = seams.serviceVersionText ? seams.serviceVersionText() : std::string();
    // The service's version is added in brackets after the client's, and left out together with
    // the brackets when the text is empty.
    if (!service.empty())
        version += " (" + service + ")";
    layout->set_version_text(version);
}

WindowSettings::~WindowSettings() {
    // From here on no posted task reaches this controller, whatever still holds the view.
    life.reset();
    // Destroying a joinable std::thread ends the process, so both kept threads are joined. This
    // waits for the work to finish; its result is then dropped, because the life token is already
    // gone. The detached workers are not waited for.
    if (refreshThread.joinable())
        refreshThread.join();
    if (exportThread.joinable())
        exportThread.join();
    // The slots capture this and write to the view, so they are disconnected before the view is
    // released.
    languageConnection.disconnect();
    statusConnection.disconnect();
    profileConnection.disconnect();
    profileIds.clear();
    themeConnection.disconnect();
    layout.reset();
}

void WindowSettings::installHandlers() {
    layout->on_profile_renamed([this](std::string name) { onProfileRenamed(name); });
    layout->on_local_settings_changed([this] { requestLocalSettings(true); });
    layout->on_profile_selected([this](int row) { onProfileSelected(row); });
    layout->on_refresh_certificates([this] { refreshCertificates(); });
    layout->on_server_address_selected([this](int row) { onServerAddressSelected(row); });
    layout->on_server_address_added([this](std::string text) { onServerAddressAdded(text); });
    layout->on_server_address_removed([this](int row) { onServerAddressRemoved(row); });
    layout->on_limit_tunnel_group([](std::string text) { return LimitTunnelGroup(text); });
    layout->on_tunnel_group_selected([this](int row) { onTunnelGroupSelected(row); });
    layout->on_tunnel_group_added([this](std::string name) { onTunnelGroupAdded(name); });
    layout->on_tunnel_group_removed([this](int row) { onTunnelGroupRemoved(row); });
    layout->on_language_selected([this](int index) { onLanguageSelected(index); });
    layout->on_theme_selected([this](int index) { onThemeSelected(index); });
    layout->on_export_logs([this] { exportLogs(); });
}

// --- Posting -----------------------------------------------------------------------------------

std::function<void()> WindowSettings::guarded(std::weak_ptr<Life> weakLife, std::weak_ptr<SettingsView> weakView,
                                              std::function<void(WindowSettings&, SettingsView&)> task) {
    // Takes weak pointers as arguments instead of reading members, so a worker thread can build
    // the closure without touching the controller. Both locks are held while the task runs, which
    // keeps the view alive until it returns.
    return [weakLife = std::move(weakLife), weakView = std::move(weakView), task = std::move(task)] {
        std::shared_ptr<SettingsView> view = weakView.lock();
        std::shared_ptr<Life> alive = weakLife.lock();
        if (!view || !alive)
            return;
        task(*alive->controller, *view);
    };
}

// Without a post seam the task is dropped, not run in place, since the caller may be on another
// thread.
void WindowSettings::postTask(std::function<void(WindowSettings&, SettingsView&)> task) {
    if (seams.post)
        seams.post(guarded(life, layout, std::move(task)));
}

// --- Message box -------------------------------------------------------------------------------

uint64_t WindowSettings::showBox(const std::string& message, const std::string& button, bool enabled, int type,
                                 const std::string& detail, const std::string& title,
                                 std::function<void()> onButton) {
    // Each box gets a new, larger number, which callers can keep to close that very box later.
    const uint64_t box = ++lastBox;
    layout->on_message_button_clicked([this, box, onButton = std::move(onButton)] {
        // Cleared before onButton runs, so the callback already finds this box closed. The
        // comparison keeps a click that belongs to an older box from clearing a newer one.
        if (openBox == box)
            openBox = 0;
        if (onButton)
            onButton();
    });
    // The click handler, openBox and the notice flag are all set before the view shows the box, so
    // a click finds the state complete.
    openBox = box;
    // Another box replaces the notice: a disconnect no longer closes anything.
    if (box != noticeBox)
        connectionNoticeShown = false;
    layout->invoke_show_message_box(message, button, enabled, type, detail, title);
    return box;
}

void WindowSettings::reportSave(const std::optional<int>& saved) {
    // An empty result means that no change was made and there is nothing to report. Zero means the
    // change was saved, and any other value that it stands in memory only.
    if (saved && *saved != 0)
        reportUnsaved(kUnsavedProfileText);
}

void WindowSettings::reportUnsaved(std::string_view message) {
    showBox(T(message), T("Закрыть"), true, kErrorBox, "", T("Зорвлинк"), [] {});
}

void WindowSettings::closeBox(uint64_t box) {
    // Closes a box only while it is the one on screen: if box 4 was replaced by box 5, closeBox(4)
    // finds openBox at 5 and leaves it alone. Zero stands for no box.
    if (box == 0 || openBox != box)
        return;
    openBox = 0;
    layout->invoke_close_message_box();
}

// --- Handlers ----------------------------------------------------------------------------------

void WindowSettings::onProfileRenamed(const std::string& name) {
    if (layout->get_profile_index() < 0)
        return;
    // Only the stored profile that is in use is renamed, never the shared empty one.
    int32_t active = -1;
    // Returning false from the callback says that nothing was altered. The active id is copied out
    // for the announcement made after the call.
    const std::optional<int> saved = ChangeProfileConfig([&](ProfileConfig& store) {
        Profile* profile = FindProfileIn(store, store.in_use);
        if (profile == nullptr)
            return false;
        profile->humanReadName = name;
        active = store.in_use;
        return true;
    });
    // Announced even when the save failed, because the new name is in force in memory. This window
    // refreshes itself through its own profileChanged slot.
    if (saved)
        ProfileUpdater::profileChanged(active);
    reportSave(saved);
}

void WindowSettings::onProfileSelected(int row) {
    // The row refers to the list that the last update() gave the view, and profileIds holds the
    // ids of that same list.
    if (row < 0 || size_t(row) >= profileIds.size())
        return;
    reportSave(ProfileUpdater::updateActiveProfile(profileIds[size_t(row)]));
}

// Common path for edits of the current profile. The change callback runs on the stored profile and
// must check its row before it alters anything, returning false to refuse. The result is true once
// the change is made in memory, even if saving it failed; the failure is reported here.
bool WindowSettings::changeUsableProfile(const std::function<bool(Profile&)>& change, After after) {
    int32_t active = -1;
    const std::optional<int> saved = ChangeProfileConfig([&](ProfileConfig& store) {
        Profile* profile = UsableCurrent(store);
        if (profile == nullptr || !change(*profile))
            return false;
        active = store.in_use;
        return true;
    });
    if (!saved)
        return false;
    // update() reads the store again, so it runs after the change has returned. The announcement
    // follows it, and the box about a failed save comes last.
    if (after != After::Nothing)
        update();
    if (after == After::RefreshAndAnnounce)
        ProfileUpdater::profileChanged(active);
    reportSave(saved);
    return true;
}

void WindowSettings::onServerAddressSelected(int row) {
    changeUsableProfile(
        [row](Profile& profile) {
            // The row is checked against the stored list, not the one on screen, which may lag
            // behind it.
            if (row < 0 || size_t(row) >= profile.qetaAddrs.size())
                return false;
            profile.usingQetaAddr = row;
            return true;
        },
        After::Nothing);
}

void WindowSettings::onServerAddressAdded(const std::string& text) {
    // One lookup at a time: while addressLookup is not zero, another address is ignored.
    if (text.empty() || addressLookup != 0)
        return;
    // The id is taken now, because the user may switch profiles before a lookup ends;
    // appendAddress compares it with the profile that is current then.
    const std::optional<int32_t> profileId = WithCurrentProfile([](Profile& profile) {
        return Usable(profile) ? std::optional<int32_t>(profile.id) : std::nullopt;
    });
    if (!profileId)
        return;
    layout->set_server_address_note("");
    // A refused text shows its reason, an IPv4 address is stored at once, and a name goes on to
    // the lookup below.
    const TypedServerAddress typed = ReadTypedServerAddress(text);
    switch (typed.kind) {
    case TypedServerAddress::Kind::Refused:
        layout->set_server_address_problem(T(typed.reason));
        return;
    case TypedServerAddress::Kind::IPv4: {
        QETAAddress address;
        address.type = int32_t(AddressKind::IPv4);
        address.fa_ipaddr = typed.ipv4;
        layout->set_server_address_problem("");
        appendAddress(*profileId, address);
        return;
    }
    case TypedServerAddress::Kind::Name:
        break;
    }
    // The resolver may take its whole time-out: the name is looked up off the UI thread and the
    // add row waits meanwhile. The answer comes back as a posted task, which does nothing once the
    // window was closed or the controller is gone.
    const uint64_t lookup = ++lastLookup;
    // A non-zero addressLookup marks the lookup whose answer is still wanted.
    addressLookup = lookup;
    layout->set_server_address_problem("");
    layout->set_server_address_pending(true);
    auto post = seams.post;
    auto work = [post, lookup, id = *profileId, name = text, weakLife = std::weak_ptr<Life>(life),
                 weakView = std::weak_ptr<SettingsView>(layout)] {
        const uint32_t resolved = resolveDNS_UL(name);
        if (post)
            post(guarded(weakLife, weakView, [lookup, id, name, resolved](WindowSettings& self, SettingsView&) {
                self.addressResolved(lookup, id, name, resolved);
            }));
    };
    try {
        // Detached so that closing the program's window never waits for the resolver. The closure
        // owns copies of the name, the id and the post function, so it needs nothing from the
        // controller.
        std::thread(std::move(work)).detach();
    } catch (const std::exception& e) {
        // The std::thread constructor throws when no thread can be started. No answer will come
        // then, so the waiting state is undone here.
        LogLine(__func__, __LINE__, e.what());
        addressLookup = 0;
        // The problem first: a row that stops waiting without one takes the typed text away.
        layout->set_server_address_problem(T("Поиск не удался, повторите"));
        layout->set_server_address_pending(false);
    }
}

void WindowSettings::addressResolved(uint64_t lookup, int32_t profileId, const std::string& name, uint32_t resolved) {
    // Drops an answer nobody waits for. If lookup 3 is under way, close() sets addressLookup to 0
    // and a name added later becomes lookup 4; when the answer to 3 arrives, 3 differs from 4 and
    // nothing is stored.
    if (lookup != addressLookup)
        return;
    addressLookup = 0;
    QETAAddress address;
    address.type = int32_t(AddressKind::DomainName);
    // The name is stored beside the address found for it; an address of 0 means that the name did
    // not resolve.
    address.fa_url = name;
    // A name that does not resolve now is kept all the same: it is looked up again at connection.
    address.fa_ipaddr = resolved;
    const bool added = appendAddress(profileId, address);
    // The problem before the end of the wait, which keeps the typed text only beside a problem.
    if (!added)
        layout->set_server_address_problem(T("Профиль сменился: добавьте снова"));
    layout->set_server_address_pending(false);
    if (added && resolved == 0)
        layout->set_server_address_note(T("Добавлено; имени пока нет в DNS"));
}

bool WindowSettings::appendAddress(int32_t profileId, const QETAAddress& address) {
    return changeUsableProfile(
        [profileId, &address](Profile& profile) {
            // The address goes to the profile it was typed for, and only while that is current.
            if (profile.id != profileId)
                return false;
            profile.qetaAddrs.push_back(address);
            // Selects the address just added: with two addresses stored, the push makes three and
            // the index becomes 2.
            profile.usingQetaAddr = int32_t(profile.qetaAddrs.size()) - 1;
            return true;
        },
        After::Refresh);
}

void WindowSettings::onServerAddressRemoved(int row) {
    changeUsableProfile(
        [row](Profile& profile) {
            if (row < 0 || size_t(row) >= profile.qetaAddrs.size())
                return false;
            profile.qetaAddrs.erase(profile.qetaAddrs.begin() + row);
            // Must follow the erase, since IndexAfterRemoval expects the size of the shortened
            // list. Its selected argument is still the index from before the removal.
            profile.usingQetaAddr = IndexAfterRemoval(profile.usingQetaAddr, row, profile.qetaAddrs.size());
            return true;
        },
        After::Refresh);
}

void WindowSettings::onTunnelGroupSelected(int row) {
    // The row is checked while the store is held, and the switch is made afterwards by the profile
    // updater. A row outside the list, or a profile that is not usable, changes nothing.
    const bool inRange = WithCurrentProfile([row](Profile& profile) {
        return Usable(profile) && row >= 0 && size_t(row) < profile.tunnelGroups.size();
    });
    if (inRange)
        reportSave(ProfileUpdater::updateActiveTG(row));
}

bool WindowSettings::IsTunnelGroupName(const std::string& name) {
    if (name.empty() || name.size() > kTunnelGroupLimit)
        return false;
    // The ranges are spelled out so that the answer does not depend on the locale. "dev_team-1"
    // passes, while a name with a space, a dot or a Cyrillic letter fails.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::string WindowSettings::LimitTunnelGroup(const std::string& text) {
    // Text with a non-ASCII byte comes back whole, because a cut at 20 bytes could split a UTF-8
    // character. IsTunnelGroupName refuses such text when it is added. Plain ASCII of 25
    // characters is cut to its first 20.
    const bool wide = std::any_of(text.begin(), text.end(), [](char c) { return (unsigned char)c >= 0x80; });
    if (wide)
        return text;
    return text.substr(0, kTunnelGroupLimit);
}

void WindowSettings::onTunnelGroupAdded(const std::string& name) {
    if (name.empty())
        return;
    // The name goes to the gateway: the view's validator is not trusted.
    if (!IsTunnelGroupName(name)) {
        // The log gets the length only, not the refused text.
        LogLine(__func__, __LINE__, "tunnel group name refused (" + std::to_string(name.size()) + " bytes)");
        return;
    }
    // Tunnel-group changes are also announced through profileChanged, unlike address changes,
    // which only refresh this window.
    changeUsableProfile(
        [&name](Profile& profile) {
            profile.tunnelGroups.push_back(name);
            profile.usingTunnelGroup = int32_t(profile.tunnelGroups.size()) - 1;
            return true;
        },
        After::RefreshAndAnnounce);
}

void WindowSettings::onTunnelGroupRemoved(int row) {
    changeUsableProfile(
        [row](Profile& profile) {
            if (row < 0 || size_t(row) >= profile.tunnelGroups.size())
                return false;
            profile.tunnelGroups.erase(profile.tunnelGroups.begin() + row);
            profile.usingTunnelGroup = IndexAfterRemoval(profile.usingTunnelGroup, row, profile.tunnelGroups.size());
            return true;
        },
        After::RefreshAndAnnounce);
}

// A choice the disk does not take stays applied, and the box says so in the language just chosen.
void WindowSettings::onLanguageSelected(int index) {
    SetUILanguage(index);
    if (SaveConfigUI() != 0)
        reportUnsaved(kUnsavedPreferencesText);
}

void WindowSettings::onThemeSelected(int index) {
    SetUITheme(index);
    // Brings the view's theme index in line with the context, from which update() reads it. Saving
    // comes after, so the theme applies whatever the disk does.
    update();
    if (SaveConfigUI() != 0)
        reportUnsaved(kUnsavedPreferencesText);
}

// --- Slots ---------------------------------------------------------------------------------------

void WindowSettings::applyStatus() {
    const bool disconnected = StatusUpdater::lastStatus() == GUIStatus::Disconnected;
    layout->set_connection_active(!disconnected);
    // A disconnect removes the notice that the settings are locked. The flag is cleared first, and
    // closeBox still checks that the notice is the box on screen.
    if (connectionNoticeShown && disconnected) {
        connectionNoticeShown = false;
        closeBox(noticeBox);
    }
}

// --- Refresh from the application state ----------------------------------------------------------

void WindowSettings::update() {
    // Everything the view needs is copied under the store's lock and written to the view after its
    // release, so handlers that the setters trigger can take the lock themselves.
    struct Copy {
        std::vector<int32_t> ids;
        std::vector<std::string> rows;
        int32_t selectedRow = -1;
        Profile current;
    };
    Copy copy = WithProfileConfig([](ProfileConfig& store) {
        Copy c;
        for (size_t i = 0; i < store.profiles.size(); ++i) {
            // Each stored profile gets a row, usable or not, so row numbers equal positions in the
            // store at the time of the copy. A profile without a readable name shows its
            // certificate's cn.
            const Profile& profile = store.profiles[i];
            c.ids.push_back(profile.id);
            c.rows.push_back(profile.humanReadName.empty() ? profile.certificate.cn : profile.humanReadName);
            if (profile.id == store.in_use)
                c.selectedRow = int32_t(i);
        }
        // If no profile matches in_use, current stays a default Profile and selectedRow stays -1,
        // and the fields below are filled from those defaults.
        if (Profile* current = FindProfileIn(store, store.in_use))
            c.current = *current;
        return c;
    });
    // Replaced before the view's list, so a selection raised by the setters is looked up among the
    // new ids.
    profileIds = std::move(copy.ids);
    const Profile& current = copy.current;

    std::vector<std::string> addresses;
    for (const QETAAddress& address : current.qetaAddrs)
        addresses.push_back(address.toString());
    const int language = GetLanguageID();
    const CertificateInfo& certificate = current.certificate;
    const std::string tooltip = T("CN сертификата: ") + certificate.cn + T("\nИздатель сертификата: ") +
                                certificate.issuer + T("\nИстекает: ") + certificate.expire_time;

    // Each list is set before its index, because the index refers to the new entries.
    layout->set_profiles(copy.rows);
    layout->set_profile_index(copy.selectedRow);
    layout->set_connection_editable(Usable(current));
    layout->set_server_addresses(addresses);
    layout->set_server_address_index(current.usingQetaAddr);
    layout->set_tunnel_groups(current.tunnelGroups);
    layout->set_tunnel_group_index(current.usingTunnelGroup);
    layout->set_auth_method(AuthMethodOf(current.type_ext));
    layout->set_language_index(language);
    if (seams.setThemeLanguage)
        seams.setThemeLanguage(language);
    layout->set_theme_index(g_GuiContext.lightTheme);
    layout->set_certificate_tooltip(tooltip);
}

// --- Opening and closing -------------------------------------------------------------------------

void WindowSettings::open() {
    update();
    // Loads the service's values at each opening; the answer arrives later as a posted task, so
    // the window shows without waiting for it.
    requestLocalSettings(false);
    SettingsToolkitWindow& window = layout->window();
    if (!window.isVisible())
        window.dispatchPointerExit();
    layout->show();
    const bool active = StatusUpdater::lastStatus() != GUIStatus::Disconnected;
    layout->set_connection_active(active);
    if (active) {
        connectionNoticeShown = true;
        // showBox clears connectionNoticeShown for a box whose number is not noticeBox, so the
        // number it is about to use is stored first. With lastBox at 6, noticeBox becomes 7 and
        // showBox then opens box 7.
        noticeBox = lastBox + 1;
        showBox(T("Изменение настроек подключения возможно только при отключённом соединении. "
                  "Отключитесь от VPN и повторите попытку."),
                T("Закрыть"), true, kNoticeBox, "", T("Настройки недоступны"),
                [this] { connectionNoticeShown = false; });
    }
}

void WindowSettings::openFocused(WindowHandle anchor) {
    std::optional<SettingsAnchor> geometry;
    if (anchor != nullptr && seams.anchorGeometry)
        geometry = seams.anchorGeometry(anchor);
    std::optional<WorkArea> area;
    // The work area is looked up at the centre of the anchor window: with x 100 and width 800 the
    // point lies at 500. That picks the monitor holding the middle of a window that spans two.
    if (geometry && seams.workAreaAt)
        area = seams.workAreaAt(geometry->x + int32_t(geometry->width / 2), geometry->y + int32_t(geometry->height / 2));

    // Clears the limit left by an earlier opening, so it does not remain when this opening sets
    // none.
    layout->set_available_height(0);
    open();
    // Placement comes after open(), when the view has its current content and natural size.
    // Without an anchor geometry or a work area, the size and position are left as they are.
    if (geometry && area) {
        const SettingsPlacement placement = PlaceSettingsWindow(geometry->scale, *area, layout->get_natural_width(),
                                                                layout->get_natural_height());
        if (placement.place) {
            if (placement.availableHeight > 0)
                layout->set_available_height(placement.availableHeight);
            SettingsToolkitWindow& window = layout->window();
            window.setPhysicalSize(placement.width, placement.height);
            window.setPhysicalPosition(placement.x, placement.y);
        }
    }
    if (seams.activateWindow) {
        const std::string title = T("Настройки");
        seams.activateWindow(title.c_str());
    }
    SettingsToolkitWindow& window = layout->window();
    window.unminimize();
    window.raise();
}

void WindowSettings::close() {
    // An address still being looked up is dropped with the window.
    if (addressLookup != 0) {
        // Setting zero is enough to cancel: the worker runs on, but addressResolved no longer
        // recognises its answer.
        addressLookup = 0;
        layout->set_server_address_pending(false);
    }
    layout->hide();
}

// --- Certificate refresh ---------------------------------------------------------------------------

void WindowSettings::refreshCertificates() {
    // A finished thread stays joinable until joined, and assigning to a joinable std::thread ends
    // the process.
    if (refreshThread.joinable())
        refreshThread.join();
    // The view stays disabled until refreshDone or the failure branch enables it again.
    // requestLocalSettings also checks this state and refuses to save meanwhile.
    layout->set_enabled(false);
    layout->set_message(T("Обновление сертификатов..."));
    auto post = seams.post;
    auto refresh = seams.refreshCertificates;
    try {
        refreshThread = std::thread([post, refresh, weakLife = std::weak_ptr<Life>(life),
                                     weakView = std::weak_ptr<SettingsView>(layout)] {
            // A missing seam keeps -1 and so counts as a failure. A non-zero code becomes the
            // detail text, so 5 is shown as "5", and an exception supplies its own text.
            int code = -1;
            std::string error;
            try {
                code = refresh ? refresh() : -1;
                if (code != 0)
                    error = std::to_string(code);
            } catch (const std::exception& e) {
                // An exception leaving the thread function would end the process, so it is logged
                // and carried to the UI thread as text.
                LogLine("refreshCertificates", __LINE__, e.what());
                error = e.what();
                code = -1;
            }
            if (post)
                post(guarded(weakLife, weakView, [code, error](WindowSettings& self, SettingsView&) {
                    self.refreshDone(code, error);
                }));
        });
    } catch (const std::exception& e) {
        LogLine(__func__, __LINE__, e.what());
        layout->set_enabled(true);
        layout->set_message("");
        showBox(T("Не удалось обновить сертификаты."), T("Закрыть"), true, kErrorBox, e.what(), "", nullptr);
    }
}

void WindowSettings::refreshDone(int code, const std::string& error) {
    layout->set_enabled(true);
    layout->set_message("");
    if (code == 0) {
        // On success the announcement does the refresh: the profileChanged slot posts update().
        // The failure path below calls update() itself, as it announces nothing.
        ProfileUpdater::profileChanged(ActiveProfileId());
        return;
    }
    update();
    showBox(T("Не удалось обновить сертификаты."), T("Закрыть"), true, kErrorBox, error, "", nullptr);
}

// --- Log export ----------------------------------------------------------------------------------------

void WindowSettings::exportLogs() {
    if (exportThread.joinable())
        exportThread.join();
    layout->set_enabled(false);
    // The progress box has a disabled button, so the user cannot dismiss it with that. Its number
    // is kept for exportDone to close it.
    exportBox = showBox(T("Идёт сбор диагностической информации..."), T("Открыть"), false, kNoticeBox, "",
                        T("Зорвлинк"), [] {});
    auto post = seams.post;
    auto createLogs = seams.createLogs;
    auto openDirectory = seams.openDirectory;
    try {
        exportThread = std::thread([post, createLogs, openDirectory, weakLife = std::weak_ptr<Life>(life),
                                    weakView = std::weak_ptr<SettingsView>(layout)] {
            std::string path;
            std::string error;
            bool ok = false;
            bool opened = false;
            try {
                if (createLogs) {
                    // createLogs returns the path with a success flag and writes its error into
                    // the argument, which exportDone looks up in the error catalogue.
                    std::pair<std::string, bool> result = createLogs(error);
                    path = std::move(result.first);
                    ok = result.second;
                }
                // The tests run from left to right: the folder is opened only after a successful
                // export with a non-empty path, and only if the seam exists.
                opened = ok && !path.empty() && openDirectory && openDirectory(path);
            } catch (const std::exception& e) {
                error = e.what();
                LogLine("exportLogs", __LINE__, error);
                // An exception from either step resets both flags, so exportDone takes its error
                // path with the exception's text.
                ok = false;
                opened = false;
            }
            if (post)
                post(guarded(weakLife, weakView, [path, error, ok, opened](WindowSettings& self, SettingsView&) {
                    self.exportDone(path, error, ok, opened);
                }));
        });
    } catch (const std::exception& e) {
        layout->set_enabled(true);
        showBox(e.what(), T("Закрыть"), true, kErrorBox, "", T("Выгрузка логов"), nullptr);
    }
}

void WindowSettings::exportDone(const std::string& path, const std::string& error, bool ok, bool opened) {
    layout->set_enabled(true);
    if (ok && !path.empty()) {
        closeBox(exportBox);
        // The export itself succeeded here, so the box gives the path for the user to open by
        // hand.
        if (!opened)
            showBox(T("Не удалось открыть папку: ") + path, T("Закрыть"), true, kErrorBox, "", T("Выгрузка логов"),
                    nullptr);
        return;
    }
    // An id missing from the catalogue is shown as "-1" in the detail. Title and description fall
    // back separately, so a catalogue entry with just one of them still has that one shown.
    const bool known = g_errorInterpreter != nullptr && g_errorInterpreter->hasError(error);
    std::string title = g_errorInterpreter != nullptr ? g_errorInterpreter->getTitle(error) : std::string();
    std::string description = g_errorInterpreter != nullptr ? g_errorInterpreter->getDescription(error) : std::string();
    if (description.empty())
        description = T("Неизвестная ошибка при выгрузке логов");
    if (title.empty())
        title = T("Выгрузка логов");
    showBox(description, T("Закрыть"), true, kErrorBox, known ? error : "-1", title, nullptr);
}

// --- Local network settings ------------------------------------------------------------------------

void WindowSettings::requestLocalSettings(bool save) {
    // One request at a time: the busy flag is set before the worker starts and cleared by
    // applyLocalSettings.
    if (layout->get_local_settings_busy())
        return;
    if (save) {
        // Saving needs values loaded from the service first, an enabled view in certificate mode,
        // no active connection and an idle session. A load needs none of these.
        const bool permitted = layout->get_app_mode() == kSettingsAppModeCertificate && layout->get_enabled() &&
                               layout->get_local_settings_loaded() && !layout->get_connection_active() &&
                               ConnectionSession::instance().idle();
        if (!permitted) {
            // The check boxes show what the service holds, not a value that was never sent.
            layout->set_flush_dns(shownFlush);
            layout->set_restart_adapters(shownRestart);
            return;
        }
    }
    if (!ConnectionSession::instance().linkRegistered()) {
        // Clearing the loaded flag blocks later saves until a load succeeds. A failed load shows
        // only the message line, while a save also opens a box.
        layout->set_local_settings_loaded(false);
        layout->set_message(T("Сервис недоступен"));
        if (save)
            showBox(T("Сервис недоступен"), T("Закрыть"), true, kErrorBox, "", T("Зорвлинк"), [] {});
        return;
    }
    // The check boxes are read here on the UI thread, and the worker works on its copies. During a
    // load these copies are overwritten by the service's replies.
    bool flush = layout->get_flush_dns();
    bool restart = layout->get_restart_adapters();
    layout->set_local_settings_busy(true);
    layout->set_message(save ? T("Сохранение…") : T("Загрузка…"));

    auto post = seams.post;
    auto send = seams.sendToService;
    auto work = [save, flush, restart, post, send, weakLife = std::weak_ptr<Life>(life),
                 weakView = std::weak_ptr<SettingsView>(layout)]() mutable {
        bool ok = false;
        try {
            auto record = std::make_unique<ServicePipeMessage_t>();
            // The whole record is cleared before each request, so nothing left from an earlier use
            // is sent. Its first data byte carries the value in both directions: 1 or 0 when
            // saving, and the reply, non-zero for on, when loading.
            std::memset(record.get(), 0, sizeof *record);
            record->code = save ? Request_SetFlushDNS : Request_GetFlushDNS;
            record->data[0] = flush ? 1 : 0;
            const bool ok1 = send && send(record.get());
            if (ok1 && !save)
                flush = record->data[0] != 0;
            if (!ok1)
                LogLine("requestLocalSettings", __LINE__,
                        save ? "Request_SetFlushDNS: IPC failed" : "Request_GetFlushDNS: IPC failed");
            // The second request goes out even if the first failed. The result is good only when
            // both succeed, so one failed half makes the whole save or load count as failed.
            std::memset(record.get(), 0, sizeof *record);
            record->code = save ? Request_SetRestartAdapters : Request_GetRestartAdapters;
            record->data[0] = restart ? 1 : 0;
            const bool ok2 = send && send(record.get());
            if (ok2 && !save)
                restart = record->data[0] != 0;
            if (!ok2)
                LogLine("requestLocalSettings", __LINE__,
                        save ? "Request_SetRestartAdapters: IPC failed" : "Request_GetRestartAdapters: IPC failed");
            ok = ok1 && ok2;
        } catch (const std::exception& e) {
            LogLine("requestLocalSettings", __LINE__, e.what());
            ok = false;
        }
        if (post)
            post(guarded(weakLife, weakView, [save, ok, flush, restart](WindowSettings& self, SettingsView&) {
                self.applyLocalSettings(save, ok, flush, restart);
            }));
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::exception& e) {
        LogLine(__func__, __LINE__, e.what());
        // No worker exists to report back, so the failure is applied directly, which also ends the
        // busy state.
        applyLocalSettings(save, false, flush, restart);
    }
}

void WindowSettings::applyLocalSettings(bool save, bool ok, bool flush, bool restart) {
    layout->set_local_settings_busy(false);
    // A load sets the loaded flag to its own result, a failed save clears it, and a successful
    // save leaves it as it was. After a failure, saving is refused until a load succeeds.
    if (!(save && ok))
        layout->set_local_settings_loaded(ok);
    if (ok) {
        layout->set_flush_dns(flush);
        layout->set_restart_adapters(restart);
        layout->set_message("");
        // Remembers the last values the service confirmed; requestLocalSettings puts them back
        // when a save is not permitted. A failure leaves them untouched.
        shownFlush = flush;
        shownRestart = restart;
        return;
    }
    layout->set_message(T("Не удалось сохранить или загрузить настройки. Повторите попытку."));
    if (save)
        showBox(T("Ошибка при сохранении"), T("Закрыть"), true, kErrorBox, "", T("Зорвлинк"), [] {});
}

}  // namespace Zorv::UI
