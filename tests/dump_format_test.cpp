// The runtime's own "%0.2lf " formatting of dumped values against the C
// library's, text for text, on values of every exponent and sign, on the
// halfway cases (odd multiples of 1/8, where rounding goes to even), around
// the edges of the range it formats itself, and on the values it leaves to
// the C library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "sorvantel.h"

namespace {

std::string library_text(double value) {
  char text[512];
  std::snprintf(text, sizeof text, "%0.2lf", value);
  return text;
}

// What sorvantel_dump_value writes: the runtime's text, or the library's
// where the runtime declines.
std::string runtime_text(double value) {
  char text[64];
  int length = sorvantel_format_hundredths(value, text);
  return length == 0 ? library_text(value) : std::string(text, (size_t)length);
}

double from_bits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(DumpFormat, MatchesTheCLibraryOnValuesOfEveryExponentAndSign) {
  int differences = 0;
  auto check = [&](double value) {
    if (differences >= 5 || runtime_text(value) == library_text(value)) return;
    differences++;
    ADD_FAILURE() << std::hexfloat << value << ": runtime " << runtime_text(value) << ", library "
                  << library_text(value);
  };
  // Any bit pattern (most of them far outside the range formatted here).
  for (std::uint64_t i = 0; i < 20000; i++) check(from_bits(kernel_test::mixed_bits(1, i)));
  // Exponents from 2^-60 to 2^52, where two decimals and the rounding matter.
  for (std::uint64_t i = 0; i < 400000; i++) {
    std::uint64_t exponent = 1023 - 60 + kernel_test::mixed_bits(2, i) % 113;
    check(from_bits((kernel_test::mixed_bits(3, i) & 0x800fffffffffffffull) | (exponent << 52)));
  }
}

TEST(DumpFormat, MatchesTheCLibraryOnHalfwayCasesAndEdges) {
  std::vector<double> values = {0.0,       -0.0,       0.005,    -0.005,   0.015,   0.125,   0.375,  0.625,
                                0.875,     -0.125,     2.125,    2.375,    1e-300,  -1e-300, 4.9e-324,
                                0.0049999, 0.00500001, 99.995,   99.9951,  0.994999, 0.995,  1e15,
                                -1e15,     999999999999999.9, 999999999999999.875, 1e15 - 0.125, 1e14 + 0.375,
                                std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
  // Odd multiples of 1/8 are exactly halfway between two hundredths.
  for (int k = -4001; k <= 4001; k += 2) values.push_back(k / 8.0);
  for (int k = 1; k < 64; k++) values.push_back(std::ldexp(1.0, -k)), values.push_back(std::ldexp(3.0, k));
  for (double value : values)
    EXPECT_EQ(runtime_text(value), library_text(value)) << std::hexfloat << value;
}

TEST(DumpFormat, LeavesNaNInfinitiesAndLargeMagnitudesToTheCLibrary) {
  char text[64];
  for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e15,
                       -2e200})
    EXPECT_EQ(sorvantel_format_hundredths(value, text), 0) << value;
  EXPECT_EQ(sorvantel_format_hundredths(-0.0, text), 5);
  EXPECT_EQ(std::string(text, 5), "-0.00");
}

}  // namespace
