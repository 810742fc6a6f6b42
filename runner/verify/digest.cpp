/*
 * Hashes a dump while counting its spaces and newlines, and parses the text form of the same
 * summary, so that a computed and an expected DumpSummary can be compared with ==. Construction
 * starts the hash, update takes chunks cut at any byte, and finish closes the hash, so nothing may
 * be fed after it. OpenSSL failures and malformed files both end in std::runtime_error.
 */
#include "digest.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>

#include "input_file.h"

namespace sorvantel {

namespace {

[[noreturn]] void openssl_failure(const char *step) {
  throw std::runtime_error(std::string("SHA-256 through OpenSSL failed at ") + step);
}

}  // namespace

DumpDigest::DumpDigest() {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) openssl_failure("EVP_DigestInit_ex");
}

void DumpDigest::update(const char *data, size_t size) {
  if (size > 0 && EVP_DigestUpdate(context_.get(), data, size) != 1) openssl_failure("EVP_DigestUpdate");
  bytes_ += size;
  for (const char *end = data + size; data != end; data++) {
    if (*data == ' ') {
      values_++;
      run_ = 0;
    } else if (*data == '\n') {
      newlines_++;
      run_ = 0;
    } else {
      // The run carries over between calls: "12" and then "3.00 " in the next chunk make one run
      // of 6 bytes.
      longest_run_ = std::max(longest_run_, ++run_);
    }
  }
}

DumpSummary DumpDigest::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1 || length != 32) openssl_failure("EVP_DigestFinal_ex");
  char hexadecimal[2 * EVP_MAX_MD_SIZE + 1];
  // Each call writes two digits and a terminator that the next one overwrites; the last terminator
  // lands at index 64.
  for (unsigned int i = 0; i < length; i++) std::snprintf(hexadecimal + 2 * i, 3, "%02x", digest[i]);
  return {std::string(hexadecimal, 2 * length), values_, newlines_};
}

std::string sha256_hex(std::string_view data) {
  DumpDigest digest;
  digest.update(data.data(), data.size());
  return digest.finish().sha256;
}

DumpSummary read_expected_dump(const std::string &path) {
  std::optional<std::string> text = read_optional_input_file(path, expected_file_limit, "an expected dump file");
  if (!text) throw std::runtime_error("no expected dump file " + path);
  std::istringstream file(*text);
  DumpSummary expected;
  std::set<std::string> keys;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    std::istringstream words(line);
    std::string key, value, extra;
    words >> key >> value;
    bool well_formed = !value.empty() && !(words >> extra);
    if (well_formed && key == "sha256") {
      // Upper-case digits are accepted but stored in lower case, because finish writes lower case
      // and the summaries are compared as text.
      std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
      well_formed = value.size() == 64 && value.find_first_not_of("0123456789abcdef") == std::string::npos;
      expected.sha256 = value;
    } else if (well_formed && (key == "values" || key == "newlines")) {
      uint64_t &count = key == "values" ? expected.values : expected.newlines;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
      // from_chars stops at the first non-digit, so "12x" parses as 12 but leaves end short of the
      // text; overflow is reported in error.
      well_formed = error == std::errc() && end == value.data() + value.size();
    } else {
      well_formed = false;
    }
    if (!well_formed) throw std::runtime_error(path + ": malformed line \"" + line + "\"");
    keys.insert(key);
  }
  // Lines may come in any order; a repeated key counts once and its last value stands.
  if (keys.size() != 3) throw std::runtime_error(path + ": needs the three lines sha256, values, newlines");
  return expected;
}

}  // namespace sorvantel
