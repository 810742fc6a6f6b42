#include <gtest/gtest.h>

#include <cmath>

#include "machine.h"

namespace {

// A very short measurement: the figures are not judged (this is no benchmark
// of the machine), only that each one was measured and is a real rate.
TEST(Machine, EveryLimitIsMeasuredOnOneCoreAndOnTheTeam) {
  sorvantel::MachineOptions options;
  options.seconds_per_peak_sample = 0.002;
  options.peak_samples = 1;
  options.stream_array_bytes = 1 << 20;
  options.stream_passes = 1;
  options.threads = 2;
  sorvantel::MachineLimits limits = sorvantel::measure_machine(options);
  EXPECT_EQ(limits.threads, 2);
  auto measured = [](const sorvantel::CoreFigures &figures) {
    return std::isfinite(figures.one_core) && figures.one_core > 0.0 && std::isfinite(figures.all_cores) &&
           figures.all_cores > 0.0;
  };
  EXPECT_TRUE(measured(limits.peak_gflops_no_fma));
  EXPECT_TRUE(measured(limits.stream_copy_gbs));
  EXPECT_TRUE(measured(limits.stream_triad_gbs));
  bool has_fma = __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma");
  ASSERT_EQ(limits.peak_gflops_fma.has_value(), has_fma);
  if (has_fma) {
    EXPECT_TRUE(measured(*limits.peak_gflops_fma));
  }
}

}  // namespace
