#include "common/profileConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "utils/fd_io.h"
#include "utils/utl_base64.h"

using nlohmann::json;

std::shared_ptr<ProfileConfig> g_ProfileConfigPtr = std::make_shared<ProfileConfig>();
std::mutex g_mx_ProfileLocker;

namespace {

// ---- Reading ----------------------------------------------------------------

[[noreturn]] void wrong_type(const json& value, const char* expected) {
    throw json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

const json& as_object(const json& value) {
    if (!value.is_object())
        wrong_type(value, "object");
    return value;
}

// A number converted to the field's width as the JSON library converts it: a
// boolean is 0 or 1, integers keep their low bits. A fraction is cut toward
// zero; one outside every 64-bit integer range is refused rather than handed
// to an undefined conversion.
template <class T>
T to_number(const json& value) {
    if (!value.is_number_float())
        return value.get<T>();  // other non-numbers throw the library's type error
    const double whole = std::trunc(value.get<double>());
    if (whole >= -0x1p63 && whole < 0x1p63)
        return static_cast<T>(static_cast<int64_t>(whole));
    if (whole >= 0 && whole < 0x1p64)
        return static_cast<T>(static_cast<uint64_t>(whole));
    throw json::out_of_range::create(406, "number " + value.dump() + " does not fit", &value);
}

template <class T>
void take_number(const json& object, const char* key, T& field) {
    if (auto it = object.find(key); it != object.end())
        field = to_number<T>(*it);
}

void take_text(const json& object, const char* key, std::string& field) {
    if (auto it = object.find(key); it != object.end())
        field = it->get<std::string>();
}

void take_texts(const json& object, const char* key, std::vector<std::string>& field) {
    if (auto it = object.find(key); it != object.end())
        field = it->get<std::vector<std::string>>();
}

Profile read_profile(const json& object) {
    as_object(object);
    Profile profile;
    if (auto it = object.find("certificate"); it != object.end())
        take_text(as_object(*it), "strUniqId", profile.certificate.strUniqId);
    take_number(object, "cryptoAlg", profile.cryptoAlg);
    take_text(object, "humanReadName", profile.humanReadName);
    take_number(object, "id", profile.id);
    if (auto it = object.find("qetaAddrs"); it != object.end()) {
        if (!it->is_array())
            wrong_type(*it, "array");
        for (const json& address : *it)
            profile.qetaAddrs.push_back(address.get<QETAAddress>());
    }
    take_number(object, "status", profile.status);
    take_texts(object, "tunnelGroups", profile.tunnelGroups);
    take_number(object, "type", profile.type);
    take_number(object, "type_ext", profile.type_ext);
    take_texts(object, "userNames", profile.userNames);
    take_number(object, "usingQetaAddr", profile.usingQetaAddr);
    take_number(object, "version", profile.version);

    // A stored index outside the tunnel groups means none; without one, the
    // first group (if any) is in use.
    const int64_t groups = int64_t(profile.tunnelGroups.size());
    if (auto it = object.find("usingTunnelGroup"); it != object.end()) {
        const int32_t index = to_number<int32_t>(*it);
        profile.usingTunnelGroup = (index < -1 || index >= groups) ? -1 : index;
    } else {
        profile.usingTunnelGroup = groups > 0 ? 0 : -1;
    }
    return profile;
}

ProfileConfig read_store(const json& root) {
    as_object(root);
    ProfileConfig store;
    take_number(root, "autoconnect_profile", store.autoconnect_profile);
    take_number(root, "in_use", store.in_use);
    if (auto it = root.find("profiles"); it != root.end()) {
        if (!it->is_array())
            wrong_type(*it, "array");
        store.profiles.reserve(it->size());
        for (const json& profile : *it)
            store.profiles.push_back(read_profile(profile));
    }
    take_number(root, "size", store.size);
    take_number(root, "version", store.version);
    return store;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string read_whole(int fd) {
    std::string text;
    if (!read_to_end(fd, text))
        throw std::system_error(errno, std::generic_category(), "read");
    return text;
}

// ---- Writing ----------------------------------------------------------------

json profile_json(const Profile& p) {
    json addresses = json::array();
    for (const QETAAddress& address : p.qetaAddrs)
        addresses.push_back(address);
    return json{
        {"certificate", {{"strUniqId", p.certificate.strUniqId}}},
        {"cryptoAlg", p.cryptoAlg},
        {"humanReadName", p.humanReadName},
        {"id", p.id},
        {"qetaAddrs", std::move(addresses)},
        {"status", p.status},
        {"tunnelGroups", p.tunnelGroups},
        {"type", p.type},
        {"type_ext", p.type_ext},
        {"userNames", p.userNames},
        {"usingQetaAddr", p.usingQetaAddr},
        {"usingTunnelGroup", p.usingTunnelGroup},
        {"version", p.version},
    };
}

json store_json(const ProfileConfig& store) {
    json profiles = json::array();
    for (const Profile& profile : store.profiles)
        profiles.push_back(profile_json(profile));
    return json{
        {"autoconnect_profile", store.autoconnect_profile},
        {"in_use", store.in_use},
        {"profiles", std::move(profiles)},
        {"size", store.size},
        {"version", store.version},
    };
}

// Makes a finished rename durable; the file itself is consistent without it.
void sync_directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Replaces the content of `path` by `text` through a new file in the same
// folder. A symbolic link is written through, as an in-place write would.
int replace_file(const std::string& path, const std::string& text) {
    std::string target = path;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    // An existing file that this process may not write stays as it is; one
    // that it may write lends its permissions to the new file. A new file
    // gets the process's default mode.
    bool keep_mode = false;
    mode_t mode = 0;
    {
        FileDescriptor old(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (old.get() >= 0) {
            if (::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode))
                return -1;
            keep_mode = true;
            mode = st.st_mode & 07777;
        } else if (errno != ENOENT) {
            return -1;
        }
    }

    static std::atomic<unsigned> serial{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return -1;
    }
    if (fd < 0)
        return -1;

    bool ok = write_all(fd, text.data(), text.size()) && (!keep_mode || ::fchmod(fd, mode) == 0) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return -1;
    }
    sync_directory_of(target);
    return 0;
}

void log_line(int line, const char* function, const std::string& message) {
    GetLog()->WriteToLogFL(__FILE__, line, function, message.c_str());
}

}  // namespace

void to_json(json& j, const QETAAddress& address) {
    j = json{{"fa_ipaddr", address.fa_ipaddr}, {"fa_url", address.fa_url}, {"type", address.type}};
}

void from_json(const json& j, QETAAddress& address) {
    as_object(j);
    QETAAddress read;
    take_number(j, "fa_ipaddr", read.fa_ipaddr);
    take_text(j, "fa_url", read.fa_url);
    take_number(j, "type", read.type);
    address = std::move(read);
}

std::string MakeConfigFPath() {
    return std::string(settingsDir) + "/cfg.ini";
}

std::string MakeConfigFPathService() {
    return std::string(installDir) + "/cfg.ini";
}

int JSON_Read(const std::string& path, ProfileConfig* store) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return -1;
    if (store == nullptr)
        return -3;
    try {
        const json root = json::parse(read_whole(file.get()));
        *store = read_store(root);
        return 0;
    } catch (const json::parse_error&) {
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
        text = store_json(store).dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception& e) {
        log_line(__LINE__, "JSON_Write", std::string("Profiles not saved: ") + e.what());
        return -1;
    }
    return replace_file(path, text);
}

int ReadConfig() {
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    return ReadConfigLocked();
}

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
        if (profile.type == 0 && !profile.certificate.strUniqId.empty())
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
        profile.certificate.strUniqId = b64encode(id.data(), unsigned(id.size()));
    }
    return JSON_Write(forService ? MakeConfigFPathService() : MakeConfigFPath(), *store);
}

int SaveConfig(bool forService) {
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    return SaveConfigLocked(forService);
}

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
    static Profile& emptyProfile = *new Profile;
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    ProfileConfig* store = g_ProfileConfigPtr.get();
    Profile* found = store != nullptr ? FindProfileIn(*store, id) : nullptr;
    return found != nullptr ? *found : emptyProfile;
}

Profile CurrentProfileCopy() {
    return WithCurrentProfile([](Profile& profile) { return profile; });
}

Profile FindProfileCopy(int32_t id) {
    return WithProfile(id, [](Profile& profile) { return profile; });
}
