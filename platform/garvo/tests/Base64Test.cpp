/*
 * Checks Base64 encoding and decoding against known pairs, round trips, malformed text, null
 * arguments and injected failures. Most tests go through Encode and Decode, which free the buffers
 * the library allocates and check its output parameters on the way. Tests about null arguments or
 * raw buffers call the library directly.
 */
#include "garvo/Base64.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "GarvoFixture.h"

namespace {

class Base64Test : public GarvoTest {
 protected:
  static std::string Encode(const std::vector<uint8_t>& bytes) {
    char* text = nullptr;
    // A failed encode that leaves text null comes back from Take as "<null>", so a comparison
    // fails without a crash.
    EXPECT_TRUE(Base64_EasyEncode(bytes.data(), bytes.size(), &text));
    return Take(text);
  }

  static bool Decode(const char* text, std::vector<uint8_t>& bytes) {
    uint8_t* data = nullptr;
    // Starts at a value other than zero so that the check after a failure proves the decoder reset
    // it.
    size_t length = 99;
    bool ok = Base64_EasyDecode(text, &data, &length);
    if (!ok) {
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(length, 0u);
      return false;
    }
    // Success must give a buffer even for zero bytes, since callers tell failure and empty data
    // apart.
    EXPECT_NE(data, nullptr);
    bytes.assign(data, data + length);
    std::free(data);
    return true;
  }

  static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
};

struct KnownVector {
  const char* plain;
  const char* encoded;
};

// RFC 4648 section 10.
const KnownVector kKnownVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST_F(Base64Test, EncodesKnownVectors) {
  for (const auto& v : kKnownVectors) EXPECT_EQ(Encode(Bytes(v.plain)), v.encoded) << v.plain;
}

TEST_F(Base64Test, DecodesKnownVectors) {
  for (const auto& v : kKnownVectors) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Decode(v.encoded, bytes)) << v.encoded;
    EXPECT_EQ(bytes, Bytes(v.plain)) << v.encoded;
  }
}

TEST_F(Base64Test, UsesPlusAndSlashWithoutLineBreaks) {
  std::vector<uint8_t> bytes(100, 0xff);
  // The first group is fb ff ff, which splits into the six-bit values 62, 63, 63, 63 and so
  // encodes as "+///".
  bytes[0] = 0xfb;
  std::string text = Encode(bytes);
  EXPECT_EQ(text.substr(0, 4), "+///");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // 100 bytes make 34 groups of three, the last one padded, and 34 * 4 = 136 characters.
  EXPECT_EQ(text.size(), 136u);
}

TEST_F(Base64Test, RoundTripsEveryByteValueAtEveryLength) {
  std::vector<uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(uint8_t(255 - i));
  // Running from 0 to 256 inclusive covers all three remainders modulo 3, so each form of padding
  // is met many times.
  for (size_t length = 0; length <= all.size(); ++length) {
    std::vector<uint8_t> bytes(all.begin(), all.begin() + length);
    std::vector<uint8_t> back;
    ASSERT_TRUE(Decode(Encode(bytes).c_str(), back)) << length;
    EXPECT_EQ(back, bytes) << length;
  }
}

// The length has to come from the decoder's output parameter, because zero bytes would end a C
// string early.
TEST_F(Base64Test, KeepsZeroBytes) {
  std::vector<uint8_t> bytes = {0, 0, 'a', 0};
  std::vector<uint8_t> back;
  ASSERT_TRUE(Decode(Encode(bytes).c_str(), back));
  EXPECT_EQ(back, bytes);
}

TEST_F(Base64Test, EmptyTextDecodesToAFreeableEmptyBuffer) {
  uint8_t* data = nullptr;
  size_t length = 7;
  ASSERT_TRUE(Base64_EasyDecode("", &data, &length));
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(length, 0u);
  std::free(data);
}

TEST_F(Base64Test, RejectsBadInput) {
  // Entries of four or eight characters pass a length check and must be refused for their content.
  const char* bad[] = {
      "Zg",        // not a multiple of four
      "Zm9",       // not a multiple of four
      "Zm9v\n",    // line break
      "Zm 9v",     // blank
      "Zm9*",      // outside the alphabet
      "Zm9-",      // URL-safe alphabet is not ours
      "Z===",      // too much filling
      "====",      // filling only
      "Zg==Zg==",  // filling inside the text
      "Zm=v",      // filling inside a group
      "Zm9v\xc3\xa9\xc3\xa9",  // bytes above 0x7f
  };
  for (const char* text : bad) {
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(Decode(text, bytes)) << text;
  }
}

TEST_F(Base64Test, RejectsNullArguments) {
  uint8_t* data = nullptr;
  size_t length = 0;
  EXPECT_FALSE(Base64_EasyDecode(nullptr, &data, &length));
  EXPECT_FALSE(Base64_EasyDecode("Zg==", nullptr, &length));
  EXPECT_FALSE(Base64_EasyDecode("Zg==", &data, nullptr));
  // A non-null start value shows that the failing call itself sets the result to null.
  char* text = reinterpret_cast<char*>(1);
  EXPECT_FALSE(Base64_EasyEncode(nullptr, 3, &text));
  EXPECT_EQ(text, nullptr);
  EXPECT_FALSE(Base64_EasyEncode(reinterpret_cast<const uint8_t*>("abc"), 3, nullptr));
}

// Null is refused with length 3 above but accepted with length 0, where there is nothing to read.
TEST_F(Base64Test, EmptyInputMayBeNull) {
  char* text = nullptr;
  ASSERT_TRUE(Base64_EasyEncode(nullptr, 0, &text));
  EXPECT_EQ(Take(text), "");
}

TEST_F(Base64Test, InjectedFailuresFailOnce) {
  const uint8_t byte = 'x';
  char* text = nullptr;
  // The setting makes one call fail and is then used up, so the same call succeeds straight after.
  Sim::SetSetting("garvo.Base64_EasyEncode", "1");
  EXPECT_FALSE(Base64_EasyEncode(&byte, 1, &text));
  EXPECT_EQ(text, nullptr);
  EXPECT_TRUE(Base64_EasyEncode(&byte, 1, &text));
  std::free(text);

  std::vector<uint8_t> bytes;
  Sim::SetSetting("garvo.Base64_EasyDecode", "1");
  // "eA==" is the encoding of the single byte 'x'.
  EXPECT_FALSE(Decode("eA==", bytes));
  EXPECT_TRUE(Decode("eA==", bytes));
}

}  // namespace
