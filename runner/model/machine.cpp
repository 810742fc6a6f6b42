// The machine's limits that need no OpenMP: the last-level cache, the size
// of the stream arrays, and the summary of several measurements.
#include "machine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "input_file.h"
#include "statistics.h"

namespace sorvantel {

size_t stream_array_bytes_for(uint64_t largest_cache, uint64_t memory, int threads) {
  const uint64_t least = uint64_t(128) << 20;
  uint64_t bytes = std::max({least, 4 * largest_cache, 2 * largest_cache * (uint64_t)std::max(threads, 1)});
  if (memory > 0) bytes = std::min(bytes, std::max(least, memory / 12));
  return (size_t)(bytes / 64 * 64);
}

uint64_t last_level_cache_bytes(const std::string &cache_directory) {
  // The kernel's description of the first processor's caches: one indexN
  // directory per cache, with its level, type and size ("32768K").
  uint64_t bytes = 0;
  int deepest = 0;
  for (int index = 0; index < 16; index++) {
    std::string directory = cache_directory + "/index" + std::to_string(index) + "/";
    auto kernel_file = [&directory](const char *name) {
      try {
        return std::istringstream(
            read_optional_input_file(directory + name, system_file_limit, "the kernel's cache description").value_or(""));
      } catch (const InputFileError &) {
        return std::istringstream();
      }
    };
    std::istringstream level_file = kernel_file("level"), type_file = kernel_file("type"),
                       size_file = kernel_file("size");
    int level = 0;
    std::string type, size_text;
    if (!(level_file >> level) || !(type_file >> type) || !(size_file >> size_text)) continue;
    if (type == "Instruction" || level < deepest) continue;
    char *unit = nullptr;
    unsigned long long size = std::strtoull(size_text.c_str(), &unit, 10);
    int shift = *unit == 'K' ? 10 : *unit == 'M' ? 20 : *unit == 'G' ? 30 : 0;
    if (size == 0) continue;
    deepest = level;
    bytes = (uint64_t)size << shift;
  }
  if (bytes > 0 || cache_directory != default_cache_directory) return bytes;
  // No such directory: what the C library says. Not first: glibc reports
  // some processors' L3 as a multiple of its size (320 MiB for the 32 MiB
  // L3 of a 15-core AMD EPYC virtual machine).
  long reported = 0;
#ifdef _SC_LEVEL3_CACHE_SIZE
  reported = sysconf(_SC_LEVEL3_CACHE_SIZE);
#endif
#ifdef _SC_LEVEL2_CACHE_SIZE
  if (reported <= 0) reported = sysconf(_SC_LEVEL2_CACHE_SIZE);
#endif
  return reported > 0 ? (uint64_t)reported : 0;
}

MachineLimits summarise_machine(const std::vector<MachineLimits> &measurements) {
  if (measurements.empty()) return MachineLimits{};
  MachineLimits limits = measurements.front();
  limits.measurements = (int)measurements.size();
  using Figure = std::optional<double> MachineLimit::*;
  const std::pair<Figure, Figure> figures[] = {{&MachineLimit::one_core, &MachineLimit::one_core_spread},
                                               {&MachineLimit::all_cores, &MachineLimit::all_cores_spread}};
  for (MachineLimit MachineLimits::*limit :
       {&MachineLimits::peak_gflops_no_fma, &MachineLimits::peak_gflops_fma, &MachineLimits::stream_read_gbs,
        &MachineLimits::stream_copy_gbs, &MachineLimits::stream_triad_gbs}) {
    limits.*limit = {};
    for (auto [figure, spread] : figures) {
      std::vector<double> values;
      for (const MachineLimits &measured : measurements)
        if ((measured.*limit).*figure) values.push_back(*((measured.*limit).*figure));
      // A figure not measured every time (FMA on some hosts only, the
      // all-core figures with one processor allowed) is not one.
      if (values.size() < measurements.size()) continue;
      Summary summary = summarise(values);
      (limits.*limit).*figure = summary.median;
      (limits.*limit).*spread = summary.spread;
    }
  }
  return limits;
}

}  // namespace sorvantel
