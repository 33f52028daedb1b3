#include "gui_https_client.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <openssl/err.h>

#include "certificate_module.h"
#include "nss/zorv_nss/nss/nss_lock.h"
#include "p7sign_ossl.h"
#include "pkcs11_uri.h"
#include "common/profileConfig.h"
#include "tpm2_openssl_pkcs11.h"
#include "common/zorv_log.h"

namespace Zorv {

namespace {

constexpr char kJsonContentType[] = "application/json; charset=utf-8";
constexpr char kCorruptedEnvironment[] = "Got corrupted openssl environment";

void LogLine(int line, const char* function, const std::string& text) {
    GetLog()->WriteToLogFL("gui_https_client", line, function, text.c_str());
}

// The code of the failed call that came just before: its queued error, or,
// when it queued none, a generic one, so that a failure never reads as 0.
unsigned long FailureCode() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    return code != 0 ? code : ERR_PACK(ERR_LIB_SSL, 0, ERR_R_INTERNAL_ERROR);
}

// The certificate id of the active profile, copied under the profile lock.
std::vector<unsigned char> ActiveCertificateId() {
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    if (!g_ProfileConfigPtr)
        return {};
    const ProfileConfig& store = *g_ProfileConfigPtr;
    for (const Profile& profile : store.profiles)
        if (profile.id == store.in_use)
            return profile.certificate.uniqId;
    return {};
}

// A copy of the listed certificate with that id, taken under the list's lock
// and used after it is released (the environment's loader takes the NSS
// lock).
std::unique_ptr<CERTIFICATE> CertificateWithId(const std::vector<unsigned char>& id) {
    if (id.size() != sizeof(CERTIFICATE::id))
        return nullptr;
    std::lock_guard<std::mutex> lock(g_mx_Certificates);
    for (const CERTIFICATE& entry : g_CERTIFICATES)
        if (std::memcmp(entry.id, id.data(), id.size()) == 0)
            return std::make_unique<CERTIFICATE>(entry);
    return nullptr;
}

unsigned long AddToStore(SSL_CTX* ctx, const std::vector<X509*>& certs) {
    if (ctx == nullptr || certs.empty())
        return 1;
    ERR_clear_error();
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    if (store == nullptr)
        return FailureCode();
    for (X509* cert : certs)
        if (cert != nullptr && X509_STORE_add_cert(store, cert) != 1)
            return FailureCode();
    return 0;
}

}  // namespace

std::string OpenSSLErrorText(unsigned long code) {
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::string ClientCertificateErrorText(unsigned long code) {
    return "Set client sertificate error: " + std::to_string(code) + OpenSSLErrorText(code);
}

unsigned long set_client_cert(SSL_CTX* ctx, X509* cert) {
    if (ctx == nullptr || cert == nullptr)
        return 1;
    ERR_clear_error();
    return SSL_CTX_use_certificate(ctx, cert) == 1 ? 0 : FailureCode();
}

unsigned long set_client_key(SSL_CTX* ctx, EVP_PKEY* key) {
    if (ctx == nullptr || key == nullptr)
        return 1;
    ERR_clear_error();
    return SSL_CTX_use_PrivateKey(ctx, key) == 1 ? 0 : FailureCode();
}

unsigned long set_client_cert_key(SSL_CTX* ctx, X509* cert, EVP_PKEY* key, STACK_OF(X509) * chain) {
    if (ctx == nullptr || cert == nullptr || key == nullptr)
        return 1;
    ERR_clear_error();
    return SSL_CTX_use_cert_and_key(ctx, cert, key, chain, 1) == 1 ? 0 : FailureCode();
}

unsigned long set_client_server_chain(SSL_CTX* ctx, std::vector<X509*> certs) {
    return AddToStore(ctx, certs);
}

unsigned long set_client_server_chain(SSL_CTX* ctx, const STACK_OF(X509) * certs) {
    if (certs == nullptr)
        return 1;
    std::vector<X509*> list;
    for (int i = 0; i < sk_X509_num(certs); ++i)
        list.push_back(sk_X509_value(certs, i));
    return AddToStore(ctx, list);
}

unsigned long add_client_ca_certificates(SSL_CTX* ctx, std::vector<X509*> certs) {
    return AddToStore(ctx, certs);
}

void to_json(json& j, const FASTAPI_Rate& rate) {
    j = json{{"appId", rate.appId},
             {"mark", rate.mark},
             {"comment", rate.comment},
             {"fixTags", rate.fixTags},
             {"personalTags", rate.personalTags},
             {"user", {{"userId", rate.user.userId}, {"userIdType", rate.user.userIdType}}}};
}

namespace {

// OpenSSL's own check of the server's name or address, part of the chain
// verification: the HTTP library's matcher compares an address with each
// IP entry of the certificate over the address's length, not the entry's
// (past the end of a 4-byte entry for an IPv6 host, against an unset buffer
// for an IPv4 host). A certificate for another name now fails the chain
// check before that matcher runs.
void CheckServerName(SSL_CTX* ctx, const std::string& host) {
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    ERR_clear_error();
}

}  // namespace

OSSL::Environment HttpsPrepareRequest(httplib::SSLClient& client, const std::string& host, int /*port*/) {
    SSL_CTX* ctx = client.ssl_context();
    if (ctx == nullptr) {
        LogLine(__LINE__, "HttpsPrepareRequest", "SSL client context unavailable");
        throw std::runtime_error("SSL client context unavailable");
    }

    std::unique_ptr<CERTIFICATE> entry = CertificateWithId(ActiveCertificateId());
    OSSL::Environment environment = GetOSSLEnv(entry.get());
    if (environment.chain == nullptr || environment.certificate == nullptr || environment.privateKey == nullptr) {
        LogLine(__LINE__, "HttpsPrepareRequest", kCorruptedEnvironment);
        throw std::runtime_error(kCorruptedEnvironment);
    }

    if (environment.trustStore != nullptr) {
        X509_STORE* copy = TPMSigner::duplicateStore(environment.trustStore);
        if (copy != nullptr && copy != SSL_CTX_get_cert_store(ctx))
            SSL_CTX_set_cert_store(ctx, copy);
        add_client_ca_certificates(ctx, environment.caCertificates);
    }

    const unsigned long code =
        set_client_cert_key(ctx, environment.certificate, environment.privateKey, environment.chain);
    if (code != 0)
        throw std::runtime_error(ClientCertificateErrorText(code));

    client.enable_server_certificate_verification(true);
    CheckServerName(ctx, host);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(10, 0);
    client.set_write_timeout(10, 0);
    return environment;
}

HttpsResult HttpsCheckRequest(const httplib::Result& result, const OSSL::Environment& /*environment*/,
                              const Http::UrlParts& parts, const std::string& /*body*/) {
    HttpsResult out;
    if (result) {
        out.status = result->status;
        out.body = result->body;
        return out;
    }
    // The log goes into the log bundle that users send: a failed exchange
    // names where it went and nothing of who asked. The query and the body
    // carry the user's id and comment, the client certificate the user's
    // name and mail address, so the path goes without its query, and
    // neither the body nor the certificate is written.
    const char* const function = "HttpsCheckRequest";
    LogLine(__LINE__, function, "Post https error: " + std::to_string(static_cast<int>(result.error())));
    LogLine(__LINE__, function, "Host " + parts.host);
    LogLine(__LINE__, function, "Port " + std::to_string(parts.port));
    LogLine(__LINE__, function, "Path " + parts.path.substr(0, parts.path.find_first_of("?#")));
    return out;
}

HttpsResult HttpsExecute(const std::string& url, const std::string& body, HttpsRequestFunction request) {
    const Http::UrlParts parts = Http::ParseUrl(url);
    OSSL::keepDefaultProvider();
    // The client is released before the environment: its TLS context holds
    // the environment's certificates and key, whose providers and library
    // context the environment owns.
    auto client = std::make_unique<httplib::SSLClient>(parts.host, parts.port);
    OSSL::Environment environment = HttpsPrepareRequest(*client, parts.host, parts.port);
    HttpsResult out;
    {
        const httplib::Result result = request(*client, parts.path, body);
        out = HttpsCheckRequest(result, environment, parts, body);
    }
    // Both drive the user's soft token through the provider (the key's
    // release, the provider's unload), which NSS shares: under its lock.
    {
        std::lock_guard<std::mutex> lock(NssProcessMutex());
        client.reset();
        OSSL::Environment released = std::move(environment);
    }
    return out;
}

HttpsResult PostHttps(const std::string& url, const std::string& body) {
    return HttpsExecute(url, body, [](httplib::SSLClient& client, const std::string& path, const std::string& text) {
        // The content type goes in once, as the library's argument.
        const httplib::Headers headers = {{"Accept", "application/json"}};
        return client.Post(path.c_str(), headers, text, kJsonContentType);
    });
}

HttpsResult GetHttps(const std::string& url, const std::string& body) {
    return HttpsExecute(url, body, [](httplib::SSLClient& client, const std::string& path, const std::string&) {
        const httplib::Headers headers = {{"Accept", "application/json"}};
        return client.Get(path.c_str(), headers);
    });
}

HttpsResult ShowRateWindowRequest(const std::string& base, const FASTAPI_User& user) {
    // Percent-encoded, so that "&", "=" or "#" in a value cannot add or cut
    // parameters.
    return GetHttps(base + "/api/v1/external/reviewers/request-status?userId=" +
                        zorv_p11::PercentEncode(user.userId) +
                        "&userIdType=" + zorv_p11::PercentEncode(user.userIdType),
                    "");
}

HttpsResult RateRequest(const std::string& base, const FASTAPI_Rate& rate) {
    const json body = rate;
    return PostHttps(base + "/api/v1/external/reviews", body.dump());
}

HttpsResult CancelRequest(const std::string& base, const FASTAPI_Reject& reject) {
    json body;
    body["appId"] = reject.appId;
    body["rejectStatus"] = reject.rejectStatus;
    body["user"] = {{"userId", reject.user.userId}, {"userIdType", reject.user.userIdType}};
    return PostHttps(base + "/api/v1/external/reviews/reject", body.dump());
}

}  // namespace Zorv
