#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "statistics.h"

namespace {

using sorvantel::geometric_mean;
using sorvantel::mann_whitney_u;
using sorvantel::median;
using sorvantel::summarise;

struct MedianCase {
  std::vector<double> values;
  double expected;
};

TEST(Statistics, MedianOfOddEvenAndSingleCountsInAnyOrder) {
  const MedianCase cases[] = {
      {{4.0}, 4.0},
      {{3.0, 1.0, 2.0}, 2.0},
      {{5.0, 1.0, 4.0, 2.0}, 3.0},       // mean of the two middle values
      {{2.0, 2.0, 9.0, 1.0, 2.0}, 2.0},  // repeated values
      {{-1.0, 1.0}, 0.0},
  };
  for (const auto &c : cases) EXPECT_DOUBLE_EQ(median(c.values), c.expected) << ::testing::PrintToString(c.values);
}

TEST(Statistics, SummaryOfRepetitions) {
  auto summary = summarise({0.0215, 0.0210, 0.0209, 0.0212, 0.0211});
  EXPECT_DOUBLE_EQ(summary.median, 0.0211);
  EXPECT_DOUBLE_EQ(summary.min, 0.0209);
  EXPECT_DOUBLE_EQ(summary.max, 0.0215);
  EXPECT_DOUBLE_EQ(summary.spread, (0.0215 - 0.0209) / 0.0211);
}

TEST(Statistics, OneValueHasNoSpread) {
  auto summary = summarise({0.5});
  EXPECT_EQ(summary.median, 0.5);
  EXPECT_EQ(summary.min, 0.5);
  EXPECT_EQ(summary.max, 0.5);
  EXPECT_EQ(summary.spread, 0.0);
}

TEST(Statistics, ZeroMedianGivesZeroSpreadNotInfinity) {
  auto summary = summarise({0.0, 0.0, 1.0});
  EXPECT_EQ(summary.spread, 0.0);
}

TEST(Statistics, GeometricMean) {
  EXPECT_DOUBLE_EQ(geometric_mean({2.0, 8.0}), 4.0);
  EXPECT_DOUBLE_EQ(geometric_mean({1.0, 10.0, 100.0}), 10.0);
  EXPECT_DOUBLE_EQ(geometric_mean({7.0}), 7.0);
  // Ratios and their inverses cancel.
  EXPECT_NEAR(geometric_mean({0.25, 4.0, 3.0, 1.0 / 3.0}), 1.0, 1e-15);
}

TEST(Statistics, EmptyOrNonPositiveInputIsRejected) {
  EXPECT_THROW(median({}), std::invalid_argument);
  EXPECT_THROW(summarise({}), std::invalid_argument);
  EXPECT_THROW(geometric_mean({}), std::invalid_argument);
  EXPECT_THROW(geometric_mean({1.0, 0.0}), std::invalid_argument);
  EXPECT_THROW(geometric_mean({2.0, -1.0}), std::invalid_argument);
  EXPECT_THROW(geometric_mean({2.0, std::nan("")}), std::invalid_argument);
}

std::vector<double> numbers(const std::string &text) {
  std::istringstream words(text);
  std::vector<double> values;
  for (double value; words >> value;) values.push_back(value);
  return values;
}

// U and the two-sided p-value against SciPy's mannwhitneyu on the cases of
// tests/fixtures/mann_whitney_cases.txt (exact and normal-approximation
// cases, ties, one-value samples); the script beside it remakes the file.
TEST(MannWhitney, AgreesWithScipyOnTheFixtureCases) {
  std::ifstream cases(std::filesystem::path(__FILE__).parent_path() / "fixtures" / "mann_whitney_cases.txt");
  ASSERT_TRUE(cases) << "tests/fixtures/mann_whitney_cases.txt";
  int checked = 0;
  for (std::string line; std::getline(cases, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ';');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 4u) << line;
    auto test = mann_whitney_u(numbers(fields[0]), numbers(fields[1]));
    EXPECT_EQ(test.u, std::stod(fields[2])) << line;
    double p = std::stod(fields[3]);
    EXPECT_NEAR(test.p_value, p, 1e-12 * p + 1e-15) << line;
    checked++;
  }
  EXPECT_GE(checked, 10);
}

TEST(MannWhitney, SmallestReachablePValueTellsWhenSamplesAreTooSmall) {
  EXPECT_NEAR(mann_whitney_u({1, 2, 3}, {4, 5, 6}).smallest_p_value, 0.1, 1e-12);  // 2 / C(6, 3)
  EXPECT_NEAR(mann_whitney_u({1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}).smallest_p_value, 2.0 / 252, 1e-14);
  // C(800, 400) overflows a double: the bound still comes out, far below any threshold.
  auto large = mann_whitney_u(std::vector<double>(400, 1.0), std::vector<double>(400, 2.0));
  EXPECT_LT(large.smallest_p_value, 1e-100);
  EXPECT_LT(large.p_value, 1e-100);
  EXPECT_THROW(mann_whitney_u({}, {1.0}), std::invalid_argument);
}

// The ranks bounding the median at 95%, from the binomial (n, 1/2) by hand:
// for n = 9, P(B <= 1) = 10/512, so [x(2), x(8)] covers with 1 - 20/512; the
// rank 3 would need P(B <= 2) = 46/512 below 0.025. The larger rows are those
// of the published tables of order-statistic intervals for the median.
TEST(MedianInterval, RanksFromTheBinomialDistribution) {
  struct Case {
    size_t n;
    size_t lower, upper;
    double coverage;  // 0: not checked
  };
  const Case cases[] = {
      {6, 1, 6, 1.0 - 2.0 / 64},       {7, 1, 7, 1.0 - 2.0 / 128}, {8, 1, 8, 1.0 - 2.0 / 256},
      {9, 2, 8, 1.0 - 20.0 / 512},     {10, 2, 9, 1.0 - 22.0 / 1024}, {12, 3, 10, 1.0 - 158.0 / 4096},
      {13, 3, 11, 1.0 - 184.0 / 8192}, {20, 6, 15, 0.0},          {100, 40, 61, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    auto ranks = sorvantel::median_interval_ranks(c.n);
    ASSERT_TRUE(ranks);
    EXPECT_EQ(ranks->lower, c.lower);
    EXPECT_EQ(ranks->upper, c.upper);
    if (c.coverage > 0) {
      EXPECT_NEAR(ranks->coverage, c.coverage, 1e-12);
    }
  }
  // Five values cannot bound the median at 95%: even [min, max] misses it 2/32 of the time.
  EXPECT_FALSE(sorvantel::median_interval_ranks(5));
  EXPECT_FALSE(sorvantel::median_interval({3.0, 1.0, 2.0, 5.0, 4.0}));
  // The values at those ranks, whatever the order given.
  auto interval = sorvantel::median_interval({9, 1, 8, 2, 7, 3, 6, 4, 5});
  ASSERT_TRUE(interval);
  EXPECT_EQ(interval->low, 2.0);
  EXPECT_EQ(interval->high, 8.0);
}

// The interval of a ratio: samples 2^-i and 2^(n j - c) whose log2-ratios
// n j + i - c are all distinct (0 .. n*n - 1, less c), so the m-th smallest
// is m - 1 - c and the interval shows the rank k the U distribution gives.
// 6 and 6: the published two-sided 5% critical U is 5, so k = 6; 20 and 20:
// 127, k = 128; 40 and 40 (normal approximation):
// k = floor(800 - 1.96 sqrt(40*40*81/12) + 0.5) = 596.
TEST(RatioInterval, RanksFromTheUDistribution) {
  struct Case {
    int n, k;
  };
  for (const Case c : {Case{6, 6}, Case{20, 128}, Case{40, 596}}) {
    SCOPED_TRACE(c.n);
    const int shift = c.n * c.n / 2;  // keeps every value a finite double
    std::vector<double> first, second;
    for (int i = 0; i < c.n; i++) {
      first.push_back(std::ldexp(1.0, -i));
      second.push_back(std::ldexp(1.0, c.n * i - shift));
    }
    auto interval = sorvantel::ratio_interval(first, second);
    ASSERT_TRUE(interval);
    EXPECT_NEAR(std::log2(interval->low), c.k - 1 - shift, 1e-9);
    EXPECT_NEAR(std::log2(interval->high), c.n * c.n - c.k - shift, 1e-9);
  }
  // Same samples: the interval holds 1; one twice the other: it holds 2, not 1.
  std::vector<double> times{1.0, 1.1, 0.9, 1.05, 0.95, 1.2, 0.85, 1.02};
  std::vector<double> doubled;
  for (double time : times) doubled.push_back(2 * time);
  auto same = sorvantel::ratio_interval(times, times), twice = sorvantel::ratio_interval(times, doubled);
  ASSERT_TRUE(same && twice);
  EXPECT_LT(same->low, 1.0);
  EXPECT_GT(same->high, 1.0);
  EXPECT_LT(twice->low, 2.0);
  EXPECT_GT(twice->high, 2.0);
  EXPECT_GT(twice->low, 1.0);
  // Too small for 95% (3 and 3: P(U = 0) = 1/20), an empty sample, a time that is not positive.
  EXPECT_FALSE(sorvantel::ratio_interval({1, 2, 3}, {4, 5, 6}));
  EXPECT_FALSE(sorvantel::ratio_interval({}, {1.0}));
  EXPECT_FALSE(sorvantel::ratio_interval({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 0}));
}

}  // namespace

// The interval of a speedup, the ratio of two medians, from the medians'
// intervals at levels whose misses add up to at most 5%: samples 1..n scaled
// so that the ranks used show in the ends. 20 and 20: 97.5% each, ranks 5
// and 16 (2 P(B <= 4) = 0.0118; rank 6 would miss 0.041), not the 95% ranks
// 6 and 15; 7 and 7: [x(1), x(7)] each (1.6%); 6 and 7 (either way round):
// the 6 take their only interval (3.1%), leaving 1.9% to the 7, whose
// [x(1), x(7)] fits; 10 at 97.5% is [x(2), x(9)] (2.1%), but beside 6 it
// gets 1.9% and so [x(1), x(10)]; 6 and 6 (6.3%) and anything with 5 cannot
// reach 95%.
TEST(MedianRatioInterval, LevelsSplitBetweenTheTwoMedians) {
  auto sample = [](int n, double scale) {
    std::vector<double> values;
    for (int i = n; i >= 1; i--) values.push_back(scale * i);  // any order
    return values;
  };
  struct Case {
    int numerator_n, denominator_n;
    std::optional<std::pair<int, int>> numerator_ranks, denominator_ranks;
  };
  using Ranks = std::pair<int, int>;
  const Case cases[] = {
      {20, 20, Ranks{5, 16}, Ranks{5, 16}}, {7, 7, Ranks{1, 7}, Ranks{1, 7}},   {6, 7, Ranks{1, 6}, Ranks{1, 7}},
      {7, 6, Ranks{1, 7}, Ranks{1, 6}},     {10, 10, Ranks{2, 9}, Ranks{2, 9}},
      {6, 10, Ranks{1, 6}, Ranks{1, 10}}, {6, 6, {}, {}},
      {5, 50, {}, {}},                      {50, 3, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.numerator_n) + " and " + std::to_string(c.denominator_n));
    // Times on one thread of 10 s and up, on the team of 1 s and up.
    auto interval = sorvantel::median_ratio_interval(sample(c.numerator_n, 10.0), sample(c.denominator_n, 1.0));
    ASSERT_EQ(interval.has_value(), c.numerator_ranks.has_value());
    if (!interval) continue;
    EXPECT_DOUBLE_EQ(interval->low, 10.0 * c.numerator_ranks->first / c.denominator_ranks->second);
    EXPECT_DOUBLE_EQ(interval->high, 10.0 * c.numerator_ranks->second / c.denominator_ranks->first);
  }
  EXPECT_FALSE(sorvantel::median_ratio_interval({}, sample(20, 1.0)));
}
