// What the commands share: the variant and team lists of the command line,
// parsed once as the command line is read, and the choice of programs by
// name or subsystem.
#ifndef SORVANTEL_RUNNER_COMMAND_OPTIONS_H
#define SORVANTEL_RUNNER_COMMAND_OPTIONS_H

#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "build_layout.h"
#include "openmp_environment.h"
#include "programs.h"
#include "usage_error.h"

namespace sorvantel {

// locate_build, after checking that the directory of the programs exists
// (UsageError when it does not).
BuildLayout locate_existing_build(const std::optional<std::string> &bin_directory,
                                  const std::optional<std::string> &expected_directory);

// The words of items that may each be a comma list ("a,b", "c"), each once,
// in the order first given. Throws UsageError on an empty word ("", "1,,2",
// "a,").
std::vector<std::string> distinct_words(const std::vector<std::string> &items);

// Items may be comma lists ("1,2,4"); "default" names the OpenMP default,
// "ladder" the ladder of teams up to it (openmp_environment.h). Throws
// UsageError on a word that is none of these. An empty list gives the
// default alone.
std::vector<TeamSetting> parse_team_list(const std::vector<std::string> &items);

// Comma lists of optimised, unoptimised, reference; duplicates dropped,
// order kept. Throws UsageError on another word. Empty gives
// {"optimised"}.
std::vector<std::string> parse_variant_list(const std::vector<std::string> &items);

// The programs named, directly or through their subsystem, in table order.
// Throws UsageError naming a word that is neither.
std::vector<const ProgramDefinition *> programs_named(const std::vector<std::string> &names);
// programs_named; no names: every program built in at least one of the variants.
std::vector<const ProgramDefinition *> select_programs(const std::vector<std::string> &names,
                                                       const BuildLayout &layout,
                                                       const std::vector<std::string> &variants);

// What run and verify work through: the build found, the variants and teams
// asked for (optimised and the OpenMP default when none is), and the
// programs chosen.
struct CommandPlan {
  BuildLayout layout;
  std::vector<std::string> variants;
  std::vector<TeamSetting> teams;
  std::vector<const ProgramDefinition *> programs;
};

// The plan of a command from its options, as the command line parsed them.
// With no program chosen it writes why to diagnostics, and the plan's
// programs are empty.
CommandPlan plan_command(const std::optional<std::string> &bin_directory,
                         const std::optional<std::string> &expected_directory, const std::vector<std::string> &names,
                         const std::vector<std::string> &variants, const std::vector<TeamSetting> &teams,
                         std::ostream &diagnostics);

}  // namespace sorvantel

#endif
