#include "run_publishing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "compare.h"
#include "gate.h"
#include "history.h"
#include "output_file.h"
#include "process.h"
#include "system_info.h"
#include "text_format.h"

namespace sorvantel {

namespace {

// A file of its own beside the history for a run the history could not
// take: <date>-<host>.json, or -2, -3, ... when a run of the same second has
// the name already. Claimed empty with O_EXCL, so two runs kept at once never
// share one (nor take a results file of make run's); the results replace it.
std::string claim_kept_results_file(const std::filesystem::path &directory, const std::string &host) {
  const std::string base = (directory / (compact_utc_now() + "-" + (host.empty() ? "host" : host))).string();
  for (int count = 1; count <= 1000; ++count) {
    std::string name = count == 1 ? base + ".json" : base + "-" + std::to_string(count) + ".json";
    int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      ::close(descriptor);
      return name;
    }
    if (errno != EEXIST) throw std::runtime_error("cannot write " + name + ": " + std::strerror(errno));
  }
  throw std::runtime_error("cannot create a results file in " + directory.string());
}

void print_summary_table(const std::vector<ProgramResult> &results, const std::optional<MachineLimits> &machine,
                         std::ostream &out) {
  TextTable table({"program", "variant", "team", "times", "median s", "95% interval s", "width", "rate",
                   "vs reference", "vs 1 thread", "of limit", "busy"});
  bool any_busy = false;
  bool any_coarse = false, any_smaller_team = false, any_unconverged = false, any_above_limit = false;
  for (const auto &entry : results) {
    std::string team = team_label(entry);
    std::string rate =
        format_optional(entry.rate, [&entry](double rate) { return format_rate(rate, entry.work_unit); }, "-");
    std::string median = format_optional(entry.median, format_number, "failed");
    if (entry.below_clock_resolution) {
      median += " !";
      any_coarse = true;
    }
    std::string interval = entry.median_low ? format_interval(*entry.median_low, *entry.median_high) : "-";
    std::string width = "-";
    if (auto relative = entry.interval_width()) width = format_percent(*relative);
    if (entry.converged == false) {
      width += " ~";
      any_unconverged = true;
    }
    std::string limit = "-";
    if (entry.fraction_of_limit) {
      limit = format_percent(*entry.fraction_of_limit) + " (" + entry.limit + ")";
      if (*entry.fraction_of_limit > 1.0) {
        limit += " +";
        any_above_limit = true;
      }
      if (machine && entry.threads > 1 && entry.threads < machine->threads.value_or(0) &&
          !is_reference_variant(entry.variant)) {
        limit += " ^";
        any_smaller_team = true;
      }
    }
    table.add_row({entry.program, entry.variant, team, std::to_string(entry.seconds.size()), median, interval, width,
                   rate, format_optional(entry.speedup_over_reference, format_factor, "-"),
                   format_optional(entry.speedup_over_one_thread, format_factor, "-"), limit,
                   entry.ran_busy() ? format_percent(*entry.busy_share) : "-"});
    any_busy = any_busy || entry.ran_busy();
  }
  table.print(out);
  if (any_coarse)
    out << "! median under 1 ms, fewer than 1000 ticks of the programs' microsecond clock: a coarse time\n";
  if (any_unconverged) out << "~ the interval did not reach the precision within the time budget\n";
  if (any_above_limit) out << "+ " << above_limit_explanation << '\n';
  if (any_busy) out << "busy: " << busy_column_explanation << '\n';
  if (any_smaller_team)
    out << "^ of the all-core limit (" << machine->threads.value_or(0)
        << " threads): a team smaller than the machine is measured against the whole machine\n";
}

// How many entries reached the precision, which did not, and which have too
// few times for an interval.
constexpr size_t named_entries = 5;
void print_precision_summary(const RunOptions &options, const std::vector<ProgramResult> &results,
                             size_t stopped_count, std::ostream &out) {
  PrecisionCount count = count_precision(results, options.precision_percent / 100.0, options.repetitions);
  if (!count.headline().empty()) out << "precision: " << count.headline() << '\n';
  // The table marks each entry that did not converge; by name here only when they are few.
  if (!count.unconverged.empty()) {
    std::string names;
    for (const ProgramResult *entry : count.unconverged)
      names += (names.empty() ? "" : ", ") + entry->name() + " (" + format_percent(*entry->interval_width()) + ")";
    out << "  " << count.unconverged.size() << " did not converge within " << format_setting(options.max_time_seconds)
        << " s each (marked ~)" << (count.unconverged.size() <= named_entries ? ": " + names : std::string()) << '\n';
  }
  if (stopped_count)
    out << "  " << stopped_count << (stopped_count == 1 ? " was" : " were")
        << " still being measured when the run was interrupted (not marked ~: the time budget was not spent)\n";
  if (!count.without_interval.empty()) {
    std::string names;
    for (const ProgramResult *entry : count.without_interval) names += (names.empty() ? "" : ", ") + entry->name();
    out << "  no interval (fewer than " << minimum_adaptive_repetitions << " times): " << names << '\n';
  }
  if (count.references) out << "  " << count.references_text() << '\n';
  BusySummary busy = summarise_busy(results, options.precision_percent / 100.0);
  if (!busy.noise_text().empty()) out << "  " << busy.noise_text() << '\n';
  if (!busy.headline().empty()) out << busy.headline() << '\n';
}

// The geometric mean over programs of the speedup over the reference, per
// variant and team, where at least two programs have one.
void print_geometric_means(const std::vector<ProgramResult> &results, std::ostream &out) {
  std::map<std::pair<std::string, std::string>, std::vector<double>> groups;  // variant, team setting
  for (const auto &entry : results)
    if (!is_reference_variant(entry.variant) && entry.speedup_over_reference)
      groups[{entry.variant, entry.threads_setting}].push_back(*entry.speedup_over_reference);
  for (const auto &[group, speedups] : groups)
    if (speedups.size() >= 2)
      out << "geometric mean of the speedup over reference, " << group.first << " at team " << group.second << ": "
          << format_factor(geometric_mean(speedups)) << " over " << speedups.size() << " programs\n";
}

// Appends the run to the history (a run without any result is not stored).
// When that fails the run is kept all the same: in the results file, or when
// none was asked for, in a file of its own beside the history. A stop signal
// while waiting for a history another process holds marks the run
// interrupted.
bool append_run(const std::string &history_path, StoredResultsFile &file, const std::string &json_path,
                bool json_written, std::ostream &out, std::ostream &diagnostics) {
  try {
    std::optional<std::int64_t> run = append_to_history(history_path, file);
    if (run)
      out << "history: " << history_path << " (run " << *run << ")\n";
    else
      out << "history: " << history_path << ": not appended, the run holds no result\n";
    return true;
  } catch (const std::exception &error) {
    if (dynamic_cast<const HistoryInterrupted *>(&error) && !file.interrupted) {
      file.interrupted = true;
      file.interrupted_by = signal_name(stop_requested());
    }
    out.flush();
    diagnostics << "error: " << error.what() << "; this run is not in the history";
    if (!json_path.empty() && json_written) {
      diagnostics << " (its results are in " << json_path << ")\n";
      return false;
    }
    std::string kept;
    try {
      kept = claim_kept_results_file(std::filesystem::path(history_path).parent_path(), file.host);
      write_json_file(kept, file, diagnostics);
      diagnostics << "; its results are in " << kept << "\n";
    } catch (const std::exception &write_error) {
      if (!kept.empty()) ::unlink(kept.c_str());
      diagnostics << "; nor could its results be written: " << write_error.what() << "\n";
    }
    return false;
  }
}

// The comparison with `baseline`, the other build or the gate's baseline;
// as the regression gate it then gives the gate's verdict and returns its
// status (0 passed, 3 failed, 4 inconclusive), else 0.
int compare_with(const StoredResultsFile &baseline, const StoredResultsFile &run, bool gate,
                 double max_slowdown_percent, const std::function<bool(const ResultKey &)> &expected,
                 std::ostream &out) {
  out << (gate ? "\ngate: this run" : "\nthis build") << " (B) against " << baseline.path << " (A)\n";
  print_comparability(check_comparability(baseline, run), out);
  Comparison comparison = print_comparison(baseline, run, out);
  if (!gate) return 0;
  out << '\n';
  return print_gate(judge_gate(comparison, max_slowdown_percent, expected), out);
}

// The measured entries of one build (0: this one, 1: the other, with
// --against) into its file's results, in plan order; an entry not launched
// yet is left out, and so, once the run was interrupted, is one with no time.
void collect_results(const MeasurementPlan &plan, int build, bool interrupted, StoredResultsFile &file) {
  file.results.clear();
  for (const PlannedEntry &entry : plan.entries)
    if (entry.build == build && entry.launches > 0 && !(interrupted && entry.result.seconds.empty()))
      file.results.push_back(entry.result);
  compute_derived_figures(file.results, file.machine, processors_of(file));
}

std::size_t repetitions_in(const StoredResultsFile &file) {
  std::size_t count = 0;
  for (const ProgramResult &result : file.results) count += result.seconds.size();
  return count;
}

std::string repetitions_words(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " repetition" : " repetitions");
}

// Writes the results file and the CSV summary asked for (each replacing the
// previous whole); false, with the error on diagnostics, when one could not
// be written. A failure is said once while it lasts (the same reason after
// every round would say nothing new). The final write names the files on
// out; when it fails, what the file holds instead is said.
bool write_outputs(const RunOptions &options, StoredResultsFile &file, bool final_write, WrittenOutputs &written,
                   std::ostream &out, std::ostream &diagnostics) {
  bool all_written = true;
  for (const std::string *path : {&options.json_path, &options.csv_path}) {
    // A device or FIFO is written once, at the end.
    if (path->empty() || (!final_write && is_written_in_place(*path))) continue;
    const bool results = path == &options.json_path;
    WrittenOutputs::State &state = written.outputs[*path];
    try {
      if (results)
        write_json_file(*path, file, diagnostics);
      else
        write_csv_file(*path, file.results, diagnostics);
      state = {repetitions_in(file), ""};
      if (final_write) out << (results ? "results: " : "summary: ") << *path << '\n';
    } catch (const std::exception &error) {
      all_written = false;
      if (state.failure != error.what()) {
        out.flush();
        diagnostics << "error: " << error.what() << (final_write ? "" : " (the run goes on)") << '\n';
      }
      state.failure = error.what();
      if (!final_write) continue;
      std::size_t total = repetitions_in(file);
      if (is_written_in_place(*path))
        diagnostics << "error: " << *path << " holds none of this run's results\n";
      else if (!state.repetitions)
        diagnostics << "error: " << *path << " was never written by this run: it holds none of its results\n";
      else if (*state.repetitions < total)
        diagnostics << "error: " << *path << " holds " << *state.repetitions << " of the run's "
                    << repetitions_words(total) << ", as written after an earlier round\n";
      else
        diagnostics << "error: " << *path << " holds every repetition of the run, as written after the last round\n";
    }
  }
  return all_written;
}

}  // namespace

void write_progress(const RunOptions &options, const MeasurementPlan &plan, StoredResultsFile &file,
                    WrittenOutputs &written, std::ostream &out, std::ostream &diagnostics) {
  collect_results(plan, 0, false, file);
  write_outputs(options, file, false, written, out, diagnostics);
}

int publish(const RunOptions &options, const MeasurementPlan &plan, StoredResultsFile &file,
            std::optional<StoredResultsFile> &against, const std::optional<StoredResultsFile> &baseline,
            const std::function<bool(const ResultKey &)> &expected_of_baseline, bool any_failure,
            WrittenOutputs &written, std::ostream &out, std::ostream &diagnostics) {
  int stopping_signal = stop_requested();
  if (stopping_signal) {
    file.interrupted = true;
    file.interrupted_by = signal_name(stopping_signal);
    out.flush();
    diagnostics << "warning: interrupted by " << *file.interrupted_by
                << ": the results hold what was measured until then\n";
  }
  collect_results(plan, 0, stopping_signal != 0, file);
  if (against) collect_results(plan, 1, stopping_signal != 0, *against);
  for (const auto &entry : file.results)
    if (entry.below_clock_resolution) {
      out.flush();
      diagnostics << "warning: " << entry.name() << ": median " << format_number(*entry.median)
                  << " s is under 1 ms (1000 ticks of the programs' microsecond clock)\n";
    }
  diagnostics.flush();
  print_summary_table(file.results, file.machine, out);
  size_t stopped = 0;  // adaptive entries of the table with an interval, cut short by the stop
  for (const PlannedEntry &entry : plan.entries)
    if (entry.build == 0 && entry.stopped && !entry.repetitions && entry.result.interval_width()) stopped++;
  print_precision_summary(options, file.results, stopped, out);
  print_geometric_means(file.results, out);
  // Stopped before any program gave a time: there is nothing to keep, and a
  // file written now would hold an empty run (make run's report of it was
  // of nothing). Whatever an output held before stays as it was.
  bool all_written = true;
  if (stopping_signal && file.results.empty()) {
    for (const std::string *path : {&options.json_path, &options.csv_path})
      if (!path->empty())
        diagnostics << "warning: " << *path << " is not written: the run was stopped before any result\n";
  } else {
    all_written = write_outputs(options, file, true, written, out, diagnostics);
  }
  const bool json_written = !options.json_path.empty() && written.outputs[options.json_path].failure.empty() &&
                            written.outputs[options.json_path].repetitions;
  if (options.history_path &&
      !append_run(*options.history_path, file, options.json_path, json_written, out, diagnostics)) {
    all_written = false;
    if (file.interrupted && !stopping_signal) {  // while waiting for the history
      stopping_signal = stop_requested();
      write_outputs(options, file, false, written, out, diagnostics);
    }
  }
  // A signal while the outputs were written (a FIFO that no reader opened)
  // stops the run like one during it.
  if (!stopping_signal) stopping_signal = stop_requested();
  if (stopping_signal) return 128 + stopping_signal;
  int status = any_failure || !all_written ? 1 : 0;
  // The gate's verdict, when it is not a pass, is the status: a failed gate
  // (3) over an inconclusive one (4), either over a failure of the run (1).
  int gate_status = 0;
  if (against)
    gate_status = compare_with(*against, file, options.gate_against, options.max_slowdown_percent,
                               [](const ResultKey &) { return true; }, out);
  if (baseline)
    gate_status = compare_with(*baseline, file, true, options.max_slowdown_percent, expected_of_baseline, out);
  return gate_status ? gate_status : status;
}

}  // namespace sorvantel
