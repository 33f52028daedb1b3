// Helpers of the feedback client's tests: the test PKI, the user's
// certificate and active profile, and the HTTPS stand-in of the service.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace feedback_test {

// A file of the test PKI (make_feedback_pki.sh) or of the certificate
// fixtures.
std::string Pki(const std::string& name);
std::string Certs(const std::string& name);

// The 32-byte id the tests give the user's certificate.
std::vector<unsigned char> TestId();

// The database of the test PKI as the user's; the fixtures' user `name`
// ("rsa", "ec") as the one listed certificate, and a store whose active
// profile names it. `profileId` bytes other than TestId() make the profile
// point elsewhere.
void UseUser(const std::string& name);
void UseProfileCertificateId(const std::vector<unsigned char>& id);
void ClearActiveProfile();
void ClearCertificates();

// The stand-in, started on a loopback address with a server certificate of
// the test PKI; stopped when destroyed.
struct ServiceOptions {
    std::string host = "127.0.0.1";
    std::string certificate = "server";
    std::string mode = "answer";  // "answer", "silent", "hold"
    int status = 200;
    std::string body = R"({"ok":true})";
};

class Service {
public:
    explicit Service(const ServiceOptions& options = {});
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:P" or "https://[::1]:P".
    std::string base() const;
    // The journal's records of each kind.
    std::vector<nlohmann::json> Requests() const;
    int Accepts() const;
    std::vector<std::string> HandshakeErrors() const;
    // The monotonic clock (milliseconds) of the first record of a kind
    // ("accept", "request"); 0 without one.
    uint64_t FirstTimeMs(const std::string& kind) const;

private:
    // The whole records of a kind, in order.
    std::vector<nlohmann::json> Records(const std::string& kind) const;

    ServiceOptions options_;
    zorv_test::TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    int input_ = -1;  // its standard input: it ends with this process
};

// Lowercase hex of DER bytes of a PEM or DER certificate file.
std::string CertificateHex(const std::string& path);

}  // namespace feedback_test
