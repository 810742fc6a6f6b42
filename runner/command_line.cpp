/*
 * Declares the subcommands on CLI11 and turns a parsed line into a call of the chosen command's
 * function. An add function lets CLI11 write option values into storage it shares with the action
 * it returns, so the values are still there when the action runs after parsing. Validators refuse
 * malformed words during parsing. Rules that span several options, or that need a trial of the
 * OpenMP runtime, wait for the action, which throws UsageError before the command's work begins.
 * The options taken once are collected in CommandLine, and check_given_once has counts to look at
 * only after parsing.
 */
#include "command_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <regex>

#include "child_measurements.h"
#include "command_options.h"
#include "compare.h"
#include "fleet.h"
#include "history.h"
#include "process.h"
#include "report.h"
#include "results.h"
#include "system_info.h"

namespace sorvantel {

namespace {

// The upper limit of both whole_number and decimal_number. Their messages spell it out as 1000000
// and whole_number also limits the digits to seven, so a new limit has to change in all of these
// places.
constexpr double largest_number = 1e6;

// A validator's message for a word that is not what was expected: the word
// as given, quoted when it holds anything but digits so that spaces show.
std::string not_a(const std::string &text, const std::string &expected) {
  // An empty word counts as something other than digits and is therefore shown as a pair of
  // quotes. So 0 gives: 0 is not a positive whole number, while a word with a space in it appears
  // between quotes.
  bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  return (digits ? text : "\"" + text + "\"") + " is not " + expected;
}

// A validator running a parser that throws UsageError on a bad word.
CLI::Validator parsed_by(const std::function<void(const std::string &)> &parse, const std::string &name) {
  // The parser is captured by value because the validator is kept by CLI11 long after this
  // function has returned.
  return CLI::Validator(
      [parse](std::string &text) -> std::string {
        try {
          // What the parser returns is dropped here: only whether it throws matters, and the text
          // stays as it was typed. CLI11 takes a non-empty string as the error message and an
          // empty one as acceptance. Exceptions not derived from std::invalid_argument pass
          // through.
          parse(text);
        } catch (const std::invalid_argument &error) {
          return error.what();
        }
        return "";
      },
      name);
}

// The processors this process may run on; teams above 64 times as many are
// refused, where a program's team would run here.
int processors() {
  // sysconf gives -1 when it cannot tell; one processor is then assumed, which keeps the limit on
  // teams at 64 instead of a negative number.
  long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? (int)count : 1;
}
constexpr int team_factor = 64;

// The caller's words in `team` open the message, so that the user learns whether the size came
// from an option or from the environment. With 8 processors the limit is 64 * 8 = 512: a team of
// 512 passes and one of 513 is refused.
void check_team_size(int threads, const std::string &team) {
  int most = team_factor * processors();
  if (threads > most)
    throw UsageError(team + " of " + std::to_string(threads) + " threads is more than " + std::to_string(team_factor) +
                     " times this machine's " + std::to_string(processors()) + " processors (at most " +
                     std::to_string(most) + ")");
}

// The word "default" carries no thread count and passes here. Its size depends on the environment,
// and check_openmp_environment holds it to the limit when OMP_NUM_THREADS is inherited.
void check_team_fits(const std::string &words) {
  for (const TeamSetting &team : parse_team_list({words}))
    if (team.threads) check_team_size(*team.threads, "a team");
}

// Every program would fail under an environment the OpenMP runtime rejects:
// said once, before anything runs (a usage error).
void check_openmp_environment(const std::vector<std::string> &teams, BindRequest request) {
  // The binding does not depend on the team, so it is chosen once. Without --threads the list is
  // empty and parse_team_list gives the single default team, so the loop below still tries the
  // environment once.
  const Binding binding = choose_binding(request, inherited_openmp_environment());
  for (const TeamSetting &team : parse_team_list(teams)) {
    // The default team comes from an inherited OMP_NUM_THREADS: held to the
    // same bound as a team given with --threads.
    if (!team.threads && std::getenv("OMP_NUM_THREADS"))
      check_team_size(team.team_size(),
                      std::string("the default team (OMP_NUM_THREADS=") + std::getenv("OMP_NUM_THREADS") + ", inherited)");
    // Each team is tried in a child process of its own, because OMP_NUM_THREADS differs between
    // them. The first one rejected ends the command.
    std::string problem = openmp_environment_problem(program_environment(team, binding));
    if (!problem.empty()) throw UsageError(problem);
  }
}

// In run and verify the usage checks come before this call, so the stop handlers are in place only
// for the command itself.
int run_with_stop_handlers(const std::function<int()> &command) {
  install_stop_handlers();
  return command();
}

}  // namespace

// One word per occurrence, with all occurrences kept: --threads 1,2 --threads 4 followed by a
// program name stores "1,2" and "4" and leaves the name to the positional argument. The commas are
// still in the stored words, and a parser splits them later. These options are not added to
// single_, since repeating them is allowed.
CLI::Option *CommandLine::list(CLI::App &command, const std::string &name, std::vector<std::string> &target,
                               const std::string &description) {
  return command.add_option(name, target, description)->expected(1)->allow_extra_args(false)->take_all();
}

// The options made by once() use the TakeLast policy, under which CLI11 accepts a repeated option
// and keeps its last value; the count is what reveals the repetition. Options of subcommands that
// were not used have a count of zero, so going through all of them does no harm.
void CommandLine::check_given_once() const {
  for (const CLI::Option *option : single_)
    if (option->count() > 1)
      throw UsageError(option->get_name() + " is given " + std::to_string(option->count()) + " times: give it once");
}

// The returned lambda copies `expected` and `zero_allowed`, as it runs during parsing, when this
// call is long over.
CLI::Validator whole_number(bool zero_allowed) {
  std::string expected = zero_allowed ? "zero or a positive whole number" : "a positive whole number";
  return CLI::Validator(
      [=](std::string &text) -> std::string {
        static const std::regex digits("[0-9]+");
        // The whole word has to match, so signs, spaces, a decimal point and the empty word are
        // turned away before std::stod sees them.
        if (!std::regex_match(text, digits)) return not_a(text, expected);
        // The length is tested first so that a very long row of digits does not reach std::stod,
        // which throws when a value is out of range. Seven digits are enough for 1000000 itself.
        if (text.size() > 7 || std::stod(text) > largest_number) return text + " is too large (at most 1000000)";
        // Testing the value and not the text also catches zero written as 00.
        if (!zero_allowed && std::stod(text) == 0) return not_a(text, expected);
        return "";
      },
      "N");
}

// `unit` ends the phrase used in the messages and also picks the placeholder shown in the help:
// SECONDS for "seconds", PCT for any other unit.
CLI::Validator decimal_number(bool zero_allowed, const std::string &unit) {
  std::string expected = std::string(zero_allowed ? "zero or a positive number" : "a positive number") + " of " + unit;
  return CLI::Validator(
      [=](std::string &text) -> std::string {
        // Matches 5, 5., 0.5 and .5, but not a lone point, a sign, an exponent such as 1e3, or
        // words like inf and nan that std::stod would read.
        static const std::regex decimal("[0-9]+(\\.[0-9]*)?|\\.[0-9]+");
        if (!std::regex_match(text, decimal)) return not_a(text, expected);
        double value = std::stod(text);
        if (value > largest_number) return text + " is too large (at most 1000000)";
        if (!zero_allowed && value == 0) return not_a(text, expected);
        return "";
      },
      unit == "seconds" ? "SECONDS" : "PCT");
}

namespace {

// A seed: any 64-bit unsigned value, in decimal digits.
CLI::Validator seed_number() {
  return CLI::Validator(
      [](std::string &text) -> std::string {
        static const std::regex digits("[0-9]+");
        if (!std::regex_match(text, digits)) return not_a(text, "a seed (a whole number of decimal digits)");
        // The comparison below is made on text, since a seed that is too large fits no integer
        // type to compare it in.
        const std::string largest = std::to_string(std::numeric_limits<std::uint64_t>::max());
        // Leading zeros go, so that length says something about size. A word of zeros only has no
        // other character to find, and the minimum then keeps its last zero: 007 becomes 7 and 000
        // becomes 0.
        std::string significant = text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
        // Without leading zeros the longer number is the larger, and at equal length the order of
        // the characters is the order of the values. So 18446744073709551615 is accepted and
        // 18446744073709551616 refused.
        if (significant.size() > largest.size() || (significant.size() == largest.size() && significant > largest))
          return text + " is too large for a seed (at most " + largest + ")";
        return "";
      },
      "N");
}

}  // namespace

CLI::Validator comma_words(const std::string &what) {
  return parsed_by([](const std::string &text) { split_commas({text}); }, what);
}

// A word such as 1,2,default is checked as a whole and stored unsplit; the team list itself is
// built from it again once the command runs.
CLI::Validator team_words() {
  return parsed_by([](const std::string &text) { parse_team_list({text}); }, "N|default[,...]");
}

CLI::Validator variant_words() {
  return parsed_by([](const std::string &text) { parse_variant_list({text}); }, "V[,V...]");
}

Command add_list_command(CommandLine &line) {
  CLI::App *command = line.app().add_subcommand("list", "the program table: sizes, footprint, work, what is built");
  // Lets options this subcommand does not know, such as the global --bin, be written after its
  // name: CLI11 passes them up to the parent.
  command->fallthrough();
  const LayoutOptions &layout = line.layout();
  // The layout is captured by reference because it is filled in only during parsing. It belongs to
  // the caller of add_commands and has to outlive the action.
  return {command, [&layout] { return list_command(layout, std::cout); }};
}

Command add_run_command(CommandLine &line) {
  // Holds, besides the options themselves, the values whose form on the command line differs from
  // their form in RunOptions: flags that negate a setting, a count that may be the word auto, and
  // a directory that also turns on the gate. The action translates them.
  struct State {
    RunOptions run;
    bool skip_machine = false, bind = false, no_bind = false, no_history = false, no_interleave = false;
    std::string history = default_history_path;
    std::string repetitions = "auto";
    std::optional<std::string> baseline_bin;
  };
  // CLI11 keeps references to these fields and writes to them during parsing. Once this function
  // returns, the action in the returned Command is the owner that keeps them alive, so the Command
  // must not be dropped before the line is parsed. `run` refers into the same object.
  auto state = std::make_shared<State>();
  RunOptions &run = state->run;
  CLI::App *command = line.app().add_subcommand("run", "times programs (default: every built program)");
  command->fallthrough();
  command->add_option("programs", run.selection, "programs or subsystems");
  line.list(*command, "--variant", run.variants, "optimised, unoptimised, reference, reference-large (default optimised)")
      ->check(variant_words());
  // The first check is of the form of the words, the second of their size against this machine.
  // The second has an empty name so that it adds nothing to the help text.
  line.list(*command, "--threads", run.teams, "team sizes, e.g. 1,2,4 or default (default: default)")
      ->check(team_words())
      ->check(parsed_by(check_team_fits, ""));
  CLI::Validator count = whole_number(false);
  // Stored as text because auto is accepted beside a number; the validator lets that one word
  // through and leaves everything else to whole_number.
  line.once(*command, "--repetitions", state->repetitions,
            "timed runs of each program, or auto: rounds until the 95% interval of each median is within --precision "
            "(default auto)")
      ->check(CLI::Validator([count](std::string &text) { return text == "auto" ? std::string() : count(text); },
                             "N|auto"));
  line.once(*command, "--precision", run.precision_percent,
            "auto repetitions: the widest 95% interval accepted, in percent of the median (default 5)")
      ->check(decimal_number(false, "percent"));
  line.once(*command, "--max-time", run.max_time_seconds,
            "auto repetitions: the seconds of runs of one entry after which it gets no more (default 5)")
      ->check(decimal_number(false, "seconds"));
  line.once(*command, "--warmup", run.warmup, "untimed runs before them (default 1)")->check(whole_number(true));
  command->add_flag("--no-interleave", state->no_interleave,
                    "each entry's runs in a row, instead of rounds over all entries in a shuffled order");
  line.once(*command, "--seed", run.seed, "the seed of the rounds' order (default: drawn; it is recorded)")
      ->check(seed_number());
  CLI::Option *against = line.once(*command, "--against", run.against_directory,
                                   "another build's bin directory, timed in the same rounds and compared with this one");
  CLI::Option *bind = command->add_flag(
      "--bind", state->bind,
      "OMP_PROC_BIND=close, OMP_PLACES=cores, whatever the environment says (default unless it sets either)");
  command->add_flag("--no-bind", state->no_bind, "leave the threads' placement to the operating system (OMP_PROC_BIND=false)")
      ->excludes(bind);
  line.once(*command, "--output", run.json_path, "results file (JSON)");
  line.once(*command, "--csv", run.csv_path, "summary (CSV, one row per result)");
  line.once(*command, "--timeout", run.timeout_seconds, "seconds after which a program is killed (default 600)")
      ->check(decimal_number(false, "seconds"));
  command->add_flag("--no-machine", state->skip_machine, "do not measure the machine's limits");
  line.once(*command, "--machine-runs", run.machine_runs,
            "times the machine's limits are measured, each in a child process (default 3)")
      ->check(whole_number(false));
  CLI::Option *history = line.once(*command, "--history", state->history,
                                   std::string("the history the run is appended to (default ") + default_history_path + ")");
  command->add_flag("--no-history", state->no_history, "do not append the run to the history")->excludes(history);
  CLI::Option *baseline =
      line.once(*command, "--baseline", run.baseline,
                "after the run, compare with this results file or with the newest comparable run of the history (last): "
                "exit 3 on a real slowdown, 2 when not comparable");
  // Excludes --against because both end up in against_directory, and --baseline because the gate
  // compares with one baseline.
  CLI::Option *baseline_bin =
      line.once(*command, "--baseline-bin", state->baseline_bin,
                "the gate's baseline is another build's bin directory, timed in the same rounds: exit 3 on a real slowdown")
          ->excludes(baseline)
          ->excludes(against);
  CLI::Option *max_slowdown = line.once(*command, "--max-slowdown", run.max_slowdown_percent,
                                       "percent slower than the baseline that fails the gate (default 10)")
                                  ->check(decimal_number(true, "percent"));
  const LayoutOptions &layout = line.layout();
  // Whether an option was given is asked of CLI11 by its count, since a default value looks the
  // same as one typed by the user. The option pointers belong to the CLI11 app, which therefore
  // has to exist for as long as the action.
  return {command, [state, &layout, max_slowdown, baseline, baseline_bin] {
            if (max_slowdown->count() && !baseline->count() && !baseline_bin->count())
              throw UsageError("--max-slowdown requires --baseline or --baseline-bin");
            // The translation is done on a copy, so the parsed state stays as the command line
            // left it.
            RunOptions options = state->run;
            options.layout = layout;
            options.measure_machine = !state->skip_machine;
            if (!state->no_history) options.history_path = state->history;
            // The validator has already limited the text to digits and 1000000, so std::stoi can
            // neither fail nor overflow. With auto the field keeps its default from RunOptions.
            if (state->repetitions != "auto") options.repetitions = std::stoi(state->repetitions);
            options.interleave = !state->no_interleave;
            // The other build is timed as with --against; gate_against is what makes its result
            // decide the exit status.
            if (state->baseline_bin) {
              options.against_directory = state->baseline_bin;
              options.gate_against = true;
            }
            // CLI11 refuses --bind together with --no-bind, so the order of the two tests does not
            // matter. With neither, the choice is left to choose_binding, which looks at the
            // inherited environment.
            options.bind = state->bind ? BindRequest::bind : state->no_bind ? BindRequest::no_bind : BindRequest::automatic;
            // Needs the final teams and binding request, and comes before run_command so that a
            // rejected environment is reported before any program is timed.
            check_openmp_environment(options.teams, options.bind);
            return run_with_stop_handlers([&] { return run_command(options, std::cout, std::cerr); });
          }};
}

Command add_verify_command(CommandLine &line) {
  auto verify = std::make_shared<VerifyOptions>();
  CLI::App *command = line.app().add_subcommand("verify", "checks dumps against tests/expected");
  command->fallthrough();
  command->add_option("programs", verify->programs, "programs or subsystems (default: every built program)");
  line.list(*command, "--variant", verify->variants, "optimised, unoptimised, reference, reference-large (default optimised)")
      ->check(variant_words());
  line.list(*command, "--threads", verify->teams, "team sizes, e.g. 1,3,16 or default (default: default)")
      ->check(team_words())
      ->check(parsed_by(check_team_fits, ""));
  line.once(*command, "--timeout", verify->timeout_seconds, "seconds after which a program is killed (default 600)")
      ->check(decimal_number(false, "seconds"));
  line.once(*command, "--dump", verify->dump_path,
            "a saved dump of the one program named to check instead (- for standard input)");
  const LayoutOptions &layout = line.layout();
  return {command, [verify, &layout] {
            VerifyOptions options = *verify;
            options.layout = layout;
            // A saved dump is checked in place of running a program, so there is no environment to
            // try. Otherwise BindRequest::none adds no placement variables, and the trial sees
            // those that are inherited.
            if (!options.dump_path) check_openmp_environment(options.teams, BindRequest::none);
            return run_with_stop_handlers([&] { return verify_command(options, std::cout, std::cerr); });
          }};
}

Command add_machine_command(CommandLine &line) {
  // On the heap and shared with the action, as CLI11 sets the flag after this function has
  // returned.
  auto json = std::make_shared<bool>(false);
  CLI::App *command = line.app().add_subcommand("machine", "measures peak GFLOP/s and stream bandwidth");
  command->add_flag("--json", *json, "print the limits as one JSON object");
  return {command, [json] { return machine_command(*json, std::cout); }};
}

// What the runner asks of a child process of its own: the team the OpenMP
// runtime starts under the child's environment.
Command add_probe_team_command(CommandLine &line) {
  // openmp_environment_problem starts the runner with this name as its argument, so the two have
  // to stay the same.
  CLI::App *command = line.app().add_subcommand("probe-team", "");
  // CLI11 leaves a subcommand with an empty group out of the help.
  command->group("");
  return {command, [] {
            std::cout << openmp_default_team() << '\n';
            return 0;
          }};
}

Command add_compare_command(CommandLine &line) {
  struct State {
    CompareOptions options;
    std::vector<std::string> files;
    std::optional<std::string> baseline;
  };
  auto state = std::make_shared<State>();
  CLI::App *command = line.app().add_subcommand("compare", "per program and team, the ratio of B's median to A's");
  // One file or two is all CLI11 can check here; which of them is right depends on --baseline, so
  // the action decides.
  command->add_option("A B", state->files, "baseline and candidate results files (JSON); only B with --baseline")
      ->required()
      ->expected(1, 2);
  line.once(*command, "--baseline", state->baseline,
            "A is this results file, or the newest comparable run of the history (last)");
  line.once(*command, "--history", state->options.history_path,
            std::string("the history of --baseline last (default ") + default_history_path + ")");
  command->add_flag("--strict", state->options.strict,
                    "refuse runs that differ in machine, build, OpenMP settings or repetitions (exit status 2)");
  line.once(*command, "--json", state->options.json_path, "also write the comparison as JSON to this file");
  return {command, [state] {
            CompareOptions options = state->options;
            const std::vector<std::string> &files = state->files;
            // With --baseline the single file is the candidate B, whereas with two files the first
            // is the baseline A. The text of --baseline is passed on as typed, including the word
            // last.
            if (state->baseline) {
              if (files.size() != 1)
                throw UsageError("compare --baseline takes one results file (B), not " + std::to_string(files.size()));
              options.baseline_path = *state->baseline;
              options.candidate_path = files[0];
            } else {
              if (files.size() != 2) throw UsageError("compare needs two results files, A and B (or B with --baseline)");
              options.baseline_path = files[0];
              options.candidate_path = files[1];
            }
            return compare_command(options, std::cout, std::cerr);
          }};
}

Command add_report_command(CommandLine &line) {
  struct State {
    std::vector<std::string> inputs;
    std::string path = "report.html";
    std::optional<std::string> baseline;
    std::string history = default_history_path;
  };
  auto state = std::make_shared<State>();
  CLI::App *command = line.app().add_subcommand("report", "one self-contained HTML file of charts from results files");
  command->add_option("results", state->inputs, "results files (JSON); several are compared with the first")->required();
  line.once(*command, "-o,--output", state->path, "the HTML file to write (default report.html)");
  line.once(*command, "--baseline", state->baseline,
            "compare with this results file, or with the newest run of the history comparable with the first file "
            "(last), shown first");
  line.once(*command, "--history", state->history,
            std::string("the history of --baseline last (default ") + default_history_path + ")");
  // No rule spans these options, so the parsed values go straight to the command. The history path
  // is passed even when no --baseline asks for it.
  return {command, [state] {
            return report_command(state->inputs, state->path, std::cerr, state->baseline, state->history);
          }};
}

Command add_history_command(CommandLine &line) {
  struct State {
    HistoryOptions options;
    std::vector<std::string> variants, teams;
  };
  auto state = std::make_shared<State>();
  CLI::App *command =
      line.app().add_subcommand("history", "per program, variant and team, the stored runs' medians, newest last");
  command->add_option("programs", state->options.selection, "programs or subsystems (default: all)");
  line.list(*command, "--variant", state->variants, "only these variants")->check(variant_words());
  line.list(*command, "--threads", state->teams, "only these team sizes")->check(team_words());
  line.once(*command, "--history", state->options.history_path,
            std::string("the history to read (default ") + default_history_path + ")");
  return {command, [state] {
            HistoryOptions options = state->options;
            // Each name has to be a program or a subsystem of the program table, so a misspelt one
            // ends in a usage error instead of a search for runs that cannot exist.
            for (const std::string &name : options.selection)
              if (std::none_of(program_table().begin(), program_table().end(), [&](const ProgramDefinition &program) {
                    return program.name == name || program.subsystem == name;
                  }))
                throw UsageError("no program or subsystem named \"" + name + "\" (see sorvantel list)");
            for (const TeamSetting &team : parse_team_list(state->teams)) {
              // parse_team_list turns an empty list into one default team, which would raise the
              // error below although --threads was not given. Leaving the loop keeps options.teams
              // empty.
              if (state->teams.empty()) break;
              if (!team.threads) throw UsageError("history --threads takes team sizes, not \"default\"");
              options.teams.push_back(*team.threads);
            }
            // Guarded for a similar reason: parse_variant_list makes "optimised" out of an empty
            // list, which would narrow the history without being asked.
            if (!state->variants.empty()) options.variants = parse_variant_list(state->variants);
            return history_command(options, std::cout, std::cerr);
          }};
}

Command add_submit_command(CommandLine &line) {
  auto submit = std::make_shared<SubmitOptions>();
  CLI::App *command =
      line.app().add_subcommand("submit", "runs the suite on the nodes of a SLURM cluster (one job of N nodes per partition)");
  command->fallthrough();
  command->add_option("programs", submit->selection, "programs or subsystems (default: every built program)");
  line.list(*command, "--partition", submit->partitions, "SLURM partitions, e.g. a,b (required)")
      ->required()
      ->check(comma_words("P[,P...]"));
  line.once(*command, "--nodes-per-partition", submit->nodes_per_partition, "nodes measured in each partition (default 1)")
      ->check(whole_number(false));
  line.list(*command, "--variant", submit->variants, "as for run")->check(variant_words());
  // Only the form is checked, without check_team_fits: these teams run on the cluster's nodes, and
  // the processors of the submitting machine say nothing about them. For the same reason the
  // action does not try the OpenMP environment here.
  line.list(*command, "--threads", submit->teams, "as for run")->check(team_words());
  line.once(*command, "--repetitions", submit->repetitions, "as for run")->check(whole_number(false));
  line.once(*command, "--results", submit->results_directory,
            "directory the tasks write their results to, shared by every node (default results)");
  line.once(*command, "--time", submit->time_limit, "SLURM time limit of each task, e.g. 30 or 1:30:00");
  command->add_flag("--dry-run", submit->dry_run, "print the batch script and submit nothing");
  const LayoutOptions &layout = line.layout();
  return {command, [submit, &layout] {
            SubmitOptions options = *submit;
            options.layout = layout;
            return submit_command(options, std::cout, std::cerr);
          }};
}

Command add_collect_command(CommandLine &line) {
  struct State {
    CollectOptions options;
    bool no_history = false;
  };
  auto state = std::make_shared<State>();
  CollectOptions &collect = state->options;
  // Set before the option is added, so it stays in force when --history is not given.
  collect.history_path = default_history_path;
  CLI::App *command = line.app().add_subcommand("collect", "gathers a SLURM job's results: history and a fleet report");
  command->add_option("directory", collect.results_directory, "the results directory given to submit")->required();
  line.list(*command, "--job", collect.jobs, "job ids (default: every job submitted to the directory)")
      ->check(comma_words("ID[,ID...]"));
  command->add_flag("--wait", collect.wait, "wait until the jobs' tasks have ended");
  line.once(*command, "-o,--output", collect.report_path, "the fleet report (default <directory>/fleet-<jobs>.html)");
  CLI::Option *history = line.once(*command, "--history", collect.history_path,
                                   std::string("the history the runs are added to (default ") + default_history_path + ")");
  command->add_flag("--no-history", state->no_history, "add nothing to the history")->excludes(history);
  return {command, [state] {
            CollectOptions options = state->options;
            // An empty path is how collect_command is told to add nothing to a history, since the
            // field already holds the default path.
            if (state->no_history) options.history_path.clear();
            return run_with_stop_handlers([&] { return collect_command(options, std::cout, std::cerr); });
          }};
}

// The elements of a braced list are evaluated from left to right, so this order is the one in
// which the subcommands are registered and listed in the help.
std::vector<Command> add_commands(CommandLine &line) {
  return {add_list_command(line),    add_run_command(line),     add_verify_command(line),
          add_machine_command(line), add_probe_team_command(line), add_compare_command(line),
          add_report_command(line),  add_history_command(line), add_submit_command(line),
          add_collect_command(line)};
}

}  // namespace sorvantel
