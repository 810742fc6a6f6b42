#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "build_layout.h"
#include "command_options.h"
#include "commands.h"
#include "process.h"
#include "results.h"
#include "statistics.h"
#include "system_info.h"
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
std::optional<Failure> check_launch(const ProcessResult &result, const TimeLine &time_line, int repetition) {
  Failure failure;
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

std::string optional_fixed(const std::optional<double> &value, int decimals, const std::string &suffix = "") {
  return value ? fixed(*value, decimals) + suffix : "-";
}

void print_summary_table(const std::vector<ResultEntry> &results, std::ostream &out) {
  TextTable table({"program", "variant", "team", "median s", "min s", "max s", "spread", "rate", "vs reference",
                   "vs 1 thread", "of limit"});
  for (const auto &entry : results) {
    std::string team = std::to_string(entry.threads) + (entry.threads_setting == "default" ? " (default)" : "");
    const auto &summary = entry.summary;
    std::string rate = entry.rate ? fixed(*entry.rate, 2) + " " + rate_unit_name(entry.work_unit) : "-";
    table.add_row({entry.program, entry.variant, team, summary ? fixed(summary->median, 6) : "failed",
                   summary ? fixed(summary->min, 6) : "-", summary ? fixed(summary->max, 6) : "-",
                   summary ? fixed(100.0 * summary->spread, 1) + "%" : "-", rate,
                   optional_fixed(entry.speedup_over_reference, 1, "x"),
                   optional_fixed(entry.speedup_over_one_thread, 2, "x"),
                   entry.fraction_of_limit ? fixed(100.0 * *entry.fraction_of_limit, 1) + "% (" + entry.bound + ")"
                                           : "-"});
  }
  table.print(out);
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
void print_geometric_means(const std::vector<ResultEntry> &results, std::ostream &out) {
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
          << fixed(geometric_mean(speedups), 2) << "x over " << speedups.size() << " programs\n";
  }
}

}  // namespace

int run_command(const RunOptions &options, std::ostream &out, std::ostream &diagnostics) {
  CommandPlan plan = plan_command(options.layout.bin_directory, options.layout.expected_directory,
                                  options.selection, options.variants, options.teams, diagnostics);
  if (plan.programs.empty()) return 1;
  const BuildLayout &layout = plan.layout;
  const std::vector<std::string> &variants = plan.variants;
  const std::vector<TeamSetting> &teams = plan.teams;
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

  ResultsFile file;
  file.system = collect_system_info();
  file.date = iso_utc_now();
  file.variant_flags = variant_flags();
  file.openmp_environment = inherited_openmp_environment();
  if (options.bind) {
    file.openmp_environment["OMP_PROC_BIND"] = "close";
    file.openmp_environment["OMP_PLACES"] = "cores";
  }
  file.settings = {options.repetitions, options.warmup, options.bind, options.timeout_seconds};

  if (options.measure_machine) {
    progress.show("measuring the machine's limits ...");
    file.machine = measure_machine();
    progress.clear();
    out << "machine limits:\n";
    print_machine_limits(*file.machine, out);
    out << '\n';
  }

  bool any_failure = false;
  for (const ProgramDefinition *program : programs) {
    for (const std::string &variant : variants_to_run(*program, variants, layout)) {
      if (!layout.is_built(program->name, variant)) {
        warn() << program->name << " is not built in the " << variant << " variant ("
                    << layout.binary(program->name, variant).string() << ")\n";
        continue;
      }
      // The reference kernel runs its loop nest on one thread whatever the
      // team, and it is by far the slowest variant: it is timed at the first
      // team only, and the other teams' speedups use that result.
      std::vector<TeamSetting> variant_teams = teams;
      if (is_reference_variant(variant)) variant_teams.resize(1);
      for (const TeamSetting &team : variant_teams) {
        ResultEntry entry;
        entry.program = program->name;
        entry.subsystem = program->subsystem;
        entry.variant = variant;
        entry.threads = team.team_size();
        entry.threads_setting = team.label();
        entry.work = program->work_for(variant);
        entry.work_unit = program->work_unit;
        entry.bytes = program->bytes_for(variant);

        ProcessRequest request;
        request.path = layout.binary(program->name, variant).string();
        request.argv = {request.path};
        request.environment = program_environment(team, options.bind);
        request.timeout_seconds = options.timeout_seconds;
        std::string label = program->name + " " + variant + " team " + std::to_string(entry.threads);
        int launches = options.warmup + options.repetitions;
        for (int launch = 0; launch < launches; launch++) {
          bool warming_up = launch < options.warmup;
          int repetition = warming_up ? 0 : launch - options.warmup + 1;
          progress.show(label + (warming_up ? " warm-up " + std::to_string(launch + 1)
                                            : " repetition " + std::to_string(repetition) + "/" +
                                                  std::to_string(options.repetitions)));
          ProcessResult result = run_process(request);
          TimeLine time_line = parse_time_line(result.stdout_text);
          if (auto failure = check_launch(result, time_line, repetition)) {
            warn() << label << (warming_up ? " warm-up" : " repetition " + std::to_string(repetition))
                        << ": " << failure->reason;
            if (!failure->stderr_text.empty()) diagnostics << "; stderr: " << shortened(failure->stderr_text);
            diagnostics << '\n';
            entry.failures.push_back(std::move(*failure));
            any_failure = true;
          } else if (!warming_up) {
            entry.seconds.push_back(time_line.seconds);
          }
        }
        if (!entry.seconds.empty()) entry.summary = summarise(entry.seconds);
        file.results.push_back(std::move(entry));
      }
    }
  }
  progress.clear();
  compute_derived_figures(file.results, file.machine);

  for (const auto &entry : file.results)
    if (entry.summary && entry.summary->spread > noisy_spread)
      warn() << entry.program << " " << entry.variant << " team " << entry.threads
                  << " is noisy: spread " << fixed(100.0 * entry.summary->spread, 1) << "% (above "
                  << fixed(100.0 * noisy_spread, 0) << "%)\n";

  diagnostics.flush();
  print_summary_table(file.results, out);
  print_geometric_means(file.results, out);
  try {
    if (!options.json_path.empty()) {
      write_json_file(options.json_path, file);
      out << "results: " << options.json_path << '\n';
    }
    if (!options.csv_path.empty()) {
      write_csv_file(options.csv_path, file.results);
      out << "summary: " << options.csv_path << '\n';
    }
  } catch (const std::exception &error) {
    diagnostics << "error: " << error.what() << '\n';
    return 1;
  }
  return any_failure ? 1 : 0;
}

}  // namespace sorvantel
