// sorvantel: lists, runs and verifies the suite's programs, measures the
// machine's limits, and compares and reports results files. Every command
// adds its own subcommand, its options bound to what the command takes and
// their values checked by CLI11 validators as they are parsed; the
// subcommand's callback runs the command.
//
// Exit statuses: 0 success; 1 a failure (a program failed or is missing, a
// dump mismatched, a file could not be read or written); 2 a usage error (an
// unknown command or option, a bad value); 128 + N when signal N (SIGINT,
// SIGTERM) stopped the command.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <regex>

#include "command_options.h"
#include "compare.h"
#include "commands.h"
#include "history.h"
#include "output_file.h"
#include "process.h"
#include "report.h"
#include "results.h"
#include "system_info.h"

namespace sorvantel {
namespace {

// Returned for what CLI11 refuses and for the std::invalid_argument exceptions that a command
// throws; command_main maps both.
constexpr int usage_status = 2;

// A validator's message for a word that is not what was expected: the word
// as given, quoted when it holds anything but digits so that spaces show.
std::string not_a(const std::string &text, const std::string &expected) {
  // all_of is true for an empty range, hence the separate test: an empty word is shown as "" and
  // not as nothing. 0 gives: 0 is not a positive whole number, while a word with a space in it
  // appears in quotes.
  bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  return (digits ? text : "\"" + text + "\"") + " is not " + expected;
}

// A validator running a parser that throws std::invalid_argument on a bad word.
CLI::Validator parsed_by(const std::function<void(const std::string &)> &parse, const std::string &name) {
  // CLI11 reads a validator's returned text as the error message and an empty one as acceptance,
  // so the exception is turned into text here. What the parser produces is dropped; the word is
  // only checked. Exceptions other than std::invalid_argument pass through.
  return CLI::Validator(
      [parse](std::string &text) -> std::string {
        try {
          parse(text);
        } catch (const std::invalid_argument &error) {
          return error.what();
        }
        return "";
      },
      name);
}

// Text matching `pattern` whole, or each word of it for a comma list.
CLI::Validator matching(const std::string &pattern, const std::string &expected, const std::string &name,
                        bool comma_list = false) {
  // Compiled once, when the option is defined, and copied into the validator, which outlives this
  // call.
  const std::regex format(pattern);
  return parsed_by(
      [=](const std::string &text) {
        // regex_match must cover the whole word, so a valid beginning is not enough. For a comma
        // list the option still stores the text as one word, and the command splits it again
        // later.
        for (const std::string &word : comma_list ? distinct_words({text}) : std::vector<std::string>{text})
          if (!std::regex_match(word, format)) throw UsageError(not_a(word, expected));
      },
      name);
}

// A number of decimal digits of the form `pattern`, above zero unless
// zero_allowed, at most `largest` (compared as digits, so that no value
// overflows on the way).
CLI::Validator number(const std::string &pattern, const std::string &expected, bool zero_allowed,
                      const std::string &largest, const std::string &name, const std::string &too_large_for = "") {
  const std::regex format(pattern);
  return CLI::Validator(
      [=](std::string &text) -> std::string {
        // The form comes first: everything below relies on the text being digits with at most one
        // point, which both patterns used with this function ensure.
        if (!std::regex_match(text, format)) return not_a(text, expected);
        // Splits the text without converting it. For 007.50, point is 3 and first is 2, so whole
        // is "7" and fraction is true. Without a point, the end of the text takes its place; for
        // 0.5 or 000, whole is empty, which counts as the smallest value.
        size_t point = std::min(text.find('.'), text.size());
        size_t first = std::min(text.find_first_not_of('0'), point);
        std::string whole = text.substr(first, point - first);
        bool fraction = text.find_first_of("123456789", point) != std::string::npos;
        // With leading zeros gone, the longer digit string is the larger number, and strings of
        // equal length sort as their numbers do. The fraction decides only when the whole parts
        // are equal: against 1000000, 1000000.0 passes and 1000000.5 is too large.
        if (whole.size() != largest.size() ? whole.size() > largest.size()
                                           : whole > largest || (whole == largest && fraction))
          return text + " is too large" + too_large_for + " (at most " + largest + ")";
        // Looks for a nonzero digit anywhere in the text, so 0.5 counts as positive while 0 and
        // 0.00 are refused.
        if (!zero_allowed && text.find_first_of("123456789") == std::string::npos) return not_a(text, expected);
        return "";
      },
      name);
}

// The limit of 1000000 keeps every accepted value within a 32-bit integer.
CLI::Validator whole_number(bool zero_allowed) {
  return number("[0-9]+", zero_allowed ? "zero or a positive whole number" : "a positive whole number", zero_allowed,
                "1000000", "N");
}

// Accepts 5, 5., 5.25 and .5, but no sign, exponent, inf or nan, which a plain conversion to a
// floating-point number could let through. The unit also selects the placeholder in the help:
// seconds gives SECONDS, anything else PCT.
CLI::Validator decimal_number(bool zero_allowed, const std::string &unit) {
  return number("[0-9]+(\\.[0-9]*)?|\\.[0-9]+",
                std::string(zero_allowed ? "zero or a positive number" : "a positive number") + " of " + unit,
                zero_allowed, "1000000", unit == "seconds" ? "SECONDS" : "PCT");
}

// A path option given empty names no file: refused as it is parsed, before
// any work (an empty --history once stored nothing, an empty --output was
// ignored, and report -o "" failed only after reading every file).
const CLI::Validator file_path(
    [](std::string &text) { return text.empty() ? std::string("an empty path names no file") : std::string(); },
    "PATH");

// An option that may be repeated, each occurrence one word (itself possibly
// a comma list), so that words after it stay program names.
CLI::Option *list(CLI::App &command, const std::string &name, std::vector<std::string> &target,
                  const std::string &description) {
  // take_all overrides the TakeLast default that command_main sets, so every occurrence is kept,
  // and check_given_once passes over the option because of that policy. Without
  // allow_extra_args(false), the vector target would swallow the words that follow.
  return command.add_option(name, target, description)->expected(1)->allow_extra_args(false)->take_all();
}

// A list option whose items are parsed once, as the command line is read,
// into `target`; a word the parser refuses is a usage error naming the option.
template <typename Item>
CLI::Option *parsed_list(CLI::App &command, const std::string &name, std::vector<Item> &target,
                         const std::function<std::vector<Item>(const std::vector<std::string> &)> &parse,
                         const std::string &type, const std::string &description) {
  // The function receives the words of all occurrences together, so the parser sees one whole
  // list. The target is held by reference and must live until parsing is over; the callers keep it
  // in a shared object that the command's callback owns.
  return command
      .add_option_function<std::vector<std::string>>(
          name,
          [&target, parse, name](const std::vector<std::string> &items) {
            try {
              target = parse(items);
            } catch (const std::invalid_argument &error) {
              // A ValidationError is a CLI::ParseError, so command_main reports it as it does
              // CLI11's own refusals, and the target is left unassigned.
              throw CLI::ValidationError(name, error.what());
            }
          },
          description)
      ->type_name(type)
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all();
}

// Without the option the target stays empty, which submit and verify --dump replace with what
// parse_variant_list gives for an empty list.
CLI::Option *variant_list(CLI::App &command, std::vector<std::string> &target, const std::string &description) {
  return parsed_list<std::string>(command, "--variant", target, parse_variant_list, "V[,V...]", description);
}

// run and verify also hold each team to what this machine can run.
CLI::Option *team_list(CLI::App &command, std::vector<TeamSetting> &target, const std::string &description,
                       bool fits_here = false) {
  return parsed_list<TeamSetting>(
      command, "--threads", target,
      [fits_here](const std::vector<std::string> &items) {
        // A setting such as default or ladder carries no thread count, so there is no size to
        // check. submit and history leave fits_here false: submitted teams run on other nodes, and
        // stored runs may come from other machines.
        std::vector<TeamSetting> teams = parse_team_list(items);
        for (const TeamSetting &team : teams)
          if (fits_here && team.threads) check_team_size(*team.threads, "a team");
        return teams;
      },
      "N|default|ladder[,...]", description);
}

// A template because the targets differ: run's can be reset to hold no path, while report's is a
// plain string. The default named here is help text only; run, report and collect put it into the
// target themselves.
template <typename T>
CLI::Option *history_file(CLI::App &command, T &target, const std::string &what) {
  return command.add_option("--history", target, what + " (default " + default_history_path + ")")->check(file_path);
}

const std::string variants_help = "optimised, unoptimised, reference, reference-large (default optimised)";
const std::string timeout_help = "seconds after which a program is killed (default 600)";

void add_list_command(CLI::App &app, const LayoutOptions &layout, int &status) {
  CLI::App *command = app.add_subcommand("list", "the program table: sizes, footprint, work, what is built");
  // Lets the program's own options, --bin and --expected, also stand after the subcommand's name.
  command->fallthrough();
  // layout and status are captured by reference: both live in command_main until parsing ends, and
  // layout has its values only when the callback runs.
  command->callback([&] { status = list_command(layout, std::cout); });
}

void add_run_command(CLI::App &app, const LayoutOptions &layout, int &status) {
  // The options below are bound to fields of this object after the function has returned, so it
  // lives on the heap, and the callbacks that capture the pointer keep it alive.
  auto run = std::make_shared<RunOptions>();
  // Set before parsing, so that the default holds unless --history replaces it or --no-history
  // resets it.
  run->history_path = default_history_path;
  CLI::App *command = app.add_subcommand("run", "times programs (default: every built program)");
  command->fallthrough();
  command->add_option("programs", run->selection, "programs or subsystems");
  variant_list(*command, run->variants, variants_help);
  team_list(*command, run->teams,
            "team sizes, e.g. 1,2,4 or default, or ladder: 1, 2, 4, ... up to the default team (default: default)",
            true);
  const CLI::Validator count = whole_number(false);
  // transform is used because a validator given to check may not change the text. "auto" is
  // replaced by an empty text, 12 goes through as it is, and 0 is refused by count.
  command
      ->add_option("--repetitions", run->repetitions,
                   "timed runs of each program, or auto: rounds until the 95% interval of each median is within "
                   "--precision (default auto)")
      ->type_name("TEXT")
      ->transform(CLI::Validator(
          [count](std::string &text) {
            if (text != "auto") return count(text);
            text.clear();  // no fixed number
            return std::string();
          },
          "N|auto"));
  command
      ->add_option("--precision", run->precision_percent,
                   "auto repetitions: the widest 95% interval accepted, in percent of the median (default 5)")
      ->check(decimal_number(false, "percent"));
  command
      ->add_option("--max-time", run->max_time_seconds,
                   "auto repetitions: the seconds of runs of one entry after which it gets no more (default 5)")
      ->check(decimal_number(false, "seconds"));
  command->add_option("--warmup", run->warmup, "untimed runs before them (default 1)")->check(whole_number(true));
  command->add_flag_callback(
      "--no-interleave", [run] { run->interleave = false; },
      "each entry's runs in a row, instead of rounds over all entries in a shuffled order");
  // The limit is the largest 64-bit unsigned value, 18446744073709551615. It is compared as digits
  // before any conversion, so 18446744073709551616 gets a clear message instead of overflowing.
  command->add_option("--seed", run->seed, "the seed of the rounds' order (default: drawn; it is recorded)")
      ->check(number("[0-9]+", "a seed (a whole number of decimal digits)", true,
                     std::to_string(std::numeric_limits<std::uint64_t>::max()), "N", " for a seed"));
  CLI::Option *against =
      command
          ->add_option("--against", run->against_directory,
                       "another build's bin directory, timed in the same rounds and compared with this one")
          ->check(file_path);
  CLI::Option *bind = command->add_flag_callback(
      "--bind", [run] { run->bind = BindRequest::bind; },
      "OMP_PROC_BIND=close, OMP_PLACES=cores, whatever the environment says (default unless it sets either)");
  // An exclusion in CLI11 works both ways, so giving both flags is a usage error in either order,
  // rather than the later one winning.
  command
      ->add_flag_callback(
          "--no-bind", [run] { run->bind = BindRequest::no_bind; },
          "leave the threads' placement to the operating system (OMP_PROC_BIND=false)")
      ->excludes(bind);
  command->add_option("--output", run->json_path, "results file (JSON)")->check(file_path);
  command->add_option("--csv", run->csv_path, "summary (CSV, one row per result)")->check(file_path);
  command->add_option("--timeout", run->timeout_seconds, timeout_help)->check(decimal_number(false, "seconds"));
  CLI::Option *no_machine = command->add_flag_callback(
      "--no-machine", [run] { run->measure_machine = false; }, "do not measure the machine's limits");
  command
      ->add_option("--machine-runs", run->machine_runs,
                   "times the machine's limits are measured, each in a child process (default 3)")
      ->check(whole_number(false))
      ->excludes(no_machine);
  // The exclusion below counts what was given on the command line, so the preset default path does
  // not clash with --no-history.
  CLI::Option *history = history_file(*command, run->history_path, "the history the run is appended to");
  command
      ->add_flag_callback(
          "--no-history", [run] { run->history_path.reset(); }, "do not append the run to the history")
      ->excludes(history);
  // The path check refuses only an empty text, so the word last passes and is told apart from a
  // file name later, by the command.
  CLI::Option *baseline =
      command
          ->add_option("--baseline", run->baseline,
                       "after the run, compare with this results file or with the newest comparable run of the "
                       "history (last): exit 3 on a real slowdown, 2 when not comparable")
          ->check(file_path);
  // Writes the same field as --against and also turns the gate on. The two exclude each other
  // because one directory would overwrite the other, and --baseline is excluded so that the gate
  // has a single baseline.
  CLI::Option *baseline_bin =
      command
          ->add_option_function<std::string>(
              "--baseline-bin",
              [run](const std::string &directory) {
                run->against_directory = directory;
                run->gate_against = true;
              },
              "the gate's baseline is another build's bin directory, timed in the same rounds: exit 3 on a real "
              "slowdown")
          ->check(file_path)
          ->excludes(baseline)
          ->excludes(against);
  CLI::Option *max_slowdown = command
                                  ->add_option("--max-slowdown", run->max_slowdown_percent,
                                               "percent slower than the baseline that fails the gate (default 10)")
                                  ->check(decimal_number(true, "percent"));
  // The option pointers are locals of this function and are captured by value, since the callback
  // runs after it has returned; the options themselves belong to the app. Only layout and status,
  // which are references to command_main's variables, go by reference.
  command->callback([&, run, max_slowdown, baseline, baseline_bin] {
    // Checked by hand because CLI11's needs() would demand both options, where either one is
    // enough.
    if (max_slowdown->count() && !baseline->count() && !baseline_bin->count())
      throw UsageError("--max-slowdown requires --baseline or --baseline-bin");
    // Copied here and not when the subcommand is defined, as --bin and --expected have been read
    // only by now.
    run->layout = layout;
    install_stop_handlers();
    status = run_command(*run, std::cout, std::cerr);
  });
}

void add_verify_command(CLI::App &app, const LayoutOptions &layout, int &status) {
  auto verify = std::make_shared<VerifyOptions>();
  CLI::App *command = app.add_subcommand("verify", "checks dumps against tests/expected");
  command->fallthrough();
  command->add_option("programs", verify->programs, "programs or subsystems (default: every built program)");
  variant_list(*command, verify->variants, variants_help);
  team_list(*command, verify->teams, "team sizes, e.g. 1,3,16 or default (default: default)", true);
  command->add_option("--timeout", verify->timeout_seconds, timeout_help)->check(decimal_number(false, "seconds"));
  // The path check lets - through; verify_saved shows it as standard input in its verdict line.
  // Its other conditions, such as exactly one program and no --threads, are also tested there, as
  // they depend on several options together.
  command
      ->add_option("--dump", verify->dump_path,
                   "a saved dump of the one program named to check instead (- for standard input)")
      ->check(file_path);
  command->callback([&, verify] {
    verify->layout = layout;
    // verify_command asks stop_requested after each dump and after each probe of a team, and
    // returns 128 + N: SIGINT, signal 2, gives 130.
    install_stop_handlers();
    status = verify_command(*verify, std::cout, std::cerr);
  });
}

void add_machine_command(CLI::App &app, int &status) {
  // Shared for the same reason as the larger option objects: the flag writes to it during parsing,
  // after this function has returned.
  auto json = std::make_shared<bool>(false);
  CLI::App *machine = app.add_subcommand("machine", "measures peak GFLOP/s and stream bandwidth");
  machine->add_flag("--json", *json, "print the limits as one JSON object");
  machine->callback([&, json] {
    install_stop_handlers();
    status = machine_command(*json, std::cout, std::cerr);
  });
}

void add_compare_command(CLI::App &app, int &status) {
  // The files are kept as a plain list, as which one is A and which is B depends on --baseline,
  // and that is settled only when the whole command line has been read.
  struct State {
    CompareOptions options;
    std::vector<std::string> files;
    std::optional<std::string> baseline;
  };
  auto state = std::make_shared<State>();
  CLI::App *command = app.add_subcommand("compare", "per program and team, the ratio of B's median to A's");
  // Every file given is taken, so that a third one is refused rather than
  // the last two silently compared.
  command->add_option("A B", state->files, "baseline and candidate results files (JSON); only B with --baseline")
      ->required()
      ->expected(1, -1)
      ->check(file_path);
  command
      ->add_option("--baseline", state->baseline,
                   "A is this results file, or the newest comparable run of the history (last)")
      ->check(file_path);
  history_file(*command, state->options.history_path, "the history of --baseline last");
  command->add_flag("--strict", state->options.strict,
                    "refuse runs that differ in machine, build, OpenMP settings or repetitions (exit status 2)");
  command->add_option("--json", state->options.json_path, "also write the comparison as JSON to this file")
      ->check(file_path);
  command->callback([&, state] {
    // Works on a copy and brings both forms to the same shape: with --baseline last and the file
    // b.json, the list becomes last, b.json. After these checks it holds exactly two entries,
    // baseline first.
    std::vector<std::string> files = state->files;
    if (state->baseline) {
      if (files.size() != 1)
        throw UsageError("compare --baseline takes one results file (B), not " + std::to_string(files.size()));
      files.insert(files.begin(), *state->baseline);
    } else if (files.size() != 2) {
      throw UsageError("compare takes two results files, A and B (or B with --baseline), not " +
                       std::to_string(files.size()) + (files.size() > 2 ? ": compare each with the first in turn, "
                                                                           "or use report A B C..., which does"
                                                                         : ""));
    }
    state->options.baseline_path = files[0];
    state->options.candidate_path = files[1];
    status = compare_command(state->options, std::cout, std::cerr);
  });
}

void add_report_command(CLI::App &app, int &status) {
  // The defaults stand in the fields, since CLI11 writes to them only when the option is given.
  struct State {
    std::vector<std::string> inputs;
    std::string path = "report.html";
    std::optional<std::string> baseline;
    std::string history = default_history_path;
  };
  auto state = std::make_shared<State>();
  CLI::App *command = app.add_subcommand("report", "one self-contained HTML file of charts from results files");
  command->add_option("results", state->inputs, "results files (JSON); several are compared with the first")
      ->required()
      ->check(file_path);
  command->add_option("-o,--output", state->path, "the HTML file to write (default report.html)")->check(file_path);
  command
      ->add_option("--baseline", state->baseline,
                   "compare with this results file, or with the newest run of the history comparable with the "
                   "first file (last), shown first")
      ->check(file_path);
  history_file(*command, state->history, "the history of --baseline last");
  command->callback(
      [&, state] { status = report_command(state->inputs, state->path, std::cerr, state->baseline, state->history); });
}

void add_history_command(CLI::App &app, int &status) {
  // --threads is parsed into settings as for the other commands, but the history is filtered by
  // plain thread counts, so the callback converts them.
  struct State {
    HistoryOptions options;
    std::vector<TeamSetting> teams;
  };
  auto state = std::make_shared<State>();
  CLI::App *command =
      app.add_subcommand("history", "per program, variant and team, the stored runs' medians, newest last");
  command->add_option("programs", state->options.selection, "programs or subsystems (default: all)");
  variant_list(*command, state->options.variants, "only these variants");
  team_list(*command, state->teams, "only these team sizes");
  history_file(*command, state->options.history_path, "the history to read");
  command->callback([&, state] {
    HistoryOptions &options = state->options;
    // Called for its exception alone; the result is not used.
    programs_named(options.selection);  // unknown names are refused as run refuses them
    for (const TeamSetting &team : state->teams) {
      // default and ladder are accepted by the shared parser but name no fixed size to look for
      // among stored runs, so they are refused here.
      if (!team.threads) throw UsageError("history --threads takes team sizes, not \"" + team.label() + "\"");
      options.teams.push_back(*team.threads);
    }
    status = history_command(options, std::cout, std::cerr);
  });
}

void add_submit_command(CLI::App &app, const LayoutOptions &layout, int &status) {
  auto submit = std::make_shared<SubmitOptions>();
  CLI::App *command =
      app.add_subcommand("submit", "runs the suite on the nodes of a SLURM cluster (one job of N nodes per partition)");
  command->fallthrough();
  command->add_option("programs", submit->selection, "programs or subsystems (default: every built program)");
  // A partition's name stands on an #SBATCH line of the script: nothing that
  // could end that line, only what SLURM's configuration allows.
  list(*command, "--partition", submit->partitions, "SLURM partitions, e.g. a,b (required)")
      ->required()
      ->check(matching("[A-Za-z0-9_.+-]+", "a partition name", "P[,P...]", true));
  // The count becomes the number of tasks of each job, and submit_jobs compares it with the nodes
  // sinfo reports for the partition.
  command
      ->add_option("--nodes-per-partition", submit->nodes_per_partition, "nodes measured in each partition (default 1)")
      ->check(whole_number(false));
  variant_list(*command, submit->variants, "as for run");
  // fits_here is left out: the teams run on the cluster's nodes, which may have more cores than
  // the machine submit is called on.
  team_list(*command, submit->teams, "as for run");
  // Unlike run, this takes no auto. Leaving the option out has the same effect, as submit then
  // passes no --repetitions to the tasks.
  command->add_option("--repetitions", submit->repetitions, "as for run")->check(whole_number(false));
  command
      ->add_option("--results", submit->results_directory,
                   "directory the tasks write their results to, shared by every node (default results)")
      ->check(file_path);
  // SLURM's time formats: minutes, minutes:seconds, hours:minutes:seconds,
  // days-hours, days-hours:minutes, days-hours:minutes:seconds.
  command->add_option("--time", submit->time_limit, "SLURM time limit of each task, e.g. 30 or 1:30:00")
      ->check(matching("[0-9]+(-[0-9]+)?(:[0-9]+){0,2}",
                       "a SLURM time limit (minutes, hours:minutes:seconds, days-hours, ...)", "LIMIT"));
  command->add_flag("--dry-run", submit->dry_run, "print the batch script and submit nothing");
  // submit_command repeats run's check of the selection before a job is queued, so this callback
  // only hands over the layout and stores the status.
  command->callback([&, submit] {
    submit->layout = layout;
    status = submit_command(*submit, std::cout, std::cerr);
  });
}

void add_collect_command(CLI::App &app, int &status) {
  auto collect = std::make_shared<CollectOptions>();
  collect->history_path = default_history_path;
  CLI::App *command = app.add_subcommand("collect", "gathers a SLURM job's results: history and a fleet report");
  command->add_option("directory", collect->results_directory, "the results directory given to submit")
      ->required()
      ->check(file_path);
  // Job ids are digits (an array's id): anything else cannot be one of ours.
  list(*command, "--job", collect->jobs, "job ids (default: every job submitted to the directory)")
      ->check(matching("[0-9]+", "a job id", "ID[,ID...]", true));
  command->add_flag("--wait", collect->wait, "wait until the jobs' tasks have ended");
  command->add_option("-o,--output", collect->report_path, "the fleet report (default <directory>/fleet-<jobs>.html)")
      ->check(file_path);
  // --no-history empties the path, and an empty path stands for no history. It cannot come from
  // --history itself, whose check refuses empty text.
  CLI::Option *history = history_file(*command, collect->history_path, "the history the runs are added to");
  command
      ->add_flag_callback(
          "--no-history", [collect] { collect->history_path.clear(); }, "add nothing to the history")
      ->excludes(history);
  command->callback([&, collect] {
    install_stop_handlers();
    status = collect_command(*collect, std::cout, std::cerr);
  });
}

// An option that takes one value says so when given twice, rather than the
// last one silently winning (list options and flags may be repeated).
void check_given_once(const CLI::App &app) {
  // Called without a filter, get_subcommands returns the subcommands found on the command line,
  // not all that are defined. The app comes first, so that --bin and --expected are checked as
  // well.
  std::vector<const CLI::App *> parsed = {&app};
  for (const CLI::App *command : app.get_subcommands()) parsed.push_back(command);
  // Flags drop out because they expect no value, and list options because their policy is to take
  // all. For --output a --output b the count is 2, which is a usage error.
  for (const CLI::App *command : parsed)
    for (const CLI::Option *option : command->get_options())
      if (option->get_expected_max() == 1 && option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeLast &&
          option->count() > 1)
        throw UsageError(option->get_name() + " is given " + std::to_string(option->count()) + " times: give it once");
}

std::string command_list(const CLI::App &app) {
  std::string text;
  // With a filter, get_subcommands goes through all defined subcommands, which is what an error
  // message needs when none was recognised. CLI11 hides a subcommand whose group is empty, so it
  // is left out here too.
  for (const CLI::App *command :
       app.get_subcommands([](const CLI::App *command) { return !command->get_group().empty(); }))
    text += (text.empty() ? "" : ", ") + command->get_name();
  return text;
}

int command_main(int argc, char **argv) {
  CLI::App app{"Sorvantel: runs the suite's benchmark programs, checks their dumps, measures the machine"};
  app.set_version_flag("--version", std::string("sorvantel ") + suite_version);
  app.require_subcommand(1);
  // Must come before any option or subcommand is added: CLI11 copies these defaults when each is
  // created. Its own default policy would reject a repeated option with its own message; TakeLast
  // lets it through, so that check_given_once can word the error.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // The callbacks of list, run, verify and submit hold a reference to this object, so it must
  // outlive the parse call below.
  LayoutOptions layout;
  app.add_option("--bin", layout.bin_directory, "directory of the built programs (default: this executable's)")
      ->check(file_path);
  app.add_option("--expected", layout.expected_directory,
                 "directory of the expected dumps (default: the source tree's tests/expected)")
      ->check(file_path);
  // Overwritten by the callback of the command that runs. The order of the calls below is also the
  // order in which command_list names the commands.
  int status = usage_status;
  add_list_command(app, layout, status);
  add_run_command(app, layout, status);
  add_verify_command(app, layout, status);
  add_machine_command(app, status);
  add_compare_command(app, status);
  add_report_command(app, status);
  add_history_command(app, status);
  add_submit_command(app, layout, status);
  add_collect_command(app, status);
  // Before the command's callback runs.
  app.parse_complete_callback([&app] {
    // Throwing here stops a repeated option before the command has measured, written or submitted
    // anything.
    check_given_once(app);
    adopt_orphans();  // what a program leaves running when it ends is killed with it
  });

  try {
    // The command runs inside this call, from its callback, so status is final when parse returns,
    // and the handlers below catch what the command throws as well as parsing errors.
    app.parse(argc, argv);
    return status;
  } catch (const CLI::ParseError &error) {
    // CLI11 reports a request for help or the version as an exception with exit code 0; exit
    // prints the text.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    // No subcommand was recognised. remaining() holds the words CLI11 could not place: for
    // "sorvantel rnu" the first of them is rnu, which the message names.
    if (app.get_subcommands().empty()) {
      std::vector<std::string> words = app.remaining();
      if (words.empty())
        std::cerr << "sorvantel: a command is required: " << command_list(app) << " (sorvantel --help)\n";
      else
        std::cerr << "sorvantel: unknown command \"" << words.front() << "\"; the commands are " << command_list(app)
                  << " (sorvantel --help)\n";
    } else {
      std::cerr << "sorvantel: " << error.what() << '\n';
    }
    // Replaces CLI11's own exit codes, which differ by kind of error, with the one usage status.
    return usage_status;
  } catch (const std::exception &error) {
    // Puts what the command has already printed ahead of the message when both streams go to the
    // same terminal or file.
    std::cout.flush();
    std::cerr << "sorvantel: " << error.what() << '\n';
    // Commands throw UsageError for a bad combination of options, which is told apart by its base
    // class std::invalid_argument and gives 2. A std::runtime_error, such as a missing executable
    // in submit, gives 1.
    return dynamic_cast<const std::invalid_argument *>(&error) ? usage_status : 1;
  }
}

}  // namespace
}  // namespace sorvantel

// A reader that closes the pipe early (| head) is not an error: SIGPIPE is
// ignored and a write that meets EPIPE ends the output, not the command (its
// results kept, its exit status its own). Any other failure to write standard
// output (a full disk) is an error, exit status 1.
int main(int argc, char **argv) {
  // Set before anything is written, as the default action of SIGPIPE would kill the process at the
  // first write to a closed pipe.
  std::signal(SIGPIPE, SIG_IGN);
  sorvantel::CheckedStandardOutput output(std::cout, STDOUT_FILENO);
  // command_main is an argument of finish, so it has run to its end before finish starts. finish
  // takes the command's status and returns the one the process exits with.
  return output.finish(sorvantel::command_main(argc, argv), std::cerr);
}
