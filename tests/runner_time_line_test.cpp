#include <gtest/gtest.h>

#include "process.h"

namespace {

using sorvantel::parse_time_line;

struct GoodLine {
  const char *output;
  double seconds;
  int clock_failures;
};

TEST(TimeLine, AcceptsOneLineOfSecondsWithSixDecimals) {
  const GoodLine cases[] = {
      {"0.021002\n", 0.021002, 0},
      {"0.000000\n", 0.0, 0},
      {"123.456789\n", 123.456789, 0},
      // The clock failed: the message comes without a newline before the time.
      {"Error return from gettimeofday: -10.021002\n", 0.021002, 1},
      {"Error return from gettimeofday: -1-1766300000.500000\n", -1766300000.5, 1},
      {"Error return from gettimeofday: -1Error return from gettimeofday: -10.000000\n", 0.0, 2},
  };
  for (const auto &c : cases) {
    auto line = parse_time_line(c.output, 0);
    EXPECT_TRUE(line.valid) << c.output << ": " << line.error;
    EXPECT_DOUBLE_EQ(line.seconds, c.seconds) << c.output;
    EXPECT_EQ(line.clock_failures, c.clock_failures) << c.output;
  }
}

TEST(TimeLine, RejectsAnythingElse) {
  const char *cases[] = {
      "",
      "\n",
      "0.021002",              // no newline
      "0.021002\n\n",          // a second line
      "0.021002\n0.021003\n",  // two times
      "0.02100\n",             // five decimals
      "0.0210021\n",           // seven decimals
      ".021002\n",
      "21002\n",
      "0,021002\n",
      " 0.021002\n",
      "0.021002 \n",
      "-0.021002\n",            // negative without a clock failure
      "+0.021002\n",
      "1e-3\n",
      "nan\n",
      "time: 0.021002\n",
      "0.021002\r\n",
      "Error return from gettimeofday: -1\n",  // a message and no time
      "Error return from gettimeofday: 0.021002\n",  // not what the program prints
  };
  for (const char *output : cases) {
    auto line = parse_time_line(output, 0);
    EXPECT_FALSE(line.valid) << "accepted \"" << output << "\"";
    EXPECT_FALSE(line.error.empty()) << output;
  }
}

// A time longer than the program was allowed to run cannot be a measurement.
TEST(TimeLine, TimeAboveTheDeadlineIsRejected) {
  struct Case {
    const char *output;
    double deadline;
    bool valid;
  };
  const Case cases[] = {
      {"600.000000\n", 600, true},
      {"600.000001\n", 600, false},
      {"0.500000\n", 0.25, false},
      {"99999999999999999999999.000000\n", 600, false},
      {"99999999999999999999999.000000\n", 0, true},  // no deadline
  };
  for (const Case &c : cases) {
    auto line = parse_time_line(c.output, c.deadline);
    EXPECT_EQ(line.valid, c.valid) << c.output << " " << c.deadline;
    if (!c.valid) {
      EXPECT_NE(line.error.find("longer than the program was allowed"), std::string::npos) << line.error;
    }
  }
}

}  // namespace
