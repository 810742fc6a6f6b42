#include <algorithm>

#include "build_layout.h"
#include "system_info.h"
#include "command_options.h"
#include "commands.h"
#include "process.h"
#include "verification.h"

namespace sorvantel {

namespace {

std::string counts(const DumpSummary &dump) {
  return std::to_string(dump.values) + " values, " + std::to_string(dump.newlines) + " newlines";
}

// Checks one dump and prints "LINE: " and the verdict; on a mismatch the
// side-by-side comparison names this dump `name` and the other build's
// `reference`. Returns 0 when the dump is ok, 1 when not, 128 + N on signal N.
int verify_one(const VerifyRequest &request, const std::string &line, const std::string &name,
               const std::string &reference, std::ostream &out, std::ostream &diagnostics) {
  VerifyOutcome outcome = verify_dump(request);
  if (int signal = stop_requested()) {
    out << line << ": interrupted\n";
    return 128 + signal;
  }
  if (!outcome.warning.empty()) diagnostics << "warning: " << line << ": " << outcome.warning << '\n';
  out << line << ": ";
  if (outcome.status == VerifyOutcome::Status::ok) {
    out << "ok (" << counts(outcome.seen) << ")\n";
    return 0;
  }
  if (outcome.status == VerifyOutcome::Status::failure) {
    out << "FAILED: " << outcome.failure << '\n';
    return 1;
  }
  if (!outcome.stopped_early.empty())
    out << "MISMATCH: " << outcome.stopped_early << ", reading stopped after " << counts(outcome.seen);
  else
    out << "MISMATCH: " << counts(outcome.seen) << ", sha256 " << outcome.seen.sha256;
  out << "; expected " << counts(outcome.expected) << ", sha256 " << outcome.expected.sha256 << " ("
      << request.expected_path << ")\n";
  if (outcome.comparison && !outcome.comparison->completed)
    out << "  no side-by-side comparison with " << reference << ": " << outcome.comparison->problem << '\n';
  else if (outcome.comparison && outcome.comparison->difference.found)
    out << "  " << outcome.comparison->difference.describe(name, reference) << '\n';
  else if (outcome.comparison)
    out << "  the " << reference
        << " variant's dump is the same as this one: the expected file is out of date or the reference changed\n";
  return 1;
}

// A check of program's dump against variant's expected dump, compared on a
// mismatch with the reference at the variant's sizes when that is built.
VerifyRequest request_for(const BuildLayout &layout, const ProgramDefinition &program, const std::string &variant,
                          double timeout_seconds) {
  VerifyRequest request;
  request.program = program.name;
  request.expected_path = layout.expected_file(program.name, variant).string();
  if (layout.is_built(program.name, program.reference_for(variant)))
    request.reference_binary = layout.binary(program.name, program.reference_for(variant)).string();
  request.timeout_seconds = timeout_seconds;
  return request;
}

// verify PROGRAM --dump FILE: a dump made elsewhere, checked against the
// expected file of the variant it stands for (default optimised).
int verify_saved(const VerifyOptions &options, std::ostream &out, std::ostream &diagnostics) {
  if (options.programs.size() != 1)
    throw UsageError("verify --dump checks one program's dump: name exactly one program");
  const ProgramDefinition *program = find_program(options.programs[0]);
  if (!program) throw UsageError("no program named \"" + options.programs[0] + "\" (see sorvantel list)");
  const std::vector<std::string> variants = options.variants.empty() ? parse_variant_list({}) : options.variants;
  if (variants.size() != 1)
    throw UsageError("verify --dump compares with one variant's expected dump: give one --variant");
  if (!options.teams.empty()) throw UsageError("verify --dump runs no program of its own: --threads does not apply");
  BuildLayout layout = locate_existing_build(options.layout.bin_directory, options.layout.expected_directory);
  VerifyRequest request = request_for(layout, *program, variants[0], options.timeout_seconds);
  request.dump_path = options.dump_path;
  const std::string name = *options.dump_path == "-" ? "standard input" : *options.dump_path;
  return verify_one(request, program->name + " dump " + name + " as " + variants[0], "dump",
                    program->reference_for(variants[0]), out, diagnostics);
}

}  // namespace

int verify_command(const VerifyOptions &options, std::ostream &out, std::ostream &diagnostics) {
  if (options.dump_path) return verify_saved(options, out, diagnostics);
  CommandPlan plan = plan_command(options.layout.bin_directory, options.layout.expected_directory, options.programs,
                                  options.variants, options.teams, diagnostics);
  if (plan.programs.empty()) return 1;
  const BuildLayout &layout = plan.layout;
  // The dumps are checked in the environment the runner was given (no
  // binding added); the team each setting gives is asked of the runtime,
  // once, and every setting is checked, also those that give one team.
  std::vector<ProgramTeam> teams;
  for (const TeamSetting &setting : plan.teams) {
    ProgramTeams probed = probe_teams({setting}, choose_binding(BindRequest::none, {}));
    if (stop_requested()) return 128 + stop_requested();
    // A ladder gives several teams; one a setting before it gave is not run again.
    for (const ProgramTeam &team : probed.teams)
      if (std::none_of(teams.begin(), teams.end(), [&](const ProgramTeam &t) { return t.setting == team.setting; }))
        teams.push_back(team);
  }
  int status = 0;
  for (const ProgramDefinition *program : plan.programs) {
    for (const std::string &variant : plan.variants) {
      if (!layout.is_built(program->name, variant)) {
        out << program->name << " " << variant << ": FAILED: not built ("
            << layout.binary(program->name, variant).string() << ")\n";
        status = 1;
        continue;
      }
      for (const ProgramTeam &team : teams) {
        VerifyRequest request = request_for(layout, *program, variant, options.timeout_seconds);
        request.binary = layout.binary(program->name, variant).string();
        // The reference is the oracle; comparing it with itself tells nothing.
        if (is_reference_variant(variant)) request.reference_binary.clear();
        request.environment = team.environment;
        const std::string line = program->name + " " + variant + " team " + team.describe();
        int verdict = verify_one(request, line, variant, program->reference_for(variant), out, diagnostics);
        if (verdict > 1) return verdict;
        status = std::max(status, verdict);
      }
    }
  }
  return status;
}

}  // namespace sorvantel
