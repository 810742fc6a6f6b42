/*
 * Turns the option words of the command line into checked lists and joins them into a CommandPlan.
 * Comma lists pass through distinct_words first; the team and variant parsers then check its words
 * and put in a default when there are none. plan_command finds the build before it chooses
 * programs, because a choice without names asks the build what it contains. Bad words and a
 * missing directory raise UsageError, while a build with nothing to choose gives an empty list and
 * a message.
 */
#include "command_options.h"

#include <algorithm>
#include <filesystem>

namespace sorvantel {

std::vector<std::string> distinct_words(const std::vector<std::string> &items) {
  std::vector<std::string> words;
  for (const auto &item : items) {
    // "a,b" gives "a" from 0 and "b" from 2, where find returns npos and ends the loop. "a,"
    // reaches start 2, the end of the text, so the word there is empty and is refused.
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
  // With an error code, a path that cannot be examined counts as no directory and ends in the same
  // UsageError instead of a filesystem exception.
  std::error_code error;
  if (!std::filesystem::is_directory(layout.bin_directory(), error))
    throw UsageError("the directory of the programs does not exist: " + layout.bin_directory().string());
  return layout;
}

std::vector<TeamSetting> parse_team_list(const std::vector<std::string> &items) {
  std::vector<TeamSetting> teams;
  for (const auto &word : distinct_words(items)) {
    TeamSetting team;
    if (word == "ladder") {
      team.ladder = true;
    } else if (word != "default") {
      // At most nine digits keeps std::stoi within a 32-bit int (999999999 fits), so it cannot
      // throw here; "0" passes the digit test and is refused by the last one.
      if (word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos || std::stoi(word) <= 0)
        throw UsageError("not a team size: \"" + word + "\" (a positive number, \"default\" or \"ladder\")");
      team.threads = std::stoi(word);
    }
    // distinct_words compares spellings; this compares settings, so "4" and "04", both 4 threads,
    // give one team.
    if (std::find(teams.begin(), teams.end(), team) == teams.end()) teams.push_back(team);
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
  for (const auto &program : program_table())
    if (named(program.name) || named(program.subsystem)) programs.push_back(&program);
  // Looking among the chosen programs is enough, since a program matching any name was chosen
  // above.
  for (const auto &name : names)
    if (std::none_of(programs.begin(), programs.end(), [&](const ProgramDefinition *program) {
          return program->name == name || program->subsystem == name;
        }))
      throw UsageError("no program or subsystem named \"" + name + "\" (see sorvantel list)");
  return programs;
}

std::vector<const ProgramDefinition *> select_programs(const std::vector<std::string> &names, const BuildLayout &layout,
                                                       const std::vector<std::string> &variants) {
  // Named programs are returned without asking whether they are built.
  if (!names.empty()) return programs_named(names);
  std::vector<const ProgramDefinition *> programs;
  for (const auto &program : program_table())
    if (std::any_of(variants.begin(), variants.end(),
                    [&](const std::string &variant) { return layout.is_built(program.name, variant); }))
      programs.push_back(&program);
  return programs;
}

CommandPlan plan_command(const std::optional<std::string> &bin_directory,
                         const std::optional<std::string> &expected_directory, const std::vector<std::string> &names,
                         const std::vector<std::string> &variants, const std::vector<TeamSetting> &teams,
                         std::ostream &diagnostics) {
  CommandPlan plan{locate_existing_build(bin_directory, expected_directory),
                   variants.empty() ? parse_variant_list({}) : variants,
                   teams.empty() ? parse_team_list({}) : teams,
                   {}};
  plan.programs = select_programs(names, plan.layout, plan.variants);
  // Reached only without names: a name that matches nothing has already thrown.
  if (plan.programs.empty())
    diagnostics << "error: no program is built in " << plan.layout.bin_directory().string() << " (build first)\n";
  return plan;
}

}  // namespace sorvantel
