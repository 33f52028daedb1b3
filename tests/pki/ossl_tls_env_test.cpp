// TLS client environments: from the NSS database through NSS's soft token
// (a handshake with `openssl s_server`, the trust store, a key that does not
// match, a chain that does not verify, roots), and from soft HSM tokens (the
// key loader's flags, a token name reachable only in lower case, the URI
// builder with names that need escaping); store copies; NSS listings beside
// environment builds in one process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

#include <openssl/ssl.h>

#include "certificate_module.h"
#include "ossl_test_util.h"
#include "p7sign_ossl.h"
#include "pki_test_util.h"
#include "tpm2_openssl_pkcs11.h"

namespace {

using namespace Zorv::OSSL;
using pki_test::Fixture;
using pki_test::Quote;

// The user's database is the fixture home's (a copy of cadb/ beside the
// client's openssl-nss.cnf for NSS's soft token).
void UseHomeDatabase() {
    // The empty call uses up the flag, so an initializer guarded by it cannot overwrite the path
    // afterwards. Further calls of this function skip it and just write the same path again.
    std::call_once(onceFlag, [] { return 0; });
    snprintf(NSS_CERTSTORE_PATH, sizeof NSS_CERTSTORE_PATH, "%s",
             Fixture("home/.pki/nssdb").c_str());
}

// For the functions that take the configuration path directly instead of using NSS_CERTSTORE_PATH.
std::string ConfigPath() {
    return Fixture("home/.pki/openssl-nss.cnf");
}

// Only der and derLen are filled in, so an environment built from this record has to find its key
// by the certificate itself, not by a nickname. The certificate has to fit into the der array.
std::unique_ptr<CERTIFICATE> Record(const std::string& name) {
    auto record = std::make_unique<CERTIFICATE>();
    const std::vector<unsigned char> der = ossl_test::CertificateDer(Fixture(name + ".pem"));
    std::copy(der.begin(), der.end(), record->der);
    record->derLen = static_cast<uint32_t>(der.size());
    return record;
}

// A set makes the comparison independent of order, but equal subjects fall together in it; where
// the number matters, the tests check the size as well. The pointers are only borrowed.
std::set<std::string> Subjects(const std::vector<X509*>& certificates) {
    std::set<std::string> names;
    for (X509* c : certificates)
        names.insert(TPMSigner::x509_name_to_string(X509_get_subject_name(c)));
    return names;
}

// Formats the name with the same function as Subjects, so expected and actual text can be compared
// directly.
std::string Subject(const std::string& name) {
    X509_ptr c = ossl_test::LoadX509(Fixture(name + ".pem"));
    return TPMSigner::x509_name_to_string(X509_get_subject_name(c.get()));
}

// `openssl s_server` on a loopback port with a certificate of the fixture,
// asking for a client certificate from the fixture CA (-www: it does not
// read its standard input, which ends at once here).
class Server {
public:
    explicit Server(const std::string& name) {
        // Binding to port 0 lets the kernel choose a free port, and getsockname reads it back. The
        // probe socket is closed before the server starts, because the server has to bind the same
        // port.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        ::close(probe);
        // With -naccept 1 the server takes one connection, so each handshake needs a Server of its
        // own. -Verify demands a client certificate, and -verify_return_error ends the handshake
        // when that certificate does not verify. exec replaces the shell, so pid_ is the server
        // itself and the destructor's signal reaches it.
        const std::string command =
            "exec openssl s_server -accept 127.0.0.1:" + std::to_string(port_) + " -naccept 1 -www" +
            " -cert " + Quote(Fixture(name + ".pem")) + " -key " + Quote(Fixture(name + ".key")) +
            " -Verify 1 -CAfile " + Quote(Fixture("ca.pem")) + " -verify_return_error 2>" +
            Quote(dir_.file("err")) + " >" + Quote(dir_.file("out"));
        // The echo writes to the shell's own output before exec sends the server's output to
        // files. The loop after it polls for "ACCEPT" up to 200 times at 20 ms, about 4 seconds,
        // and then goes on regardless.
        pid_ = zorv_test::start_and_await({"/bin/sh", "-c", "echo; " + command}, 1);
        // Ready once it accepts.
        for (int i = 0; i < 200 && zorv_test::read_file(dir_.file("out")).find("ACCEPT") == std::string::npos; ++i)
            ::usleep(20000);
    }
    // The server may already have ended after its one connection; as a child not yet waited for,
    // it keeps its process id, so the signal cannot hit another process. waitpid then reaps it.
    ~Server() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }
    std::string Log() const {
        return zorv_test::read_file(dir_.file("err")) + zorv_test::read_file(dir_.file("out"));
    }

private:
    zorv_test::TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A TLS client over the environment: its certificate, key and chain, and a
// copy of its trust store. SSL_connect's result and the verification result.
std::pair<int, long> Handshake(const Environment& env, int port) {
    // The context is made in the environment's library context, so that algorithms are fetched
    // where the key's provider was loaded. A null libctx stands for OpenSSL's default context.
    std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>> ctx(
        SSL_CTX_new_ex(env.libctx, nullptr, TLS_client_method()));
    // The certificate goes in first: SSL_CTX_use_PrivateKey then also fails when the key does not
    // match it.
    EXPECT_EQ(SSL_CTX_use_certificate(ctx.get(), env.certificate), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey(ctx.get(), env.privateKey), 1);
    // Element 0 of the chain is the client certificate already set above, so the loop starts at 1.
    // The add1 call takes its own reference and leaves the chain to the environment.
    for (int i = 1; env.chain != nullptr && i < sk_X509_num(env.chain); ++i)
        SSL_CTX_add1_chain_cert(ctx.get(), sk_X509_value(env.chain, i));
    // SSL_CTX_set_cert_store takes over the store and frees it with the context. Passing
    // env.trustStore itself would leave the environment with a freed pointer.
    SSL_CTX_set_cert_store(ctx.get(), TPMSigner::duplicateStore(env.trustStore));
    // With SSL_VERIFY_PEER the client breaks off the handshake when the server's chain does not
    // verify, so a refusal shows in the result of SSL_connect.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    SSL* ssl = SSL_new(ctx.get());
    SSL_set_fd(ssl, fd);
    const int rc = SSL_connect(ssl);
    // Read before SSL_free; after a refusal it tells why the server's certificate was not
    // accepted.
    const long verify = SSL_get_verify_result(ssl);
    if (rc != 1)
        ERR_print_errors_fp(stderr);
    if (rc == 1) {
        SSL_write(ssl, "hello\n", 6);
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
    // Errors of an expected refusal must not stay in the queue for the checks that follow.
    ERR_clear_error();
    return {rc, verify};
}

TEST(TlsEnvironment, ClientFromTheDatabaseCompletesAHandshakeThatNamesIt) {
    UseHomeDatabase();
    auto rsa = Record("rsa");
    Environment env = GetOSSLEnv(rsa.get());
    ASSERT_FALSE(env.empty());
    EXPECT_NE(env.libctx, nullptr);
    EXPECT_NE(env.defaultProvider, nullptr);
    EXPECT_NE(env.pkcs11Provider, nullptr);
    ASSERT_NE(env.privateKey, nullptr);
    // A signature made with the private key and checked with the certificate's public key shows
    // that the two belong together; the key itself is never read out.
    EXPECT_TRUE(TPMSigner::sign_and_verify(env.privateKey, X509_get0_pubkey(env.certificate)));
    ASSERT_NE(env.chain, nullptr);
    // The count is asserted before element 1 is used: the client certificate comes first and its
    // root second.
    ASSERT_EQ(sk_X509_num(env.chain), 2);
    EXPECT_EQ(X509_cmp(sk_X509_value(env.chain, 1), ossl_test::LoadX509(Fixture("ca.pem")).get()), 0);
    // Roots: the self-signed CAs; the other CA certificates apart.
    std::vector<X509*> roots = TPMSigner::storeToVector(env.trustStore);
    EXPECT_EQ(Subjects(roots), (std::set<std::string>{Subject("ca"), Subject("otherca")}));
    // storeToVector hands out references that the caller has to free. The certificates in
    // env.caCertificates stay with the environment and are not freed here.
    for (X509* c : roots)
        X509_free(c);
    EXPECT_EQ(Subjects(env.caCertificates),
              (std::set<std::string>{Subject("ica"), Subject("bigca"), Subject("expiredca")}));

    Server server("gw");
    const auto [rc, verify] = Handshake(env, server.port());
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(verify, X509_V_OK);
    ::usleep(100000);
    // The server writes its log in a process of its own, hence the pause before reading. Its view
    // matters: in TLS 1.3 SSL_connect can succeed before the server has checked the client's
    // certificate.
    const std::string log = server.Log();
    // Depth 0 is the certificate the client sent and depth 1 the root above it, so these lines
    // show which identity reached the server.
    EXPECT_NE(log.find("depth=0 DC = org, DC = example, OU = Staff, CN = Ivan Rsa"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("depth=1 O = Zorv Test, CN = Zorv Test Root"), std::string::npos) << log;
}

TEST(TlsEnvironment, TrustStoreRefusesAServerOfAnUnknownCa) {
    UseHomeDatabase();
    auto rsa = Record("rsa");
    Environment env = GetOSSLEnv(rsa.get());
    ASSERT_FALSE(env.empty());
    // gwother's CA stands in the database without trust, but the roots take
    // every self-signed CA certificate of the store: its own issuer
    // signs a certificate the client then accepts. A CA outside the
    // database is refused.
    zorv_test::TempDir dir;
    Server server("gw");
    Server other("gwother");
    // The control: with the store as built, this environment completes a handshake, so the failure
    // below cannot come from its key or certificate.
    EXPECT_EQ(Handshake(env, server.port()).first, 1);
    // trustStore is a bare pointer, so the old store is freed by hand before the new one takes its
    // place.
    X509_STORE_free(env.trustStore);
    env.trustStore = X509_STORE_new();
    // X509_STORE_add_cert takes its own reference, so the temporary may go at the end of the
    // statement.
    X509_STORE_add_cert(env.trustStore, ossl_test::LoadX509(Fixture("ca.pem")).get());
    const auto [rc, verify] = Handshake(env, other.port());
    EXPECT_NE(rc, 1);
    // Besides the failed connect, the verification result must be an error; a dropped connection
    // alone would not show that the certificate was refused.
    EXPECT_NE(verify, X509_V_OK);
}

TEST(TlsEnvironment, FailuresGiveTheEmptyEnvironmentOrAWarning) {
    UseHomeDatabase();
    EXPECT_TRUE(GetOSSLEnv(nullptr).empty());
    {
        ossl_test::LogCapture log;
        // The certificate parses but has no private key in the database, and the whole environment
        // comes back empty rather than without a key.
        auto nokey = Record("nokey");
        EXPECT_TRUE(GetOSSLEnv(nokey.get()).empty());
        EXPECT_EQ(log.Messages("GetOSSLEnv"),
                  std::vector<std::string>{"Private key has not been found!"});
    }
    {
        ossl_test::LogCapture log;
        // The intermediate of inter2 is not in the database, so its chain does not verify.
        // GetOSSLEnv logs that as a warning and still fills the environment, whereas
        // getCertChainFromNSS throws for the same certificate.
        auto inter2 = Record("inter2");
        Environment env = GetOSSLEnv(inter2.get());
        EXPECT_NE(env.certificate, nullptr);
        EXPECT_NE(env.privateKey, nullptr);
        EXPECT_NE(env.chain, nullptr);
        EXPECT_NE(env.trustStore, nullptr);
        EXPECT_FALSE(env.caCertificates.empty());
        EXPECT_TRUE(log.Contains("WARNING!!! verifying cert error"));
    }
    {
        ossl_test::LogCapture log;
        CERTIFICATE broken;
        // Three bytes cannot hold a certificate, so parsing fails. The exact list of messages
        // shows that no search for a key was reported after it.
        broken.derLen = 3;
        EXPECT_TRUE(GetOSSLEnv(&broken).empty());
        EXPECT_EQ(log.Messages("GetOSSLEnv"), std::vector<std::string>{"Failed to construct certificate"});
    }
}

TEST(TlsEnvironment, RootsWithoutAContextMakeAndReleaseTheirOwn) {
    // The null arguments stand for the library context and providers that GetOSSLEnv would
    // otherwise share. The certificates returned are still usable once the call has ended.
    TPMSigner::Roots roots = TPMSigner::getNSSRoots(ConfigPath(), nullptr, nullptr, nullptr);
    std::vector<X509*> trusted = TPMSigner::storeToVector(roots.first.get());
    EXPECT_EQ(Subjects(trusted), (std::set<std::string>{Subject("ca"), Subject("otherca")}));
    for (X509* c : trusted)
        X509_free(c);
    std::vector<X509*> others;
    // roots.second owns its certificates through X509_ptr, so others only borrows them and must
    // not free them, unlike trusted above.
    for (const X509_ptr& c : roots.second)
        others.push_back(c.get());
    // The set compared next would hide a certificate listed twice; the count catches that.
    EXPECT_EQ(others.size(), 3u);
    EXPECT_EQ(Subjects(others),
              (std::set<std::string>{Subject("ica"), Subject("bigca"), Subject("expiredca")}));
    // A missing configuration is an exception, so callers cannot mistake it for a database without
    // roots.
    EXPECT_THROW(TPMSigner::getNSSRoots(Fixture("missing.cnf"), nullptr, nullptr, nullptr),
                 std::runtime_error);
}

TEST(TlsEnvironment, ChainFromTheDatabase) {
    const std::vector<unsigned char> rsa = ossl_test::CertificateDer(Fixture("rsa.pem"));
    X509_chain_ptr chain = TPMSigner::getCertChainFromNSS(ConfigPath(), rsa.data(), rsa.size());
    ASSERT_TRUE(chain);
    EXPECT_EQ(sk_X509_num(chain.get()), 2);
    const std::vector<unsigned char> inter2 = ossl_test::CertificateDer(Fixture("inter2.pem"));
    // The try block is there to compare the message, which EXPECT_THROW does not do. ADD_FAILURE
    // is needed because a call that returns normally would otherwise pass unnoticed.
    try {
        TPMSigner::getCertChainFromNSS(ConfigPath(), inter2.data(), inter2.size());
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "verifying cert error");
    }
}

// A null key has two meanings, and the flag separates them: an empty or unknown token gives null
// with failed false, while a locked token, a wrong PIN or a URI for a certificate gives null with
// failed true.
TEST(TokenKeys, LoadPkcs11KeyFlags) {
    struct Case {
        std::string uri;
        bool key;
        bool failed;
    };
    const Case cases[] = {
        {TPMSigner::create_pkcs11_uri("Anna File-vpn-token", nullptr, nullptr), true, false},
        {TPMSigner::create_pkcs11_uri("Boris Der-vpn-token", "boris", nullptr), true, false},
        {"pkcs11:token=Anna%20File-vpn-token;type=cert", false, true},
        {TPMSigner::create_pkcs11_uri("Empty-vpn-token", nullptr, nullptr), false, false},
        {TPMSigner::create_pkcs11_uri("No Such-vpn-token", nullptr, nullptr), false, false},
        {TPMSigner::create_pkcs11_uri("Una Locked-vpn-token", nullptr, nullptr), false, true},
        {TPMSigner::create_pkcs11_uri("Odd; 50%/x?\xd0\x96", nullptr, "wrong"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        // Starts as the opposite of the expected value, so a call that never writes the flag fails
        // the check.
        bool failed = !c.failed;
        EVP_PKEY_ptr key(TPMSigner::load_pkcs11_key(c.uri.c_str(), &failed));
        EXPECT_EQ(key != nullptr, c.key);
        EXPECT_EQ(failed, c.failed);
        ERR_clear_error();
    }
    try {
        // Called without the flag: a store that cannot be opened throws. Only the start of the
        // message is compared, as the rest carries the particular reason.
        TPMSigner::load_pkcs11_key("file:/nonexistent/key");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("OSSL_STORE_open_ex failed", 0), 0u) << e.what();
    }
}

TEST(TokenKeys, GetTLSEnvFindsAMixedCaseTokenUnderItsLowerCaseName) {
    ossl_test::LogCapture log;
    const std::vector<unsigned char> der = ossl_test::CertificateDer(Fixture("rura.pem"));
    Environment env = TPMSigner::getTLSEnv(der.data(), der.size(), "Rura.Rorode-vpn-token", "", "");
    // getTLSEnv works in OpenSSL's default context and builds no chain, so both members are null
    // here, unlike in an environment from GetOSSLEnv.
    EXPECT_EQ(env.libctx, nullptr);
    EXPECT_NE(env.defaultProvider, nullptr);
    EXPECT_NE(env.pkcs11Provider, nullptr);
    EXPECT_EQ(env.chain, nullptr);
    ASSERT_NE(env.privateKey, nullptr);
    EXPECT_TRUE(TPMSigner::sign_and_verify(env.privateKey, X509_get0_pubkey(env.certificate)));
    // This is the complete list of messages, so the first look-up under the mixed-case name leaves
    // no error in the log.
    EXPECT_EQ(log.Messages("getTLSEnv"), std::vector<std::string>{"loading modules"});
    try {
        // No token has this name in either spelling; getTLSEnv then throws instead of returning an
        // environment without a key.
        TPMSigner::getTLSEnv(der.data(), der.size(), "No Such-vpn-token", "", "");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to load PKCS#11 key");
    }
}

TEST(TokenKeys, SignAndVerifyTellsWhetherAKeyBelongs) {
    // The URI is a temporary string that lives until the end of the full statement, so its c_str()
    // stays valid during the call.
    EVP_PKEY_ptr anna(TPMSigner::load_pkcs11_key(
        TPMSigner::create_pkcs11_uri("Anna File-vpn-token", nullptr, nullptr).c_str()));
    EVP_PKEY_ptr boris(TPMSigner::load_pkcs11_key(
        TPMSigner::create_pkcs11_uri("Boris Der-vpn-token", nullptr, nullptr).c_str()));
    ASSERT_TRUE(anna && boris);
    X509_ptr annaCert = ossl_test::LoadX509(Fixture("anna.pem"));
    X509_ptr borisCert = ossl_test::LoadX509(Fixture("boris.pem"));
    // Own pairs must pass and crossed pairs must fail; without the crossed ones, a function that
    // merely reports that signing worked would pass as well.
    EXPECT_TRUE(TPMSigner::sign_and_verify(anna.get(), X509_get0_pubkey(annaCert.get())));
    EXPECT_TRUE(TPMSigner::sign_and_verify(boris.get(), X509_get0_pubkey(borisCert.get())));
    EXPECT_FALSE(TPMSigner::sign_and_verify(anna.get(), X509_get0_pubkey(borisCert.get())));
    EXPECT_FALSE(TPMSigner::sign_and_verify(boris.get(), X509_get0_pubkey(annaCert.get())));
}

TEST(TokenKeys, UriBuilderTable) {
    struct Case {
        const char* token;
        const char* object;
        const char* pin;
        const char* uri;
    };
    // A null and an empty object or PIN both leave the attribute out, but a null or empty token
    // empties the whole URI. Values are percent-escaped one by one, so "c;d" becomes "c%3Bd" and
    // its ";" cannot be read as the separator between attributes.
    const Case cases[] = {
        {"T", nullptr, nullptr, "pkcs11:token=T;type=private"},
        {"T", "", "", "pkcs11:token=T;type=private"},
        {"T", "o", nullptr, "pkcs11:token=T;object=o;type=private"},
        {"T", nullptr, "1234", "pkcs11:token=T;pin-value=1234;type=private"},
        {"a b", "c;d", "e%f", "pkcs11:token=a%20b;object=c%3Bd;pin-value=e%25f;type=private"},
        {"", "o", "p", ""},
        {nullptr, "o", "p", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPMSigner::create_pkcs11_uri(c.token, c.object, c.pin), c.uri);
}

// Names with bytes that a URI must escape: the token attribute is the one
// p11tool prints for the token, the key loads, and a PIN with ";" and "%"
// logs in.
TEST(TokenKeys, EscapedNamesReachTheirTokenAndLogIn) {
    const std::string label = "Odd; 50%/x?\xd0\x96";
    // Kept in a named string because match holds iterators into it and is read again below.
    const std::string tokens = ossl_test::Shell(
        "p11tool --provider /usr/lib/softhsm/libsofthsm2.so --list-tokens 2>/dev/null");
    std::smatch match;
    // The group takes in "token=" and runs up to the next ";" or line end, so match[1] can be put
    // straight after "pkcs11:".
    ASSERT_TRUE(std::regex_search(tokens, match, std::regex("URL: [^\n]*;(token=Odd[^;\n]*)")));
    const std::string uri = TPMSigner::create_pkcs11_uri(label.c_str(), nullptr, "p;n%1");
    // In the PIN "p;n%1" the ";" becomes "%3B" and the "%" becomes "%25", so "%251" reads as an
    // escaped percent sign followed by 1.
    EXPECT_EQ(uri, "pkcs11:" + std::string(match[1]) + ";pin-value=p%3Bn%251;type=private");

    const std::vector<unsigned char> der = ossl_test::CertificateDer(Fixture("odd.pem"));
    // The label and PIN go in unescaped; getTLSEnv has to do the escaping, or the token would not
    // be found.
    Environment env = TPMSigner::getTLSEnv(der.data(), der.size(), label, "", "p;n%1");
    ASSERT_NE(env.privateKey, nullptr);
    EXPECT_TRUE(TPMSigner::sign_and_verify(env.privateKey, X509_get0_pubkey(env.certificate)));
    // Pasted unescaped, the ";" of the label would have ended the token name.
    // Here the provider refuses the URI ("%/x" is no escape).
    EXPECT_THROW(TPMSigner::load_pkcs11_key(
                     ("pkcs11:token=" + label + ";pin-value=p;n%1;type=private").c_str()),
                 std::runtime_error);
    ERR_clear_error();
}

TEST(StoreCopies, DuplicateAndVectorHoldTheSameCertificates) {
    X509_STORE_ptr store(X509_STORE_new());
    X509_ptr ca = ossl_test::LoadX509(Fixture("ca.pem"));
    X509_ptr ica = ossl_test::LoadX509(Fixture("ica.pem"));
    // The store takes a reference of its own, so ca and ica remain owned by their smart pointers.
    X509_STORE_add_cert(store.get(), ca.get());
    X509_STORE_add_cert(store.get(), ica.get());
    X509_STORE_add_cert(store.get(), ca.get());  // already there
    // Empties the queue first, so that the ERR_peek_error check below speaks for duplicateStore
    // alone.
    ERR_clear_error();
    X509_STORE_ptr copy(TPMSigner::duplicateStore(store.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(ERR_peek_error(), 0u);
    std::vector<X509*> original = TPMSigner::storeToVector(store.get());
    std::vector<X509*> copied = TPMSigner::storeToVector(copy.get());
    // Three additions but two certificates: the repeated one is not stored again.
    EXPECT_EQ(original.size(), 2u);
    // Equal capacity and size show that the vector was allocated for the exact number of
    // certificates.
    EXPECT_EQ(original.capacity(), original.size());
    EXPECT_EQ(Subjects(original), Subjects(copied));
    for (X509* c : original)
        X509_free(c);
    for (X509* c : copied)
        X509_free(c);
    // Null is valid input for both functions: it gives a null store and an empty vector.
    EXPECT_EQ(TPMSigner::duplicateStore(nullptr), nullptr);
    EXPECT_TRUE(TPMSigner::storeToVector(nullptr).empty());
}

// The provider drives NSS's soft token that the listing opens and shuts:
// both run side by side in one process.
TEST(TlsEnvironment, ListingsBesideEnvironmentBuildsBothWork) {
    UseHomeDatabase();
    std::vector<CERTIFICATE> first;
    // A listing made before the threads start gives the size that the concurrent ones are measured
    // against.
    ASSERT_EQ(ListAllCertsFromDefaultStore(Fixture("cadb").c_str(), first), 0);
    ASSERT_FALSE(first.empty());
    // The threads only count their failures, and the main thread does the checking after both have
    // ended.
    std::atomic<int> listingFailures{0}, envFailures{0};
    std::thread listing([&] {
        for (int i = 0; i < 20; ++i) {
            std::vector<CERTIFICATE> out;
            // The size is compared too, because a listing disturbed by the other thread could
            // return 0 and still be short.
            if (ListAllCertsFromDefaultStore(Fixture("cadb").c_str(), out) != 0 ||
                out.size() != first.size())
                ++listingFailures;
        }
    });
    std::thread building([&] {
        for (int i = 0; i < 5; ++i) {
            auto rsa = Record("rsa");
            // The environment is a temporary that ends with the condition, so its teardown also
            // runs beside the listings, five times over.
            if (GetOSSLEnv(rsa.get()).privateKey == nullptr)
                ++envFailures;
        }
    });
    // Both joins come before the counters are read, and they are needed in any case since the
    // threads use locals of this test by reference.
    listing.join();
    building.join();
    EXPECT_EQ(listingFailures.load(), 0);
    EXPECT_EQ(envFailures.load(), 0);
}

}  // namespace
