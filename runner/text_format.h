// Number formatting shared by the compare and report commands.
#pragma once

#include <string>

namespace sorvantel {

// `value` with `decimals` digits after the point ("0.021100").
std::string format_fixed(double value, int decimals);

// `value` with `digits` significant digits, without an exponent for the
// magnitudes results have (0.000123 to 10^9), trailing zeros dropped
// ("0.0211", "309.9", "1200").
std::string format_significant(double value, int digits);

}  // namespace sorvantel
