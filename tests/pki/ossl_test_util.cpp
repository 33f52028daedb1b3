/*
 * Reads back the client log, runs shell commands and turns certificate files, keys and PEM text
 * into OpenSSL objects or bytes for the tests. A LogCapture points the log at a file in its own
 * temporary folder; Text reads that file afresh, Messages picks this process's lines out of it,
 * and Contains searches those. CertificateDer goes through LoadX509, so PEM and DER files give the
 * same bytes.
 */
#include "ossl_test_util.h"

#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "common/zorv_log.h"
#include "pki_test_util.h"

namespace ossl_test {

LogCapture::LogCapture() {
    GetLog()->CreateLogFileInDir(dir_.path().c_str(), "ClientLog.csv");
}

std::string LogCapture::Text() const {
    return zorv_test::read_file(dir_.file("ClientLog.csv"));
}

std::vector<std::string> LogCapture::Messages(const std::string& function) const {
    std::vector<std::string> messages;
    std::istringstream lines(Text());
    // The process id in the marker drops lines that another process wrote to the log.
    const std::string marker = "; p" + std::to_string(::getpid()) + "; ";
    for (std::string line; std::getline(lines, line);) {
        // getline removes only the "\n"; a "\r" left behind would break comparisons with whole
        // messages.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        // The name must stand between "; " and the marker, so asking for "VerifyChain" does not
        // match a longer name that ends the same way.
        if (!function.empty() && line.rfind("; " + function + marker, at) == std::string::npos) {
            continue;
        }
        messages.push_back(line.substr(at + marker.size()));
    }
    return messages;
}

// Compares whole messages, from whichever function, not parts of them.
bool LogCapture::Contains(const std::string& message) const {
    for (const std::string& m : Messages()) {
        if (m == message)
            return true;
    }
    return false;
}

std::string Shell(const std::string& command, int expected) {
    int status = -1;
    const std::string out = zorv_test::command_output(command, &status);
    if (expected >= 0) {
        EXPECT_EQ(status, expected) << command << "\n" << out;
    }
    return out;
}

std::vector<unsigned char> CertificateDer(const std::string& path) {
    Zorv::OSSL::X509_ptr certificate = LoadX509(path);
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates the buffer, which is freed below. A certificate that did
    // not load, or a negative length, ends in an empty vector.
    const int length = certificate ? i2d_X509(certificate.get(), &der) : 0;
    std::vector<unsigned char> bytes(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return bytes;
}

Zorv::OSSL::X509_ptr LoadX509(const std::string& path) {
    const std::string content = zorv_test::read_file(path);
    // The BIO reads content in place without a copy, so the string has to outlive it.
    Zorv::OSSL::BIO_ptr bio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // PEM is recognised by its leading dash, so a PEM file must not carry text ahead of its first
    // block; other content is parsed as DER.
    if (!content.empty() && content[0] == '-')
        return Zorv::OSSL::X509_ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    return Zorv::OSSL::X509_ptr(d2i_X509_bio(bio.get(), nullptr));
}

std::string PublicKeyPem(const std::string& keyFile) {
    return Shell("openssl pkey -in " + pki_test::Quote(keyFile) + " -pubout");
}

std::string PublicKeyPem(EVP_PKEY* key) {
    Zorv::OSSL::BIO_ptr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    // The data still belongs to the BIO, so it is copied into the string before the BIO goes.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

std::vector<std::string> PemBlocksAsDer(const std::string& text) {
    std::vector<std::string> blocks;
    Zorv::OSSL::BIO_ptr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1)
            break;
        blocks.emplace_back(reinterpret_cast<char*>(data), static_cast<size_t>(length));
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    // The read that ends the loop leaves an error in OpenSSL's queue; clearing it keeps it out of
    // later error checks.
    ERR_clear_error();
    return blocks;
}

}  // namespace ossl_test
