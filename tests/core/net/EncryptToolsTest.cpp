#include "core/net/EncryptTools.h"

#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + 5);
    return v;
}

// One pair for the whole suite: 2048-bit generation takes a noticeable share of a second.
const EncryptTools::KeyPair& Pair() {
    static const EncryptTools::KeyPair pair = EncryptTools::GenerateRSAKeyPair(2048);
    return pair;
}

TEST(EncryptTools, GenerateKeyDrawsOnlyFromThePool) {
    const std::string pool = "abc123!";
    EXPECT_EQ(EncryptTools::GenerateKey(pool, 0), "");
    const std::string key = EncryptTools::GenerateKey(pool);
    ASSERT_EQ(key.size(), 16u);
    for (char c : key) EXPECT_NE(pool.find(c), std::string::npos) << c;
    EXPECT_EQ(EncryptTools::GenerateKey(pool, 1000).size(), 1000u);
}

TEST(EncryptTools, GenerateKeyRefusesAnEmptyPoolOrNegativeLength) {
    EXPECT_THROW(EncryptTools::GenerateKey("", 1), std::invalid_argument);
    EXPECT_EQ(EncryptTools::GenerateKey("", 0), "");
    EXPECT_THROW(EncryptTools::GenerateKey("ab", -1), std::invalid_argument);
}

TEST(EncryptTools, GenerateKeyWeighsEachPositionOfThePoolEqually) {
    // "aab": a doubled character is twice as likely. 60000 draws; the expected counts are 40000
    // and 20000 with a standard deviation near 115, so a 1000 margin never fails by chance but
    // catches a generator that weighs distinct characters or folds a modulo bias in.
    std::map<char, int> counts;
    for (char c : EncryptTools::GenerateKey("aab", 60000)) ++counts[c];
    EXPECT_NEAR(counts['a'], 40000, 1000);
    EXPECT_NEAR(counts['b'], 20000, 1000);
    // Two keys in a row differ (a generator reseeded with the time would repeat).
    EXPECT_NE(EncryptTools::GenerateKey("abcdefghijklmnopqrstuvwxyz"), EncryptTools::GenerateKey("abcdefghijklmnopqrstuvwxyz"));
}

TEST(EncryptTools, Md5MatchesKnownDigests) {
    // RFC 1321 test suite.
    EXPECT_EQ(EncryptTools::GetMD5Str(std::string_view("")), Base64::Encode(std::vector<uint8_t>{
        0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04, 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e}));
    const std::string abc = "abc";
    const std::vector<uint8_t> digest = EncryptTools::GetMD5({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()});
    EXPECT_EQ(digest, (std::vector<uint8_t>{0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72}));
    EXPECT_EQ(EncryptTools::GetMD5Str(std::string_view("abc")), "kAFQmDzST7DWlj99KOF/cg==");
    EXPECT_EQ(EncryptTools::GetMD5Str(std::span<const uint8_t>(digest)), EncryptTools::GetMD5Str(std::span<const uint8_t>(digest)));
    for (size_t n : {0, 1, 100, 5000}) {
        const std::string text = EncryptTools::GetMD5Str(std::span<const uint8_t>(Bytes(n)));
        EXPECT_EQ(text.size(), 24u);
        EXPECT_EQ(text.substr(22), "==");
    }
}

TEST(EncryptTools, BuiltInPublicKeyHasTheExpectedShape) {
    const std::string& key = EncryptTools::sPbublicKey;
    EXPECT_EQ(key.size(), 415u);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(key.c_str()));
    EXPECT_EQ(Base64::Decode(doc.child("RSAKeyValue").child("Modulus").text().get()).size(), 256u);
    EXPECT_STREQ(doc.child("RSAKeyValue").child("Exponent").text().get(), "AQAB");
    EXPECT_EQ(EncryptTools::RSAEncrypt(key, Bytes(16)).size(), 256u);
}

TEST(EncryptTools, RsaRoundTripsUpToTheModulusLimit) {
    for (size_t n : {0, 1, 16, 245}) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> cipher = EncryptTools::RSAEncrypt(Pair().publicKey, Bytes(n));
        EXPECT_EQ(cipher.size(), 256u);
        EXPECT_EQ(EncryptTools::RSADecrypt(Pair().privateKey, cipher), Bytes(n));
    }
    EXPECT_THROW(EncryptTools::RSAEncrypt(Pair().publicKey, Bytes(246)), std::invalid_argument);
}

TEST(EncryptTools, RsaPaddingIsRandomisedPkcs1) {
    // PKCS#1 v1.5 type 2 padding carries random bytes, so two encryptions of one input differ.
    const auto a = EncryptTools::RSAEncrypt(Pair().publicKey, Bytes(16));
    const auto b = EncryptTools::RSAEncrypt(Pair().publicKey, Bytes(16));
    EXPECT_NE(a, b);
}

TEST(EncryptTools, PrivateKeyTextPadsEveryComponentToItsFullLength) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(Pair().privateKey.c_str()));
    const pugi::xml_node root = doc.child("RSAKeyValue");
    const std::map<std::string, size_t> lengths = {{"Modulus", 256}, {"Exponent", 3}, {"P", 128}, {"Q", 128},
                                                   {"DP", 128}, {"DQ", 128}, {"InverseQ", 128}, {"D", 256}};
    for (const auto& [name, len] : lengths) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Base64::Decode(root.child(name.c_str()).text().get()).size(), len);
    }
    // The public text is the first two components alone, written without blanks: a 2048-bit
    // key with exponent AQAB takes 415 characters, like the built-in one.
    EXPECT_EQ(Pair().publicKey.find("<P>"), std::string::npos);
    EXPECT_EQ(Pair().publicKey.size(), 415u);
    EXPECT_EQ(Pair().publicKey.rfind("<RSAKeyValue><Modulus>", 0), 0u);
    for (const std::string* text : {&Pair().publicKey, &Pair().privateKey})
        EXPECT_EQ(text->find_first_of(" \n\t\r"), std::string::npos);
}

TEST(EncryptTools, RsaRefusesMalformedKeysAndCipherText) {
    const std::string_view bad[] = {
        "",
        "not xml",
        "<Other><Modulus>AQAB</Modulus><Exponent>AQAB</Exponent></Other>",
        "<RSAKeyValue><Exponent>AQAB</Exponent></RSAKeyValue>",
        "<RSAKeyValue><Modulus>AQ@B</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>",
    };
    for (std::string_view key : bad) {
        SCOPED_TRACE(key);
        EXPECT_ANY_THROW(EncryptTools::RSAEncrypt(key, Bytes(4)));
    }
    // A public key text cannot decrypt: its private components are missing.
    const auto cipher = EncryptTools::RSAEncrypt(Pair().publicKey, Bytes(8));
    EXPECT_THROW(EncryptTools::RSADecrypt(Pair().publicKey, cipher), std::invalid_argument);
    // Cipher text of the wrong length.
    EXPECT_THROW(EncryptTools::RSADecrypt(Pair().privateKey, Bytes(10)), std::runtime_error);
}

} // namespace
