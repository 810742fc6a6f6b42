#include "digest.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sorvantel {

namespace {

constexpr std::array<uint32_t, 64> round_constants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t rotate_right(uint32_t value, int bits) { return (value >> bits) | (value << (32 - bits)); }

}  // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::compress(const uint8_t *block) {
  uint32_t schedule[64];
  for (int t = 0; t < 16; t++)
    schedule[t] = (uint32_t)block[4 * t] << 24 | (uint32_t)block[4 * t + 1] << 16 |
                  (uint32_t)block[4 * t + 2] << 8 | (uint32_t)block[4 * t + 3];
  for (int t = 16; t < 64; t++) {
    uint32_t s0 = rotate_right(schedule[t - 15], 7) ^ rotate_right(schedule[t - 15], 18) ^ (schedule[t - 15] >> 3);
    uint32_t s1 = rotate_right(schedule[t - 2], 17) ^ rotate_right(schedule[t - 2], 19) ^ (schedule[t - 2] >> 10);
    schedule[t] = schedule[t - 16] + s0 + schedule[t - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int t = 0; t < 64; t++) {
    uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    uint32_t choose = (e & f) ^ (~e & g);
    uint32_t temporary1 = h + sum1 + choose + round_constants[t] + schedule[t];
    uint32_t sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    uint32_t temporary2 = sum0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + temporary1;
    d = c;
    c = b;
    b = a;
    a = temporary1 + temporary2;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::update(const void *data, size_t size) {
  auto bytes = static_cast<const uint8_t *>(data);
  total_bytes_ += size;
  if (block_fill_ > 0) {
    size_t taken = std::min(size, block_.size() - block_fill_);
    std::memcpy(block_.data() + block_fill_, bytes, taken);
    block_fill_ += taken;
    bytes += taken;
    size -= taken;
    if (block_fill_ < block_.size()) return;
    compress(block_.data());
    block_fill_ = 0;
  }
  for (; size >= 64; bytes += 64, size -= 64) compress(bytes);
  std::memcpy(block_.data(), bytes, size);
  block_fill_ = size;
}

std::array<uint8_t, 32> Sha256::finish() {
  uint64_t bit_length = total_bytes_ * 8;
  uint8_t padding[72] = {0x80};
  // One 0x80 byte, zeros up to 56 mod 64, then the 64-bit big-endian length.
  size_t padding_size = (block_fill_ < 56 ? 56 - block_fill_ : 120 - block_fill_);
  update(padding, padding_size);
  uint8_t length_bytes[8];
  for (int i = 0; i < 8; i++) length_bytes[i] = (uint8_t)(bit_length >> (56 - 8 * i));
  update(length_bytes, 8);
  std::array<uint8_t, 32> digest;
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 4; j++) digest[4 * i + j] = (uint8_t)(state_[i] >> (24 - 8 * j));
  return digest;
}

std::string to_hex(const std::array<uint8_t, 32> &digest) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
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
    bool well_formed = !value.empty() && !(fields >> extra);
    auto is_count = [&value] {
      return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (well_formed && key == "sha256" && value.size() == 64 &&
        std::all_of(value.begin(), value.end(), [](char c) { return std::isxdigit((unsigned char)c); })) {
      expected.sha256 = value;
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
  if (!have_sha256 || !have_values || !have_newlines)
    throw std::runtime_error(path + ": needs the three lines sha256, values, newlines");
  return expected;
}

}  // namespace sorvantel
