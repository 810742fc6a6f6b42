// Summary statistics of repeated measurements: median, extremes, spread, the
// geometric mean that combines ratios (speedups) across programs, the
// distribution-free confidence intervals of a median and of a ratio of two
// samples, and the Mann-Whitney U test that tells whether two runs' samples
// differ.
#ifndef SORVANTEL_RUNNER_STATISTICS_H
#define SORVANTEL_RUNNER_STATISTICS_H

#include <cstddef>
#include <optional>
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
  // The smallest two-sided p-value samples of these sizes can give: 2 / C(n1+n2, n1).
  // With 3 and 3 repetitions it is 0.1, so no difference is ever significant at 5%.
  double smallest_p_value = 1.0;
};

// Exact p-values when there are no ties and a sample has at most 8 values;
// otherwise the normal approximation with tie and continuity corrections.
// Throws std::invalid_argument when a sample is empty.
RankTest mann_whitney_u(const std::vector<double> &first, const std::vector<double> &second);

// The confidence level of every interval the runner reports.
inline constexpr double interval_level = 0.95;

struct Interval {
  double low = 0.0;
  double high = 0.0;
};

// The order statistics (ranks from 1 in the sorted sample) that bound the
// median of a sample of n with at least `level` confidence, whatever the
// distribution: the number of values below the true median is binomial
// (n, 1/2), so [x(r), x(n+1-r)] misses it with probability 2 P(B <= r-1);
// r is the largest rank for which that is at most 1 - level. Nothing when no
// rank reaches the level (n < 6 at 95%).
struct OrderStatisticRanks {
  size_t lower = 0;
  size_t upper = 0;
  double coverage = 0.0;  // 1 - 2 P(B <= lower - 1)
};
std::optional<OrderStatisticRanks> median_interval_ranks(size_t n, double level = interval_level);

// The interval of the median of the values from those ranks.
std::optional<Interval> median_interval(std::vector<double> values, double level = interval_level);

// The interval of the ratio of two medians, median(numerator) /
// median(denominator) (a speedup: the time on one thread over the time of a
// team), from the two medians' intervals above: [low of the numerator / high
// of the denominator, high of the numerator / low of the denominator]. It
// misses only when one of the two intervals misses, so their levels are
// chosen from the sample sizes such that the two misses add up to at most
// 1 - level (Bonferroni, valid whatever the dependence between the samples):
// half each (97.5% at 95%), but a sample of 6, whose one interval misses with
// 2^-5 (3.1%), takes that and leaves the rest to the other. Nothing when the
// two cannot together reach the level (both samples of 6, or one of fewer).
std::optional<Interval> median_ratio_interval(const std::vector<double> &numerator,
                                              const std::vector<double> &denominator, double level = interval_level);

// The interval of the ratio second / first of two samples of positive times
// (the ratio of their medians when one is the other scaled): the
// Hodges-Lehmann interval of the shift of the logarithms, the order
// statistics of the n1 * n2 pairwise log-ratios whose ranks come from the U
// test's null distribution (exact while it fits a double exactly, else its
// normal approximation). Nothing for an empty sample, a value that is not
// positive, or samples too small for the level.
std::optional<Interval> ratio_interval(const std::vector<double> &first, const std::vector<double> &second,
                                       double level = interval_level);

}  // namespace sorvantel

#endif
