// Summary statistics of repeated measurements: median, extremes, spread, the
// geometric mean that combines ratios (speedups) across programs, and the
// Mann-Whitney U test that tells whether two runs' samples differ.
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

// The two-sided Mann-Whitney U test of two independent samples (here: the
// repetition times of one program in two runs). No assumption about the
// distribution of the times; only their order matters.
struct RankTest {
  double u = 0.0;        // U of the first sample: its rank sum less n1(n1+1)/2
  double p_value = 1.0;  // two-sided
  bool exact = false;    // exact distribution (no ties, a sample of at most 8) or normal approximation
  // The smallest two-sided p-value samples of these sizes can give: 2 / C(n1+n2, n1).
  // With 3 and 3 repetitions it is 0.1, so no difference is ever significant at 5%.
  double smallest_p_value = 1.0;
};

// Exact p-values when there are no ties and a sample has at most 8 values;
// otherwise the normal approximation with tie and continuity corrections.
// Throws std::invalid_argument when a sample is empty.
RankTest mann_whitney_u(const std::vector<double> &first, const std::vector<double> &second);

}  // namespace sorvantel

#endif
