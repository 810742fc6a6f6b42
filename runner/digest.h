// SHA-256 (OpenSSL's libcrypto, through its EVP interface) and the digest of a
// program's dump: its SHA-256 with its counts of values (space characters:
// every printed value is followed by one space) and of newlines, fed in chunks
// as the dump streams out of a pipe. Also the expected-dump files of
// tests/expected/ ("sha256 HEX", "values N", "newlines N").
#ifndef SORVANTEL_RUNNER_DIGEST_H
#define SORVANTEL_RUNNER_DIGEST_H

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvantel {

class Sha256 {
 public:
  Sha256();
  void update(const void *data, size_t size);
  // The digest of everything fed so far; the object is spent afterwards.
  std::array<uint8_t, 32> finish();

 private:
  struct ContextDeleter {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context_;
};

std::string to_hex(const std::array<uint8_t, 32> &digest);
std::string sha256_hex(std::string_view data);

class DumpDigest {
 public:
  void update(const char *data, size_t size);
  // Lower-case hexadecimal SHA-256 of the whole dump; call once, at the end.
  std::string finish_hex();
  uint64_t values() const { return values_; }
  uint64_t newlines() const { return newlines_; }
  uint64_t bytes() const { return bytes_; }

 private:
  Sha256 sha256_;
  uint64_t values_ = 0;
  uint64_t newlines_ = 0;
  uint64_t bytes_ = 0;
};

struct ExpectedDump {
  std::string sha256;
  uint64_t values = 0;
  uint64_t newlines = 0;
};

// Throws std::runtime_error naming the file when it is missing or malformed.
ExpectedDump read_expected_dump(const std::string &path);

}  // namespace sorvantel

#endif
