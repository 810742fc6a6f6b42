/*
 * Hashes bytes with SHA-256 through OpenSSL and counts a dump's spaces, newlines and bytes on the
 * way, so a dump can be checked as it streams past without being held in memory. Chunks go into
 * update in stream order, and the digest is taken once, after the last of them. The reader at the
 * end parses a file of expected figures and throws on the first line it cannot accept.
 */
#include "digest.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sorvantel {

namespace {

[[noreturn]] void openssl_failure(const char *step) {
  throw std::runtime_error(std::string("SHA-256 through OpenSSL failed at ") + step);
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // A null context short-circuits the test, so EVP_DigestInit_ex is not reached without one.
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) openssl_failure("EVP_DigestInit_ex");
}

void Sha256::update(const void *data, size_t size) {
  // An empty chunk is skipped, so data may be null when size is 0.
  if (size > 0 && EVP_DigestUpdate(context_.get(), data, size) != 1) openssl_failure("EVP_DigestUpdate");
}

std::array<uint8_t, 32> Sha256::finish() {
  std::array<uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size())
    openssl_failure("EVP_DigestFinal_ex");
  return digest;
}

std::string to_hex(const std::array<uint8_t, 32> &digest) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    // High four bits first: byte 0xa7 gives digits[10], then digits[7], "a7".
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

std::string sha256_hex(std::string_view data) {
  Sha256 sha256;
  sha256.update(data.data(), data.size());
  return to_hex(sha256.finish());
}

void DumpDigest::update(const char *data, size_t size) {
  sha256_.update(data, size);
  // Single characters are counted, so the totals do not depend on where the stream was cut into
  // chunks.
  values_ += (uint64_t)std::count(data, data + size, ' ');
  newlines_ += (uint64_t)std::count(data, data + size, '\n');
  bytes_ += size;
}

std::string DumpDigest::finish_hex() { return to_hex(sha256_.finish()); }

ExpectedDump read_expected_dump(const std::string &path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("no expected dump file " + path);
  ExpectedDump expected;
  bool have_sha256 = false, have_values = false, have_newlines = false;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string key, value, extra;
    fields >> key >> value;
    // Exactly two words: "values 12 34" leaves "34" in extra and is refused.
    bool well_formed = !value.empty() && !(fields >> extra);
    // Digits alone count, because std::stoull would also take "-1" or the front of "12abc".
    auto is_count = [&value] {
      return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (well_formed && key == "sha256" && value.size() == 64 &&
        std::all_of(value.begin(), value.end(), [](char c) { return std::isxdigit((unsigned char)c); })) {
      expected.sha256 = value;
      // Lowered to match to_hex, so the two digests can be compared as plain strings.
      std::transform(expected.sha256.begin(), expected.sha256.end(), expected.sha256.begin(),
                     [](char c) { return (char)std::tolower((unsigned char)c); });
      have_sha256 = true;
    } else if (well_formed && key == "values" && is_count()) {
      expected.values = std::stoull(value);
      have_values = true;
    } else if (well_formed && key == "newlines" && is_count()) {
      expected.newlines = std::stoull(value);
      have_newlines = true;
    } else {
      throw std::runtime_error(path + ": malformed line \"" + line + "\"");
    }
  }
  // The three lines may come in any order; a repeated key overwrites its earlier value.
  if (!have_sha256 || !have_values || !have_newlines)
    throw std::runtime_error(path + ": needs the three lines sha256, values, newlines");
  return expected;
}

}  // namespace sorvantel
