#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "statistics.h"

namespace {

using sorvantel::geometric_mean;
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

}  // namespace
