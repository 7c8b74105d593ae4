// Keccak-256, EIP-55 checksum addresses, the signing account and its recovery, and the contract
// ABI codec against published vectors, with the malformed inputs that must fail cleanly.
#include "platform/wallet/EthCrypto.h"

#include <gtest/gtest.h>

#include "platform/wallet/Abi.h"

namespace {

namespace wabi = GCore::abi;
namespace eth = GCore::eth;
using wabi::Json;

// Copies the characters without a terminator, so the byte count equals the text's length, the
// number that goes into the personal-message prefix.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Standard SHA3-256 pads its input differently, so the two hashes already disagree on the empty
// text. A mix-up would show here first, before it turned up as wrong addresses, selectors and
// event topics in the tests below.
TEST(Keccak256, MatchesTheOriginalKeccakNotSha3) {
    EXPECT_EQ(eth::ToHex(eth::Keccak256("")), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
    EXPECT_EQ(eth::ToHex(eth::Keccak256("abc")), "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
    // The Transfer event's topic, as every node reports it.
    EXPECT_EQ(eth::ToHex(eth::Keccak256("Transfer(address,address,uint256)")),
              "ddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef");
}

// The first four vectors mix cases within one address. Of the other four, two have upper-case
// letters throughout and two lower-case ones, so an implementation that merely upper-cases or
// echoes its input fails somewhere in the list.
TEST(ToChecksumAddress, PublishedVectorsFromAnyCase) {
    for (const char* want : {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
                             "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
                             "0x52908400098527886E0F7030069857D2E4169EE7", "0x8617E340B3D01FA5F11F306F4090FD50E238070D",
                             "0xde709f2102306220921060314715629080e2fb77", "0x27b1fdb04752bbc536007a920d24acb045561c26"}) {
        SCOPED_TRACE(want);
        std::string lower = want, upper = want;
        for (auto& c : lower) c = static_cast<char>(std::tolower(c));
        // Starts at index 2 so that the prefix stays "0x" and does not become "0X".
        for (std::size_t i = 2; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
        EXPECT_EQ(eth::ToChecksumAddress(lower), want);
        EXPECT_EQ(eth::ToChecksumAddress(upper), want);
        EXPECT_EQ(eth::ToChecksumAddress(lower.substr(2)), want);  // the prefix is optional
    }
}

// Besides the empty forms, the list has 39 digits, 41 digits, a "g" as the fortieth digit, a text
// of the right total length whose first two characters are not "0x", and a leading space, which
// must not be trimmed away.
TEST(ToChecksumAddress, RefusesAnythingButFortyHexDigits) {
    for (const char* bad : {"", "0x", "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAe", "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAedd",
                            "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeg", "zz5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",
                            " 0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"}) {
        SCOPED_TRACE(bad);
        // Uses try and catch where EXPECT_THROW would not do, because the message is checked too:
        // it has to tell the user what was expected.
        try {
            eth::ToChecksumAddress(bad);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("40 hexadecimal digits"), std::string::npos) << e.what();
        }
    }
}

TEST(EthAccount, AddressFromKeyAndPersonalSignatureRecovers) {
    // The well-known first development key.
    eth::EthAccount account("0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80");
    // Address() gives the lower-case form, not the checksum form, so comparisons with it need
    // lower-case text on the other side.
    EXPECT_EQ(account.Address(), "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266");
    const auto message = Bytes("log in to the game");
    const auto sig = account.SignPersonal(message);
    ASSERT_EQ(sig.size(), 65u);
    // The signature is 32 bytes r, 32 bytes s and one recovery byte at index 64, which is 27 or 28
    // and selects between the candidate public keys.
    EXPECT_TRUE(sig[64] == 27 || sig[64] == 28);
    EXPECT_EQ(eth::RecoverPersonalSigner(message, sig), account.Address());
    // Recovery does not report a mismatch. With another text it yields some other address, so a
    // login check has to compare the result with the address the player claims.
    EXPECT_NE(eth::RecoverPersonalSigner(Bytes("another text"), sig), account.Address());
    // The prefix: "\x19Ethereum Signed Message:\n" + decimal length.
    EXPECT_EQ(eth::PersonalMessageHash(Bytes("hello")), eth::Keccak256(std::string("\x19" "Ethereum Signed Message:\n5hello")));
}

TEST(EthAccount, RefusesBadKeysWithoutShowingThem) {
    // It has the right length of 64 characters and fails only at the final "xx", so it gets past a
    // pure length check.
    const std::string secretish = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeexx";
    // The second key is too short. The third and fourth are well-formed 64-digit hex, so they show
    // that the value's range is checked as well as its format.
    for (const std::string& key : {secretish, std::string("0x1234"), std::string(64, '0'),
                                   std::string("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141")}) {
        SCOPED_TRACE(key);
        try {
            eth::EthAccount a(key);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // Looks for the first 16 characters of the key in the message, because error texts end
            // up in logs. For "0x1234" substr stops at the end of the text, so the whole key is
            // searched for.
            EXPECT_EQ(std::string(e.what()).find(key.substr(0, 16)), std::string::npos) << e.what();
        }
    }
    // 64 bytes are r and s without the recovery byte, which is not enough to pick a signer.
    EXPECT_THROW(eth::RecoverPersonalSigner(Bytes("x"), std::vector<uint8_t>(64, 1)), std::invalid_argument);
}

// Builds a function entry as it stands in an ABI file. The name and the input types make up the
// signature that is hashed for the selector; the outputs take no part in it.
Json Fn(const std::string& name, Json inputs, Json outputs = Json::array()) {
    return Json{{"type", "function"}, {"name", name}, {"inputs", std::move(inputs)}, {"outputs", std::move(outputs)}};
}
// Parameter names are not part of a signature, so an empty one does not change the selector.
Json P(const std::string& type) { return Json{{"name", ""}, {"type", type}}; }

TEST(Abi, EncodesCallsAsTheStandardDefines) {
    // The first 4 bytes are the start of the Keccak-256 hash of "baz(uint32,bool)". Each static
    // argument then fills one 32-byte word: 69 is 0x45 and true is 1.
    EXPECT_EQ(eth::ToHex(wabi::EncodeCall(Fn("baz", {P("uint32"), P("bool")}), Json::array({69, true}))),
              "cdcd77c0"
              "0000000000000000000000000000000000000000000000000000000000000045"
              "0000000000000000000000000000000000000000000000000000000000000001");
    // Dynamic arguments leave an offset in the head, counted from the end of the selector. The
    // head has three words, so the bytes start at 3 * 32 = 0x60; their length word and one padded
    // data word take 64 bytes, which puts the array at 0xa0. The array elements also show three
    // accepted number forms: a JSON integer, decimal text and hex text.
    EXPECT_EQ(eth::ToHex(wabi::EncodeCall(Fn("sam", {P("bytes"), P("bool"), P("uint256[]")}),
                                         Json::array({"0x64617665", true, Json::array({1, "2", "0x3"})}))),
              "a5643bf2"
              "0000000000000000000000000000000000000000000000000000000000000060"
              "0000000000000000000000000000000000000000000000000000000000000001"
              "00000000000000000000000000000000000000000000000000000000000000a0"
              "0000000000000000000000000000000000000000000000000000000000000004"
              "6461766500000000000000000000000000000000000000000000000000000000"
              "0000000000000000000000000000000000000000000000000000000000000003"
              "0000000000000000000000000000000000000000000000000000000000000001"
              "0000000000000000000000000000000000000000000000000000000000000002"
              "0000000000000000000000000000000000000000000000000000000000000003");
    // Encode writes the arguments without a selector. Negative numbers are sign-extended to the
    // full 256 bits, so an int8 of -1 is 32 bytes of ff.
    EXPECT_EQ(eth::ToHex(wabi::Encode({wabi::Type::FromParam(P("int8"))}, Json::array({-1}))), std::string(64, 'f'));
}

TEST(Abi, RoundTripsEveryTypeTheContractFilesUse) {
    // Mixes static and dynamic types on purpose. uint8[2] lies inline in the head as two words,
    // while the tuple holds a string and is therefore dynamic, reached through an offset.
    const Json params = Json::array({P("address"), P("uint64"), P("int256"), P("bool"), P("bytes"), P("string"), P("uint256[]"),
                                     P("bytes4"), P("string[]"), P("uint8[2]"),
                                     Json{{"type", "tuple"}, {"components", Json::array({P("uint16"), P("string")})}}});
    // Values are written in the form Decode returns, or the comparison would fail: integers as
    // decimal text, addresses and bytes in lower-case hex, tuples as arrays by position. The two
    // long numbers are the limits 2^64 - 1 for uint64 and -2^255 for int256.
    const Json values = Json::array({"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", "18446744073709551615",
                                     "-57896044618658097711785492504343953926634992332820282019728792003956564819968", false,
                                     "0x00ff", "héllo", Json::array({"7", "0"}), "0xdeadbeef", Json::array({"a", "", "ccc"}),
                                     Json::array({"1", "2"}), Json::array({"9", "t"})});
    const auto types = wabi::TypesOf(params);
    EXPECT_EQ(wabi::Decode(types, wabi::Encode(types, values)), values);
}

TEST(Abi, RefusesValuesThatDoNotFit) {
    const auto u8 = wabi::TypesOf(Json::array({P("uint8")}));
    // 255 is the largest uint8, so 256 must be refused and not wrapped to 0.
    EXPECT_THROW(wabi::Encode(u8, Json::array({256})), std::invalid_argument);
    EXPECT_THROW(wabi::Encode(u8, Json::array({-1})), std::invalid_argument);
    // The leading digits alone would parse as 12; the rest of the text must not be ignored.
    EXPECT_THROW(wabi::Encode(u8, Json::array({"12a"})), std::invalid_argument);
    EXPECT_THROW(wabi::Encode(wabi::TypesOf(Json::array({P("address")})), Json::array({"0x12"})), std::invalid_argument);
    EXPECT_THROW(wabi::Encode(u8, Json::array({1, 2})), std::invalid_argument);
    // Unsupported type names already fail while the types are read, before there is a value to
    // encode.
    EXPECT_THROW(wabi::TypesOf(Json::array({P("uint7")})), std::invalid_argument);
    EXPECT_THROW(wabi::TypesOf(Json::array({P("fixed128x18")})), std::invalid_argument);
}

TEST(Abi, MalformedOutputsFailInsteadOfReadingPastTheEnd) {
    const auto list = wabi::TypesOf(Json::array({P("uint256[]")}));
    // One word holding 32, the offset that places the array directly behind the one-word head.
    const std::string offset = std::string(62, '0') + "20";
    struct Case {
        const char* what;
        std::string hex;
    } cases[] = {
        {"empty", ""},
        {"half a word", std::string(32, '0')},
        {"offset past the end", std::string(60, '0') + "ffff"},
        {"huge length", offset + std::string(48, '0') + std::string(16, 'f')},
        {"length beyond the data", offset + std::string(62, '0') + "03" + std::string(64, '0')},
        {"odd hex", "abc"},
    };
    // The huge length is 2^64 - 1, which would overflow a 64-bit size once multiplied by 32 bytes
    // per element. The next case claims 3 elements with one word of data. For the odd hex the
    // exception comes from FromHex, before Decode runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(wabi::Decode(list, eth::FromHex(c.hex)), std::invalid_argument);
    }
    // A bool word may hold 0 or 1; a 2 is refused and not read as true.
    EXPECT_THROW(wabi::Decode(wabi::TypesOf(Json::array({P("bool")})), eth::FromHex(std::string(63, '0') + "2")), std::invalid_argument);
    EXPECT_EQ(wabi::ToInt64(Json("9223372036854775807")), INT64_MAX);
    EXPECT_EQ(wabi::ToInt64(Json("-9223372036854775808")), INT64_MIN);
    // One above INT64_MAX, so it must throw and not wrap to a negative id.
    EXPECT_THROW(wabi::ToInt64(Json("9223372036854775808")), std::invalid_argument);
}

TEST(Abi, EventTopicsAndLogs) {
    const Json ev = {{"type", "event"}, {"name", "Transfer"}, {"anonymous", false},
                     {"inputs", Json::array({Json{{"name", "from"}, {"type", "address"}, {"indexed", true}},
                                             Json{{"name", "to"}, {"type", "address"}, {"indexed", true}},
                                             Json{{"name", "value"}, {"type", "uint256"}, {"indexed", false}}})}};
    EXPECT_EQ(wabi::EventTopic(ev), "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef");
    // Indexed parameters travel in the topics after the signature hash, each left-padded to 32
    // bytes; the others are encoded in data. Here topics 1 and 2 are from and to, and data is
    // 0x2a, which decodes to "42".
    const Json log = {{"topics", Json::array({wabi::EventTopic(ev), "0x" + std::string(64, '0'),
                                              "0x000000000000000000000000" + std::string("5aaeb6053f3e94c9b9a09f33669435e7ef1beaed")})},
                      {"data", "0x" + std::string(62, '0') + "2a"}};
    const Json decoded = wabi::DecodeLog(ev, log);
    EXPECT_EQ(decoded["from"], "0x0000000000000000000000000000000000000000");
    EXPECT_EQ(decoded["to"], "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");
    EXPECT_EQ(decoded["value"], "42");
    Json other = log;
    // Only the signature topic changes. The log still has the right shape, so DecodeLog must
    // compare the hash and not just count topics.
    other["topics"][0] = "0x" + std::string(64, '1');
    EXPECT_THROW(wabi::DecodeLog(ev, other), std::invalid_argument);
}

}  // namespace
