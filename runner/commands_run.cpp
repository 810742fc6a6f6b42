#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>

#include "build_layout.h"
#include "child_measurements.h"
#include "command_options.h"
#include "commands.h"
#include "compare.h"
#include "history.h"
#include "output_file.h"
#include "process.h"
#include "results.h"
#include "statistics.h"
#include "system_info.h"
#include "text_format.h"
#include "text_table.h"

namespace sorvantel {

namespace {

// Spread above which a result is reported as noisy.
constexpr double noisy_spread = 0.05;
// Characters of a failed program's standard error shown in a warning.
constexpr size_t shown_stderr_characters = 400;

// One rewritten line on a terminal; plain lines otherwise.
class Progress {
 public:
  Progress(std::ostream &out, bool live) : out_(out), live_(live) {}
  void show(const std::string &text) {
    if (live_) {
      out_ << "\r\033[K" << text << std::flush;
      shown_ = true;
    } else {
      out_ << text << '\n';
    }
  }
  // Clears the live line, so that a warning or the table starts on a clean line.
  void clear() {
    if (live_ && shown_) out_ << "\r\033[K" << std::flush;
    shown_ = false;
  }

 private:
  std::ostream &out_;
  bool live_;
  bool shown_ = false;
};

std::string shortened(const std::string &text) {
  std::string shown = text.substr(0, shown_stderr_characters);
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' ')) shown.pop_back();
  return text.size() > shown_stderr_characters ? shown + " ..." : shown;
}

// The failure of one launch, or nothing when it gave a good time.
std::optional<RepetitionFailure> check_launch(const ProcessResult &result, const TimeLine &time_line, int repetition) {
  RepetitionFailure failure;
  failure.repetition = repetition;
  failure.exit_status = result.exit_status;
  failure.signal = result.signal;
  failure.timed_out = result.timed_out;
  failure.stderr_text = result.stderr_text;
  if (!result.succeeded())
    failure.reason = result.describe_ending();
  else if (!time_line.valid)
    failure.reason = "standard output is not a time line (" + time_line.error + "): \"" +
                     shortened(result.stdout_text) + "\"";
  else if (time_line.clock_failures > 0)
    failure.reason = "the clock failed (gettimeofday returned an error): the time is not used";
  else if (!result.stderr_text.empty())
    failure.reason = "wrote to standard error during a timing run";
  else
    return std::nullopt;
  return failure;
}

void print_summary_table(const std::vector<ProgramResult> &results, const std::optional<StoredMachineLimits> &machine,
                         std::ostream &out) {
  TextTable table({"program", "variant", "team", "median s", "min s", "max s", "spread", "rate", "vs reference",
                   "vs 1 thread", "of limit"});
  bool any_coarse = false, any_smaller_team = false;
  for (const auto &entry : results) {
    std::string team = team_text(entry.threads, entry.threads_setting);
    std::string rate =
        format_optional(entry.rate, [&entry](double rate) { return format_rate(rate, entry.work_unit); }, "-");
    std::string median = format_optional(entry.median, format_number, "failed");
    if (entry.below_clock_resolution) {
      median += " !";
      any_coarse = true;
    }
    std::string limit = "-";
    if (entry.fraction_of_limit) {
      limit = format_percent(*entry.fraction_of_limit) + " (" + entry.limit + ")";
      if (machine && entry.threads > 1 && entry.threads < machine->threads.value_or(0)) {
        limit += " ^";
        any_smaller_team = true;
      }
    }
    table.add_row({entry.program, entry.variant, team, median, format_optional(entry.min, format_number, "-"),
                   format_optional(entry.max, format_number, "-"), format_optional(entry.spread, format_percent, "-"),
                   rate, format_optional(entry.speedup_over_reference, format_factor, "-"),
                   format_optional(entry.speedup_over_one_thread, format_factor, "-"), limit});
  }
  table.print(out);
  if (any_coarse)
    out << "! median under 1 ms, fewer than 1000 ticks of the programs' microsecond clock: a coarse time\n";
  if (any_smaller_team)
    out << "^ of the all-core limit (" << machine->threads.value_or(0)
        << " threads): a team smaller than the machine is measured against the whole machine\n";
}

// The chosen variants for one program: "reference" also brings the
// program's reference-large when that is built and optimised was chosen, so
// that the optimised build of a program with larger sizes is compared with
// a reference at its own sizes.
std::vector<std::string> variants_to_run(const ProgramDefinition &program, const std::vector<std::string> &variants,
                                         const BuildLayout &layout) {
  std::vector<std::string> chosen = variants;
  auto has = [&](const char *variant) { return std::find(chosen.begin(), chosen.end(), variant) != chosen.end(); };
  if (program.optimised_sizes && has("reference") && has("optimised") && !has("reference-large") &&
      layout.is_built(program.name, "reference-large"))
    chosen.insert(std::find(chosen.begin(), chosen.end(), "reference") + 1, "reference-large");
  return chosen;
}

// The geometric mean over programs of the speedup over the reference, per
// variant and team, where at least two programs have one.
void print_geometric_means(const std::vector<ProgramResult> &results, std::ostream &out) {
  std::set<std::pair<std::string, std::string>> groups;
  for (const auto &entry : results)
    if (!is_reference_variant(entry.variant) && entry.speedup_over_reference)
      groups.insert({entry.variant, entry.threads_setting});
  for (const auto &[variant, setting] : groups) {
    std::vector<double> speedups;
    for (const auto &entry : results)
      if (entry.variant == variant && entry.threads_setting == setting && entry.speedup_over_reference)
        speedups.push_back(*entry.speedup_over_reference);
    if (speedups.size() >= 2)
      out << "geometric mean of the speedup over reference, " << variant << " at team " << setting << ": "
          << format_factor(geometric_mean(speedups)) << " over " << speedups.size() << " programs\n";
  }
}


// Before the run: the outputs (the results file, the summary and the history
// it is appended to) must be files of their own, none of them the baseline,
// and each writable: a long run that then cannot write its results is lost.
std::vector<std::string> output_problems(const RunOptions &options, std::ostream &notes) {
  std::vector<NamedFile> outputs, inputs;
  if (!options.json_path.empty()) outputs.push_back({"--output", options.json_path});
  if (!options.csv_path.empty()) outputs.push_back({"--csv", options.csv_path});
  if (options.history_path) outputs.push_back({"--history", *options.history_path});
  if (options.baseline && *options.baseline != "last") inputs.push_back({"--baseline", *options.baseline});
  if (options.baseline == "last" && !options.history_path) inputs.push_back({"the history", default_history_path});
  check_output_files(inputs, outputs);
  std::vector<std::string> problems;
  for (const auto &[option, path] : outputs) {
    std::string problem = prepare_output_file(path, notes);
    if (!problem.empty()) problems.push_back(option + " " + path + ": " + problem);
  }
  return problems;
}

std::string environment_text(const std::map<std::string, std::string> &environment) {
  std::string text;
  for (const auto &[name, value] : environment) text += (text.empty() ? "" : " ") + name + "=" + value;
  return text.empty() ? "none" : text;
}

// Appends the run to the history (a run without any result is not stored).
// When that fails the run is kept all the same: in the results file, or when
// none was asked for, in a file of its own beside the history. A stop signal
// while waiting for a history another process holds marks the run
// interrupted.
bool append_run(const std::string &history_path, StoredResultsFile &file, const std::string &json_path,
                std::ostream &out, std::ostream &diagnostics) {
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
    if (!json_path.empty()) {
      diagnostics << " (its results are in " << json_path << ")\n";
      return false;
    }
    std::filesystem::path kept = std::filesystem::path(history_path).parent_path() /
                                 (compact_utc_now() + "-" + (file.host.empty() ? "host" : file.host) + ".json");
    try {
      write_json_file(kept.string(), file, diagnostics);
      diagnostics << "; its results are in " << kept.string() << "\n";
    } catch (const std::exception &write_error) {
      diagnostics << "; nor could its results be written: " << write_error.what() << "\n";
    }
    return false;
  }
}

// The regression gate: the comparison table, then 3 when a program is
// slower beyond the threshold and the U test says so, else 0.
int gate(const StoredResultsFile &baseline, const StoredResultsFile &run, double max_slowdown_percent,
         std::ostream &out) {
  out << "\ngate: this run (B) against " << baseline.path << " (A)\n";
  print_comparability(check_comparability(baseline, run), out);
  Comparison comparison = compare_results(baseline, run);
  print_comparison(baseline, run, comparison, out);
  double limit = 1.0 + max_slowdown_percent / 100.0;
  std::vector<const ComparedEntry *> slower;
  bool any_testable = false;
  for (const ComparedEntry &entry : comparison.entries) {
    if (entry.rank_test && !entry.too_few_repetitions) any_testable = true;
    if (entry.ratio && *entry.ratio > limit && entry.significant) slower.push_back(&entry);
  }
  out << '\n';
  if (!any_testable && !comparison.entries.empty())
    out << "gate: note: too few repetitions in A or B for the U test to reach p < " << format_setting(significance_level)
        << ": no slowdown can be called real (at least 4 repetitions in each are needed)\n";
  if (slower.empty()) {
    out << "gate: passed: no program is slower than in the baseline by more than " << format_setting(max_slowdown_percent)
        << "% with p < " << format_setting(significance_level) << "\n";
    return 0;
  }
  out << "gate: failed: " << slower.size() << (slower.size() == 1 ? " program is" : " programs are")
      << " slower than in the baseline by more than " << format_setting(max_slowdown_percent) << "% with p < "
      << format_setting(significance_level) << ":\n";
  for (const ComparedEntry *entry : slower)
    out << "  " << entry->key.program << " " << entry->key.variant << " team " << entry->key.threads << ": "
        << describe_ratio(*entry->ratio) << " (ratio " << format_number(*entry->ratio) << ", p "
        << format_fixed(entry->rank_test->p_value, 4) << ")\n";
  return gate_regression_status;
}

}  // namespace

int run_command(const RunOptions &options, std::ostream &out, std::ostream &diagnostics) {
  CommandPlan plan = plan_command(options.layout.bin_directory, options.layout.expected_directory,
                                  options.selection, options.variants, options.teams, diagnostics);
  if (plan.programs.empty()) return 1;
  std::vector<std::string> problems = output_problems(options, diagnostics);
  for (const std::string &problem : problems) diagnostics << "error: " << problem << '\n';
  if (!problems.empty()) return 1;
  const BuildLayout &layout = plan.layout;
  const std::vector<std::string> &variants = plan.variants;
  const std::vector<const ProgramDefinition *> &programs = plan.programs;
  bool live = options.live_progress.value_or(isatty(STDOUT_FILENO) == 1);
  Progress progress(out, live);
  // Warnings go to diagnostics after what out already holds, also when both
  // end up in one file.
  auto warn = [&]() -> std::ostream & {
    progress.clear();
    out.flush();
    return diagnostics << "warning: ";
  };

  const auto inherited = inherited_openmp_environment();
  const Binding binding = choose_binding(options.bind, inherited);

  // The team each setting gives, as the OpenMP runtime reports it under the
  // environment the programs get; equal teams are run once.
  std::vector<int> probed_sizes;
  for (const TeamSetting &team : plan.teams) {
    std::string problem;
    std::optional<int> size = probe_team_size(program_environment(team, binding), problem);
    if (!size) {
      if (stop_requested()) return 128 + stop_requested();
      warn() << problem << "; team " << team.label() << " taken as " << team.team_size() << '\n';
    }
    probed_sizes.push_back(size ? *size : team.team_size());
  }
  std::vector<int> team_sizes;
  std::vector<std::string> notes;
  const std::vector<TeamSetting> teams = merge_equal_teams(plan.teams, probed_sizes, team_sizes, notes);
  for (const std::string &note : notes) out << "note: " << note << '\n';

  StoredResultsFile file;
  set_system(file, collect_system_info(layout.bin_directory()));
  file.date = iso_utc_now();
  for (const auto &[variant, flags] : variant_flags()) file.variants.emplace_back(variant, flags);
  std::map<std::string, std::string> environment = inherited;
  for (const auto &[name, value] : binding.environment) environment[name] = value;
  file.openmp.environment.assign(environment.begin(), environment.end());
  file.settings.repetitions = options.repetitions;
  file.settings.warmup = options.warmup;
  file.settings.bind = binding.bound;
  file.settings.binding = binding.mode;
  file.settings.timeout_seconds = options.timeout_seconds;
  // A last-level cache larger than the programs' flush keeps the arrays of
  // those that fit in it: they start warm.
  if (uint64_t cache = last_level_cache_bytes()) {
    file.last_level_cache_bytes = cache;
    for (const ProgramDefinition *program : programs)
      for (std::string &warm : programs_starting_warm(cache, {program}, variants_to_run(*program, variants, layout)))
        file.programs_starting_warm.push_back(std::move(warm));
  }

  // The baseline is chosen and checked before the run, from what this run
  // will be (its machine, build, OpenMP settings and repetitions are known
  // now): a gate that cannot compare should not cost a whole run first.
  std::optional<StoredResultsFile> baseline;
  if (options.baseline) {
    file.path = options.json_path.empty() ? "this run" : options.json_path;
    try {
      baseline = load_baseline(*options.baseline, options.history_path.value_or(default_history_path), file);
    } catch (const NoComparableRun &error) {
      diagnostics << "error: --baseline " << *options.baseline << ": " << error.what() << '\n';
      return gate_not_comparable_status;
    } catch (const std::exception &error) {
      diagnostics << "error: --baseline " << *options.baseline << ": " << error.what() << '\n';
      return 1;
    }
    Comparability comparability = check_comparability(*baseline, file);
    if (!comparability.comparable()) {
      print_comparability(comparability, out);
      out.flush();
      diagnostics << "error: the baseline " << baseline->path << " is not comparable with this run: it differs in "
                  << comparability.differences.size() << " field" << (comparability.differences.size() == 1 ? "" : "s")
                  << '\n';
      return gate_not_comparable_status;
    }
  }

  {
    std::string team_list;
    for (size_t i = 0; i < teams.size(); i++)
      team_list += (i ? ", " : "") + teams[i].describe(team_sizes[i]);
    std::string variant_list;
    for (const auto &variant : variants) variant_list += (variant_list.empty() ? "" : ", ") + variant;
    out << "settings: variants " << variant_list << "; teams " << team_list << "; threads " << binding.describe()
        << "; " << options.repetitions << " repetitions after " << options.warmup << " warm-up; timeout "
        << format_setting(options.timeout_seconds) << " s; OMP_* inherited: " << environment_text(inherited);
    if (file.last_level_cache_bytes && !file.programs_starting_warm.empty())
      out << "; " << warm_start_note(*file.last_level_cache_bytes, file.programs_starting_warm);
    out << '\n';
  }

  // Written after every program, so that an interruption or a crash keeps
  // what was measured; each write replaces the file whole. A device or FIFO
  // is written once, at the end.
  const bool json_in_place = is_written_in_place(options.json_path), csv_in_place = is_written_in_place(options.csv_path);
  auto write_outputs = [&](bool final_write) {
    compute_derived_figures(file.results, file.machine);
    bool written = true;
    if (!options.json_path.empty() && (final_write || !json_in_place)) {
      try {
        write_json_file(options.json_path, file, diagnostics);
        if (final_write) out << "results: " << options.json_path << '\n';
      } catch (const std::exception &error) {
        diagnostics << "error: " << error.what() << '\n';
        written = false;
      }
    }
    if (!options.csv_path.empty() && (final_write || !csv_in_place)) {
      try {
        write_csv_file(options.csv_path, file.results, diagnostics);
        if (final_write) out << "summary: " << options.csv_path << '\n';
      } catch (const std::exception &error) {
        diagnostics << "error: " << error.what() << '\n';
        written = false;
      }
    }
    return written;
  };

  if (options.measure_machine && !stop_requested()) {
    progress.show("measuring the machine's limits (" + std::to_string(options.machine_runs) + " times) ...");
    std::string problem;
    std::optional<MachineLimits> limits = measure_machine_in_children(options.machine_runs, binding.environment, problem);
    progress.clear();
    if (limits) {
      file.machine = stored_limits(*limits);
      out << "machine limits (median of " << limits->measurements << ", spread in brackets):\n";
      print_machine_limits(*limits, out);
      out << '\n';
    } else if (!stop_requested()) {
      warn() << "the machine's limits were not measured: " << problem << '\n';
    }
  }

  bool any_failure = false;
  for (const ProgramDefinition *program : programs) {
    for (const std::string &variant : variants_to_run(*program, variants, layout)) {
      if (stop_requested()) break;
      if (!layout.is_built(program->name, variant)) {
        warn() << program->name << " is not built in the " << variant << " variant ("
                    << layout.binary(program->name, variant).string() << ")\n";
        // Asked for by name (or subsystem), a missing build is a failure.
        if (!options.selection.empty()) any_failure = true;
        continue;
      }
      // The reference kernel runs its loop nest on one thread whatever the
      // team, and it is by far the slowest variant: it is timed at the first
      // team only, and the other teams' speedups use that result.
      size_t team_count = is_reference_variant(variant) ? 1 : teams.size();
      for (size_t team_index = 0; team_index < team_count && !stop_requested(); team_index++) {
        const TeamSetting &team = teams[team_index];
        ProgramResult entry;
        entry.program = program->name;
        entry.subsystem = program->subsystem;
        entry.variant = variant;
        entry.threads = team_sizes[team_index];
        entry.threads_setting = team.label();
        entry.work = program->work_for(variant);
        entry.work_unit = to_string(program->work_unit);
        entry.bytes = program->bytes_for(variant);

        ProcessRequest request;
        request.path = layout.binary(program->name, variant).string();
        request.argv = {request.path};
        request.environment = program_environment(team, binding);
        request.timeout_seconds = options.timeout_seconds;
        std::string label = program->name + " " + variant + " team " + std::to_string(entry.threads);
        std::vector<double> seconds;
        int launches = options.warmup + options.repetitions;
        for (int launch = 0; launch < launches && !stop_requested(); launch++) {
          bool warming_up = launch < options.warmup;
          int repetition = warming_up ? 0 : launch - options.warmup + 1;
          progress.show(label + (warming_up ? " warm-up " + std::to_string(launch + 1)
                                            : " repetition " + std::to_string(repetition) + "/" +
                                                  std::to_string(options.repetitions)));
          ProcessResult result = run_process(request);
          if (result.interrupted || stop_requested()) break;
          TimeLine time_line = parse_time_line(result.stdout_text, options.timeout_seconds);
          if (auto failure = check_launch(result, time_line, repetition)) {
            warn() << label << (warming_up ? " warm-up" : " repetition " + std::to_string(repetition))
                        << ": " << failure->reason;
            if (!failure->stderr_text.empty()) diagnostics << "; stderr: " << shortened(failure->stderr_text);
            diagnostics << '\n';
            entry.failures.push_back(std::move(*failure));
            any_failure = true;
          } else if (!warming_up) {
            seconds.push_back(time_line.seconds);
          }
        }
        set_times(entry, std::move(seconds));
        // A result cut short by an interruption is kept when it has times.
        if (!stop_requested() || !entry.seconds.empty()) file.results.push_back(std::move(entry));
        if (!stop_requested()) write_outputs(false);
      }
    }
  }
  progress.clear();
  int stopping_signal = stop_requested();
  if (stopping_signal) {
    file.interrupted = true;
    file.interrupted_by = signal_name(stopping_signal);
    warn() << "interrupted by " << *file.interrupted_by << ": the results hold what was measured until then\n";
  }
  compute_derived_figures(file.results, file.machine);

  for (const auto &entry : file.results) {
    if (entry.spread && *entry.spread > noisy_spread)
      warn() << entry.program << " " << entry.variant << " team " << entry.threads
                  << " is noisy: spread " << format_percent(*entry.spread) << " (above "
                  << format_setting(100.0 * noisy_spread) << "%)\n";
    if (entry.below_clock_resolution)
      warn() << entry.program << " " << entry.variant << " team " << entry.threads << ": median "
             << format_number(*entry.median) << " s is under 1 ms (1000 ticks of the programs' microsecond clock)\n";
  }

  diagnostics.flush();
  print_summary_table(file.results, file.machine, out);
  print_geometric_means(file.results, out);
  bool written = write_outputs(true);
  if (options.history_path && !append_run(*options.history_path, file, options.json_path, out, diagnostics)) {
    written = false;
    if (file.interrupted && !stopping_signal) {  // while waiting for the history
      stopping_signal = stop_requested();
      write_outputs(false);
    }
  }
  if (stopping_signal) return 128 + stopping_signal;
  int status = any_failure || !written ? 1 : 0;
  if (baseline) return std::max(status, gate(*baseline, file, options.max_slowdown_percent, out));
  return status;
}

}  // namespace sorvantel
