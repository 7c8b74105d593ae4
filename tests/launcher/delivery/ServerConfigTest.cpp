/*
 * Checks ReadServerConfig, which turns an encrypted JSON file into the settings of one server
 * group: it compares the digest, decrypts, parses, and then builds the addresses from the group's
 * members. The tests seal a JSON value or raw text, take the MD5 of the sealed bytes and pass both
 * to the reader. Failures go mostly through a helper that returns the error text, which must name
 * the problem without repeating a password planted in the content.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/net/AESEncryptor.h"
#include "engine/Settings.h"
#include "foundation/Md5Hex.h"
#include "launcher/delivery/ServerConfig.h"
#include "tools/records/RecordWriter.h"

using namespace Client;
using nlohmann::json;

namespace {

// The tests search sealed bytes and error texts for this string, so it must not occur in any
// legitimate message.
const char* kPassword = "pw-data-7731";

// Default key of both seal and errorOf, so the two sides agree unless a test passes another one.
std::string key() { return engine::Settings().key("serverConfigKey"); }

// Each group covers one form of input: dev has the "fc" connection built from several members,
// aliyun a plain host, local a numeric conn with an empty cdn, and dev2 backslashes in its cdn.
json sampleConfig() {
    return json{
        {"proj_name", "P"},
        {"pwd_data_db", kPassword},
        {"pwd_prof_db", "pw-prof-1193"},
        {"pwd_ast", "ast-key-55"},
        {"group",
         {{"dev", {{"conn", "fc"}, {"cdn", "cdn.dev.test/"}, {"account_id", "A"}, {"fc_middle", "M"}}},
          {"aliyun", {{"conn", "10.0.0.5:4000"}, {"cdn", "X"}, {"en_networks", {"mainnet", "goerli"}}}},
          {"local", {{"conn", 8080}, {"cdn", ""}}},
          {"dev2", {{"conn", "h"}, {"cdn", "cdn\\win\\"}}}}},
    };
}

// A file sealed with the host's key text, and the digest it must be checked against.
struct Sealed {
    std::vector<uint8_t> bytes;
    std::string digest;
};

Sealed seal(const json& config, const std::string& keyText = key()) {
    Sealed s;
    s.bytes = records::SealServerConfig(config, keyText);
    // The digest covers the encrypted bytes, not the JSON, which is what lets the reader check it
    // before decrypting.
    s.digest = CoreExtensions::CalMD5(s.bytes);
    return s;
}

// Seals any text, including text that is not JSON. The digest is correct, so a failure must come
// from a step after the digest check.
Sealed sealText(const std::string& text) {
    Sealed s;
    s.bytes = AESEncryptor(key()).AESEncrypt(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    s.digest = CoreExtensions::CalMD5(s.bytes);
    return s;
}

// Only std::runtime_error is turned into text. The JSON library's own exceptions do not derive
// from it, so a parse error passed on unconverted would escape and fail the test.
std::string errorOf(const Sealed& s, ServerGroup g = ServerGroup::aliyun, const std::string& keyText = key()) {
    try {
        ReadServerConfig(s.bytes, s.digest, keyText, g);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(ServerConfig, GoodFileGivesTheDeploymentAndAddresses) {
    const json config = sampleConfig();
    const Sealed s = seal(config);
    // The file on disk is not plain JSON.
    EXPECT_EQ(std::string(s.bytes.begin(), s.bytes.end()).find(kPassword), std::string::npos);

    auto r = ReadServerConfig(s.bytes, s.digest, key(), ServerGroup::aliyun);
    // raw holds the whole file, server only the member of "group" that was asked for.
    EXPECT_EQ(r.raw, config);
    EXPECT_EQ(r.server, config["group"]["aliyun"]);
    EXPECT_EQ(r.raw["pwd_data_db"], kPassword);
    EXPECT_EQ(r.connHost, "10.0.0.5:4000");
    EXPECT_EQ(r.assetURL, "https://X/assets/aliyun");
}

TEST(ServerConfig, FcFormOfTheConnectionHost) {
    // Bytes and digest come from two separate seal calls, so this also relies on sealing the same
    // content twice giving the same bytes.
    auto r = ReadServerConfig(seal(sampleConfig()).bytes, seal(sampleConfig()).digest, key(), ServerGroup::dev);
    // Built from account_id "A", fc_middle "M", proj_name "P" and the group's name: "A.M", then
    // "P-dev", then the fixed path.
    EXPECT_EQ(r.connHost, "https://A.M/P-dev/data/data/");
    // The cdn value already ends in "/", so the join adds none.
    EXPECT_EQ(r.assetURL, "https://cdn.dev.test/assets/dev");
}

TEST(ServerConfig, ContentAddressJoinAndNumberText) {
    const Sealed s = seal(sampleConfig());
    auto local = ReadServerConfig(s.bytes, s.digest, key(), ServerGroup::local);
    EXPECT_EQ(local.connHost, "8080");
    // With an empty cdn the join returns its second part alone, so "assets/local" follows the
    // scheme directly.
    EXPECT_EQ(local.assetURL, "https://assets/local");
    // The join sees "\" as an ordinary character and adds its "/"; only afterwards is every
    // "\" made "/", so a trailing "\" gives a doubled "/".
    auto dev2 = ReadServerConfig(s.bytes, s.digest, key(), ServerGroup::dev2);
    EXPECT_EQ(dev2.assetURL, "https://cdn/win//assets/dev2");
    EXPECT_EQ(PathJoin("X", "y"), "X/y");
    EXPECT_EQ(PathJoin("X/", "y"), "X/y");
    EXPECT_EQ(PathJoin("", "y"), "y");
}

TEST(ServerConfig, WrongDigestFailsBeforeDecryption) {
    const Sealed good = seal(sampleConfig());
    Sealed changedByte = good;
    // One flipped bit in the middle, with the digest of the unchanged bytes, must be enough to
    // fail.
    changedByte.bytes[changedByte.bytes.size() / 2] ^= 0x01;
    changedByte.digest = good.digest;
    std::string upper = good.digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    EXPECT_EQ(errorOf(changedByte), "Error: check config file fail");
    // The digest comparison is case-sensitive: the same hex digits in capitals are refused.
    EXPECT_EQ(errorOf(Sealed{good.bytes, upper}), "Error: check config file fail");
    // An empty expected digest does not switch the check off.
    EXPECT_EQ(errorOf(Sealed{good.bytes, ""}), "Error: check config file fail");
    // Checked before the key is used: a wrong key gives the same error, not a cipher one.
    EXPECT_EQ(errorOf(Sealed{good.bytes, upper}, ServerGroup::aliyun, "not-the-key-0000"),
              "Error: check config file fail");
}

TEST(ServerConfig, DefaultExpectedDigestAcceptsNoFile) {
    const Sealed good = seal(sampleConfig());
    const std::string expected = engine::Settings().key("serverConfigDigest");
    EXPECT_THROW(ReadServerConfig(good.bytes, expected, key(), ServerGroup::aliyun), std::runtime_error);
}

TEST(ServerConfig, WrongKeyFailsWithoutLeakingContent) {
    // The digest belongs to these very bytes, so the digest check passes and the wrong key shows
    // up only later; the last expectation confirms that the error is a different one.
    const Sealed s = seal(sampleConfig(), "someone-elses-key");
    const std::string e = errorOf(s, ServerGroup::aliyun, key());
    EXPECT_NE(e, "(no error)");
    EXPECT_EQ(e.find(kPassword), std::string::npos) << e;
    EXPECT_NE(e, "Error: check config file fail");
}

TEST(ServerConfig, BadJsonFailsWithoutQuotingIt) {
    // The password sits near the point where parsing stops, because the JSON library's messages
    // tend to quote the text read last. Text after a complete document and a top-level array must
    // fail as well.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"broken JSON", std::string("{\"pwd_data_db\": \"") + kPassword + "\", oops " + kPassword},
        {"trailing text", std::string("{\"group\":{}} ") + kPassword},
        {"not an object", std::string("[\"") + kPassword + "\"]"},
        {"invalid UTF-8", std::string("{\"pwd\": \"\xff\xfe") + kPassword + "\"}"},
    };
    for (const auto& c : cases) {
        const std::string e = errorOf(sealText(c.text));
        EXPECT_NE(e, "(no error)") << c.what;
        EXPECT_EQ(e.find(kPassword), std::string::npos) << c.what << ": " << e;
    }
}

TEST(ServerConfig, MissingMembersNameWhatIsMissing) {
    // Each variant changes one thing in a good config, so its error can have only one cause.
    json noGroup = sampleConfig();
    noGroup.erase("group");
    json groupNotObject = sampleConfig();
    // A "group" of the wrong kind must be reported under the same name as a missing one.
    groupNotObject["group"] = json::array();
    json noConn = sampleConfig();
    noConn["group"]["aliyun"].erase("conn");
    json noCdn = sampleConfig();
    noCdn["group"]["aliyun"].erase("cdn");
    json connObject = sampleConfig();
    // A number is accepted for conn, as the local group shows, but an object has no text form and
    // is refused.
    connObject["group"]["aliyun"]["conn"] = json::object();
    json fcNoAccount = sampleConfig();
    // Has all the "fc" form needs from the group except account_id.
    fcNoAccount["group"]["aliyun"] = {{"conn", "fc"}, {"cdn", "X"}, {"fc_middle", "M"}};
    json fcNoProject = sampleConfig();
    // proj_name stands at the top level and enters the address only in the "fc" form, which is why
    // this case reads the dev group.
    fcNoProject.erase("proj_name");

    const struct {
        const char* what;
        json config;
        ServerGroup group;
        // Includes the quotation marks, so that "conn" is not found by chance inside a longer
        // word.
        const char* named;
    } cases[] = {
        {"no group", noGroup, ServerGroup::aliyun, "\"group\""},
        {"group not an object", groupNotObject, ServerGroup::aliyun, "\"group\""},
        {"no deployment", sampleConfig(), ServerGroup::amazonrelease, "\"amazonrelease\""},
        {"no conn", noConn, ServerGroup::aliyun, "\"conn\""},
        {"no cdn", noCdn, ServerGroup::aliyun, "\"cdn\""},
        {"conn not a text", connObject, ServerGroup::aliyun, "\"conn\""},
        {"fc without account_id", fcNoAccount, ServerGroup::aliyun, "\"account_id\""},
        {"fc without proj_name", fcNoProject, ServerGroup::dev, "\"proj_name\""},
    };
    for (const auto& c : cases) {
        const std::string e = errorOf(seal(c.config), c.group);
        EXPECT_NE(e.find(c.named), std::string::npos) << c.what << ": " << e;
        EXPECT_EQ(e.find(kPassword), std::string::npos) << c.what << ": " << e;
    }
}

TEST(ServerConfig, DigestPiecesJoinBackToTheDigest) {
    const std::string digest = seal(sampleConfig()).digest;
    const auto pieces = DigestPieces(digest);
    // The pieces are 10, 10 and 12 characters, together the 32 hex digits of an MD5.
    EXPECT_EQ(pieces[0].size(), 10u);
    EXPECT_EQ(pieces[1].size(), 10u);
    EXPECT_EQ(pieces[2].size(), 12u);
    EXPECT_EQ(pieces[0] + pieces[1] + pieces[2], digest);
    std::string upper = digest;
    // Still 32 characters and still a hex digit, so only the capital letter can be the cause of
    // the refusal.
    upper[0] = 'A';
    // In turn: empty, 31 characters, 33 characters, a capital letter, and the right length with a
    // letter that is not a hex digit.
    for (const std::string& bad : {std::string(), digest.substr(1), digest + "0", upper, std::string(32, 'g')})
        EXPECT_THROW(DigestPieces(bad), std::invalid_argument) << bad;
}
