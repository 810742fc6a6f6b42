// The digest of a program's dump, fed in chunks as the dump streams out of a
// pipe: its SHA-256 (OpenSSL's libcrypto, through its EVP interface), its
// counts of values (space characters: every printed value is followed by
// one space) and of newlines, and its longest value. Also the expected-dump
// files of tests/expected/ ("sha256 HEX", "values N", "newlines N").
#ifndef SORVANTEL_RUNNER_DIGEST_H
#define SORVANTEL_RUNNER_DIGEST_H

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sorvantel {

// Every value is printed with "%0.2lf " or "%d ", so no value's text is
// longer than that of -DBL_MAX with two decimals (a sign, 309 digits, a
// point and two decimals): a longer run of bytes without a space or a
// newline is not a dump.
constexpr size_t longest_dump_value = 1 + 309 + 3;

struct DumpSummary {
  std::string sha256;  // lower-case hexadecimal
  uint64_t values = 0;
  uint64_t newlines = 0;
  bool operator==(const DumpSummary &other) const {
    return sha256 == other.sha256 && values == other.values && newlines == other.newlines;
  }
};

class DumpDigest {
 public:
  DumpDigest();
  void update(const char *data, size_t size);
  // The summary of everything fed; call once, at the end.
  DumpSummary finish();
  uint64_t values() const { return values_; }
  uint64_t newlines() const { return newlines_; }
  uint64_t bytes() const { return bytes_; }
  // The most bytes seen in a row without a space or a newline.
  uint64_t longest_run() const { return longest_run_; }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  uint64_t values_ = 0;
  uint64_t newlines_ = 0;
  uint64_t bytes_ = 0;
  uint64_t run_ = 0;
  uint64_t longest_run_ = 0;
};

std::string sha256_hex(std::string_view data);

// Throws std::runtime_error naming the file when it is missing or malformed.
DumpSummary read_expected_dump(const std::string &path);

}  // namespace sorvantel

#endif
