#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace sorvantel {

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
    if (!(value > 0.0)) throw std::invalid_argument("geometric mean of a value that is not positive");
    log_sum += std::log(value);
  }
  return std::exp(log_sum / (double)values.size());
}

namespace {

// log C(n, k), through lgamma: the count itself overflows for large samples.
double log_binomial(size_t n, size_t k) {
  return std::lgamma((double)n + 1.0) - std::lgamma((double)k + 1.0) - std::lgamma((double)(n - k) + 1.0);
}

// Counts of the arrangements of n1 values among n1 + n2 by their U statistic:
// the coefficients of the Gaussian binomial [n1+n2 choose n1] in q, built as
// the product over i of (1 - q^(n2+i)) / (1 - q^i). Every division is exact.
std::vector<double> u_distribution(size_t n1, size_t n2) {
  std::vector<double> counts{1.0};
  for (size_t i = 1; i <= n1; i++) {
    std::vector<double> product(counts.size() + n2 + i, 0.0);
    for (size_t k = 0; k < counts.size(); k++) {
      product[k] += counts[k];
      product[k + n2 + i] -= counts[k];
    }
    // Divides by (1 - q^i): quotient[k] = product[k] + quotient[k - i].
    counts.assign(product.size() - i, 0.0);
    for (size_t k = 0; k < counts.size(); k++) counts[k] = product[k] + (k >= i ? counts[k - i] : 0.0);
  }
  return counts;
}

}  // namespace

RankTest mann_whitney_u(const std::vector<double> &first, const std::vector<double> &second) {
  if (first.empty() || second.empty()) throw std::invalid_argument("Mann-Whitney U test of an empty sample");
  const size_t n1 = first.size(), n2 = second.size(), n = n1 + n2;
  // Midranks of the pooled sample, and the tie term sum(t^3 - t).
  std::vector<std::pair<double, bool>> pooled;
  for (double value : first) pooled.push_back({value, true});
  for (double value : second) pooled.push_back({value, false});
  std::sort(pooled.begin(), pooled.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  double first_rank_sum = 0.0, tie_term = 0.0;
  for (size_t start = 0; start < n;) {
    size_t end = start;
    while (end < n && pooled[end].first == pooled[start].first) end++;
    double midrank = (double)(start + 1 + end) / 2.0;
    for (size_t i = start; i < end; i++)
      if (pooled[i].second) first_rank_sum += midrank;
    double t = (double)(end - start);
    tie_term += t * t * t - t;
    start = end;
  }
  RankTest test;
  test.u = first_rank_sum - (double)n1 * (double)(n1 + 1) / 2.0;
  const double larger_u = std::max(test.u, (double)n1 * (double)n2 - test.u);
  test.smallest_p_value = std::min(1.0, 2.0 * std::exp(-log_binomial(n, n1)));
  double p;
  if ((n1 <= 8 || n2 <= 8) && tie_term == 0.0) {
    std::vector<double> counts = u_distribution(std::min(n1, n2), std::max(n1, n2));
    // Without ties U is whole: the arrangements from larger_u up.
    double at_or_above = std::accumulate(counts.begin() + (std::ptrdiff_t)larger_u, counts.end(), 0.0);
    p = 2.0 * at_or_above / std::accumulate(counts.begin(), counts.end(), 0.0);
  } else {
    double mean = (double)n1 * (double)n2 / 2.0;
    double deviation =
        std::sqrt((double)n1 * (double)n2 / 12.0 * ((double)(n + 1) - tie_term / ((double)n * (double)(n - 1))));
    p = deviation > 0.0 ? std::erfc((larger_u - mean - 0.5) / deviation / std::sqrt(2.0)) : 1.0;
  }
  test.p_value = std::clamp(p, 0.0, 1.0);
  return test;
}

std::optional<OrderStatisticRanks> median_interval_ranks(size_t n, double level) {
  // P(B <= k) for B binomial (n, 1/2), summed through logarithms (2^n overflows).
  const double log_half_power = -(double)n * std::log(2.0);
  double below = 0.0;  // P(B <= r - 2) while r is tried
  std::optional<OrderStatisticRanks> ranks;
  for (size_t r = 1; 2 * r <= n + 1; r++) {
    below += std::exp(log_binomial(n, r - 1) + log_half_power);  // now P(B <= r - 1)
    if (2.0 * below > 1.0 - level) break;
    ranks = OrderStatisticRanks{r, n + 1 - r, 1.0 - 2.0 * below};
  }
  return ranks;
}

std::optional<Interval> median_interval(std::vector<double> values, double level) {
  auto ranks = median_interval_ranks(values.size(), level);
  if (!ranks) return std::nullopt;
  std::sort(values.begin(), values.end());
  return Interval{values[ranks->lower - 1], values[ranks->upper - 1]};
}

std::optional<Interval> median_ratio_interval(const std::vector<double> &numerator,
                                              const std::vector<double> &denominator, double level) {
  if (numerator.empty() || denominator.empty()) return std::nullopt;
  const double allowed = 1.0 - level;
  // The least a median's interval can miss with: that of [x(1), x(n)], 2^(1-n).
  auto least_miss = [](size_t n) { return std::ldexp(1.0, 1 - (int)std::min<size_t>(n, 1000)); };
  double numerator_share = allowed / 2, denominator_share = allowed / 2;
  // The slack keeps the rounding of the binomial sums from refusing the
  // interval the share was made for.
  if (least_miss(numerator.size()) > numerator_share) {
    numerator_share = least_miss(numerator.size()) * (1 + 1e-9);
    denominator_share = allowed - numerator_share;
  } else if (least_miss(denominator.size()) > denominator_share) {
    denominator_share = least_miss(denominator.size()) * (1 + 1e-9);
    numerator_share = allowed - denominator_share;
  }
  if (numerator_share <= 0 || denominator_share <= 0) return std::nullopt;
  std::optional<Interval> top = median_interval(numerator, 1.0 - numerator_share);
  std::optional<Interval> bottom = median_interval(denominator, 1.0 - denominator_share);
  if (!top || !bottom || !(bottom->low > 0.0)) return std::nullopt;
  return Interval{top->low / bottom->high, top->high / bottom->low};
}

namespace {

// The number of pairs (i, j) with second[j] - first[i] <= limit, both sorted
// ascending: for each first[i], the seconds up to a point that only moves up
// as first[i] grows.
size_t pairs_at_most(const std::vector<double> &first, const std::vector<double> &second, double limit) {
  size_t count = 0, j = 0;
  for (double a : first) {
    while (j < second.size() && second[j] - a <= limit) j++;
    count += j;
  }
  return count;
}

// The rank-th smallest (from 1) of the n1 * n2 differences second[j] -
// first[i] of two sorted samples, without forming them (thousands of
// repetitions make millions of pairs): the smallest double t with at least
// rank differences at most t, found by bisection over the doubles in their
// order (their bit patterns, made monotonic), so it is exactly one of the
// differences as computed.
double kth_pairwise_difference(const std::vector<double> &first, const std::vector<double> &second, size_t rank) {
  auto to_ordered = [](double value) {
    std::int64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
  };
  auto from_ordered = [](std::int64_t ordered) {
    std::int64_t bits = ordered < 0 ? std::numeric_limits<std::int64_t>::min() - ordered : ordered;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  };
  // The difference lies between the smallest and the largest one.
  std::int64_t low = to_ordered(second.front() - first.back()), high = to_ordered(second.back() - first.front());
  while (low < high) {
    std::int64_t middle = low + (std::int64_t)(((std::uint64_t)high - (std::uint64_t)low) / 2);
    if (pairs_at_most(first, second, from_ordered(middle)) >= rank)
      high = middle;
    else
      low = middle + 1;
  }
  return from_ordered(low);
}

}  // namespace

std::optional<Interval> ratio_interval(const std::vector<double> &first, const std::vector<double> &second,
                                       double level) {
  if (first.empty() || second.empty()) return std::nullopt;
  for (const auto *sample : {&first, &second})
    for (double value : *sample)
      if (!(value > 0.0)) return std::nullopt;
  const size_t n1 = first.size(), n2 = second.size(), pairs = n1 * n2;
  const double tail = (1.0 - level) / 2.0;
  // k: the largest rank with P(U <= k - 1) <= tail under the null hypothesis.
  size_t k = 0;
  if (log_binomial(n1 + n2, n1) < 52.0 * std::log(2.0)) {
    // Every count is an integer below 2^52: the distribution is exact.
    std::vector<double> counts = u_distribution(std::min(n1, n2), std::max(n1, n2));
    const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
    double cumulative = 0.0;
    while (k < counts.size() && (cumulative + counts[k]) / total <= tail) cumulative += counts[k++];
  } else {
    double mean = (double)pairs / 2.0;
    double deviation = std::sqrt((double)pairs * (double)(n1 + n2 + 1) / 12.0);
    // The normal quantile of the tail, by bisection on erfc.
    double low = 0.0, high = 10.0;
    for (int step = 0; step < 100; step++) {
      double middle = (low + high) / 2.0;
      (0.5 * std::erfc(middle / std::sqrt(2.0)) > tail ? low : high) = middle;
    }
    double bound = std::floor(mean - high * deviation + 0.5);
    k = bound > 0.0 ? (size_t)bound : 0;
  }
  if (k == 0) return std::nullopt;
  std::vector<double> log_first, log_second;
  for (double a : first) log_first.push_back(std::log(a));
  for (double b : second) log_second.push_back(std::log(b));
  std::sort(log_first.begin(), log_first.end());
  std::sort(log_second.begin(), log_second.end());
  return Interval{std::exp(kth_pairwise_difference(log_first, log_second, k)),
                  std::exp(kth_pairwise_difference(log_first, log_second, pairs + 1 - k))};
}

}  // namespace sorvantel
