/*
 * Loads a PKCS#11 library, shares its initialisation between users in the process, and collects
 * the certificates and private keys that a URI selects. Load only takes the function list, so
 * Acquire must succeed before an ObjectWalk calls into the tokens. Open keeps one session per
 * matching token in sessions_, and Search goes through them and appends to objects_. A found
 * object carries the handle of its session, so the walk has to outlive any use of it and be
 * destroyed before the matching Release.
 */
#include "pkcs11_module.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>

namespace zorv_p11 {

namespace {

// Modules are shared by every provider instance of the process (each
// library context has its own), so the count of initialisations is kept per
// function list, process-wide.
struct InitState {
    int users = 0;
    bool ours = false;
};

std::mutex& StateMutex() {
    static std::mutex mutex;
    return mutex;
}

// Entries are not erased: after the last Release one stays with users 0 and ours false, the same
// as a fresh entry, so a later Acquire starts over. Callers hold StateMutex.
std::map<CK_FUNCTION_LIST*, InitState>& States() {
    static std::map<CK_FUNCTION_LIST*, InitState> states;
    return states;
}

// An attribute missing from the URI matches any token, and those present must all match. Token
// info fields are fixed-width, blank-padded and not null-terminated, hence the explicit sizes.
bool TokenMatches(const CK_TOKEN_INFO& info, const Pkcs11Uri& uri) {
    const auto same = [](const std::optional<std::string>& wanted, const unsigned char* field,
                         size_t size) { return !wanted || *wanted == TrimPadded(field, size); };
    return same(uri.token, info.label, sizeof info.label) &&
           same(uri.manufacturer, info.manufacturerID, sizeof info.manufacturerID) &&
           same(uri.serial, info.serialNumber, sizeof info.serialNumber) &&
           same(uri.model, info.model, sizeof info.model);
}

}  // namespace

std::shared_ptr<Pkcs11Module> Pkcs11Module::Load(const std::string& path, std::string initArgs) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST* functions = nullptr;
    if (getList == nullptr || getList(&functions) != CKR_OK || functions == nullptr) {
        dlclose(library);
        return nullptr;
    }
    // The constructor is private, so make_shared cannot reach it. From here the destructor closes
    // the library; the failure path above had to do it by hand.
    std::shared_ptr<Pkcs11Module> module(new Pkcs11Module);
    module->library_ = library;
    module->functions_ = functions;
    module->initArgs_ = std::move(initArgs);
    return module;
}

Pkcs11Module::~Pkcs11Module() {
    // dlopen counts references: the library stays while another user (NSS,
    // another provider instance) holds it.
    if (library_ != nullptr)
        dlclose(library_);
}

CK_RV Pkcs11Module::Acquire() {
    // Held across C_Initialize, so a second thread waits and then finds users at 1 instead of
    // initialising again.
    std::lock_guard<std::mutex> lock(StateMutex());
    InitState& state = States()[functions_];
    if (state.users > 0) {
        ++state.users;
        return CKR_OK;
    }
    CK_C_INITIALIZE_ARGS args = {};
    args.flags = CKF_OS_LOCKING_OK;
    // Modules that take no parameters refuse a non-null pReserved.
    args.pReserved = initArgs_.empty() ? nullptr : initArgs_.data();
    CK_RV rv = functions_->C_Initialize(&args);
    if (rv == CKR_ARGUMENTS_BAD && args.pReserved != nullptr) {
        // A module that takes no init args (the configuration names them
        // for NSS's soft token) refuses them; it is initialised without.
        args.pReserved = nullptr;
        rv = functions_->C_Initialize(&args);
    }
    // On failure users stays 0, so the next Acquire calls C_Initialize again and no Release is
    // due.
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
        return rv;
    state.users = 1;
    state.ours = rv == CKR_OK;
    return CKR_OK;
}

void Pkcs11Module::Release() {
    std::lock_guard<std::mutex> lock(StateMutex());
    InitState& state = States()[functions_];
    // After two Acquires the first Release takes users from 2 to 1 and returns here; the second
    // takes it to 0 and goes on. A Release at 0 changes nothing.
    if (state.users == 0 || --state.users > 0)
        return;
    if (state.ours)
        functions_->C_Finalize(nullptr);
    state.ours = false;
}

ObjectWalk::~ObjectWalk() {
    for (const CK_SESSION_HANDLE session : sessions_)
        p11_->C_CloseSession(session);
}

CK_RV ObjectWalk::Open(const Pkcs11Uri& uri) {
    CK_ULONG count = 0;
    CK_RV rv = p11_->C_GetSlotList(CK_TRUE, nullptr, &count);
    if (rv != CKR_OK)
        return rv;
    std::vector<CK_SLOT_ID> slots(count);
    rv = p11_->C_GetSlotList(CK_TRUE, slots.data(), &count);
    if (rv != CKR_OK)
        return rv;
    slots.resize(count);

    for (const CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info;
        // A token that is not initialised (soft HSM's free slot) holds
        // nothing; one that opens no session is passed over the same way.
        if (p11_->C_GetTokenInfo(slot, &info) != CKR_OK ||
            (info.flags & CKF_TOKEN_INITIALIZED) == 0 || !TokenMatches(info, uri))
            continue;
        CK_SESSION_HANDLE session = 0;
        if (p11_->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
            continue;
        // Recorded before the login, so that the destructor closes the session even when the login
        // fails.
        sessions_.push_back(session);
        if (uri.pin && (info.flags & CKF_LOGIN_REQUIRED)) {
            // The module only reads the PIN; no copy of it is made here.
            auto* pin = reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(uri.pin->data()));
            rv = p11_->C_Login(session, CKU_USER, pin, uri.pin->size());
            // Login state is shared by all sessions the application has on a token, so an earlier
            // login there is no failure.
            if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN)
                return rv;
        }
    }
    return CKR_OK;
}

// Results are appended to objects_ without clearing it, so a second call would list the same
// objects again.
CK_RV ObjectWalk::Search(const Pkcs11Uri& uri, bool certificates, bool privateKeys) {
    for (const CK_SESSION_HANDLE session : sessions_) {
        const CK_RV rv = SearchToken(session, uri, certificates, privateKeys);
        if (rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

CK_RV ObjectWalk::SearchToken(CK_SESSION_HANDLE session, const Pkcs11Uri& uri,
                              bool certificates, bool privateKeys) {
    std::vector<CK_ATTRIBUTE> wanted;
    // CK_ATTRIBUTE takes non-const pointers, so the template points into these local copies, which
    // have to outlive the C_FindObjectsInit call.
    std::string label = uri.object.value_or("");
    std::vector<uint8_t> id = uri.id.value_or(std::vector<uint8_t>());
    if (uri.object)
        wanted.push_back({CKA_LABEL, label.data(), label.size()});
    if (uri.id)
        wanted.push_back({CKA_ID, id.data(), id.size()});
    // With neither label nor id the template is empty and matches every object the session can
    // see; classes are sorted out below.
    CK_RV rv = p11_->C_FindObjectsInit(session, wanted.data(), wanted.size());
    if (rv != CKR_OK)
        return rv;
    std::vector<CK_OBJECT_HANDLE> handles;
    // Reads go on until one comes back empty: 150 objects may arrive as 64, 64 and 22, then 0.
    for (;;) {
        CK_OBJECT_HANDLE batch[64];
        CK_ULONG got = 0;
        rv = p11_->C_FindObjects(session, batch, 64, &got);
        if (rv != CKR_OK || got == 0)
            break;
        handles.insert(handles.end(), batch, batch + got);
    }
    // Runs after a failed read too: a session holds one active search at a time, and an open one
    // would block the next C_FindObjectsInit.
    p11_->C_FindObjectsFinal(session);
    if (rv != CKR_OK)
        return rv;

    for (const CK_OBJECT_HANDLE handle : handles) {
        // The fallback ~0UL equals neither class tested below, so an object whose class cannot be
        // read is left out.
        const CK_ULONG cls = GetUlong(p11_, session, handle, CKA_CLASS, ~0UL);
        const std::vector<uint8_t> name = GetAttribute(p11_, session, handle, CKA_LABEL);
        FoundObject found{session, handle, ObjectKind::kCertificate,
                          std::string(name.begin(), name.end())};
        if (cls == CKO_CERTIFICATE && certificates &&
            GetUlong(p11_, session, handle, CKA_CERTIFICATE_TYPE, ~0UL) == CKC_X_509) {
            objects_.push_back(found);
        } else if (cls == CKO_PRIVATE_KEY && privateKeys) {
            found.kind = ObjectKind::kPrivateKey;
            objects_.push_back(found);
        }
    }
    return CKR_OK;
}

std::vector<uint8_t> GetAttribute(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session,
                                  CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE attribute = {type, nullptr, 0};
    // The null pValue asks for the length alone. The unavailable marker is the largest CK_ULONG,
    // so it must be caught before it becomes a vector size.
    if (p11->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
        attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return {};
    std::vector<uint8_t> value(attribute.ulValueLen);
    attribute.pValue = value.data();
    if (p11->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK)
        return {};
    value.resize(attribute.ulValueLen);
    return value;
}

bool GetBool(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
             CK_ATTRIBUTE_TYPE type, bool fallback) {
    CK_BBOOL value = CK_FALSE;
    CK_ATTRIBUTE attribute = {type, &value, sizeof value};
    if (p11->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK)
        return fallback;
    return value != CK_FALSE;
}

CK_ULONG GetUlong(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  CK_ATTRIBUTE_TYPE type, CK_ULONG fallback) {
    CK_ULONG value = 0;
    CK_ATTRIBUTE attribute = {type, &value, sizeof value};
    if (p11->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK)
        return fallback;
    return value;
}

}  // namespace zorv_p11
