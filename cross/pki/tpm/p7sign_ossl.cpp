// The OpenSSL entry points of p7sign: the TLS client environment and the
// chain check over the user's NSS database, reached through the "pkcs11"
// provider and openssl-nss.cnf beside the database.
#include "p7sign_ossl.h"

#include <stdio.h>

#include <exception>
#include <mutex>

#include "certificate_module.h"
#include "common/zorv_log.h"
#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/p7sign.h"
#include "tpm2_openssl_pkcs11.h"

namespace {

void log_text(int line, const char* function, const std::string& text) {
    GetLog()->WriteToLogFL(__FILE__, line, function, text.c_str());
}

}  // namespace

// For example, "/a/db/" loses its last slash, is cut back from "/a/db" to "/a/", and gives
// "/a/openssl-nss.cnf". A plain "db" is used up by the second loop and gives just the file name.
std::string OpenSSLConfigPathFor(const std::string& storePath) {
    std::string path = storePath;
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    while (!path.empty() && path.back() != '/')
        path.pop_back();
    return path + "openssl-nss.cnf";
}

Zorv::OSSL::Environment GetOSSLEnv(CERTIFICATE* certificate) {
    if (certificate == nullptr)
        return {};
    const std::string configPath = OpenSSLConfigPathFor(NSS_CERTSTORE_PATH);
    std::lock_guard<std::mutex> lock(NssProcessMutex());
    try {
        Zorv::OSSL::Environment env =
            TPMSigner::getTLSEnvNSS(configPath, certificate->der, certificate->derLen);
        // Passing the environment's own context and providers keeps getNSSRoots from building a
        // second set, so the roots are read through the same context as the key.
        TPMSigner::Roots roots =
            TPMSigner::getNSSRoots(configPath, env.libctx, env.defaultProvider, env.pkcs11Provider);
        // The environment holds raw pointers, so whatever store it already has must be freed
        // before the new one overwrites it.
        if (env.trustStore != nullptr)
            X509_STORE_free(env.trustStore);
        env.trustStore = roots.first.release();
        for (X509* ca : env.caCertificates)
            X509_free(ca);
        env.caCertificates.clear();
        // release() hands each reference to the environment; from here its owner has to free them.
        for (Zorv::OSSL::X509_ptr& ca : roots.second)
            env.caCertificates.push_back(ca.release());
        return env;
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        log_text(__LINE__, "GetOSSLEnv", e.what());
        return {};
    }
}

int VerifyChain(X509* certificate, STACK_OF(X509) * chain) {
    // Initialisation runs before the NSS lock is taken, and call_once makes concurrent first
    // callers wait for it.
    std::call_once(onceFlag, InitNSSEngine);
    try {
        const std::string configPath = OpenSSLConfigPathFor(NSS_CERTSTORE_PATH);
        std::lock_guard<std::mutex> lock(NssProcessMutex());
        return TPMSigner::verifyChainNSS(configPath, certificate, chain) ? 1 : 0;
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        log_text(__LINE__, "VerifyChain", e.what());
        return 0;
    }
}
