/*
 * Splits a token at its first two dots and decodes the two segments before them. Each segment is
 * first turned from base64url into padded base64 and then read through an OpenSSL BIO chain. The
 * first step checks alphabet and length, the second compares the number of decoded bytes with the
 * number expected. The results are raw bytes; nothing here checks that they are JSON.
 */
#include "web/Token.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <stdexcept>

namespace web {

namespace {

const char* const kDecodeError = "SSL::base64Decode_:Error during base64 decoding";

// Frees the BIO and those linked behind it, so one owner serves the filter alone and, after
// BIO_push, the whole chain.
struct BioChainFree {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioChain = std::unique_ptr<BIO, BioChainFree>;

bool isBase64UrlChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::pair<std::string, std::string> SSL::decodeJWT(std::string_view token) {
  const std::size_t first = token.find('.');
  // The last condition catches "abc.", where nothing follows the first dot. "a.b" fails below, and
  // "a.b." passes with an empty signature.
  if (token.empty() || first == std::string_view::npos || first + 1 == token.size()) {
    throw std::runtime_error("SSL::decodeJWT:Invalid JWT format");
  }
  const std::size_t second = token.find('.', first + 1);
  if (second == std::string_view::npos) {
    throw std::runtime_error("SSL::decodeJWT:Invalid JWT format");
  }
  const std::string_view header = token.substr(0, first);
  // In "ab.cde.f" the dots are at 2 and 6, so the payload starts at 3 and has 6 - 2 - 1 = 3
  // characters.
  const std::string_view payload = token.substr(first + 1, second - first - 1);
  std::string payloadText = base64Decode_(base64UrlToBase64_(payload));
  std::string headerText = base64Decode_(base64UrlToBase64_(header));
  return {std::move(headerText), std::move(payloadText)};
}

// Trailing padding is dropped and put back to a multiple of four, so that the
// decoder never sees an unpadded tail (which it would silently drop).
std::string SSL::base64UrlToBase64_(std::string_view segment) {
  while (!segment.empty() && segment.back() == '=') {
    segment.remove_suffix(1);
  }
  std::string out(segment);
  for (char& c : out) {
    // Refuses '+' and '/' of plain base64 too, and a '=' that is not at the end.
    if (!isBase64UrlChar(c)) {
      throw std::runtime_error(kDecodeError);
    }
    if (c == '-') {
      c = '+';
    } else if (c == '_') {
      c = '/';
    }
  }
  // A remainder of 2 or 3 characters carries 1 or 2 bytes, but a single one holds 6 bits and
  // cannot form a byte.
  if (out.size() % 4 == 1) {
    throw std::runtime_error(kDecodeError);
  }
  while (out.size() % 4 != 0) {
    out.push_back('=');
  }
  return out;
}

// Decodes all of `text`, padded base64 without line breaks. The decoder skips
// what it cannot read without telling, so a short result is an error.
std::string SSL::base64Decode_(std::string_view text) {
  // BIO_new_mem_buf takes its length as an int, hence the upper limit.
  if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::runtime_error(kDecodeError);
  }
  std::size_t padding = 0;
  while (padding < text.size() && padding < 2 && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  // Four characters give three bytes and each '=' takes one away: 8 characters with one '=' give 6
  // - 1 = 5.
  const std::size_t expected = text.size() / 4 * 3 - padding;

  BIO* filter = BIO_new(BIO_f_base64());
  if (filter == nullptr) {
    throw std::runtime_error(kDecodeError);
  }
  BioChain chain(filter);
  // The memory BIO reads `text` in place, so the characters must stay alive until the chain is
  // done.
  BIO* source = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (source == nullptr) {
    throw std::runtime_error(kDecodeError);
  }
  BIO_push(filter, source);
  // Without this flag the filter expects line breaks in its input.
  BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);

  std::string out;
  char buffer[1024];
  for (;;) {
    const int n = BIO_read(chain.get(), buffer, static_cast<int>(sizeof buffer));
    if (n < 0) {
      throw std::runtime_error(kDecodeError);
    }
    if (n == 0) {
      break;
    }
    // Appending by count keeps zero bytes in the decoded text.
    out.append(buffer, static_cast<std::size_t>(n));
  }
  if (out.size() != expected) {
    throw std::runtime_error(kDecodeError);
  }
  return out;
}

}  // namespace web
