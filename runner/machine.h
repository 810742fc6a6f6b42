// The machine's limits, measured in a few seconds: double-precision peak with
// separate multiplies and adds (the limit of the suite's kernels, which may
// not fuse them) and with fused multiply-adds, and stream copy and triad
// bandwidth, each on one core and on all cores.
#ifndef SORVANTEL_RUNNER_MACHINE_H
#define SORVANTEL_RUNNER_MACHINE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  CoreFigures stream_copy_gbs;
  CoreFigures stream_triad_gbs;
  std::string instruction_set;              // "AVX" or "SSE2": the vectors used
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
