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

}  // namespace
