// `sorvantel run`: the plan of what to time (programs, variants, teams, and
// another build with --against), then the measuring (measurement.h) with a
// progress line, then the publishing (run_publishing.h).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <random>

#include "build_layout.h"
#include "command_options.h"
#include "commands.h"
#include "compare.h"
#include "history.h"
#include "measurement.h"
#include "output_file.h"
#include "process.h"
#include "results.h"
#include "run_publishing.h"
#include "system_info.h"
#include "text_format.h"

namespace sorvantel {

namespace {

// With adaptive repetitions the in-order reference takes this many, without
// a warm-up: it runs on one thread for seconds, far slower than the builds
// it is the yardstick of, and only its median is used.
constexpr int reference_repetitions = 3;

// "42 s", "3 min 05 s", "1 h 02 min".
std::string duration_text(double seconds) {
  long whole = std::lround(seconds);
  auto two = [](long value) { return (value < 10 ? "0" : "") + std::to_string(value); };
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) return std::to_string(whole / 60) + " min " + two(whole % 60) + " s";
  return std::to_string(whole / 3600) + " h " + two(whole / 60 % 60) + " min";
}

// The progress of the run, on one rewritten line on a terminal (each launch)
// or as one line per round otherwise; and the warnings of failed launches.
class RunProgress : public MeasurementObserver {
 public:
  RunProgress(std::ostream &out, std::ostream &diagnostics, std::function<void()> after_round)
      : out_(out), diagnostics_(diagnostics), after_round_(std::move(after_round)) {}

  void show(const std::string &text) {
    if (live_)
      out_ << "\r\033[K" << text << std::flush;
    else
      out_ << text << '\n';
    shown_ = live_;
  }
  // Clears the live line, so that a warning or the table starts on a clean line.
  void clear() {
    if (live_ && shown_) out_ << "\r\033[K" << std::flush;
    shown_ = false;
  }
  // Warnings go to diagnostics after what out already holds, also when both
  // end up in one file.
  std::ostream &warn() {
    clear();
    out_.flush();
    return diagnostics_ << "warning: ";
  }

  void launching(const MeasurementProgress &progress) override {
    if (!live_) return;
    show(counter(progress) + ": " + progress.entry->label +
         (progress.repetition ? " repetition " + std::to_string(progress.repetition) : " warm-up"));
  }
  void failed(const PlannedEntry &entry, const RepetitionFailure &failure) override {
    warn() << entry.label
           << (failure.repetition.value_or(0) ? " repetition " + std::to_string(*failure.repetition)
                                              : std::string(" warm-up"))
           << ": " << failure.reason;
    if (!failure.stderr_text.empty()) diagnostics_ << "; stderr: " << shortened_output(failure.stderr_text);
    diagnostics_ << '\n';
    any_failure = true;
  }
  void left_running(const PlannedEntry &entry, int repetition, const ProcessResult &result) override {
    warn() << entry.label << (repetition ? " repetition " + std::to_string(repetition) : std::string(" warm-up"))
           << ": the program left " << counted(result.left_behind, "process", "processes") << " running"
           << (result.output_held_open ? ", holding its standard output or error open," : "")
           << " when it ended: killed (its result is taken as it ended)\n";
  }
  // Off a terminal, a line after the first round and then at most one every
  // plain_line_seconds: a run of fast programs goes through hundreds of rounds.
  void round_finished(const MeasurementProgress &progress) override {
    if (!live_ && (!last_line_ || progress.elapsed_seconds - *last_line_ >= plain_line_seconds)) {
      show((progress.round ? "round " + std::to_string(progress.round) + ": " : std::string()) + counter(progress));
      last_line_ = progress.elapsed_seconds;
    }
    after_round_();
  }

  bool any_failure = false;

 private:
  static std::string counter(const MeasurementProgress &progress) {
    std::string text = std::to_string(progress.launch) + " of " + std::to_string(progress.planned_launches) + ", " +
                       duration_text(progress.elapsed_seconds) + " elapsed";
    if (progress.remaining_seconds) {
      std::string estimate = duration_text(*progress.remaining_seconds);
      text += ", about " + estimate + " left";
      // Adaptive entries may take up to the rest of their time budgets.
      if (progress.remaining_bound_seconds) {
        std::string bound = duration_text(*progress.remaining_bound_seconds);
        if (bound != estimate) text += " (at most " + bound + ")";
      }
    }
    return text;
  }

  std::ostream &out_;
  std::ostream &diagnostics_;
  const bool live_ = isatty(STDOUT_FILENO) == 1;  // progress on one rewritten line
  std::function<void()> after_round_;
  bool shown_ = false;
  std::optional<double> last_line_;
  static constexpr double plain_line_seconds = 10.0;
};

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

// Before the run: the outputs (the results file, the summary and the history
// it is appended to) must be files of their own, none of them the baseline,
// and each writable: a long run that then cannot write its results is lost.
std::vector<std::string> output_problems(const RunOptions &options, const CommandPlan &command,
                                         const std::vector<BuildLayout> &builds, std::ostream &notes) {
  std::vector<NamedFile> outputs, inputs;
  if (!options.json_path.empty()) outputs.push_back({"--output", options.json_path});
  if (!options.csv_path.empty()) outputs.push_back({"--csv", options.csv_path});
  if (options.history_path) outputs.push_back({"--history", *options.history_path});
  if (options.baseline && *options.baseline != "last") inputs.push_back({"--baseline", *options.baseline});
  if (options.baseline == "last" && !options.history_path) inputs.push_back({"the history", default_history_path});
  // What the run executes is an input too: an output over a program or the
  // runner would replace it.
  inputs.push_back({"the runner", runner_executable()});
  for (const BuildLayout &build : builds)
    for (const ProgramDefinition *program : command.programs)
      for (const std::string &variant : variants_to_run(*program, command.variants, build))
        if (build.is_built(program->name, variant))
          inputs.push_back(
              {"the program " + variant + "/" + program->name, build.binary(program->name, variant).string()});
  check_output_files(inputs, outputs);
  std::vector<std::string> problems;
  for (const auto &[option, path] : outputs) {
    std::string problem = prepare_output_file(path, notes);
    if (!problem.empty()) problems.push_back(option + " " + path + ": " + problem);
  }
  // The history is opened and checked now, not after the run: a device, a
  // read-only, damaged or foreign file, or one of a newer schema.
  if (options.history_path) {
    try {
      check_history(*options.history_path);
    } catch (const HistoryError &error) {
      problems.push_back(std::string("--history: ") + error.what());
    }
  }
  return problems;
}

// What the run is to time, in the order of the programs, variants, teams and
// builds (this build, then the other with --against): the order of a run
// without interleaving.
MeasurementPlan plan_measurements(const RunOptions &options, const CommandPlan &command,
                                  const std::vector<ProgramTeam> &teams, const Binding &binding,
                                  const std::vector<BuildLayout> &builds, RunProgress &progress) {
  MeasurementPlan plan;
  plan.precision = options.precision_percent / 100.0;
  plan.max_time_seconds = options.max_time_seconds;
  plan.interleave = options.interleave;
  plan.seed = options.seed ? *options.seed : ((std::uint64_t)std::random_device{}() << 32 | std::random_device{}());
  for (const ProgramDefinition *program : command.programs) {
    for (const std::string &variant : variants_to_run(*program, command.variants, builds[0])) {
      // The reference kernel runs its loop nest on one thread, and it is by
      // far the slowest variant: it is timed once, started as a team of one
      // (its cache flush too), and every team's speedup uses that result.
      const bool in_order = is_reference_variant(variant);
      const ProgramTeam in_order_team{TeamSetting{1}, 1, reference_environment(binding)};
      size_t team_count = in_order ? 1 : teams.size();
      for (size_t team_index = 0; team_index < team_count; team_index++) {
        for (size_t build = 0; build < builds.size(); build++) {
          const BuildLayout &layout = builds[build];
          if (!layout.is_built(program->name, variant)) {
            if (team_index > 0) continue;
            progress.warn() << program->name << " is not built in the " << variant << " variant ("
                            << layout.binary(program->name, variant).string() << ")\n";
            // Asked for by name (or subsystem), a missing build is a failure.
            if (!options.selection.empty()) progress.any_failure = true;
            continue;
          }
          PlannedEntry entry;
          entry.build = (int)build;
          ProgramResult &result = entry.result;
          result.program = program->name;
          result.subsystem = program->subsystem;
          result.variant = variant;
          const ProgramTeam &team = in_order ? in_order_team : teams[team_index];
          result.threads = team.threads;
          result.threads_setting = in_order ? in_order_setting : team.setting.label();
          result.work = program->work_for(variant);
          result.work_unit = to_string(program->work_unit);
          result.bytes = program->bytes_for(variant);
          entry.request.path = layout.binary(program->name, variant).string();
          entry.request.argv = {entry.request.path};
          entry.request.environment = team.environment;
          entry.request.timeout_seconds = options.timeout_seconds;
          entry.repetitions = options.repetitions;
          entry.warmup = options.warmup;
          if (!entry.repetitions && is_reference_variant(variant)) {
            entry.repetitions = reference_repetitions;
            entry.warmup = 0;
          }
          entry.label = result.name() + (builds.size() > 1 ? (build == 0 ? " (B)" : " (A)") : "");
          plan.entries.push_back(std::move(entry));
        }
      }
    }
  }
  return plan;
}

// Adaptive repetitions with a gate: each entry the gate judges takes rounds
// until the verdict on it is decided or the time budget is spent. Against
// the other build the pair of entries of one key goes on together (in
// interleaved rounds only: without them one build's entry would run alone).
void prepare_gate_rounds(const RunOptions &options, const std::optional<StoredResultsFile> &baseline,
                         MeasurementPlan &plan) {
  if (baseline) {
    plan.gate_limit = 1.0 + options.max_slowdown_percent / 100.0;
    for (PlannedEntry &entry : plan.entries)
      for (const ProgramResult &result : baseline->results)
        if (result.key() == entry.result.key()) entry.gate_baseline = &result;
  } else if (options.gate_against && options.interleave) {
    plan.gate_limit = 1.0 + options.max_slowdown_percent / 100.0;
    std::map<ResultKey, size_t> of_baseline;
    for (size_t index = 0; index < plan.entries.size(); index++)
      if (plan.entries[index].build == 1) of_baseline.emplace(plan.entries[index].result.key(), index);
    for (size_t index = 0; index < plan.entries.size(); index++) {
      PlannedEntry &entry = plan.entries[index];
      auto partner = of_baseline.find(entry.result.key());
      if (entry.build != 0 || partner == of_baseline.end()) continue;
      entry.gate_partner = partner->second;
      plan.entries[partner->second].gate_partner = index;
    }
  }
}

// Whether this run was to time an entry of a stored baseline: its program
// among those chosen (any program when none was named: a program the build
// lost is still expected), its variant among those chosen, and its team
// among the run's. The reference, timed at one team only, is expected at
// the baseline's team unless the run has it at another.
bool expected_in_run(const ResultKey &key, bool every_program, const CommandPlan &command,
                     const std::vector<ProgramTeam> &teams, const StoredResultsFile &run) {
  const auto &programs = command.programs;
  if (!every_program && std::none_of(programs.begin(), programs.end(), [&](const ProgramDefinition *program) {
        return program->name == key.program;
      }))
    return false;
  auto chosen = [&](const char *variant) {
    return std::find(command.variants.begin(), command.variants.end(), variant) != command.variants.end();
  };
  bool variant_chosen = chosen(key.variant.c_str()) ||
                        (key.variant == "reference-large" && chosen("reference") && chosen("optimised"));
  if (!variant_chosen) return false;
  if (is_reference_variant(key.variant))
    return std::none_of(run.results.begin(), run.results.end(), [&](const ProgramResult &result) {
      return result.program == key.program && result.variant == key.variant;
    });
  return std::any_of(teams.begin(), teams.end(), [&](const ProgramTeam &team) { return team.threads == key.threads; });
}

std::string repetitions_text(const RunOptions &options) {
  if (options.repetitions) return counted(*options.repetitions, "repetition");
  return "repetitions until the 95% interval of the median is within " + format_setting(options.precision_percent) +
         "% (at least " + std::to_string(minimum_adaptive_repetitions) + ", at most " +
         format_setting(options.max_time_seconds) + " s each; reference " + std::to_string(reference_repetitions) +
         " without warm-up)";
}

}  // namespace

int run_command(const RunOptions &options, std::ostream &out, std::ostream &diagnostics) {
  CommandPlan command = plan_command(options.layout.bin_directory, options.layout.expected_directory, options.selection,
                                     options.variants, options.teams, diagnostics);
  if (command.programs.empty()) return 1;
  std::vector<BuildLayout> builds = {command.layout};
  if (options.against_directory) {
    builds.push_back(locate_existing_build(options.against_directory, options.layout.expected_directory));
    // Without a selection, every program built in either build: one that only
    // the other build has is a program this one lost, and the comparison (and
    // the gate) must see it.
    if (options.selection.empty()) {
      std::vector<const ProgramDefinition *> either;
      for (const ProgramDefinition &program : program_table())
        for (const BuildLayout &build : builds)
          if (std::any_of(command.variants.begin(), command.variants.end(),
                          [&](const std::string &variant) { return build.is_built(program.name, variant); })) {
            either.push_back(&program);
            break;
          }
      command.programs = either;
    }
  }
  std::vector<std::string> problems = output_problems(options, command, builds, diagnostics);
  for (const std::string &problem : problems) diagnostics << "error: " << problem << '\n';
  if (!problems.empty()) return 1;
  const BuildLayout &layout = command.layout;

  StoredResultsFile file;
  MeasurementPlan plan;
  WrittenOutputs written;
  RunProgress progress(out, diagnostics, [&] { write_progress(options, plan, file, written, out, diagnostics); });

  const auto inherited = inherited_openmp_environment();
  const Binding binding = choose_binding(options.bind, inherited);
  drop_replaced_placement(binding);

  // The team each setting gives, as the OpenMP runtime reports it in the
  // environment the programs get, probed once each; equal teams are run once.
  const ProgramTeams probed = probe_teams(command.teams, binding);
  if (stop_requested()) return 128 + stop_requested();
  for (const std::string &warning : probed.warnings) progress.warn() << warning << '\n';
  for (const std::string &note : probed.notes) out << "note: " << note << '\n';
  const std::vector<ProgramTeam> &teams = probed.teams;

  set_system(file, layout.bin_directory());
  file.date = iso_utc_now();
  std::map<std::string, std::string> environment = inherited;
  for (const std::string &name : binding.dropped) environment.erase(name);
  for (const auto &[name, value] : binding.environment) environment[name] = value;
  file.openmp.environment.assign(environment.begin(), environment.end());
  file.settings.repetitions = options.repetitions;
  if (!options.repetitions) {
    file.settings.precision = options.precision_percent / 100.0;
    file.settings.max_time_seconds = options.max_time_seconds;
  }
  file.settings.warmup = options.warmup;
  file.settings.interleaved = options.interleave;
  file.settings.against = options.against_directory;
  file.settings.bind = binding.bound;
  file.settings.binding = binding.mode;
  file.settings.timeout_seconds = options.timeout_seconds;
  // A last-level cache larger than the programs' flush keeps the arrays of
  // those that fit in it: they start warm.
  if (uint64_t cache = last_level_cache_bytes()) {
    file.last_level_cache_bytes = cache;
    for (const ProgramDefinition *program : command.programs)
      for (std::string &warm :
           programs_starting_warm(cache, {program}, variants_to_run(*program, command.variants, layout)))
        file.programs_starting_warm.push_back(std::move(warm));
  }

  // The baseline is chosen and checked before the run, from what this run
  // will be (its machine, build, OpenMP settings and repetitions are known
  // now): a gate that cannot compare should not cost a whole run first.
  file.path = options.json_path.empty() ? "this run" : options.json_path;
  std::optional<StoredResultsFile> baseline;
  if (options.baseline) {
    try {
      baseline =
          load_baseline(*options.baseline, options.history_path.value_or(default_history_path), file, diagnostics);
    } catch (const std::exception &error) {
      diagnostics << "error: --baseline " << *options.baseline << ": " << error.what() << '\n';
      return dynamic_cast<const NoComparableRun *>(&error) ? gate_not_comparable_status : 1;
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

  plan = plan_measurements(options, command, teams, binding, builds, progress);
  // Each launch's processors taken by others, over the processors the
  // programs may run on (the runner's own affinity, which they inherit).
  LoadMeter load_meter(system_load_source(), allowed_processor_list(), (double)::sysconf(_SC_CLK_TCK));
  plan.load_meter = &load_meter;
  if (options.interleave) file.settings.seed = plan.seed;
  if (!options.repetitions) prepare_gate_rounds(options, baseline, plan);
  const std::function<bool(const ResultKey &)> expected_of_baseline = [&](const ResultKey &key) {
    return expected_in_run(key, options.selection.empty(), command, teams, file);
  };

  std::string team_list, variant_list, inherited_list;
  for (const ProgramTeam &team : teams) team_list += (team_list.empty() ? "" : ", ") + team.describe();
  for (const auto &variant : command.variants) variant_list += (variant_list.empty() ? "" : ", ") + variant;
  for (const auto &[name, value] : inherited)
    inherited_list += (inherited_list.empty() ? "" : " ") + name + "=" + value;
  out << "settings: variants " << variant_list << "; teams " << team_list << "; threads " << binding.describe() << "; "
      << repetitions_text(options) << " after " << counted(options.warmup, "warm-up run") << "; "
      << (options.interleave ? "interleaved rounds, seed " + std::to_string(plan.seed) : "not interleaved")
      << "; timeout " << format_setting(options.timeout_seconds)
      << " s; OMP_* inherited: " << (inherited.empty() ? "none" : inherited_list);
  if (file.last_level_cache_bytes && !file.programs_starting_warm.empty())
    out << "; " << warm_start_note(*file.last_level_cache_bytes, file.programs_starting_warm);
  out << '\n';

  // A narrower mask than the machine (taskset, a cpuset) holds every
  // program and the machine's measurement to those processors.
  if (std::string allowed = allowed_processors_note(); !allowed.empty())
    progress.warn() << allowed << ": every team runs on "
                    << (allowed_processors() == 1 ? "that one and the all-core limits cannot be measured"
                                                  : "those and the all-core limits are of those")
                    << '\n';

  if (options.measure_machine && !stop_requested()) {
    progress.show("measuring the machine's limits (" +
                  (options.machine_runs == 1 ? std::string("once") : counted(options.machine_runs, "time")) + ") ...");
    std::string problem;
    std::optional<MachineLimits> limits =
        measure_machine_in_children(options.machine_runs, binding.environment, problem);
    progress.clear();
    if (limits) {
      file.machine = *limits;
      const int measurements = limits->measurements.value_or(1);
      out << "machine limits ("
          << (measurements == 1 ? std::string("one measurement") : "median of " + std::to_string(measurements))
          << ", spread in brackets):\n";
      print_machine_limits(*limits, out);
      out << '\n';
    } else if (!stop_requested()) {
      progress.warn() << "the machine's limits were not measured: " << problem << '\n';
    }
  }

  std::optional<StoredResultsFile> against;
  if (builds.size() > 1) {
    against = file;
    set_system(*against, builds[1].bin_directory());
    against->path = builds[1].bin_directory().string() + " (timed in the same rounds)";
  }
  if (!stop_requested()) measure(plan, progress);
  progress.clear();
  return publish(options, plan, file, against, baseline, expected_of_baseline, progress.any_failure, written, out,
                 diagnostics);
}

}  // namespace sorvantel
