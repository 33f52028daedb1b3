// The profile store: every profile of the client in one process-wide record,
// persisted as the JSON file cfg.ini.
//
// The per-user copy (settingsDir/cfg.ini) is the one the client reads and
// writes; the copy in installDir seeds it at the first start and receives the
// saves made for the service.
//
// g_mx_ProfileLocker guards the store's contents. It is not recursive: no
// function of this file that takes it may be called by a thread that holds
// it, nor from inside the functions handed to the With.../Change... helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/profile.h"

struct ProfileConfig {
    int32_t version = 2;  // the writer always stores 2
    int32_t size = 0;     // number of profiles
    int32_t in_use = -1;  // id of the active profile, -1 none
    int32_t autoconnect_profile = -1;
    std::vector<Profile> profiles;
};

// The one store, created before main and never replaced; a read replaces its
// contents.
extern std::shared_ptr<ProfileConfig> g_ProfileConfigPtr;
extern std::mutex g_mx_ProfileLocker;

// Fills the store from the per-user cfg.ini under the lock. A missing or
// unreadable file resets the store to its initial values; a damaged one is
// moved to cfg.ini.bad first. Then every certificate profile's uniqId is
// decoded from its strUniqId. Always 0 (-2 only when there is no store).
int ReadConfig();
// ReadConfig for a caller that already holds g_mx_ProfileLocker.
int ReadConfigLocked();

// Under the lock: sets version 2, refreshes every strUniqId from its uniqId
// and writes the store to the per-user copy (forService false) or to the
// install-directory copy. 0 when the new file is in place, -1 when nothing
// was written (the old file is then left as it was).
int SaveConfig(bool forService);
// SaveConfig for a caller that already holds g_mx_ProfileLocker.
int SaveConfigLocked(bool forService);

// Reads the file at `path` into *store without taking the lock. 0 read (the
// store's five fields replaced), -1 the file cannot be opened, -2 it is no
// valid JSON text, -3 any other failure (wrong JSON type, root not an object,
// a number out of every integer range, exhausted memory). On failure the
// store is untouched.
int JSON_Read(const std::string& path, ProfileConfig* store);

// Writes the store to `path` without taking the lock: the text goes to a new
// file in the same folder, which is flushed to the disk and then renamed over
// the old file (whose permissions it takes), so that `path` holds either the
// old or the new store at every moment. 0 when the new file is in place; -1
// when the file cannot be written (an existing file that may not be written
// included) or a text is not valid UTF-8 (logged).
int JSON_Write(const std::string& path, const ProfileConfig& store);

// settingsDir + "/cfg.ini" and installDir + "/cfg.ini".
std::string MakeConfigFPath();
std::string MakeConfigFPathService();

// The first profile of the store with that id, or null. Takes no lock.
Profile* FindProfileIn(ProfileConfig& store, int32_t id);

// The active profile (id == in_use) or, when there is none, a process-wide
// empty profile (id -1). Only the search is locked: the reference stays valid
// only while nothing replaces the profile list. Threads that may run beside a
// ReadConfig or a refresh of the profiles use the helpers below instead.
Profile& CURRENT_PROFILE();
// The first profile with that id, or an empty profile of its own (id -1).
Profile& FIND_PROFILE(int32_t id);

// Locked access. Each helper holds g_mx_ProfileLocker while `fn` runs; `fn`
// must not call the locking functions of this file. Results are returned by
// value, so nothing that points into the store outlives the lock.

// fn(ProfileConfig&).
template <class Fn>
auto WithProfileConfig(Fn&& fn) {
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    return std::forward<Fn>(fn)(*g_ProfileConfigPtr);
}

// fn(Profile&) with the first profile of that id, or with a fresh empty
// profile (id -1) whose changes are dropped.
template <class Fn>
auto WithProfile(int32_t id, Fn&& fn) {
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    if (Profile* found = FindProfileIn(*g_ProfileConfigPtr, id))
        return std::forward<Fn>(fn)(*found);
    Profile empty;
    return std::forward<Fn>(fn)(empty);
}

// fn(Profile&) with the active profile, as WithProfile.
template <class Fn>
auto WithCurrentProfile(Fn&& fn) {
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    ProfileConfig& store = *g_ProfileConfigPtr;
    if (Profile* found = FindProfileIn(store, store.in_use))
        return std::forward<Fn>(fn)(*found);
    Profile empty;
    return std::forward<Fn>(fn)(empty);
}

// Copies taken under the lock.
Profile CurrentProfileCopy();
Profile FindProfileCopy(int32_t id);

// A change and its save under one hold of the lock: fn(ProfileConfig&)
// returns true when it changed the store, which is then saved to the per-user
// copy before the lock is released. The save's result, or nothing when fn
// returned false.
template <class Fn>
std::optional<int> ChangeProfileConfig(Fn&& fn) {
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    if (!std::forward<Fn>(fn)(*g_ProfileConfigPtr))
        return std::nullopt;
    return SaveConfigLocked(false);
}

// JSON form of a gateway address (keys "fa_ipaddr", "fa_url", "type"), as
// cfg.ini holds it. Reading accepts missing keys (type 0, address 0, no name)
// and throws the JSON library's error for a value of the wrong type, so that
// j.get<std::vector<QETAAddress>>() reads an array of address objects.
void to_json(nlohmann::json& j, const QETAAddress& address);
void from_json(const nlohmann::json& j, QETAAddress& address);
