/*
 * Keeps the profile store in step with a JSON file. Loading parses the file into the shared store
 * and then decodes each certificate profile's Base64 id into bytes; saving encodes the bytes back
 * to text, serialises the store and replaces the file. Functions ending in Locked expect the
 * caller to hold g_mx_ProfileLocker already, while ReadConfig and SaveConfig take it themselves.
 * The mutex is not recursive, so code that holds it must call the Locked forms.
 */
#include "common/profileConfig.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>

#include "common/fd_io.h"
#include "common/file_replace.h"
#include "common/json_fields.h"
#include "common/profileConfig_fields.h"
#include "common/utl_base64.h"
#include "common/zorv_globals.h"
#include "common/zorv_log.h"

using nlohmann::json;

std::shared_ptr<ProfileConfig> g_ProfileConfigPtr = std::make_shared<ProfileConfig>();
std::mutex g_mx_ProfileLocker;

namespace {

ProfileConfig read_store(const json& root) {
    return json_fields::read_record<ProfileConfig>(root, profile_config_fields::kStore);
}

std::string read_whole(int fd) {
    std::string text;
    // The failure leaves as an exception carrying errno; JSON_Read catches it and returns -3.
    if (!read_to_end(fd, text))
        throw std::system_error(errno, std::generic_category(), "read");
    return text;
}

json store_json(const ProfileConfig& store) {
    return json_fields::write_fields(store, profile_config_fields::kStore);
}

// The line comes from the caller because __LINE__ expanded here would name this helper instead.
void log_line(int line, const char* function, const std::string& message) {
    GetLog()->WriteToLogFL(__FILE__, line, function, message.c_str());
}

}  // namespace

// nlohmann finds this pair by argument-dependent look-up, so both must stay in the namespace of
// QETAAddress, outside the anonymous one.
void to_json(json& j, const QETAAddress& address) {
    j = json_fields::write_fields(address, json_fields::kAddressFields<QETAAddress>);
}

void from_json(const json& j, QETAAddress& address) {
    address = json_fields::read_record<QETAAddress>(j, json_fields::kAddressFields<QETAAddress>);
}

std::string MakeConfigFPath() {
    return std::string(settingsDir) + "/cfg.ini";
}

std::string MakeConfigFPathService() {
    return std::string(installDir) + "/cfg.ini";
}

// Gives 0 on success, -1 when the file does not open, -2 for malformed JSON and -3 for a null
// store or any other failure. The open is tested first, so an unopenable path with a null store
// gives -1.
int JSON_Read(const std::string& path, ProfileConfig* store) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return -1;
    if (store == nullptr)
        return -3;
    try {
        // The record is built in full before it is assigned, so a parse or field error leaves
        // *store as it was.
        const json root = json::parse(read_whole(file.get()));
        *store = read_store(root);
        return 0;
    } catch (const json::parse_error&) {
        // parse_error also derives from std::exception, so its handler has to come first for -2 to
        // be reported.
        log_line(__LINE__, "JSON_Read", "JSON parse error");
        return -2;
    } catch (const std::exception&) {
        log_line(__LINE__, "JSON_Read", "JSON parse general error");
        return -3;
    }
}

int JSON_Write(const std::string& path, const ProfileConfig& store) {
    std::string text;
    try {
        // Strict handling throws on text that is not valid UTF-8. Serialising to memory first
        // means such an error ends the save before the file is touched.
        text = store_json(store).dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception& e) {
        log_line(__LINE__, "JSON_Write", std::string("Profiles not saved: ") + e.what());
        return -1;
    }
    if (replace_file(path, text) != 0) {
        // Saved at once, since building the message and logging may change errno.
        const int error = errno;
        log_line(__LINE__, "JSON_Write",
                 "Profiles not saved to " + path + ": " + std::strerror(error) + " (errno " + std::to_string(error) +
                     "), the old file stays as it was");
        return -1;
    }
    return 0;
}

int ReadConfig() {
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    return ReadConfigLocked();
}

// A failed load still gives 0, with the store reset to defaults; only a null store gives -2.
int ReadConfigLocked() {
    ProfileConfig* store = g_ProfileConfigPtr.get();
    if (store == nullptr)
        return -2;

    const std::string path = MakeConfigFPath();
    const int result = JSON_Read(path, store);
    if (result != 0) {
        std::string message;
        if (result == -1) {
            message = "Config not found, starting with defaults";
        } else {
            // One bad copy is kept: an earlier cfg.ini.bad is removed before the current file
            // takes its name.
            const std::string bad = path + ".bad";
            ::unlink(bad.c_str());
            message = "Config is unreadable (error " + std::to_string(result);
            if (::rename(path.c_str(), bad.c_str()) == 0)
                message += "), moved to " + bad;
            else
                message += "), unable to move it aside";
        }
        *store = ProfileConfig();
        message += ". Profiles will be rebuilt from the certificate store";
        log_line(__LINE__, "ReadConfig", message);
    }

    for (Profile& profile : store->profiles) {
        // Profile::isEmpty tests uniqId, so a certificate profile stays empty until its text id is
        // decoded here.
        if (profile.kind() == ProfileKind::Certificate && !profile.certificate.strUniqId.empty())
            profile.certificate.uniqId = b64decode(profile.certificate.strUniqId);
    }
    return 0;
}

int SaveConfigLocked(bool forService) {
    ProfileConfig* store = g_ProfileConfigPtr.get();
    if (store == nullptr)
        return -2;
    store->version = 2;
    for (Profile& profile : store->profiles) {
        const std::vector<unsigned char>& id = profile.certificate.uniqId;
        // The bytes are authoritative: whatever strUniqId held in the live store is overwritten,
        // also for profiles without a certificate.
        profile.certificate.strUniqId = b64encode(id.data(), unsigned(id.size()));
    }
    return JSON_Write(forService ? MakeConfigFPathService() : MakeConfigFPath(), *store);
}

int SaveConfig(bool forService) {
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    return SaveConfigLocked(forService);
}

// The first match wins if ids repeat. The pointer refers to the element inside the store, so it is
// valid only while that element stays in place.
Profile* FindProfileIn(ProfileConfig& store, int32_t id) {
    for (Profile& profile : store.profiles) {
        if (profile.id == id)
            return &profile;
    }
    return nullptr;
}

Profile& CURRENT_PROFILE() {
    // Never destroyed: holders of the reference may outlive static destruction.
    static Profile& emptyProfile = *new Profile;
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    ProfileConfig* store = g_ProfileConfigPtr.get();
    Profile* found = store != nullptr ? FindProfileIn(*store, store->in_use) : nullptr;
    return found != nullptr ? *found : emptyProfile;
}

Profile& FIND_PROFILE(int32_t id) {
    // A separate object from the one in CURRENT_PROFILE, so the two fallbacks have different
    // addresses.
    static Profile& emptyProfile = *new Profile;
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    ProfileConfig* store = g_ProfileConfigPtr.get();
    Profile* found = store != nullptr ? FindProfileIn(*store, id) : nullptr;
    return found != nullptr ? *found : emptyProfile;
}

// The lambda's deduced return type is Profile, not a reference, so the result is a copy
// independent of the store.
Profile CurrentProfileCopy() {
    return WithCurrentProfile([](Profile& profile) { return profile; });
}

Profile FindProfileCopy(int32_t id) {
    return WithProfile(id, [](Profile& profile) { return profile; });
}
