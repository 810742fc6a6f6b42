/*
 * Turns the words of the command line into a checked plan and into the environment programs start
 * with. plan_command finds the build, reads variants and teams, and chooses programs last, because
 * without names the choice depends on layout and variants. Unusable words end in a UsageError,
 * while an empty choice is written to diagnostics. choose_binding decides the placement variables,
 * program_environment adds the team size, and openmp_environment_problem tries such additions in a
 * child process.
 */
#include "command_options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "process.h"
#include "system_info.h"

namespace sorvantel {

std::vector<std::string> distinct_words(const std::vector<std::string> &items) {
  std::vector<std::string> words;
  for (const auto &item : items) {
    // comma starts at 0 only to let the first pass in; once it is npos the loop ends before the
    // wrapped start is used. For "a," the second pass starts at 2, the end of the text, and yields
    // the empty word that is rejected.
    for (size_t start = 0, comma = 0; comma != std::string::npos; start = comma + 1) {
      comma = item.find(',', start);
      std::string word = item.substr(start, comma - start);  // to the end of the item after its last comma
      if (word.empty()) throw UsageError("an empty item in \"" + item + "\"");
      if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
    }
  }
  return words;
}

BuildLayout locate_existing_build(const std::optional<std::string> &bin_directory,
                                  const std::optional<std::string> &expected_directory) {
  BuildLayout layout = locate_build(bin_directory, expected_directory);
  // Given an error_code, is_directory returns false instead of throwing, so a path that cannot be
  // examined ends in the same UsageError as a missing one.
  std::error_code error;
  if (!std::filesystem::is_directory(layout.bin_directory(), error))
    throw UsageError("the directory of the programs does not exist: " + layout.bin_directory().string());
  return layout;
}

int TeamSetting::team_size() const { return threads ? *threads : default_team_size(); }

std::vector<TeamSetting> parse_team_list(const std::vector<std::string> &items) {
  std::vector<TeamSetting> teams;
  for (const auto &word : distinct_words(items)) {
    TeamSetting team;
    if (word != "default") {
      // The order matters: at most nine characters, digits alone, keep std::stoi within int
      // (999999999 at most), so it cannot throw here. distinct_words has already ruled out the
      // empty word.
      if (word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos || std::stoi(word) <= 0)
        throw UsageError("not a team size: \"" + word + "\" (a positive number or \"default\")");
      team.threads = std::stoi(word);
    }
    // distinct_words compares text, so "4" and "04" both arrive here; comparing the parsed numbers
    // keeps the first.
    bool seen =
        std::any_of(teams.begin(), teams.end(), [&](const TeamSetting &t) { return t.threads == team.threads; });
    if (!seen) teams.push_back(team);
  }
  if (teams.empty()) teams.push_back(TeamSetting{});
  return teams;
}

std::vector<std::string> parse_variant_list(const std::vector<std::string> &items) {
  std::vector<std::string> variants = distinct_words(items);
  const auto &known = known_variants();
  for (const auto &word : variants)
    if (std::find(known.begin(), known.end(), word) == known.end())
      throw UsageError("not a variant: \"" + word + "\" (optimised, unoptimised, reference or reference-large)");
  if (variants.empty()) variants.push_back("optimised");
  return variants;
}

std::vector<const ProgramDefinition *> programs_named(const std::vector<std::string> &names) {
  auto named = [&](const std::string &word) { return std::find(names.begin(), names.end(), word) != names.end(); };
  std::vector<const ProgramDefinition *> programs;
  // Going through the table rather than the names lists a program once even when its subsystem is
  // named too.
  for (const auto &program : program_table())
    if (named(program.name) || named(program.subsystem)) programs.push_back(&program);
  // The pass above does not show which names matched nothing. One unknown name rejects the whole
  // list, even when others matched.
  for (const auto &name : names)
    if (std::none_of(programs.begin(), programs.end(), [&](const ProgramDefinition *program) {
          return program->name == name || program->subsystem == name;
        }))
      throw UsageError("no program or subsystem named \"" + name + "\" (see sorvantel list)");
  return programs;
}

std::vector<const ProgramDefinition *> select_programs(const std::vector<std::string> &names, const BuildLayout &layout,
                                                       const std::vector<std::string> &variants) {
  // Programs asked for by name are returned whether or not they are built; the filter below
  // applies only without names.
  if (!names.empty()) return programs_named(names);
  std::vector<const ProgramDefinition *> programs;
  for (const auto &program : program_table())
    if (std::any_of(variants.begin(), variants.end(),
                    [&](const std::string &variant) { return layout.is_built(program.name, variant); }))
      programs.push_back(&program);
  return programs;
}

std::string Binding::describe() const {
  if (mode == "runner") return "bound (OMP_PROC_BIND=close, OMP_PLACES=cores)";
  if (mode == "inherited") return std::string(bound ? "bound" : "not bound") + " as the environment says";
  if (mode == "off") return "not bound (--no-bind: OMP_PROC_BIND=false)";
  return "as the environment says";
}

Binding choose_binding(BindRequest request, const std::map<std::string, std::string> &inherited) {
  bool inherited_placement = inherited.count("OMP_PROC_BIND") || inherited.count("OMP_PLACES");
  if (request == BindRequest::bind || (request == BindRequest::automatic && !inherited_placement))
    return {"runner", true, {{"OMP_PROC_BIND", "close"}, {"OMP_PLACES", "cores"}}};
  if (request == BindRequest::no_bind) return {"off", false, {{"OMP_PROC_BIND", "false"}}};
  if (request == BindRequest::none) return {};
  // Only the automatic request with an inherited placement gets here. "FALSE" is lowered to
  // "false" and means not bound; other values, and OMP_PLACES alone, count as bound.
  auto proc_bind = inherited.find("OMP_PROC_BIND");
  std::string value = proc_bind == inherited.end() ? "" : proc_bind->second;
  for (char &c : value) c = (char)std::tolower((unsigned char)c);
  return {"inherited", value != "false", {}};
}

std::map<std::string, std::string> program_environment(const TeamSetting &team, const Binding &binding) {
  std::map<std::string, std::string> environment = binding.environment;
  // The default team sets nothing, so an OMP_NUM_THREADS inherited from the runner still applies.
  if (team.threads) environment["OMP_NUM_THREADS"] = std::to_string(*team.threads);
  return environment;
}

std::string openmp_environment_problem(const std::map<std::string, std::string> &additions) {
  ProcessRequest request;
  request.path = runner_executable();
  request.argv = {request.path, "probe-team"};
  request.environment = additions;
  request.timeout_seconds = 60;
  ProcessResult result = run_process(request);
  // The runtime's first line, printable characters only.
  std::string said;
  for (char c : result.stderr_text) {
    // Line breaks before the first printable character are skipped, so a message that opens with
    // an empty line is still found.
    if (c == '\n' && !said.empty()) break;
    if (c >= ' ' && c <= '~') said += c;
  }
  if (said.empty()) return "";
  std::smatch variable;
  if (!std::regex_search(said, variable, std::regex("\\bG?OMP_[A-Z_]+")))
    return "the OpenMP runtime rejects the environment: " + said;
  std::string name = variable.str();
  // Additions are looked up first because in the child they replace inherited variables of the
  // same name.
  auto added = additions.find(name);
  const char *inherited = std::getenv(name.c_str());
  std::string value = added != additions.end() ? added->second + " (set by the runner)"
                      : inherited              ? std::string(inherited) + " (inherited)"
                                               : "(unset)";
  return "the OpenMP runtime rejects " + name + "=" + value + ": " + said;
}

std::vector<TeamSetting> merge_equal_teams(const std::vector<TeamSetting> &teams, const std::vector<int> &sizes,
                                           std::vector<int> &kept_sizes, std::vector<std::string> &notes) {
  std::vector<TeamSetting> kept;
  // Cleared before sizes is read, so the two must not be the same vector; notes is only appended
  // to.
  kept_sizes.clear();
  for (size_t i = 0; i < teams.size(); i++) {
    // kept and kept_sizes grow together, so a position in one is valid in the other. With teams 15
    // and default, both of size 15, default is dropped with a note.
    auto same = std::find(kept_sizes.begin(), kept_sizes.end(), sizes[i]);
    if (same != kept_sizes.end()) {
      const TeamSetting &first = kept[(size_t)(same - kept_sizes.begin())];
      notes.push_back("team " + teams[i].label() + " is " + std::to_string(sizes[i]) + " threads, the same as team " +
                      first.label() + ": run once, as " + first.describe(sizes[i]));
      continue;
    }
    kept.push_back(teams[i]);
    kept_sizes.push_back(sizes[i]);
  }
  return kept;
}

CommandPlan plan_command(const std::optional<std::string> &bin_directory,
                         const std::optional<std::string> &expected_directory, const std::vector<std::string> &names,
                         const std::vector<std::string> &variant_items, const std::vector<std::string> &team_items,
                         std::ostream &diagnostics) {
  // Braced initialisers are evaluated left to right, so a missing directory is reported before a
  // wrong variant, and that before a wrong team.
  CommandPlan plan{locate_existing_build(bin_directory, expected_directory),
                   parse_variant_list(variant_items),
                   parse_team_list(team_items),
                   {}};
  plan.programs = select_programs(names, plan.layout, plan.variants);
  // Empty only when no names were given, as programs_named throws for a name without a match.
  if (plan.programs.empty())
    diagnostics << "error: no program is built in " << plan.layout.bin_directory().string() << " (build first)\n";
  return plan;
}

}  // namespace sorvantel
