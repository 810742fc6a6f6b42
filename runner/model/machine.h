// The machine's limits as the results file holds them: double-precision peak
// with separate multiplies and adds (the limit of the suite's kernels, which
// may not fuse them) and with fused multiply-adds, both with the widest
// vectors the optimised build uses, and read, copy and triad bandwidth, each
// on one core and on all cores. They are measured by sorvantel-probe
// (machine_measurement.h), an OpenMP program, in a child process.
#ifndef SORVANTEL_RUNNER_MACHINE_H
#define SORVANTEL_RUNNER_MACHINE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json_fields.h"

namespace sorvantel {

// A limit measured on one core and on the whole team; null in a results
// file when it was not measured. With several measurements, the figures are
// their medians and the spreads (max - min) / median.
struct MachineLimit {
  std::optional<double> one_core;
  std::optional<double> all_cores;
  std::optional<double> one_core_spread;
  std::optional<double> all_cores_spread;
};
SORVANTEL_JSON_FIELDS(MachineLimit, one_core, all_cores, one_core_spread, all_cores_spread)
inline bool written_as_null(const MachineLimit &limit) { return !limit.one_core && !limit.all_cores; }

// The limits as `sorvantel machine --json` prints them and the results file
// stores them (its "machine" object).
struct MachineLimits {
  std::optional<int> threads;  // the team of the all-cores figures
  std::optional<int> measurements;
  MachineLimit peak_gflops_no_fma;
  MachineLimit peak_gflops_fma;  // empty on a processor without FMA
  MachineLimit stream_read_gbs;  // a read-only pass (8 bytes per element); empty in files of versions without it
  MachineLimit stream_copy_gbs;
  MachineLimit stream_triad_gbs;
  std::string instruction_set;     // "AVX-512", "AVX" or "SSE2": the vectors of the peaks
  std::optional<int> vector_bits;  // 512, 256 or 128: the widest the optimised build uses
  // Shown by `sorvantel machine`, not part of the JSON.
  uint64_t last_level_cache_bytes = 0;  // 0: not reported
  size_t stream_array_bytes = 0;        // each stream array's size
};
SORVANTEL_JSON_FIELDS(MachineLimits, threads, measurements, peak_gflops_no_fma, peak_gflops_fma, stream_read_gbs,
                      stream_copy_gbs, stream_triad_gbs, instruction_set, vector_bits)

// The size of one instance of the last-level cache of the first processor,
// from the kernel's description of its caches (the deepest data or unified
// level in cache_directory), else from the C library; 0 when neither says.
inline constexpr const char *default_cache_directory = "/sys/devices/system/cpu/cpu0/cache";
uint64_t last_level_cache_bytes(const std::string &cache_directory = default_cache_directory);

// The size of each of the three stream arrays on a machine whose largest
// cache holds `largest_cache` bytes and whose memory is `memory` bytes (0:
// unknown), streamed by `threads` threads: four times the cache, so that no
// pass finds much of an array still cached (arrays a fixed size could fit a
// large last-level cache and measure the cache instead of memory), and twice
// the cache for each thread's share: a virtual machine may report one cache
// for all its processors while they sit under several, each that size (on
// one such 15-processor guest reporting 32 MiB, 128 MiB arrays read at
// 560 GB/s, 512 MiB and more at 205-252 GB/s); never less than 128 MiB; the
// three arrays take at most a twelfth of the memory each, unless that is
// below 128 MiB.
size_t stream_array_bytes_for(uint64_t largest_cache, uint64_t memory, int threads);

// The medians of several measurements, with their spreads.
MachineLimits summarise_machine(const std::vector<MachineLimits> &measurements);

}  // namespace sorvantel

#endif
