/*
 * Measures the machine's limits in child processes and prints them as JSON or as a table with
 * notes. The table printer also serves run_command, which may take several measurements, so it
 * copes with figures and spreads that are absent.
 */
#include "commands.h"
#include "machine.h"
#include "openmp_environment.h"
#include "process.h"
#include "results.h"
#include "system_info.h"
#include "text_format.h"

namespace sorvantel {

void print_machine_limits(const MachineLimits &limits, std::ostream &out) {
  TextTable table({"limit", "one core", "all cores (" + threads_text(limits.threads.value_or(0)) + ")"});
  // A spread needs more than one measurement; an absent count is taken as one, which hides the
  // brackets.
  bool spreads = limits.measurements.value_or(1) > 1;
  auto figure = [spreads](std::optional<double> value, std::optional<double> spread) {
    if (!value) return std::string("not measured");
    return format_number(*value) + (spreads && spread ? " (" + format_percent(*spread) + ")" : "");
  };
  auto row = [&](const std::string &name, const MachineLimit &limit) {
    table.add_row(
        {name, figure(limit.one_core, limit.one_core_spread), figure(limit.all_cores, limit.all_cores_spread)});
  };
  row("peak GFLOP/s, multiply and add", limits.peak_gflops_no_fma);
  // One FMA figure is enough for a normal row, where the other reads "not measured"; "no FMA"
  // needs both to be absent.
  if (limits.peak_gflops_fma.one_core || limits.peak_gflops_fma.all_cores)
    row("peak GFLOP/s, fused multiply-add", limits.peak_gflops_fma);
  else
    table.add_row({"peak GFLOP/s, fused multiply-add", "no FMA", "no FMA"});
  row("stream read GB/s", limits.stream_read_gbs);
  row("stream copy GB/s", limits.stream_copy_gbs);
  row("stream triad GB/s", limits.stream_triad_gbs);
  table.print(out);
}

std::string all_core_figures_note(const MachineLimits &limits) {
  // An unknown team size counts as 0 and so gets the same note as a team of one.
  int threads = limits.threads.value_or(0);
  return threads > 1 ? "the all-core figures are those of " + threads_text(threads)
                     : std::string("the all-core figures cannot be measured");
}

int machine_command(bool json, std::ostream &out, std::ostream &diagnostics) {
  std::string problem;
  std::optional<MachineLimits> measured = measure_machine_in_children(1, {}, problem);
  if (!measured) {
    // A requested stop is not reported as a measuring failure: a stop value of 2 gives status 130.
    if (stop_requested()) return 128 + stop_requested();
    diagnostics << "sorvantel machine: " << problem << '\n';
    return 1;
  }
  MachineLimits limits = *measured;
  limits.last_level_cache_bytes = last_level_cache_bytes();
  // Uses the cache size set just above, so the order of these two assignments matters.
  limits.stream_array_bytes = stream_array_bytes_for(limits.last_level_cache_bytes, memory_bytes(), limits.threads.value_or(1));
  // JSON returns before the notes, which keeps the output a single document.
  if (json) {
    out << Json(limits).dump() << '\n';
    return 0;
  }
  print_machine_limits(limits, out);
  // Both sizes are whole units, rounded down: a cache of 33554432 bytes prints as 32768 KiB, and 0
  // as "not reported".
  out << "(double precision, " << limits.instruction_set << " vectors of " << limits.vector_bits.value_or(0)
      << " bits, the widest the optimised build uses; stream arrays of " << limits.stream_array_bytes / (1 << 20)
      << " MiB each; last-level cache "
      << (limits.last_level_cache_bytes ? std::to_string(limits.last_level_cache_bytes >> 10) + " KiB" : "not reported")
      << ")\n";
  std::string allowed = allowed_processors_note();
  if (!allowed.empty()) out << "note: " << allowed << ": " << all_core_figures_note(limits) << '\n';
  return 0;
}

}  // namespace sorvantel
