// The provider "pkcs11" through the openssl tool and in this process: the
// client's configuration activates it, OSSL_STORE gives the tokens'
// certificates and keys (compared with the fixture's files and with what
// p11tool names), PINs in the query and the path, the URI reader, and the
// sharing of a module that someone else initialised.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <openssl/err.h>
#include <openssl/store.h>
#include <p11-kit/pkcs11.h>

#include "ossl_test_util.h"
#include "pkcs11_uri.h"
#include "pki_test_util.h"
#include "tpm2_openssl_pkcs11.h"

namespace {

using ossl_test::Shell;
using pki_test::Fixture;
using pki_test::Quote;

constexpr const char kSoftHsm[] = "/usr/lib/softhsm/libsofthsm2.so";

std::string WithConf(const std::string& conf, const std::string& command) {
    return "OPENSSL_CONF=" + Quote(Fixture(conf)) + " " + command;
}

std::set<std::string> Ders(const std::vector<std::string>& names) {
    std::set<std::string> ders;
    for (const std::string& name : names) {
        const std::vector<unsigned char> der = ossl_test::CertificateDer(Fixture(name + ".pem"));
        ders.emplace(der.begin(), der.end());
    }
    return ders;
}

std::set<std::string> PublicKeys(const std::vector<std::string>& keyNames) {
    std::set<std::string> keys;
    for (const std::string& name : keyNames)
        keys.insert(ossl_test::PublicKeyPem(Fixture(name + ".key")));
    return keys;
}

// The public halves of the keys storeutl prints for `uri`; `env` sets
// further variables of its environment ("NAME=value ").
std::set<std::string> StoreKeys(const std::string& conf, const std::string& uri, const std::string& env = "") {
    const std::string pem = Shell(env + WithConf(conf, "openssl storeutl -keys " + Quote(uri) +
                                                           " 2>/dev/null"), -1);
    std::set<std::string> keys;
    Zorv::OSSL::BIO_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    while (EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)) {
        keys.insert(ossl_test::PublicKeyPem(key));
        EVP_PKEY_free(key);
    }
    ERR_clear_error();
    return keys;
}

std::set<std::string> StoreCerts(const std::string& conf, const std::string& uri, const std::string& env = "") {
    const std::string pem = Shell(env + WithConf(conf, "openssl storeutl -certs " + Quote(uri) +
                                                           " 2>/dev/null"), -1);
    const std::vector<std::string> blocks = ossl_test::PemBlocksAsDer(pem);
    return std::set<std::string>(blocks.begin(), blocks.end());
}

TEST(Pkcs11Provider, TheClientsConfigurationActivatesIt) {
    const std::string conf = zorv_test::read_file(Fixture("home/.pki/openssl-nss.cnf"));
    EXPECT_EQ(std::count(conf.begin(), conf.end(), '\n'), 18);
    const std::string out = Shell(WithConf("home/.pki/openssl-nss.cnf", "openssl list -providers"));
    EXPECT_NE(out.find("  pkcs11\n    name: PKCS#11 store provider\n    status: active"),
              std::string::npos)
        << out;
}

TEST(Pkcs11Provider, WithoutAModulePathItDoesNotStart) {
    zorv_test::TempDir dir;
    std::string conf = zorv_test::read_file(Fixture("home/.pki/openssl-nss.cnf"));
    conf = std::regex_replace(conf, std::regex("pkcs11-module-path = [^\n]*\n"), "\n");
    zorv_test::write_file(dir.file("openssl.cnf"), conf);
    const std::string out = zorv_test::command_output(
        "OPENSSL_CONF=" + Quote(dir.file("openssl.cnf")) + " openssl list -providers 2>&1");
    EXPECT_EQ(out.find("status: active\n  pkcs11"), std::string::npos);
    EXPECT_EQ(out.find("PKCS#11 store provider"), std::string::npos) << out;
}

TEST(Pkcs11Provider, StoreutlGivesTheTokensCertificatesAndKeys) {
    struct Case {
        const char* conf;
        std::vector<std::string> certificates;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        // Soft HSM: keys written visible without login; "locked" cannot leave
        // its token and "odd" hides behind the login.
        {"p11/softhsm.cnf",
         {"anna", "boris", "rura", "inter", "olav", "bigiss", "other", "locked", "odd"},
         {"anna", "boris", "rura", "inter", "olav", "bigiss", "other", "ec"}},
        // NSS's soft token over the CA database: pk12util's keys are
        // sensitive and extractable.
        {"home/.pki/openssl-nss.cnf",
         {"ca", "ica", "bigca", "expiredca", "otherca", "rsa", "ec", "other", "inter2", "nokey"},
         {"rsa", "ec", "other", "inter2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf);
        EXPECT_EQ(StoreCerts(c.conf, "pkcs11:"), Ders(c.certificates));
        EXPECT_EQ(StoreKeys(c.conf, "pkcs11:"), PublicKeys(c.keys));
    }
}

TEST(Pkcs11Provider, EveryObjectUriThatP11toolPrintsLoadsTheSameObject) {
    // p11tool lists the objects of one token at a time.
    const std::string p11tool = std::string("p11tool --provider ") + kSoftHsm;
    const std::string tokens = Shell(p11tool + " --list-tokens 2>/dev/null");
    std::regex url("URL: (pkcs11:[^\n]*)");
    std::string listing;
    for (std::sregex_iterator it(tokens.begin(), tokens.end(), url), end; it != end; ++it) {
        const std::string token = (*it)[1];
        if (token.find("token=") != std::string::npos)
            listing += Shell(p11tool + " --batch --list-all " + Quote(token) + " </dev/null 2>/dev/null", -1);
    }
    int certificates = 0, keys = 0;
    for (std::sregex_iterator it(listing.begin(), listing.end(), url), end; it != end; ++it) {
        const std::string uri = (*it)[1];
        SCOPED_TRACE(uri);
        std::smatch object;
        ASSERT_TRUE(std::regex_search(uri, object, std::regex("object=([a-z]+)")));
        const std::string name = object[1] == "elsewhere" ? "ec" : std::string(object[1]);
        if (uri.find("type=cert") != std::string::npos) {
            EXPECT_EQ(StoreCerts("p11/softhsm.cnf", uri), Ders({name}));
            ++certificates;
        } else if (uri.find("type=private") != std::string::npos) {
            const std::set<std::string> expected =
                name == "locked" ? std::set<std::string>() : PublicKeys({name});
            EXPECT_EQ(StoreKeys("p11/softhsm.cnf", uri), expected);
            ++keys;
        }
    }
    // Every token's key but the one behind the login; p11tool leaves out
    // some certificates.
    EXPECT_GT(certificates, 0);
    EXPECT_GE(keys, 9);
}

TEST(Pkcs11Provider, APinInTheQueryOrThePathLogsIn) {
    const std::string token = "pkcs11:token=Odd%3B%2050%25%2Fx%3F%D0%96";
    const std::set<std::string> odd = PublicKeys({"odd"});
    EXPECT_TRUE(StoreKeys("p11/softhsm.cnf", token).empty());
    EXPECT_EQ(StoreKeys("p11/softhsm.cnf", token + "?pin-value=p%3Bn%251"), odd);
    EXPECT_EQ(StoreKeys("p11/softhsm.cnf", token + ";pin-value=p%3Bn%251"), odd);
    const std::string wrong = zorv_test::command_output(
        WithConf("p11/softhsm.cnf", "openssl storeutl -keys " + Quote(token + "?pin-value=nope") +
                                        " 2>&1"));
    EXPECT_NE(wrong.find("CK_RV 0xa0"), std::string::npos) << wrong;  // CKR_PIN_INCORRECT
}

TEST(Pkcs11Provider, AKeyThatIsNeitherSensitiveNorExtractableIsRefused) {
    // The provider copies a key's values out of its token. The soft HSM
    // reveals the values of an RSA key that is not sensitive only when the
    // key is also extractable: rura's key, which is not, is left out while
    // its certificate and olav's key load.
    const std::string env = "SOFTHSM2_CONF=" + Quote(Fixture("p11k/softhsm2.conf")) + " ";
    const std::string token = "pkcs11:token=Kept%20Keys";
    EXPECT_EQ(StoreCerts("p11/softhsm.cnf", token, env), Ders({"olav", "rura"}));
    EXPECT_EQ(StoreKeys("p11/softhsm.cnf", token, env), PublicKeys({"olav"}));
    EXPECT_TRUE(StoreKeys("p11/softhsm.cnf", token + ";object=rura", env).empty());
    EXPECT_EQ(StoreKeys("p11/softhsm.cnf", token + ";object=olav", env), PublicKeys({"olav"}));
}

struct Wiped {
    std::string what;
    bool zero;
};
std::vector<Wiped> g_wiped;
void RecordWipe(const void* data, size_t size, const char* what) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    g_wiped.push_back({what, std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; })});
}

// The PIN logs in while the store opens and every copy of it is wiped then,
// before the first object is read; a refused URI's PIN is wiped as well.
TEST(Pkcs11Provider, EveryCopyOfThePinIsWipedOnceLoggedIn) {
    const char* modules = std::getenv("OPENSSL_MODULES");
    ASSERT_NE(modules, nullptr);
    void* module = dlopen((std::string(modules) + "/pkcs11.so").c_str(), RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    using SetObserver = zorv_p11::WipeObserver (*)(zorv_p11::WipeObserver);
    auto setObserver =
        reinterpret_cast<SetObserver>(dlsym(module, "zorv_pkcs11_SetWipeObserverForTest"));
    ASSERT_NE(setObserver, nullptr);
    auto pinWipes = [] {
        return std::count_if(g_wiped.begin(), g_wiped.end(),
                             [](const Wiped& w) { return w.what == "URI PIN"; });
    };
    g_wiped.clear();
    setObserver(&RecordWipe);

    OSSL_STORE_CTX* store = OSSL_STORE_open(
        "pkcs11:token=Odd%3B%2050%25%2Fx%3F%D0%96?pin-value=p%3Bn%251", nullptr, nullptr, nullptr,
        nullptr);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(pinWipes(), 1);
    size_t keys = 0;
    while (OSSL_STORE_INFO* info = OSSL_STORE_load(store)) {
        keys += OSSL_STORE_INFO_get_type(info) == OSSL_STORE_INFO_PKEY;
        OSSL_STORE_INFO_free(info);
    }
    OSSL_STORE_close(store);
    EXPECT_EQ(keys, 1u);  // the login worked

    EXPECT_EQ(OSSL_STORE_open("pkcs11:token=a;pin-value=secret;token=b", nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    ERR_clear_error();
    EXPECT_EQ(pinWipes(), 2);

    setObserver(nullptr);
    EXPECT_FALSE(g_wiped.empty());
    for (const Wiped& w : g_wiped)
        EXPECT_TRUE(w.zero) << w.what;
    dlclose(module);
}

TEST(Pkcs11Uri, ReadsAttributesAndRefusesMalformedUris) {
    struct Case {
        const char* text;
        bool ok;
        const char* token = nullptr;
        const char* object = nullptr;
        const char* id = nullptr;
        const char* type = nullptr;
        const char* pin = nullptr;
    };
    const Case cases[] = {
        {"pkcs11:", true, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"PKCS11:token=a", true, "a", nullptr, nullptr, nullptr, nullptr},
        {"pkcs11:token=A%20b%3B;object=k%25;id=%01%FF;type=private", true, "A b;", "k%", "\x01\xff",
         "private", nullptr},
        {"pkcs11:token=t?pin-value=q", true, "t", nullptr, nullptr, nullptr, "q"},
        {"pkcs11:token=t;pin-value=p%3B", true, "t", nullptr, nullptr, nullptr, "p;"},
        {"pkcs11:token=t?pin-value=%D0%96&module-name=x", true, "t", nullptr, nullptr, nullptr,
         "\xd0\x96"},
        {"pkcs11:x-vendor=1;library-manufacturer=m;slot-id=2;serial=s", true, nullptr, nullptr,
         nullptr, nullptr, nullptr},
        {"file:token=a", false},
        {"pkcs11:token=%4", false},
        {"pkcs11:token=%zz", false},
        {"pkcs11:token", false},
        {"pkcs11:token=a;token=b", false},
        {"pkcs11:unknown=1", false},
        {"pkcs11:type=other", false},
        {"pkcs11:token=a?pin-value", false},
        // Every attribute once: a repeat is malformed, not "last one wins".
        {"pkcs11:token=t;pin-value=p?pin-value=q", false},
        {"pkcs11:token=t;pin-value=p;pin-value=q", false},
        {"pkcs11:token=t?pin-value=p&pin-value=q", false},
        {"pkcs11:token=t?module-name=a&module-name=b", false},
        {"pkcs11:object=a;object=b", false},
        {"pkcs11:x-a=1;x-a=2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto uri = zorv_p11::ParsePkcs11Uri(c.text);
        ASSERT_EQ(uri.has_value(), c.ok);
        if (!c.ok)
            continue;
        auto same = [](const std::optional<std::string>& got, const char* want) {
            return want == nullptr ? !got.has_value() : got == std::string(want);
        };
        EXPECT_TRUE(same(uri->token, c.token));
        EXPECT_TRUE(same(uri->object, c.object));
        EXPECT_TRUE(same(uri->type, c.type));
        EXPECT_TRUE(same(uri->pin, c.pin));
        if (c.id == nullptr)
            EXPECT_FALSE(uri->id.has_value());
        else
            EXPECT_EQ(std::string(uri->id->begin(), uri->id->end()), c.id);
    }
}

// The scheme's letters match in either case; its digits and colon match
// only themselves (0x11 and 0x1A are '1' and ':' with the case bit set).
TEST(Pkcs11Uri, TheSchemeFoldsCaseForLettersOnly) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"pkcs11:token=x", true},
        {"PKCS11:token=x", true},
        {"PkCs11:token=x", true},
        {"pkcs\x11\x11\x1atoken=x", false},
        {"pkcs11\x1atoken=x", false},
        {std::string("pkcs\x11" "1:token=x"), false},
        {"pkcs!1:token=x", false},
        {"pkcs1:token=x", false},
        {"xpkcs11:token=x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(zorv_p11::ParsePkcs11Uri(c.text).has_value(), c.ok);
    }
}

TEST(Pkcs11Uri, PercentEncodingKeepsOnlyTheUnreservedBytes) {
    EXPECT_EQ(zorv_p11::PercentEncode("Az09-._~"), "Az09-._~");
    EXPECT_EQ(zorv_p11::PercentEncode("a b;c%d/e?f=g&h\xd0\x96"),
              "a%20b%3Bc%25d%2Fe%3Ff%3Dg%26h%D0%96");
    EXPECT_EQ(zorv_p11::PercentEncode(std::string("\0\xff", 2)), "%00%FF");
}

// A module that another part of the process initialised stays initialised
// after the provider's walk; one the provider initialised is finalised with
// its last store.
TEST(Pkcs11Provider, SharesAnInitialisedModuleAndFinalisesOnlyItsOwn) {
    void* library = dlopen(kSoftHsm, RTLD_NOW);
    ASSERT_NE(library, nullptr);
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST* p11 = nullptr;
    ASSERT_EQ(getList(&p11), CKR_OK);
    const std::string uri = TPMSigner::create_pkcs11_uri("Anna File-vpn-token", "", "");

    // Ours first: the provider's walk finds the key and leaves it initialised.
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    bool failed = true;
    Zorv::OSSL::EVP_PKEY_ptr key(TPMSigner::load_pkcs11_key(uri.c_str(), &failed));
    EXPECT_TRUE(key);
    EXPECT_FALSE(failed);
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);

    // The provider's own: finalised again when its store closes.
    key.reset(TPMSigner::load_pkcs11_key(uri.c_str(), &failed));
    EXPECT_TRUE(key);
    EXPECT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    dlclose(library);
}

}  // namespace
