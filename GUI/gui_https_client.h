// Client of the feedback web service: JSON over HTTPS, the user authenticated
// by the active profile's certificate, whose key stays in the user's
// certificate store and is used through the "pkcs11" provider. Every request
// is synchronous and builds and releases its own TLS client and environment.
// Errors are std::runtime_error with a fixed text; a failed exchange is a
// result with status 0, explained in the client log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "common/http_helper.h"
#include "openssl_helpers.h"

namespace Zorv {

using json = nlohmann::json;

struct FASTAPI_User {
    std::string userId;
    std::string userIdType;
};

struct FASTAPI_Rate {
    std::string appId;
    uint8_t mark = 0;
    std::string comment;
    std::vector<std::string> fixTags;
    std::vector<std::string> personalTags;
    FASTAPI_User user;
};

struct FASTAPI_Reject {
    std::string appId;
    FASTAPI_User user;
    std::string rejectStatus;
};

struct HttpsResult {
    int status = 0;    // 0 without a response
    std::string body;  // empty without a response
};

void to_json(json& j, const FASTAPI_Rate& rate);

// GET base + "/api/v1/external/reviewers/request-status?userId=..&userIdType=..",
// both values percent-encoded.
HttpsResult ShowRateWindowRequest(const std::string& base, const FASTAPI_User& user);
// POST base + "/api/v1/external/reviews" with the rating.
HttpsResult RateRequest(const std::string& base, const FASTAPI_Rate& rate);
// POST base + "/api/v1/external/reviews/reject" with the refusal.
HttpsResult CancelRequest(const std::string& base, const FASTAPI_Reject& reject);

HttpsResult PostHttps(const std::string& url, const std::string& body);
// The body is not sent.
HttpsResult GetHttps(const std::string& url, const std::string& body);

using HttpsRequestFunction =
    std::function<httplib::Result(httplib::SSLClient&, const std::string& path, const std::string& body)>;

HttpsResult HttpsExecute(const std::string& url, const std::string& body, HttpsRequestFunction request);
// Client certificate, key, chain and trust store of the active profile on the
// client's TLS context, server verification on, time-outs 5 s (connection)
// and 10 s (read, write). The environment must outlive the request and be
// released after the client.
OSSL::Environment HttpsPrepareRequest(httplib::SSLClient& client, const std::string& host, int port);
// A failed exchange is logged with the error, the host, the port and the
// path without its query; never with the query, the body or anything of the
// client certificate (its subject names the user).
HttpsResult HttpsCheckRequest(const httplib::Result& result, const OSSL::Environment& environment,
                              const Http::UrlParts& parts, const std::string& body);

// Certificates and keys on a TLS context. 0 on success, 1 for a missing
// argument, else the OpenSSL error code of the failed call.
unsigned long set_client_cert(SSL_CTX* ctx, X509* cert);
unsigned long set_client_key(SSL_CTX* ctx, EVP_PKEY* key);
unsigned long set_client_cert_key(SSL_CTX* ctx, X509* cert, EVP_PKEY* key, STACK_OF(X509) * chain);
// Every non-null certificate into the context's certificate store; stops at
// the first failure.
unsigned long set_client_server_chain(SSL_CTX* ctx, std::vector<X509*> certs);
unsigned long set_client_server_chain(SSL_CTX* ctx, const STACK_OF(X509) * certs);
unsigned long add_client_ca_certificates(SSL_CTX* ctx, std::vector<X509*> certs);

// OpenSSL's text of an error code.
std::string OpenSSLErrorText(unsigned long code);
// The text of the exception for a certificate and key the TLS context
// refused with `code`.
std::string ClientCertificateErrorText(unsigned long code);

}  // namespace Zorv
