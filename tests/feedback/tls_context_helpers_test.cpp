// The six helpers that put certificates and keys on a TLS context, on a bare
// SSL_CTX: missing arguments, a matching pair, a foreign key, a stale error
// left in the queue, a failure that queues nothing.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "feedback_support.h"
#include "gui_https_client.h"
#include "ossl_test_util.h"

namespace {

using namespace feedback_test;
using namespace Zorv;

struct CtxDeleter {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using Ctx = std::unique_ptr<SSL_CTX, CtxDeleter>;

Ctx NewCtx() {
    return Ctx(SSL_CTX_new(TLS_client_method()));
}

struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

Key LoadKey(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    EXPECT_NE(f, nullptr) << path;
    if (f == nullptr)
        return nullptr;
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    return Key(key);
}

int StoreSize(SSL_CTX* ctx) {
    return sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx)));
}

TEST(TlsContextHelpers, MissingArgumentsGiveOne) {
    Ctx ctx = NewCtx();
    auto cert = ossl_test::LoadX509(Certs("rsa.pem"));
    Key key = LoadKey(Certs("rsa.key"));
    EXPECT_EQ(set_client_cert(ctx.get(), nullptr), 1u);
    EXPECT_EQ(set_client_cert(nullptr, cert.get()), 1u);
    EXPECT_EQ(set_client_key(ctx.get(), nullptr), 1u);
    EXPECT_EQ(set_client_key(nullptr, key.get()), 1u);
    EXPECT_EQ(set_client_cert_key(ctx.get(), nullptr, key.get(), nullptr), 1u);
    EXPECT_EQ(set_client_cert_key(ctx.get(), cert.get(), nullptr, nullptr), 1u);
    EXPECT_EQ(set_client_server_chain(ctx.get(), std::vector<X509*>{}), 1u);
    EXPECT_EQ(set_client_server_chain(ctx.get(), static_cast<const STACK_OF(X509)*>(nullptr)), 1u);
    EXPECT_EQ(add_client_ca_certificates(ctx.get(), {}), 1u);
    EXPECT_EQ(SSL_CTX_get0_certificate(ctx.get()), nullptr);
}

TEST(TlsContextHelpers, MatchingPairAndChainAreTaken) {
    for (const std::string user : {"rsa", "ec"}) {
        SCOPED_TRACE(user);
        Ctx ctx = NewCtx();
        auto cert = ossl_test::LoadX509(Certs(user + ".pem"));
        auto ca = ossl_test::LoadX509(Certs("ca.pem"));
        Key key = LoadKey(Certs(user + ".key"));
        STACK_OF(X509)* chain = sk_X509_new_null();
        sk_X509_push(chain, ca.get());
        EXPECT_EQ(set_client_cert_key(ctx.get(), cert.get(), key.get(), chain), 0u);
        sk_X509_free(chain);
        EXPECT_EQ(X509_cmp(SSL_CTX_get0_certificate(ctx.get()), cert.get()), 0);
        EXPECT_EQ(SSL_CTX_check_private_key(ctx.get()), 1);

        Ctx apart = NewCtx();
        EXPECT_EQ(set_client_cert(apart.get(), cert.get()), 0u);
        EXPECT_EQ(set_client_key(apart.get(), key.get()), 0u);
        EXPECT_EQ(SSL_CTX_check_private_key(apart.get()), 1);
    }
}

// A key of another certificate: the OpenSSL code of the refusal, and the
// text the request throws with it.
TEST(TlsContextHelpers, ForeignKeyGivesItsCodeAndText) {
    Ctx ctx = NewCtx();
    auto cert = ossl_test::LoadX509(Certs("rsa.pem"));
    Key key = LoadKey(Certs("anna.key"));
    const unsigned long code = set_client_cert_key(ctx.get(), cert.get(), key.get(), nullptr);
    ASSERT_NE(code, 0u);
    ASSERT_NE(code, 1u);
    EXPECT_EQ(ERR_GET_LIB(code), ERR_LIB_SSL);
    EXPECT_EQ(ERR_GET_REASON(code), SSL_R_PRIVATE_KEY_MISMATCH);
    char expected[256];
    ERR_error_string_n(code, expected, sizeof expected);
    EXPECT_EQ(ClientCertificateErrorText(code),
              "Set client sertificate error: " + std::to_string(code) + expected);
    EXPECT_NE(ClientCertificateErrorText(code).find("private key"), std::string::npos);
    EXPECT_EQ(ERR_peek_error(), 0u) << "the helper leaves the queue empty";
}

// An error left in the queue by someone else does not fail a success.
TEST(TlsContextHelpers, StaleQueuedErrorDoesNotFailASuccess) {
    Ctx ctx = NewCtx();
    auto cert = ossl_test::LoadX509(Certs("rsa.pem"));
    auto ca = ossl_test::LoadX509(Certs("ca.pem"));
    Key key = LoadKey(Certs("rsa.key"));
    const auto stale = [] { ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE); };
    stale();
    EXPECT_EQ(set_client_cert(ctx.get(), cert.get()), 0u);
    stale();
    EXPECT_EQ(set_client_key(ctx.get(), key.get()), 0u);
    stale();
    EXPECT_EQ(set_client_cert_key(ctx.get(), cert.get(), key.get(), nullptr), 0u);
    stale();
    EXPECT_EQ(add_client_ca_certificates(ctx.get(), {ca.get()}), 0u);
    ERR_clear_error();
}

TEST(TlsContextHelpers, CertificatesGoIntoTheStoreSkippingNull) {
    Ctx ctx = NewCtx();
    auto ca = ossl_test::LoadX509(Certs("ca.pem"));
    auto ica = ossl_test::LoadX509(Certs("ica.pem"));
    const int before = StoreSize(ctx.get());
    EXPECT_EQ(add_client_ca_certificates(ctx.get(), {ca.get(), nullptr, ica.get()}), 0u);
    EXPECT_EQ(StoreSize(ctx.get()), before + 2);
    // Again, and through the stack form: already present is no failure.
    STACK_OF(X509)* stack = sk_X509_new_null();
    sk_X509_push(stack, ca.get());
    EXPECT_EQ(set_client_server_chain(ctx.get(), stack), 0u);
    sk_X509_free(stack);
    EXPECT_EQ(set_client_server_chain(ctx.get(), std::vector<X509*>{ica.get()}), 0u);
    EXPECT_EQ(StoreSize(ctx.get()), before + 2);
}

// A context without a certificate store: a failure that queues nothing is
// still a failure.
TEST(TlsContextHelpers, MissingStoreIsAFailureWithAnEmptyQueue) {
    Ctx ctx = NewCtx();
    SSL_CTX_set_cert_store(ctx.get(), nullptr);
    ASSERT_EQ(SSL_CTX_get_cert_store(ctx.get()), nullptr);
    auto ca = ossl_test::LoadX509(Certs("ca.pem"));
    ERR_clear_error();
    const unsigned long code = add_client_ca_certificates(ctx.get(), {ca.get()});
    EXPECT_NE(code, 0u);
    EXPECT_NE(code, 1u);
    EXPECT_NE(set_client_server_chain(ctx.get(), std::vector<X509*>{ca.get()}), 0u);
}

// The TLS context lives in the default library context, which knows no GOST
// algorithms: a GOST R 34.10-2012 certificate is refused with its code.
TEST(TlsContextHelpers, GostCertificateIsRefused) {
    Ctx ctx = NewCtx();
    auto cert = ossl_test::LoadX509(Certs("gostuser.pem"));
    ASSERT_NE(cert, nullptr);
    const unsigned long code = set_client_cert(ctx.get(), cert.get());
    EXPECT_NE(code, 0u);
    EXPECT_NE(code, 1u);
    EXPECT_EQ(SSL_CTX_get0_certificate(ctx.get()), nullptr);
    EXPECT_EQ(ClientCertificateErrorText(code).rfind("Set client sertificate error: " + std::to_string(code) + "error:", 0), 0u);
}

}  // namespace
