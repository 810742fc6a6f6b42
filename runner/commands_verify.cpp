/*
 * Checks the dumps of programs against their expected files and turns the outcomes into printed
 * verdicts and an exit code. verify_command either hands a saved dump to verify_saved or goes
 * through every planned program, variant and team, filling a VerifyRequest for each and passing it
 * to verify_dump. Both paths print the start of the line themselves and leave the verdict to
 * print_outcome. The stop signal is read after each verify_dump call and before its outcome is
 * used, so an interrupted check is not reported as a mismatch.
 */
#include "build_layout.h"
#include "child_measurements.h"
#include "process.h"
#include "command_options.h"
#include "commands.h"
#include "verification.h"

namespace sorvantel {

namespace {

std::string counts(uint64_t values, uint64_t newlines) {
  return std::to_string(values) + " values, " + std::to_string(newlines) + " newlines";
}

// The verdict after "program variant team N: "; true when the dump is ok.
bool print_outcome(const VerifyOutcome &outcome, const std::string &expected_path, const std::string &name,
                   const std::string &reference, std::ostream &out) {
  switch (outcome.status) {
    case VerifyOutcome::Status::ok:
      out << "ok (" << counts(outcome.values, outcome.newlines) << ")\n";
      return true;
    case VerifyOutcome::Status::mismatch:
      // A dump whose reading stopped early has counts for the part read, and no sha256 is printed
      // for it. The expected counts and sha256 follow in both cases.
      if (!outcome.stopped_early.empty())
        out << "MISMATCH: " << outcome.stopped_early << ", reading stopped after "
            << counts(outcome.values, outcome.newlines);
      else
        out << "MISMATCH: " << counts(outcome.values, outcome.newlines) << ", sha256 " << outcome.sha256;
      out << "; expected " << counts(outcome.expected.values, outcome.expected.newlines) << ", sha256 "
          << outcome.expected.sha256 << " (" << expected_path << ")\n";
      // The comparison is optional. When present it has three endings: it could not be completed,
      // it found the first difference to describe, or it found none, which points at the expected
      // file instead of the program.
      if (outcome.comparison) {
        const SideBySide &comparison = *outcome.comparison;
        if (!comparison.completed)
          out << "  no side-by-side comparison with " << reference << ": " << comparison.problem << '\n';
        else if (comparison.difference.found)
          out << "  " << comparison.difference.describe(name, reference) << '\n';
        else
          out << "  the " << reference << " variant's dump is the same as this one: the expected file is out of "
                 "date or the reference changed\n";
      }
      return false;
    case VerifyOutcome::Status::failure:
      out << "FAILED: " << outcome.failure << '\n';
      return false;
  }
  // Reached only if status holds none of the three enumerators; it then counts as not ok.
  return false;
}

// verify PROGRAM --dump FILE: a dump made elsewhere, checked against the
// expected file of the variant it stands for (default optimised).
int verify_saved(const VerifyOptions &options, std::ostream &out) {
  // Needs options.dump_path to be set, which verify_command has tested. A dump is checked against
  // one expected file, so program and variant must both be single.
  if (options.programs.size() != 1)
    throw UsageError("verify --dump checks one program's dump: name exactly one program");
  const ProgramDefinition *program = find_program(options.programs[0]);
  if (!program) throw UsageError("no program named \"" + options.programs[0] + "\" (see sorvantel list)");
  std::vector<std::string> variants = parse_variant_list(options.variants);
  if (variants.size() != 1) throw UsageError("verify --dump compares with one variant's expected dump: give one --variant");
  // Refused instead of ignored, so that nobody takes the verdict for one about a certain team
  // size.
  if (!options.teams.empty()) throw UsageError("verify --dump runs no program of its own: --threads does not apply");
  const std::string &variant = variants[0];
  BuildLayout layout = locate_existing_build(options.layout.bin_directory, options.layout.expected_directory);
  // dump_path is set and binary is left unset here; verify_command does the opposite.
  VerifyRequest request;
  request.program = program->name;
  request.dump_path = options.dump_path;
  request.expected_path = layout.expected_file(program->name, variant).string();
  const std::string reference = program->reference_for(variant);
  // The reference is used even when the variant is itself a reference: the dump was made
  // elsewhere, so comparing it with the local build still tells something.
  if (layout.is_built(program->name, reference))
    request.reference_binary = layout.binary(program->name, reference).string();
  request.timeout_seconds = options.timeout_seconds;
  VerifyOutcome outcome = verify_dump(request);
  // 128 plus the signal number is the shell's convention: SIGINT, number 2, gives 130.
  if (int signal = stop_requested()) return 128 + signal;
  std::string name = options.dump_path == std::string("-") ? std::string("standard input") : *options.dump_path;
  out << program->name << " dump " << name << " as " << variant << ": ";
  return print_outcome(outcome, request.expected_path, "dump", reference, out) ? 0 : 1;
}

}  // namespace

// Gives 0 when every dump is ok, 1 when one is not or nothing is planned, and 128 plus the signal
// number when stopped.
int verify_command(const VerifyOptions &options, std::ostream &out, std::ostream &diagnostics) {
  if (options.dump_path) return verify_saved(options, out);
  CommandPlan plan = plan_command(options.layout.bin_directory, options.layout.expected_directory,
                                  options.programs, options.variants, options.teams, diagnostics);
  if (plan.programs.empty()) return 1;
  const BuildLayout &layout = plan.layout;
  // The dumps are checked in the environment the runner was given (no
  // binding added); the team each setting gives is asked of the runtime.
  const Binding binding = choose_binding(BindRequest::none, {});
  // Holds one label per entry of plan.teams, in the same order, so the loop below uses one index
  // for both. Probing here asks the runtime once per team instead of once per program and variant.
  std::vector<std::string> team_names;
  for (const TeamSetting &team : plan.teams) {
    std::string problem;
    std::optional<int> size = probe_team_size(program_environment(team, binding), problem);
    if (stop_requested()) return 128 + stop_requested();
    // A probe that gives no size does not end the command; the label falls back on the setting's
    // own team_size().
    team_names.push_back(team.describe(size ? *size : team.team_size()));
  }
  // Goes to false and never back. The loops carry on after a failure, so one run shows every
  // program's verdict.
  bool all_ok = true;
  for (const ProgramDefinition *program : plan.programs) {
    for (const std::string &variant : plan.variants) {
      // A missing binary gives one line for the variant, not one for each team.
      if (!layout.is_built(program->name, variant)) {
        out << program->name << " " << variant << ": FAILED: not built ("
            << layout.binary(program->name, variant).string() << ")\n";
        all_ok = false;
        continue;
      }
      for (size_t team_index = 0; team_index < plan.teams.size(); team_index++) {
        const TeamSetting &team = plan.teams[team_index];
        // A new request each time, so no reference_binary is carried over from another variant.
        VerifyRequest request;
        request.program = program->name;
        request.binary = layout.binary(program->name, variant).string();
        request.expected_path = layout.expected_file(program->name, variant).string();
        // The reference at the variant's sizes is the oracle; comparing it
        // with itself tells nothing.
        const std::string reference = program->reference_for(variant);
        if (!is_reference_variant(variant) && layout.is_built(program->name, reference))
          request.reference_binary = layout.binary(program->name, reference).string();
        // The same environment as in the probe above, so the label fits the team the program runs
        // with.
        request.environment = program_environment(team, binding);
        request.timeout_seconds = options.timeout_seconds;
        VerifyOutcome outcome = verify_dump(request);
        if (int signal = stop_requested()) {
          out << program->name << " " << variant << " team " << team_names[team_index] << ": interrupted\n";
          return 128 + signal;
        }

        out << program->name << " " << variant << " team " << team_names[team_index] << ": ";
        if (!print_outcome(outcome, request.expected_path, variant, reference, out)) all_ok = false;
        // A warning goes to diagnostics and leaves the exit code as it is.
        if (!outcome.warning.empty()) diagnostics << "warning: " << program->name << " " << variant << ": " << outcome.warning << '\n';
      }
    }
  }
  return all_ok ? 0 : 1;
}

}  // namespace sorvantel
