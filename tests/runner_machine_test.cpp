#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "machine_measurement.h"

namespace {

using sorvantel::ChainKernel;
using sorvantel::ProcessorVectors;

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
  auto measured = [](const sorvantel::MachineLimit &limit) {
    auto rate = [](std::optional<double> figure) { return figure && std::isfinite(*figure) && *figure > 0.0; };
    return rate(limit.one_core) && rate(limit.all_cores);
  };
  EXPECT_TRUE(measured(limits.peak_gflops_no_fma));
  EXPECT_TRUE(measured(limits.stream_read_gbs));
  EXPECT_TRUE(measured(limits.stream_copy_gbs));
  EXPECT_TRUE(measured(limits.stream_triad_gbs));
  bool has_fma = __builtin_cpu_supports("avx") && (__builtin_cpu_supports("fma") || limits.vector_bits == 512);
  ASSERT_EQ(limits.peak_gflops_fma.all_cores.has_value(), has_fma);
  EXPECT_EQ(limits.vector_bits,
            sorvantel::peak_kernels_for(sorvantel::optimised_build_vector_bits(), ProcessorVectors::of_this_processor())
                .vector_bits);
  if (has_fma) {
    EXPECT_TRUE(measured(limits.peak_gflops_fma));
  }
}

// A build for this machine (-march=native) on a processor with AVX-512 has
// it, and its peaks are measured with 512-bit vectors; a portable build has
// SSE2's 128 bits. The build's flags are known here independently of the
// runner's own reading of them.
TEST(Machine, PeaksUseTheWidestVectorsOfTheOptimisedBuild) {
  int build = sorvantel::optimised_build_vector_bits();
  int expected = 128;
  if (SORVANTEL_NATIVE_BUILD && __builtin_cpu_supports("avx")) expected = 256;
  if (SORVANTEL_NATIVE_BUILD && __builtin_cpu_supports("avx512f")) expected = 512;
  EXPECT_EQ(build, expected);

  // Never wider than the build, never wider than the processor; FMA at the
  // chosen width where the processor has it.
  const ProcessorVectors all{true, true, true}, no_512{true, true, false}, avx_only{true, false, false}, none{};
  struct Case {
    int build;
    ProcessorVectors processor;
    int bits;
    const ChainKernel *mul_add, *fma;
  };
  const Case cases[] = {
      {512, all, 512, &sorvantel::mul_add_chains_512, &sorvantel::fma_chains_512},
      {512, no_512, 256, &sorvantel::mul_add_chains_256, &sorvantel::fma_chains_256},
      {512, avx_only, 256, &sorvantel::mul_add_chains_256, nullptr},
      {256, all, 256, &sorvantel::mul_add_chains_256, &sorvantel::fma_chains_256},
      {128, all, 128, &sorvantel::mul_add_chains_128, &sorvantel::fma_chains_128},
      {512, none, 128, &sorvantel::mul_add_chains_128, nullptr},
  };
  for (const Case &c : cases) {
    sorvantel::PeakKernels kernels = sorvantel::peak_kernels_for(c.build, c.processor);
    EXPECT_EQ(kernels.vector_bits, c.bits) << "build " << c.build;
    EXPECT_EQ(kernels.mul_add, c.mul_add) << "build " << c.build << ", " << c.bits << " bits";
    EXPECT_EQ(kernels.fma, c.fma) << "build " << c.build << ", " << c.bits << " bits";
  }
}

// The operations one round of a kernel does, counted from its results: with
// multiplier 2 and addend 0 every product (or fused) lane doubles per round
// and starts near 1, with multiplier 1 and addend 1 every sum (or fused) lane
// gains 1. A kernel whose stated count is off by a factor, or one that
// leaves a chain or a lane out, fails.
TEST(Machine, ChainKernelsDoTheOperationsTheirRatesCount) {
  struct Case {
    const char *name;
    const ChainKernel &kernel;
    bool runs;
  };
  bool avx = __builtin_cpu_supports("avx"), fma = avx && __builtin_cpu_supports("fma");
  bool avx512 = avx && __builtin_cpu_supports("avx512f");
  const Case cases[] = {
      {"mul_add 128", sorvantel::mul_add_chains_128, true}, {"mul_add 256", sorvantel::mul_add_chains_256, avx},
      {"mul_add 512", sorvantel::mul_add_chains_512, avx512}, {"fma 128", sorvantel::fma_chains_128, fma},
      {"fma 256", sorvantel::fma_chains_256, fma},           {"fma 512", sorvantel::fma_chains_512, avx512},
  };
  const long rounds = 10;
  for (const Case &c : cases) {
    if (!c.runs) continue;  // this processor lacks the instructions
    auto run = c.kernel.run;
    double multiplies = (run(rounds, 2.0, 0.0) - run(0, 2.0, 0.0)) / (std::ldexp(1.0, rounds) - 1.0);
    double adds = (run(rounds, 1.0, 1.0) - run(0, 1.0, 1.0)) / rounds;
    EXPECT_NEAR(multiplies, std::round(multiplies), 1e-3) << c.name;
    EXPECT_NEAR(adds, std::round(adds), 1e-3) << c.name;
    EXPECT_EQ(std::lround(multiplies) + std::lround(adds), c.kernel.flops_per_iteration) << c.name;
  }
}

// The read pass sums every element once per sweep, whatever the team and however the
// count divides among its threads and their sixteen running sums.
TEST(Machine, ReadPassReadsEveryElement) {
  for (size_t count : {size_t(1), size_t(15), size_t(100003)}) {
    std::vector<double> a(count);
    for (size_t i = 0; i < count; i++) a[i] = (double)(i % 1000) + 1.0;
    double expected = std::accumulate(a.begin(), a.end(), 0.0);
    for (int team : {1, 3, 7}) {
      EXPECT_EQ(sorvantel::read_pass(a.data(), count, team), expected) << count << " " << team;
      EXPECT_EQ(sorvantel::read_pass(a.data(), count, team, 3), 3 * expected) << count << " " << team << ", 3 sweeps";
    }
  }
}

// The deepest data or unified cache of the kernel's description, in a fake
// description of the caches like this machine's.
TEST(Machine, LastLevelCacheIsTheDeepestDataCache) {
  auto root = std::filesystem::temp_directory_path() / ("sorvantel-caches-" + std::to_string(::getpid()));
  auto describe = [&](const std::string &machine, int index, const char *level, const char *type, const char *size) {
    auto directory = root / machine / ("index" + std::to_string(index));
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "level") << level << "\n";
    std::ofstream(directory / "type") << type << "\n";
    std::ofstream(directory / "size") << size << "\n";
  };
  for (const char *machine : {"l3", "l2"}) {
    describe(machine, 0, "1", "Data", "32K");
    describe(machine, 1, "1", "Instruction", "32K");
    describe(machine, 2, "2", "Unified", "1024K");
  }
  describe("l3", 3, "3", "Unified", "32768K");
  describe("l3", 4, "4", "Instruction", "64M");  // not a data cache
  std::filesystem::create_directories(root / "none");
  EXPECT_EQ(sorvantel::last_level_cache_bytes((root / "l3").string()), uint64_t(32) << 20);
  EXPECT_EQ(sorvantel::last_level_cache_bytes((root / "l2").string()), uint64_t(1) << 20);
  EXPECT_EQ(sorvantel::last_level_cache_bytes((root / "none").string()), 0u);
  std::filesystem::remove_all(root);
}

// Four times the largest cache and twice it per thread, 128 MiB at least, a
// twelfth of the memory at most (three arrays in a quarter of it) unless that
// is below 128 MiB.
TEST(Machine, StreamArraysAreSizedFromTheLargestCacheAndTheMemory) {
  constexpr uint64_t MiB = uint64_t(1) << 20, GiB = uint64_t(1) << 30;
  struct Case {
    uint64_t cache, memory;
    int threads;
    uint64_t expected;
  };
  const Case cases[] = {
      {32 * MiB, 24 * GiB, 1, 128 * MiB},     // a 32 MiB L3, one thread: the old fixed size
      {32 * MiB, 24 * GiB, 15, 960 * MiB},    // 15 threads, each under a 32 MiB L3 of its own
      {300 * MiB, 24 * GiB, 1, 1200 * MiB},   // a 300 MiB L3: 128 MiB arrays would fit in it
      {300 * MiB, 24 * GiB, 15, 2 * GiB},     // twice it per thread: capped at a twelfth
      {0, 24 * GiB, 15, 128 * MiB},           // no cache reported
      {300 * MiB, 0, 15, 9000 * MiB},         // memory unknown: no cap
      {1 * GiB, 6 * GiB, 1, 512 * MiB},       // capped at a twelfth of the memory
      {300 * MiB, 1 * GiB, 4, 128 * MiB},     // the cap is never below 128 MiB
  };
  for (const Case &c : cases)
    EXPECT_EQ(sorvantel::stream_array_bytes_for(c.cache, c.memory, c.threads), c.expected)
        << "cache " << c.cache << ", memory " << c.memory << ", threads " << c.threads;
}

}  // namespace
