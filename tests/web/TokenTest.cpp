// Token decoding: header and payload of a JSON Web Token from base64url.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/ErrorText.h"
#include "web/Token.h"

using testsupport::errorOf;
using web::SSL;

namespace {

// The tests hand dot-separated tokens to SSL::decodeJWT and check either the pair it returns, the
// first two segments decoded to raw bytes, or the text of the error it throws. Tokens are literals
// or are built by base64Url from known bytes, which the decoder must then give back. Two dots are
// required, while what follows the second may be anything. The two messages below tell a token
// with too few dots from a segment that does not decode.
const char* const kDecodeError = "SSL::base64Decode_:Error during base64 decoding";
const char* const kFormatError = "SSL::decodeJWT:Invalid JWT format";

// Unpadded base64url (RFC 4648, section 5), written independently of the decoder.
std::string base64Url(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte from 0x80 up would extend its sign into the
    // high bits, and v >> 18 would then index outside the alphabet. "abc" gives 0x616263, split
    // into 24, 22, 9 and 35, hence "YWJj".
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  // One byte left fills two characters, the low four bits of the second being zero: "a" becomes
  // "YQ". Two bytes left fill three, so "ab" becomes "YWI". With nothing left, as for empty input,
  // neither branch runs.
  if (bytes.size() - i == 1) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63]};
  } else if (bytes.size() - i == 2) {
    const unsigned v =
        (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63]};
  }
  return out;
}

std::string allBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

}  // namespace

TEST(TokenDecoding, KnownTokenGivesHeaderThenPayload) {
  const auto [header, payload] = SSL::decodeJWT(
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
      "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIyfQ."
      "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c");
  EXPECT_EQ(header, R"({"alg":"HS256","typ":"JWT"})");
  EXPECT_EQ(payload, R"({"sub":"1234567890","name":"John Doe","iat":1516239022})");
}

TEST(TokenDecoding, SegmentsOfEveryLengthAndEveryByteDecodeWhole) {
  const std::string bytes = allBytes();  // its base64url uses all 64 symbols, '-' and '_' included
  // Without both symbols the round trips below would not cover the two places where base64url
  // departs from plain base64, so the test stops here.
  ASSERT_NE(base64Url(bytes).find('-'), std::string::npos);
  ASSERT_NE(base64Url(bytes).find('_'), std::string::npos);
  // Lengths 0 to 6 leave unpadded tails of 0, 2 and 3 characters; the long ones
  // exceed the decoder's 1024-byte read many times over.
  std::vector<std::string> payloads;
  // allBytes puts value b at offset b, so these are bytes from 250 up, all with the high bit set;
  // n = 6 ends exactly at 255.
  for (std::size_t n = 0; n <= 6; ++n) payloads.push_back(bytes.substr(250, n));
  payloads.push_back(bytes);
  payloads.push_back(std::string(1024, 'x'));
  payloads.push_back(std::string(1025, 'x'));
  payloads.push_back(R"({"exp":1767225600,"pad":")" + std::string(5000, 'p') + R"("})");
  std::string large;
  // 300 times 256 is 76800 bytes, or 102400 characters once encoded.
  for (int i = 0; i < 300; ++i) large += bytes;
  payloads.push_back(large);
  for (const std::string& p : payloads) {
    SCOPED_TRACE("payload of " + std::to_string(p.size()) + " bytes");
    // Half the payload serves as header, so the two differ for all but the empty payload and a
    // swapped pair would show. One byte gives an empty header.
    const std::string header = p.substr(0, p.size() / 2);
    const auto [h, d] = SSL::decodeJWT(base64Url(header) + "." + base64Url(p) + ".sig");
    EXPECT_EQ(h, header);
    EXPECT_EQ(d, p);
  }
}

TEST(TokenDecoding, PaddedSegmentsAreAcceptedToo) {
  const auto [h, p] = SSL::decodeJWT("YQ==.YWI=.x");
  EXPECT_EQ(h, "a");
  EXPECT_EQ(p, "ab");
}

TEST(TokenDecoding, SegmentsAfterThePayloadAreIgnored) {
  struct Case {
    const char* token;
    const char* header;
    const char* payload;
  };
  const Case cases[] = {
      {"..", "", ""},
      {"YWJj.YWJjZA.", "abc", "abcd"},
      {"YWJj.YWJjZA.c2ln.more", "abc", "abcd"},
      {"YWJj.YWJjZA.!!not base64!!", "abc", "abcd"},
      {".YWJj.", "", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const auto [h, p] = SSL::decodeJWT(c.token);
    EXPECT_EQ(h, c.header);
    EXPECT_EQ(p, c.payload);
  }
}

TEST(TokenDecoding, InvalidTokensFail) {
  struct Case {
    const char* token;
    const char* error;
  };
  // The first five rows have fewer than two dots and fail before any decoding error is reported.
  // In "YWJjZ" four characters make three bytes and the fifth brings only six bits, too few for
  // another.
  const Case cases[] = {
      {"", kFormatError},
      {"YWJj", kFormatError},
      {"YWJj.", kFormatError},
      {".", kFormatError},
      {"YWJj.YWJj", kFormatError},
      // one character too many for whole bytes
      {"YWJj.YWJjZ.s", kDecodeError},
      {"YWJjZ.YWJj.s", kDecodeError},
      // characters outside the base64url alphabet, in the payload and in the header
      {"YWJj.YW*j.s", kDecodeError},
      {"YWJj.YW+j.s", kDecodeError},
      {"YWJj.YW/j.s", kDecodeError},
      {"YWJj.YW j.s", kDecodeError},
      {"YWJj.YWJj\n.s", kDecodeError},
      {"YW\xc3\xa4j.YWJj.s", kDecodeError},
      // padding inside a segment
      {"YWJj.YQ==YWJj.s", kDecodeError},
      {"YWJj.Y===.s", kDecodeError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // The token is decoded twice, first for the message and then for the exception type.
    EXPECT_EQ(errorOf([&] { SSL::decodeJWT(c.token); }), c.error);
    EXPECT_THROW(SSL::decodeJWT(c.token), std::runtime_error);
  }
  // A NUL byte inside a segment is not cut off as the end of the text.
  EXPECT_EQ(errorOf([] { SSL::decodeJWT(std::string("YWJj.YW\0j.s", 11)); }), kDecodeError);
}
