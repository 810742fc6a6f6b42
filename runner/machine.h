// The machine's limits, measured in a few seconds: double-precision peak with
// separate multiplies and adds (the limit of the suite's kernels, which may
// not fuse them) and with fused multiply-adds, both with the widest vectors
// the optimised build uses, and read, copy and triad bandwidth, each on one
// core and on all cores.
#ifndef SORVANTEL_RUNNER_MACHINE_H
#define SORVANTEL_RUNNER_MACHINE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine_chains.h"

namespace sorvantel {

// Figures on one core and on the whole team. With several measurements, the
// figures are their medians and the spreads (max - min) / median.
struct CoreFigures {
  double one_core = 0.0;
  double all_cores = 0.0;
  double one_core_spread = 0.0;
  double all_cores_spread = 0.0;
};

struct MachineLimits {
  int threads = 0;                         // the team of the all-cores figures
  CoreFigures peak_gflops_no_fma;
  std::optional<CoreFigures> peak_gflops_fma;  // absent on a processor without FMA
  CoreFigures stream_read_gbs;             // a read-only pass (8 bytes per element)
  CoreFigures stream_copy_gbs;
  CoreFigures stream_triad_gbs;
  std::string instruction_set;              // "AVX-512", "AVX" or "SSE2": the vectors of the peaks
  int vector_bits = 0;                      // 512, 256 or 128
  uint64_t last_level_cache_bytes = 0;      // 0: not reported
  int measurements = 1;                     // how many measurements the figures summarise
  size_t stream_array_bytes = 0;            // each stream array's size, when measured here
};

struct MachineOptions {
  // Short samples, many of them: on a shared (virtual) machine the best of
  // many short samples is the one least disturbed by the neighbours.
  double seconds_per_peak_sample = 0.04;
  int peak_samples = 8;                      // the best is kept
  // Each of the three stream arrays; 0: sized from this machine's largest
  // cache (stream_array_bytes_for), so that every pass streams from memory.
  size_t stream_array_bytes = 0;
  int stream_passes = 5;                     // the best is kept
  int threads = 0;                           // 0: every processor
};

MachineLimits measure_machine(const MachineOptions &options = {});

// The vector instructions a processor has, as the peak kernels need them.
struct ProcessorVectors {
  bool avx = false, fma = false, avx512f = false;
  static ProcessorVectors of_this_processor();
};

// The widest vectors of the optimised build, in bits: 512 where it is
// compiled for AVX-512, 256 for AVX, else 128 (SSE2, the portable build).
// Read from the flags this file shares with the optimised build.
int optimised_build_vector_bits();

// The peak kernels at one width.
struct PeakKernels {
  int vector_bits = 0;
  const char *instruction_set = "";
  const ChainKernel *mul_add = nullptr;
  const ChainKernel *fma = nullptr;  // null where the processor has no FMA at this width
};

// The kernels at the widest width the build uses that the processor has.
PeakKernels peak_kernels_for(int build_vector_bits, const ProcessorVectors &processor);

// The sum of a[0 .. count-1], read `sweeps` times by `team` threads at once
// in one parallel region, each thread its contiguous block: the read-only
// bandwidth pass (its result depends on every element of every sweep, so no
// compiler can drop a read).
double read_pass(const double *a, size_t count, int team, int sweeps = 1);

// The size of one instance of the last-level cache of the first processor,
// from the kernel's description of its caches (the deepest data or unified
// level in cache_directory), else from the C library; 0 when neither says.
inline constexpr const char *default_cache_directory = "/sys/devices/system/cpu/cpu0/cache";
uint64_t last_level_cache_bytes(const std::string &cache_directory = default_cache_directory);

// The size of each of the three stream arrays on a machine whose largest
// cache holds `largest_cache` bytes and whose memory is `memory` bytes (0:
// unknown): four times the cache, so that no pass finds much of an array
// still cached (arrays a fixed size could fit a large last-level cache and
// measure the cache instead of memory), and never less than 128 MiB; the
// three arrays take at most a twelfth of the memory each, unless that is
// below 128 MiB.
size_t stream_array_bytes_for(uint64_t largest_cache, uint64_t memory);

// The medians of several measurements, with their spreads.
MachineLimits summarise_machine(const std::vector<MachineLimits> &measurements);

}  // namespace sorvantel

#endif
