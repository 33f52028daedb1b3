// A PKCS#11 module as the provider uses it: loaded once per path, its
// C_Initialize counted so that the provider finalises only what it
// initialised itself, and the objects of its tokens that a URI selects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "pkcs11_uri.h"

namespace zorv_p11 {

class Pkcs11Module {
public:
    // dlopen()s `path` (the loader keeps one copy per process and counts the
    // handles) and takes its function
    // list. Null when the library or its entry point is missing.
    static std::shared_ptr<Pkcs11Module> Load(const std::string& path, std::string initArgs);
    ~Pkcs11Module();
    Pkcs11Module(const Pkcs11Module&) = delete;
    Pkcs11Module& operator=(const Pkcs11Module&) = delete;

    // C_Initialize with CKF_OS_LOCKING_OK and the init args in pReserved (none
    // when empty; a module that refuses them with CKR_ARGUMENTS_BAD is
    // initialised without). A module that someone else in the process initialised
    // already counts as initialised. Each successful Acquire needs a Release;
    // the last Release finalises the module when Acquire initialised it.
    CK_RV Acquire();
    void Release();

    CK_FUNCTION_LIST* functions() const { return functions_; }

private:
    Pkcs11Module() = default;

    void* library_ = nullptr;
    CK_FUNCTION_LIST* functions_ = nullptr;
    std::string initArgs_;
};

// Object classes a walk returns.
enum class ObjectKind { kCertificate, kPrivateKey };

struct FoundObject {
    CK_SESSION_HANDLE session;
    CK_OBJECT_HANDLE handle;
    ObjectKind kind;
    std::string label;
};

// The sessions opened for one walk and the objects found in them, in slot
// order and, within a token, in the token's order.
class ObjectWalk {
public:
    explicit ObjectWalk(CK_FUNCTION_LIST* functions) : p11_(functions) {}
    ~ObjectWalk();
    ObjectWalk(const ObjectWalk&) = delete;
    ObjectWalk& operator=(const ObjectWalk&) = delete;

    // Opens a session on every present token that the URI's token
    // attributes select, logging in when the URI holds a PIN; the caller
    // wipes the PIN once this returns. CKR_OK, or the first failure (a wrong
    // PIN among them).
    CK_RV Open(const Pkcs11Uri& uri);

    // Searches the opened tokens for the objects of the URI (label, id,
    // type) among the wanted kinds. CKR_OK, or the first failure.
    CK_RV Search(const Pkcs11Uri& uri, bool certificates, bool privateKeys);

    const std::vector<FoundObject>& objects() const { return objects_; }

private:
    CK_RV SearchToken(CK_SESSION_HANDLE session, const Pkcs11Uri& uri, bool certificates,
                      bool privateKeys);

    CK_FUNCTION_LIST* p11_;
    std::vector<CK_SESSION_HANDLE> sessions_;
    std::vector<FoundObject> objects_;
};

// Reads an attribute's value; empty when the token has none or refuses it.
std::vector<uint8_t> GetAttribute(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session,
                                  CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
// A CK_BBOOL or CK_ULONG attribute; `fallback` when it cannot be read.
bool GetBool(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
             CK_ATTRIBUTE_TYPE type, bool fallback);
CK_ULONG GetUlong(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  CK_ATTRIBUTE_TYPE type, CK_ULONG fallback);

}  // namespace zorv_p11
