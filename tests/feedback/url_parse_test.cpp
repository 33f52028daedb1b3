// The URL parser and the host checks beside python's readings
// (tests/feedback/url_reference.py): urllib.parse.urlsplit for addresses,
// re.fullmatch of the two host patterns, socket.inet_pton. Every row where
// the parser and python differ names the rule that makes them differ; a row
// without a rule must agree.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/http_helper.h"
#include "test_support.h"

namespace {

using namespace Zorv::Http;
using nlohmann::json;

// The parser's outcome: the parts, or the text of what it threw (the two
// conversion exceptions by their type).
struct Outcome {
    bool ok = false;
    UrlParts parts;
    std::string error;
};

Outcome Parse(const std::string& url) {
    Outcome out;
    try {
        out.parts = ParseUrl(url);
        out.ok = true;
    } catch (const std::invalid_argument&) {
        out.error = "invalid_argument";
    } catch (const std::out_of_range&) {
        out.error = "out_of_range";
    } catch (const std::runtime_error& e) {
        out.error = e.what();
    }
    return out;
}

std::string Hex(const std::string& bytes) {
    return zorv_test::hex(bytes);
}

// python's readings of the addresses and texts.
json Python(const std::vector<std::string>& urls, const std::vector<std::string>& texts) {
    zorv_test::TempDir dir;
    json input = {{"urls", json::array()}, {"texts", json::array()}};
    for (const auto& u : urls)
        input["urls"].push_back(Hex(u));
    for (const auto& t : texts)
        input["texts"].push_back(Hex(t));
    zorv_test::write_file(dir.file("in.json"), input.dump());
    int status = -1;
    const std::string out = zorv_test::command_output(
        std::string(ZORV_PYTHON) + " " + ZORV_FEEDBACK_TEST_DIR + "/url_reference.py " + dir.file("in.json"), &status);
    EXPECT_EQ(status, 0);
    return json::parse(out);
}

// Rules behind the rows where the parser and python part ways.
constexpr const char* kSchemeCase = "scheme exactly \"http://\" or \"https://\" in lower case";
constexpr const char* kHostRequired = "a host is required";
constexpr const char* kEmptyPort = "an empty port text is refused";
constexpr const char* kPortRange = "ports 1..65535";
constexpr const char* kStoi = "the port is read like std::stoi";
// Python releases differ on "[::1]abc": older ones read host ::1, those
// that check bracketed hosts refuse it; the row holds either way.
constexpr const char* kAfterBracket = "after \"]\" only \":\", \"/\", \"?\", \"#\" or the end";
constexpr const char* kUserInfo = "user-info is refused";
constexpr const char* kControl = "control bytes are refused";

struct Row {
    std::string url;
    bool ok;
    std::string host;    // or the error
    uint16_t port = 0;
    std::string path;
    const char* rule = nullptr;  // why python reads it otherwise
};

Row Ok(std::string url, std::string host, uint16_t port, std::string path, const char* rule = nullptr) {
    return {std::move(url), true, std::move(host), port, std::move(path), rule};
}
Row Err(std::string url, std::string error, const char* rule = nullptr) {
    return {std::move(url), false, std::move(error), 0, "", rule};
}

TEST(ParseUrl, AddressesBesidePythonsUrlsplit) {
    const std::string mib(1 << 20, 'a');
    const std::vector<Row> rows = {
        Ok("https://h", "h", 443, "/"),
        Ok("http://h", "h", 80, "/"),
        Ok("http://h:8080/a/b?x=1", "h", 8080, "/a/b?x=1"),
        Ok("https://H.Example/", "H.Example", 443, "/"),
        Ok("https://[::1]:8443/x", "::1", 8443, "/x"),
        Ok("https://[::1]", "::1", 443, "/"),
        Err("https://[::1", "Invalid IPv6 URL"),
        Err("https://[::1/x]", "Invalid IPv6 URL"),
        Err("https://[::1]abc", "Invalid URL", kAfterBracket),
        Err("https://[::1]:99999/", "Port out of range"),
        Ok("https://[::1]?q", "::1", 443, "/?q"),
        Err("ftp://h/", "Unsupported URL scheme"),
        Err("HTTPS://h", "Unsupported URL scheme", kSchemeCase),
        Err("Http://h", "Unsupported URL scheme", kSchemeCase),
        Err("https:/", "Unsupported URL scheme", kHostRequired),
        Err("https://", "Invalid URL", kHostRequired),
        Err("https://:443/", "Empty host", kHostRequired),
        Err("https://[]/", "Empty host"),
        Err("https://h:/x", "Invalid port", kEmptyPort),
        Err("https://h:0/", "Port out of range", kPortRange),
        Ok("https://h:1/", "h", 1, "/"),
        Ok("https://h:65535/", "h", 65535, "/"),
        Err("https://h:65536/", "Port out of range"),
        Err("https://h:2147483648/", "out_of_range"),
        Err("https://h:-1/", "Port out of range"),
        Err("https://h:abc", "invalid_argument"),
        Ok("https://h:80abc/x", "h", 80, "/x", kStoi),
        Ok("https://h: 80/", "h", 80, "/", kStoi),
        Ok("https://h:+80/", "h", 80, "/", kStoi),
        Ok("https://h:443:1/", "h", 443, "/", kStoi),
        Ok("https://h?x=1", "h", 443, "/?x=1"),
        Ok("https://h#frag", "h", 443, "/#frag"),
        Ok("https://h:8443?x=1#f", "h", 8443, "/?x=1#f"),
        Ok("https://h/a/?x=1&y=%26#f", "h", 443, "/a/?x=1&y=%26#f"),
        Ok("https://h/a@b", "h", 443, "/a@b"),
        Ok("https://h/%41%20b", "h", 443, "/%41%20b"),
        Ok("https://h%2Fx/", "h%2Fx", 443, "/"),
        Err("https://u:1234@h/", "Invalid URL", kUserInfo),
        Err("https://u@h:1/", "Invalid URL", kUserInfo),
        Err(std::string("https://h/a\0b", 13), "Invalid URL", kControl),
        Err("https://h/a\r\nX-Injected: y", "Invalid URL", kControl),
        Err("https://h/a\tb", "Invalid URL", kControl),
        Err("https://h\t/", "Invalid URL", kControl),
        Err("https://h/\x7f", "Invalid URL", kControl),
        Ok("https://h/" + mib, "h", 443, "/" + mib),
        Ok("https://" + mib + ":8/", mib, 8, "/"),
    };
    std::vector<std::string> urls;
    for (const Row& r : rows)
        urls.push_back(r.url);
    const json python = Python(urls, {});
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.url.substr(0, 60));
        const Outcome ours = Parse(row.url);
        ASSERT_EQ(ours.ok, row.ok) << ours.error;
        if (row.ok) {
            EXPECT_EQ(ours.parts.host, row.host);
            EXPECT_EQ(ours.parts.port, row.port);
            EXPECT_EQ(ours.parts.path, row.path);
        } else {
            EXPECT_EQ(ours.error, row.host);
        }
        const json& theirs = python["urls"][i];
        const bool agree = theirs["ok"].get<bool>() == ours.ok &&
                           (!ours.ok || (theirs["host"] == ours.parts.host && theirs["port"] == ours.parts.port &&
                                         theirs["path"] == ours.parts.path));
        if (row.rule == nullptr) {
            EXPECT_TRUE(agree) << "python: " << theirs.dump().substr(0, 200);
        } else if (row.rule != kAfterBracket) {
            EXPECT_FALSE(agree) << "rule without a difference: " << row.rule;
        }
    }
}

// Host texts: fixed cases, random texts over a small alphabet and texts of
// 1 MiB, beside python's re.fullmatch and inet_pton.
TEST(HostChecks, BesidePythonsPatternsAndInetPton) {
    std::vector<std::string> texts = {
        "a.example", "example", "a.b", "a.bc", "a.", "a..bc", ".a.bc", "a_b.example", "x-1.y-2.zz", "a.b1",
        "999.1.1.1", "1.2.3.4", "10.0.0.1", "1.2.3", "1.2.3.4.5", "1.2.3.1234", "01.2.3.4", "255.255.255.255",
        "256.1.1.1", "1:2:3:4:5:6:7:8", "::1", "fFfF:0:0:0:0:0:0:1", "1:2:3:4:5:6:7:8:9", "12345:2:3:4:5:6:7:8",
        "1.2.3.4\n", "a.example\n", std::string("1.2.3.4\0junk", 12), std::string("a.ex\0ample", 10), "", " 1.2.3.4"};
    std::mt19937 random(68);
    const std::string alphabet = "aZ19.-_:fF \n";
    for (int i = 0; i < 3000; ++i) {
        std::string t(random() % 24, ' ');
        for (char& c : t)
            c = alphabet[random() % alphabet.size()];
        texts.push_back(t);
    }
    // Over 100,000 characters: a recursive regular expression engine runs
    // out of stack on these.
    std::string labels;
    while (labels.size() < (1u << 20))
        labels += "ab-1.";
    texts.push_back(labels + "com");
    texts.push_back(labels + "c0m");
    texts.push_back(labels + "." + "com");
    texts.push_back(std::string(1 << 20, '1') + ".2.3.4");
    texts.push_back("1.2.3." + std::string(1 << 20, '4'));
    std::string groups;
    while (groups.size() < (1u << 20))
        groups += "ab:";
    texts.push_back(groups + "1");

    const json python = Python({}, texts);
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(zorv_test::hex(texts[i].substr(0, 40)));
        EXPECT_EQ(IsDomainName(texts[i]), python["domain"][i].get<bool>());
        EXPECT_EQ(IsIPAddress(texts[i]), python["ip"][i].get<bool>());
        EXPECT_EQ(IpStringToUint32(texts[i]), python["ipv4"][i].get<uint32_t>());
    }
    EXPECT_EQ(IpStringToUint32("10.0.0.1"), 167772161u);
    EXPECT_TRUE(IsDomainName(labels + "com"));
}

}  // namespace
