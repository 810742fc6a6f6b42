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

// Four times the largest cache, 128 MiB at least, a twelfth of the memory at
// most (three arrays in a quarter of it) unless that is below 128 MiB.
TEST(Machine, StreamArraysAreSizedFromTheLargestCacheAndTheMemory) {
  constexpr uint64_t MiB = uint64_t(1) << 20, GiB = uint64_t(1) << 30;
  struct Case {
    uint64_t cache, memory, expected;
  };
  const Case cases[] = {
      {32 * MiB, 24 * GiB, 128 * MiB},    // a 32 MiB L3: the old fixed size
      {300 * MiB, 24 * GiB, 1200 * MiB},  // a 300 MiB L3: 128 MiB arrays would fit in it
      {0, 24 * GiB, 128 * MiB},           // no cache reported
      {300 * MiB, 0, 1200 * MiB},         // memory unknown: no cap
      {1 * GiB, 6 * GiB, 512 * MiB},      // capped at a twelfth of the memory
      {300 * MiB, 1 * GiB, 128 * MiB},    // the cap is never below 128 MiB
  };
  for (const Case &c : cases)
    EXPECT_EQ(sorvantel::stream_array_bytes_for(c.cache, c.memory), c.expected)
        << "cache " << c.cache << ", memory " << c.memory;
}

}  // namespace
