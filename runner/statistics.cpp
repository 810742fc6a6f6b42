/*
 * Reduces lists of measurements to single figures, refusing an empty list, and combines positive
 * ratios through their logarithms.
 */
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sorvantel {

// Sorts its own by-value copy, so the caller's order stays untouched.
double median(std::vector<double> values) {
  if (values.empty()) throw std::invalid_argument("median of no values");
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2.0;
}

Summary summarise(const std::vector<double> &values) {
  if (values.empty()) throw std::invalid_argument("summary of no values");
  Summary summary;
  summary.median = median(values);
  auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
  summary.min = *lowest;
  summary.max = *highest;
  summary.spread = summary.median != 0.0 ? (summary.max - summary.min) / summary.median : 0.0;
  return summary;
}

double geometric_mean(const std::vector<double> &values) {
  if (values.empty()) throw std::invalid_argument("geometric mean of no values");
  double log_sum = 0.0;
  for (double value : values) {
    // Negated so that NaN, which fails every comparison, is refused too.
    if (!(value > 0.0)) throw std::invalid_argument("geometric mean of a value that is not positive");
    // Adding logarithms keeps a long product from overflowing; 2 and 8 give exp(ln 16 / 2) = 4.
    log_sum += std::log(value);
  }
  return std::exp(log_sum / (double)values.size());
}

}  // namespace sorvantel
