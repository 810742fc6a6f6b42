// What the commands share: the variant and team lists of the command line,
// the choice of programs by name or subsystem, and the environment a program
// is launched with.
#ifndef SORVANTEL_RUNNER_COMMAND_OPTIONS_H
#define SORVANTEL_RUNNER_COMMAND_OPTIONS_H

#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "build_layout.h"
#include "programs.h"

namespace sorvantel {

// A team size to run at: a number (OMP_NUM_THREADS) or the OpenMP default.
struct TeamSetting {
  std::optional<int> threads;
  std::string label() const { return threads ? std::to_string(*threads) : "default"; }
  int team_size() const;  // the number, or default_team_size()
};

// Items may be comma lists ("1,2,4"); "default" names the OpenMP default.
// Throws std::invalid_argument on a word that is neither a positive number
// nor "default". An empty list gives the default alone.
std::vector<TeamSetting> parse_team_list(const std::vector<std::string> &items);

// Comma lists of optimised, unoptimised, reference; duplicates dropped,
// order kept. Throws std::invalid_argument on another word. Empty gives
// {"optimised"}.
std::vector<std::string> parse_variant_list(const std::vector<std::string> &items);

// The programs named, directly or through their subsystem, in table order.
// No names: every program of the table built in at least one of the variants.
// Throws std::invalid_argument naming a word that is neither.
std::vector<const ProgramDefinition *> select_programs(const std::vector<std::string> &names,
                                                       const BuildLayout &layout,
                                                       const std::vector<std::string> &variants);

// What run and verify work through: the build found, the variants and teams
// asked for, and the programs chosen.
struct CommandPlan {
  BuildLayout layout;
  std::vector<std::string> variants;
  std::vector<TeamSetting> teams;
  std::vector<const ProgramDefinition *> programs;
};

// The plan of a command from its options (see the functions above). With no
// program chosen it writes why to diagnostics, and the plan's programs are
// empty.
CommandPlan plan_command(const std::optional<std::string> &bin_directory,
                         const std::optional<std::string> &expected_directory,
                         const std::vector<std::string> &names, const std::vector<std::string> &variant_items,
                         const std::vector<std::string> &team_items, std::ostream &diagnostics);

// The variables the runner adds to a program's environment.
std::map<std::string, std::string> program_environment(const TeamSetting &team, bool bind);

}  // namespace sorvantel

#endif
