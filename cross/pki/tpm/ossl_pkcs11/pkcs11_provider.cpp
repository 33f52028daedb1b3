// The provider "pkcs11": an OSSL_STORE loader for "pkcs11:" URIs over one
// PKCS#11 module, named with its init args in the provider's configuration
// section ("pkcs11-module-path", "pkcs11-module-init-args"). Certificates
// leave as DER and private keys as PKCS#8 DER (pkcs11_key_export.h); the
// default provider's decoders turn them into objects. The module is
// initialised while a store is open and finalised with the last one, when
// this provider initialised it.
#include <openssl/core.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/core_object.h>
#include <openssl/crypto.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/store.h>

#include <cstdarg>
#include <memory>
#include <string>

#include "pkcs11_key_export.h"
#include "pkcs11_module.h"
#include "pkcs11_uri.h"

namespace {

using zorv_p11::ObjectKind;
using zorv_p11::ObjectWalk;
using zorv_p11::Pkcs11Module;
using zorv_p11::Pkcs11Uri;

// Numbering starts at 1 because an id of 0 ends the kReasons table. A new value needs a row there
// to have a text.
enum Reason { kModuleFailed = 1, kKeyReadFailed, kCertificateReadFailed, kBadUri };

const OSSL_ITEM kReasons[] = {
    {kModuleFailed, const_cast<char*>("PKCS#11 module failed")},
    {kKeyReadFailed, const_cast<char*>("key read failed")},
    {kCertificateReadFailed, const_cast<char*>("certificate read failed")},
    {kBadUri, const_cast<char*>("not a usable pkcs11 URI")},
    {0, nullptr},
};

// One instance per successful OSSL_provider_init, handed to the core and deleted in Teardown. The
// module stays loaded for the whole life of the instance, but is acquired only from StoreOpen to
// StoreClose. The error callbacks stay null when the core does not offer them.
struct Provider {
    const OSSL_CORE_HANDLE* handle = nullptr;
    OSSL_FUNC_core_new_error_fn* newError = nullptr;
    OSSL_FUNC_core_set_error_debug_fn* setErrorDebug = nullptr;
    OSSL_FUNC_core_vset_error_fn* vsetError = nullptr;
    std::shared_ptr<Pkcs11Module> module;
    // The unwrap's ciphers come from a context of our own.
    OSSL_LIB_CTX* cipherCtx = nullptr;
    OSSL_PROVIDER* cipherProvider = nullptr;

    ~Provider() {
        // The provider is unloaded before the context it was loaded into is freed. The module
        // member is dropped after this body has run.
        OSSL_PROVIDER_unload(cipherProvider);
        OSSL_LIB_CTX_free(cipherCtx);
    }

    // The implicit this counts as argument 1 for the attribute, so the format is argument 3 and
    // its values start at 4.
    void Error(Reason reason, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        // Without these two callbacks the error goes unreported, but the caller still returns its
        // failure. Otherwise the core expects this order: a new record, its origin, then the
        // reason and text.
        if (newError == nullptr || vsetError == nullptr)
            return;
        newError(handle);
        if (setErrorDebug != nullptr)
            setErrorDebug(handle, __FILE__, __LINE__, "pkcs11");
        va_list args;
        va_start(args, format);
        vsetError(handle, reason, format, args);
        va_end(args);
    }
};

// State of one open store, from StoreOpen to StoreClose. `next` indexes walk->objects() and only
// moves forward; an `expect` of 0 means that any object type is wanted. `searchResult` holds the
// CK_RV behind `failed`, whether it came from opening the tokens or from the search.
struct Store {
    Provider* provider = nullptr;
    Pkcs11Uri uri;
    int expect = 0;
    bool acquired = false;
    std::unique_ptr<ObjectWalk> walk;
    bool searched = false;
    size_t next = 0;
    // The search failed; `reported` once a load has said so.
    bool failed = false;
    bool reported = false;
    CK_RV searchResult = CKR_OK;
};

// ---- store -----------------------------------------------------------------

// The tokens are opened and logged in here, so that the PIN is wiped before
// the store is handed out; the store keeps the URI without it.
void* StoreOpen(void* provctx, const char* text) {
    auto* provider = static_cast<Provider*>(provctx);
    std::optional<Pkcs11Uri> uri = zorv_p11::ParsePkcs11Uri(text != nullptr ? text : "");
    if (!uri) {
        // Not the text itself: it may hold a PIN.
        provider->Error(kBadUri, "malformed pkcs11 URI");
        return nullptr;
    }
    const CK_RV rv = provider->module->Acquire();
    if (rv != CKR_OK) {
        zorv_p11::WipePin(*uri);
        provider->Error(kModuleFailed, "C_Initialize: CK_RV 0x%lx", static_cast<unsigned long>(rv));
        return nullptr;
    }
    // From here the store stands for the Acquire above, and StoreClose gives it back. The earlier
    // returns leave nothing to release.
    auto* store = new Store;
    store->provider = provider;
    store->acquired = true;
    store->walk = std::make_unique<ObjectWalk>(provider->module->functions());
    const CK_RV opened = store->walk->Open(*uri);
    zorv_p11::WipePin(*uri);
    // A token failure, such as a wrong PIN, still hands out a store. SearchOnce then skips the
    // search, and the first StoreLoad reports this CK_RV.
    if (opened != CKR_OK) {
        store->failed = true;
        store->searchResult = opened;
    }
    store->uri = std::move(*uri);
    return store;
}

const OSSL_PARAM* StoreSettableParams(void*) {
    static const OSSL_PARAM kSettable[] = {
        OSSL_PARAM_int(OSSL_STORE_PARAM_EXPECT, nullptr),
        OSSL_PARAM_END,
    };
    return kSettable;
}

int StoreSetParams(void* ctx, const OSSL_PARAM params[]) {
    auto* store = static_cast<Store*>(ctx);
    const OSSL_PARAM* expect = OSSL_PARAM_locate_const(params, OSSL_STORE_PARAM_EXPECT);
    // An absent parameter leaves `expect` as it was. A value set after the first load or
    // end-of-store question has no effect, because SearchOnce has already read it.
    if (expect != nullptr && !OSSL_PARAM_get_int(expect, &store->expect))
        return 0;
    return 1;
}

// The search runs on the first load or end-of-store question, once the
// expected type is known.
void SearchOnce(Store* store) {
    // After a failed open there is no search, so searchResult keeps the CK_RV of the open. The
    // `searched` flag also keeps a second search from appending the same objects again.
    if (store->searched || store->failed)
        return;
    store->searched = true;
    const std::optional<std::string>& type = store->uri.type;
    // A kind is searched only when both the caller's expected type and the URI's type allow it.
    // With OSSL_STORE_INFO_CERT expected and a URI type of "private", both flags are false: the
    // search succeeds with no objects and the store is at its end.
    const bool certificates = (store->expect == 0 || store->expect == OSSL_STORE_INFO_CERT) &&
                              (!type || *type == "cert");
    const bool keys = (store->expect == 0 || store->expect == OSSL_STORE_INFO_PKEY) &&
                      (!type || *type == "private");
    const CK_RV rv = store->walk->Search(store->uri, certificates, keys);
    if (rv != CKR_OK) {
        store->failed = true;
        store->searchResult = rv;
    }
}

int PassObject(OSSL_CALLBACK* objectCb, void* cbarg, int type, const char* dataType,
               const char* structure, std::vector<uint8_t>& der, std::string& label) {
    // Sized for the fullest case: type, data type, structure, data and description make five
    // entries, and the end marker is the sixth.
    OSSL_PARAM params[6];
    size_t n = 0;
    params[n++] = OSSL_PARAM_construct_int(OSSL_OBJECT_PARAM_TYPE, &type);
    // A size of 0 makes the constructor take the length with strlen, so the string must be
    // null-terminated.
    if (dataType != nullptr)
        params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_OBJECT_PARAM_DATA_TYPE,
                                                       const_cast<char*>(dataType), 0);
    if (structure != nullptr)
        params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_OBJECT_PARAM_DATA_STRUCTURE,
                                                       const_cast<char*>(structure), 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_OBJECT_PARAM_DATA, der.data(), der.size());
    if (!label.empty())
        params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_OBJECT_PARAM_DESC, label.data(), 0);
    params[n] = OSSL_PARAM_construct_end();
    // The parameters point at type, der and label without copying them, so all three must stay
    // alive and unchanged until the callback returns. Its result becomes the result of the load.
    return objectCb(params, cbarg);
}

int StoreLoad(void* ctx, OSSL_CALLBACK* objectCb, void* objectCbarg, OSSL_PASSPHRASE_CALLBACK*,
              void*) {
    auto* store = static_cast<Store*>(ctx);
    SearchOnce(store);
    if (store->failed) {
        // The error is raised on the first load only; later loads return 0 without adding another.
        if (!store->reported)
            store->provider->Error(kModuleFailed, "object search: CK_RV 0x%lx",
                                   static_cast<unsigned long>(store->searchResult));
        store->reported = true;
        return 0;
    }
    if (store->next >= store->walk->objects().size())
        return 0;
    // The index moves on before the object is read, so an unreadable object does not block the
    // rest. With three objects and a failure on the second, successive loads give the first, an
    // error, and the third.
    const zorv_p11::FoundObject object = store->walk->objects()[store->next++];
    CK_FUNCTION_LIST* p11 = store->provider->module->functions();
    std::string label = object.label;
    if (object.kind == ObjectKind::kCertificate) {
        std::vector<uint8_t> der = zorv_p11::GetAttribute(p11, object.session, object.handle, CKA_VALUE);
        // GetAttribute returns empty both for a failed read and for an empty value; neither is a
        // certificate to pass on.
        if (der.empty()) {
            store->provider->Error(kCertificateReadFailed, "%s", label.c_str());
            return 0;
        }
        return PassObject(objectCb, objectCbarg, OSSL_OBJECT_CERT, "CERTIFICATE", nullptr, der,
                          label);
    }
    zorv_p11::ExportedKey key = zorv_p11::ExportPrivateKey(p11, object.session, object.handle,
                                                           store->provider->cipherCtx);
    if (!key.ok) {
        store->provider->Error(kKeyReadFailed, "%s: %s", label.c_str(), key.error.c_str());
        return 0;
    }
    // A key gets a structure name but no data type, because the algorithm is stated inside the
    // PKCS#8 DER itself.
    const int rc = PassObject(objectCb, objectCbarg, OSSL_OBJECT_PKEY, nullptr, "PrivateKeyInfo",
                              key.pkcs8, label);
    // This must come after the callback, which reads the buffer in place. It runs whether or not
    // the callback accepted the key.
    OPENSSL_cleanse(key.pkcs8.data(), key.pkcs8.size());
    return rc;
}

// A failed search is not the end until a load has reported it.
int StoreEof(void* ctx) {
    auto* store = static_cast<Store*>(ctx);
    SearchOnce(store);
    // Returning 0 until the error is out makes a caller that loops to the end issue the load that
    // raises it; after that, 1 ends the loop.
    if (store->failed)
        return store->reported;
    return store->next >= store->walk->objects().size();
}

int StoreClose(void* ctx) {
    auto* store = static_cast<Store*>(ctx);
    // The walk closes its sessions through the function list, so it must go before Release, which
    // may finalise the module.
    store->walk.reset();
    if (store->acquired)
        store->provider->module->Release();
    delete store;
    return 1;
}

const OSSL_DISPATCH kStoreFunctions[] = {
    {OSSL_FUNC_STORE_OPEN, reinterpret_cast<void (*)()>(StoreOpen)},
    {OSSL_FUNC_STORE_SETTABLE_CTX_PARAMS, reinterpret_cast<void (*)()>(StoreSettableParams)},
    {OSSL_FUNC_STORE_SET_CTX_PARAMS, reinterpret_cast<void (*)()>(StoreSetParams)},
    {OSSL_FUNC_STORE_LOAD, reinterpret_cast<void (*)()>(StoreLoad)},
    {OSSL_FUNC_STORE_EOF, reinterpret_cast<void (*)()>(StoreEof)},
    {OSSL_FUNC_STORE_CLOSE, reinterpret_cast<void (*)()>(StoreClose)},
    {0, nullptr},
};

const OSSL_ALGORITHM kStores[] = {
    {"pkcs11", "provider=pkcs11", kStoreFunctions, "PKCS#11 URIs (RFC 7512)"},
    {nullptr, nullptr, nullptr, nullptr},
};

// ---- provider --------------------------------------------------------------

const OSSL_ALGORITHM* QueryOperation(void*, int operation, int* noCache) {
    *noCache = 0;
    // A noCache of 0 lets the core keep this answer, which holds for good because the table is
    // constant. Operations other than the store get null, meaning not provided.
    return operation == OSSL_OP_STORE ? kStores : nullptr;
}

const OSSL_ITEM* ReasonStrings(void*) {
    return kReasons;
}

const OSSL_PARAM* GettableParams(void*) {
    static const OSSL_PARAM kGettable[] = {
        OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_NAME, nullptr, 0),
        OSSL_PARAM_int(OSSL_PROV_PARAM_STATUS, nullptr),
        OSSL_PARAM_END,
    };
    return kGettable;
}

int GetParams(void*, OSSL_PARAM params[]) {
    OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_NAME);
    // Only the pointer is stored in the parameter, so the name has to be a string that lives on,
    // as a literal does.
    if (p != nullptr && !OSSL_PARAM_set_utf8_ptr(p, "PKCS#11 store provider"))
        return 0;
    p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_STATUS);
    if (p != nullptr && !OSSL_PARAM_set_int(p, 1))
        return 0;
    return 1;
}

void Teardown(void* provctx) {
    delete static_cast<Provider*>(provctx);
}

const OSSL_DISPATCH kProviderFunctions[] = {
    {OSSL_FUNC_PROVIDER_TEARDOWN, reinterpret_cast<void (*)()>(Teardown)},
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)()>(QueryOperation)},
    {OSSL_FUNC_PROVIDER_GET_REASON_STRINGS, reinterpret_cast<void (*)()>(ReasonStrings)},
    {OSSL_FUNC_PROVIDER_GETTABLE_PARAMS, reinterpret_cast<void (*)()>(GettableParams)},
    {OSSL_FUNC_PROVIDER_GET_PARAMS, reinterpret_cast<void (*)()>(GetParams)},
    {0, nullptr},
};

}  // namespace

// For tests that load this module: observe every wipe of a PIN copy.
extern "C" __attribute__((visibility("default"))) zorv_p11::WipeObserver
zorv_pkcs11_SetWipeObserverForTest(zorv_p11::WipeObserver observer) {
    return zorv_p11::SetWipeObserverForTest(observer);
}

extern "C" __attribute__((visibility("default"))) int OSSL_provider_init(
    const OSSL_CORE_HANDLE* handle, const OSSL_DISPATCH* in, const OSSL_DISPATCH** out,
    void** provctx) {
    // The unique_ptr owns the instance until the last step, so each early return below also undoes
    // what was set up so far.
    auto provider = std::make_unique<Provider>();
    provider->handle = handle;
    OSSL_FUNC_core_get_params_fn* getParams = nullptr;
    // The core's table ends with a function id of 0. Ids not listed here are skipped, so a core
    // offering more functions works as well.
    for (; in->function_id != 0; ++in) {
        switch (in->function_id) {
        case OSSL_FUNC_CORE_GET_PARAMS:
            getParams = OSSL_FUNC_core_get_params(in);
            break;
        case OSSL_FUNC_CORE_NEW_ERROR:
            provider->newError = OSSL_FUNC_core_new_error(in);
            break;
        case OSSL_FUNC_CORE_SET_ERROR_DEBUG:
            provider->setErrorDebug = OSSL_FUNC_core_set_error_debug(in);
            break;
        case OSSL_FUNC_CORE_VSET_ERROR:
            provider->vsetError = OSSL_FUNC_core_vset_error(in);
            break;
        default:
            break;
        }
    }
    // Without this callback the module path cannot be read from the configuration.
    if (getParams == nullptr)
        return 0;

    // The configuration section's values.
    char* modulePath = nullptr;
    char* initArgs = nullptr;
    // The core writes pointers to its own strings through modulePath and initArgs. A setting
    // missing from the section leaves its pointer null: that is an error for the path, and means
    // no init args for the other.
    OSSL_PARAM wanted[] = {
        OSSL_PARAM_utf8_ptr("pkcs11-module-path", &modulePath, 0),
        OSSL_PARAM_utf8_ptr("pkcs11-module-init-args", &initArgs, 0),
        OSSL_PARAM_END,
    };
    if (!getParams(handle, wanted) || modulePath == nullptr || *modulePath == '\0') {
        provider->Error(kModuleFailed, "no pkcs11-module-path in the provider's section");
        return 0;
    }
    // Loading does not initialise the module; C_Initialize waits for the Acquire in StoreOpen.
    provider->module = Pkcs11Module::Load(modulePath, initArgs != nullptr ? initArgs : "");
    if (!provider->module) {
        provider->Error(kModuleFailed, "cannot load %s", modulePath);
        return 0;
    }
    provider->cipherCtx = OSSL_LIB_CTX_new();
    provider->cipherProvider =
        provider->cipherCtx != nullptr ? OSSL_PROVIDER_load(provider->cipherCtx, "default") : nullptr;
    // One test covers both failures, since a null context leaves cipherProvider null too.
    if (provider->cipherProvider == nullptr)
        return 0;

    *out = kProviderFunctions;
    *provctx = provider.release();
    return 1;
}
