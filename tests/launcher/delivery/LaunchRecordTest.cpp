/*
 * Checks the verification and application of launch records directly on strings, without package
 * files or an engine. A record is a run of items separated by "#", the last of which carries the
 * MD5 of everything before it plus a salt. Verification has three outcomes: values, an empty
 * result with a log line when the digest does not match, or an exception when the text is
 * malformed or names something unknown. A separate step then copies the values that are present
 * into the caller's variables.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/Settings.h"
#include "launcher/delivery/LaunchRecord.h"
#include "tools/records/RecordWriter.h"

using namespace Client;

namespace {

// Collects what the engine log receives while the test runs.
class LogCapture {
public:
    // The hook keeps a pointer to this object, so the object must stay where it is until the
    // destructor has removed the hook.
    LogCapture() {
        mId = engine::Log::addHook([this](const std::string& c, const std::string&, engine::LogType) {
            mLines.push_back(c);
        });
    }
    ~LogCapture() { engine::Log::removeHook(mId); }
    // Matches a part of any one line; text spread over two lines is not found.
    bool contains(const std::string& text) const {
        for (const auto& l : mLines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> mLines;

private:
    std::uint64_t mId = 0;
};

std::string salt() { return engine::Settings().key("launchRecordSalt"); }

// Signs with the same default salt the tests verify with. The last argument is the name of the
// signature item.
std::string signedRecord(const records::Items& items, std::string_view signKey = "sign") {
    return records::SignLaunchRecord(items, salt(), signKey);
}

}  // namespace

TEST(LaunchRecord, SaltIsSeventeenPrintableCharacters) {
    const std::string s = salt();
    ASSERT_EQ(s.size(), 17u);
    // Above 0x20 leaves out control characters and the space, below 0x7f leaves out DEL and
    // everything beyond ASCII.
    for (char c : s) EXPECT_TRUE(c > 0x20 && c < 0x7f) << int(c);
}

TEST(LaunchRecord, DigestIsMd5OfBodyAndSaltInLowercaseHex) {
    // Known MD5 vector: MD5("abc").
    EXPECT_EQ(LaunchRecordSignature("ab", "c"), "900150983cd24fb0d6963f7d28e17f72");
    auto v = CheckLaunchRecord("codev=ab#sign=" + LaunchRecordSignature("codev=ab", "c"), "c");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->codeVersion, "ab");
    // Empty body: the digest is of the salt alone.
    EXPECT_TRUE(CheckLaunchRecord("#s=900150983cd24fb0d6963f7d28e17f72", "abc"));
}

TEST(LaunchRecord, GoodRecordSetsAllThree) {
    LogCapture log;
    const std::string text = signedRecord({{"codev", "1.2.0"}, {"channel", "GC_GOOGLE"}, {"host", "dev"}});
    auto v = CheckLaunchRecord(text, salt());
    ASSERT_TRUE(v);
    // All three starting values differ from those in the record, so each check below proves an
    // assignment.
    std::string code = "0.9";
    GameChannel channel = GameChannel::GC_TEST;
    ServerGroup server = ServerGroup::local;
    ApplyLaunchRecord(*v, code, channel, server);
    EXPECT_EQ(code, "1.2.0");
    EXPECT_EQ(channel, GameChannel::GC_GOOGLE);
    EXPECT_EQ(server, ServerGroup::dev);
    EXPECT_FALSE(log.contains("key not pair"));
    // Whoever knows the salt can sign records, so it must not show up in the log.
    EXPECT_FALSE(log.contains(salt()));
}

TEST(LaunchRecord, SignatureItemNameDoesNotMatterAndASecondEqualsEndsTheDigest) {
    const std::string text = signedRecord({{"host", "aliyun"}}, "whatever");
    auto v = CheckLaunchRecord(text, salt());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->server, ServerGroup::aliyun);
    // The digest is the text between the first and the second "=" of the last item, so the trailer
    // is ignored.
    EXPECT_TRUE(CheckLaunchRecord(text + "=trailer", salt()));
}

TEST(LaunchRecord, RejectedSignaturesLogAndChangeNothing) {
    const std::string good = signedRecord({{"codev", "1.2.0"}, {"channel", "GC_IOS"}, {"host", "dev2"}});
    // The signature item begins at the last "#"; everything before it is the signed body.
    const std::string body = good.substr(0, good.rfind('#'));
    const std::string digest = good.substr(good.rfind('=') + 1);
    std::string upper = digest;
    // toupper is undefined for negative values, hence the cast to unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string tamperedBody = good;
    // Turns 1.2.0 into 2.2.0, which keeps the length and layout.
    tamperedBody[good.find("1.2.0")] = '2';
    std::string tamperedDigest = good;
    // Chooses a replacement that differs from the present last digit, so the digest changes
    // whatever it was.
    tamperedDigest.back() = tamperedDigest.back() == '0' ? '1' : '0';

    // Each text is well formed, with a separator and a signature item, so only the digest
    // comparison can turn it down.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"body changed", tamperedBody},
        {"digest changed", tamperedDigest},
        {"digest without the salt", body + "#sign=" + LaunchRecordSignature(body, "")},
        {"digest in upper case", body + "#sign=" + upper},
        {"digest cut short", body + "#sign=" + digest.substr(0, 31)},
        {"empty digest", body + "#sign="},
        {"other salt", body + "#sign=" + LaunchRecordSignature(body, "another-salt-1234")},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that a line logged by an earlier case cannot satisfy the
        // check.
        LogCapture log;
        EXPECT_FALSE(CheckLaunchRecord(c.text, salt())) << c.what;
        EXPECT_TRUE(log.contains("key not pair")) << c.what;
        EXPECT_FALSE(log.contains(salt())) << c.what;
    }
}

// Text without a signature that can be read is an exception, not the empty result that a wrong
// digest gives.
TEST(LaunchRecord, MalformedRecordsThrow) {
    EXPECT_THROW(CheckLaunchRecord("", salt()), std::runtime_error);
    EXPECT_THROW(CheckLaunchRecord("codev=1.2.0", salt()), std::runtime_error);
    EXPECT_THROW(CheckLaunchRecord("codev=1.2.0#nosignature", salt()), std::runtime_error);
    // Correctly signed, but a channel or host that names no member.
    EXPECT_THROW(CheckLaunchRecord(signedRecord({{"channel", "google"}}), salt()), std::invalid_argument);
    // Names are compared with regard to case: "dev" is a deployment, "Dev" is not.
    EXPECT_THROW(CheckLaunchRecord(signedRecord({{"host", "Dev"}}), salt()), std::invalid_argument);
}

TEST(LaunchRecord, NumbersLaterItemsAndUnknownKeys) {
    // Items without "=" and unknown keys are skipped; the later of two equal keys wins; a
    // decimal channel is its numeric value.
    const std::string body = "codev=1.0#junk#channel=1#extra=x#codev=2.0=ignored#host=5";
    // The signature covers the whole body, including items that the reader later skips.
    const std::string text = body + "#sign=" + LaunchRecordSignature(body, salt());
    auto v = CheckLaunchRecord(text, salt());
    ASSERT_TRUE(v);
    // Of the two codev items the later one counts, and its value ends at the second "=", leaving
    // 2.0.
    EXPECT_EQ(v->codeVersion, "2.0");
    EXPECT_EQ(v->channel, GameChannel::GC_GOOGLE);
    EXPECT_EQ(v->server, ServerGroup::amazonvt1);
}

TEST(LaunchRecord, AbsentValuesKeepTheirs) {
    // Only the channel is present, so the version and deployment given to the next step must come
    // back unchanged.
    auto v = CheckLaunchRecord(signedRecord({{"channel", "GC_WALLET"}}), salt());
    ASSERT_TRUE(v);
    std::string code = "0.9";
    GameChannel channel = GameChannel::GC_TEST;
    ServerGroup server = ServerGroup::aliyun;
    ApplyLaunchRecord(*v, code, channel, server);
    EXPECT_EQ(code, "0.9");
    EXPECT_EQ(channel, GameChannel::GC_WALLET);
    EXPECT_EQ(server, ServerGroup::aliyun);
}

// Either character would change how the record is split: "1#2" would be read back as the value 1
// and a separate item 2.
TEST(LaunchRecordWriter, RejectsSeparatorsInItems) {
    EXPECT_THROW(records::SignLaunchRecord({{"codev", "1#2"}}, "s"), std::invalid_argument);
    EXPECT_THROW(records::SignLaunchRecord({{"co=dev", "1"}}, "s"), std::invalid_argument);
}

TEST(LaunchRecord, UnknownValuesFailWithoutBeingEchoed) {
    for (const std::string item : {"channel=private-value-1234", "host=private-value-1234"}) {
        SCOPED_TRACE(item);
        const std::string body = "codev=1.0#" + item;
        // The text of the exception is inspected, so it is caught by hand; an exception of another
        // type would escape and fail the test.
        try {
            CheckLaunchRecord(body + "#sign=" + LaunchRecordSignature(body, "salt"), "salt");
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.find("private-value"), std::string::npos) << what;
            // The message still says which field was wrong, though it leaves out the value.
            EXPECT_NE(what.find("launch record: the "), std::string::npos) << what;
        }
    }
}
