#include "feedback_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "certificate_module.h"
#include "common/profileConfig.h"
#include "ossl_test_util.h"

namespace feedback_test {

std::string Pki(const std::string& name) {
    return std::string(ZORV_FEEDBACK_PKI_DIR) + "/" + name;
}

std::string Certs(const std::string& name) {
    return std::string(ZORV_CERTS_DIR) + "/" + name;
}

std::vector<unsigned char> TestId() {
    std::vector<unsigned char> id(32);
    // The bytes run from 0xA0 to 0xBF, all different, so a shifted or shortened id cannot equal
    // this one.
    for (size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<unsigned char>(0xA0 + i);
    return id;
}

void UseUser(const std::string& name) {
    std::call_once(onceFlag, [] { return 0; });
    snprintf(NSS_CERTSTORE_PATH, sizeof NSS_CERTSTORE_PATH, "%s", Pki("home/.pki/nssdb").c_str());
    CERTIFICATE entry;
    const std::vector<unsigned char> der = ossl_test::CertificateDer(Certs(name + ".der"));
    std::copy(der.begin(), der.end(), entry.der);
    entry.derLen = static_cast<uint32_t>(der.size());
    const std::vector<unsigned char> id = TestId();
    std::copy(id.begin(), id.end(), entry.id);
    entry.nickname = name;
    {
        // The block releases this lock before UseProfileCertificateId takes the profile one, so
        // the two mutexes are not held together here.
        std::lock_guard<std::mutex> lock(g_mx_Certificates);
        g_CERTIFICATES.assign(1, entry);
    }
    UseProfileCertificateId(id);
}

void UseProfileCertificateId(const std::vector<unsigned char>& id) {
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    ProfileConfig store;
    // A first profile that is not in use, with a different id: code that takes the first entry
    // instead of following in_use picks the wrong certificate.
    Profile other;
    other.id = 3;
    other.certificate.uniqId.assign(32, 0x11);
    Profile active;
    active.id = 7;
    active.humanReadName = "feedback";
    active.certificate.uniqId = id;
    store.profiles = {other, active};
    store.size = 2;
    store.in_use = 7;
    *g_ProfileConfigPtr = store;
}

void ClearActiveProfile() {
    // Neither stored profile has the id -1 (they are 3 and 7), so in_use matches none while both
    // stay in the list.
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    g_ProfileConfigPtr->in_use = -1;
}

void ClearCertificates() {
    std::lock_guard<std::mutex> lock(g_mx_Certificates);
    g_CERTIFICATES.clear();
}

Service::Service(const ServiceOptions& options) : options_(options) {
    const std::string portFile = dir_.file("port");
    pid_ = zorv_test::start_and_await(
        {ZORV_PYTHON, ZORV_FEEDBACK_SERVICE, "--host", options.host, "--cert",
         Pki(options.certificate + ".pem"), "--key", Pki(options.certificate + ".key"), "--client-ca",
         Pki("client-ca.pem"), "--journal", dir_.file("journal"), "--port-file", portFile, "--mode",
         options.mode, "--status", std::to_string(options.status), "--body", options.body},
        6, &input_);
    EXPECT_GT(pid_, 0) << "the stand-in did not start";
    port_ = std::atoi(zorv_test::read_file(portFile).c_str());
}

Service::~Service() {
    // The pipe is closed first, then the child is ended and waited for, so that no zombie stays
    // behind and the child is gone before dir_ is removed.
    if (input_ >= 0)
        ::close(input_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string Service::base() const {
    const std::string host = options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
    return "https://" + host + ":" + std::to_string(port_);
}

std::vector<nlohmann::json> Service::Records(const std::string& kind) const {
    std::vector<nlohmann::json> records;
    std::istringstream in(zorv_test::read_file(dir_.file("journal")));
    std::string line;
    // A record's kind is the key it contains, not a value. A line that is not valid JSON makes
    // parse() throw.
    while (std::getline(in, line)) {
        const nlohmann::json record = nlohmann::json::parse(line);
        if (record.contains(kind))
            records.push_back(record);
    }
    return records;
}

std::vector<nlohmann::json> Service::Requests() const {
    std::vector<nlohmann::json> requests;
    for (const auto& r : Records("request"))
        requests.push_back(r["request"]);
    return requests;
}

uint64_t Service::FirstTimeMs(const std::string& kind) const {
    const auto records = Records(kind);
    // The journal's "t" is in seconds: 12.5 becomes 12500.
    return records.empty() ? 0 : static_cast<uint64_t>(records[0]["t"].get<double>() * 1000);
}

int Service::Accepts() const {
    return static_cast<int>(Records("accept").size());
}

std::vector<std::string> Service::HandshakeErrors() const {
    std::vector<std::string> errors;
    for (const auto& e : Records("handshake_error"))
        errors.push_back(e["handshake_error"].get<std::string>());
    return errors;
}

std::string CertificateHex(const std::string& path) {
    const std::vector<unsigned char> der = ossl_test::CertificateDer(path);
    return zorv_test::hex(std::string(der.begin(), der.end()));
}

}  // namespace feedback_test
