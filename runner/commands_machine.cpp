/*
 * Measures the machine's limits and prints them as JSON or as a table with a closing note on
 * vectors, arrays and cache. The table printer takes limits already measured, so the run command
 * reuses it for its own figures.
 */
#include "commands.h"
#include "machine.h"
#include "results.h"
#include "text_format.h"
#include "text_table.h"

namespace sorvantel {

void print_machine_limits(const MachineLimits &limits, std::ostream &out) {
  TextTable table({"limit", "one core", "all cores (" + std::to_string(limits.threads) + " threads)"});
  // With a single measurement there is no spread to show, so the cells hold the bare figure
  // without brackets.
  bool spreads = limits.measurements > 1;
  auto figure = [spreads](double value, double spread) {
    return format_number(value) + (spreads ? " (" + format_percent(spread) + ")" : "");
  };
  auto row = [&](const std::string &name, const CoreFigures &figures) {
    table.add_row({name, figure(figures.one_core, figures.one_core_spread),
                   figure(figures.all_cores, figures.all_cores_spread)});
  };
  row("peak GFLOP/s, multiply and add", limits.peak_gflops_no_fma);
  // Without an FMA figure the row stays, with text in both columns.
  if (limits.peak_gflops_fma)
    row("peak GFLOP/s, fused multiply-add", *limits.peak_gflops_fma);
  else
    table.add_row({"peak GFLOP/s, fused multiply-add", "no FMA", "no FMA"});
  row("stream read GB/s", limits.stream_read_gbs);
  row("stream copy GB/s", limits.stream_copy_gbs);
  row("stream triad GB/s", limits.stream_triad_gbs);
  table.print(out);
}

int machine_command(bool json, std::ostream &out) {
  MachineLimits limits = measure_machine();
  // Returns before the table and note, so the output holds nothing but the JSON.
  if (json) {
    out << to_json(limits).dump() << '\n';
    return 0;
  }
  print_machine_limits(limits, out);
  // The cache is shifted from bytes to whole KiB, so 33554432 prints as 32768 KiB; zero prints as
  // "not reported".
  out << "(double precision, " << limits.instruction_set << " vectors of " << limits.vector_bits
      << " bits, the widest the optimised build uses; stream arrays of " << limits.stream_array_bytes / (1 << 20)
      << " MiB each; last-level cache "
      << (limits.last_level_cache_bytes ? std::to_string(limits.last_level_cache_bytes >> 10) + " KiB" : "not reported")
      << ")\n";
  return 0;
}

}  // namespace sorvantel
