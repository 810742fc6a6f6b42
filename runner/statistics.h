// Summary statistics of repeated measurements: median, extremes, spread, and
// the geometric mean that combines ratios (speedups) across programs.
#ifndef SORVANTEL_RUNNER_STATISTICS_H
#define SORVANTEL_RUNNER_STATISTICS_H

#include <vector>

namespace sorvantel {

struct Summary {
  double median = 0.0;
  double min = 0.0;
  double max = 0.0;
  // (max - min) / median: the relative width of the measurements.
  double spread = 0.0;
};

// The middle value of the sorted values; the mean of the two middle ones for
// an even count. Throws std::invalid_argument on an empty list.
double median(std::vector<double> values);

// Throws std::invalid_argument on an empty list. The spread is 0 when the
// median is 0.
Summary summarise(const std::vector<double> &values);

// exp(mean(log(v))). Throws std::invalid_argument on an empty list or on a
// value that is not positive (a geometric mean of ratios has no meaning then).
double geometric_mean(const std::vector<double> &values);

}  // namespace sorvantel

#endif
