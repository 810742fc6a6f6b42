// What the commands share: the variant and team lists of the command line,
// the choice of programs by name or subsystem, and the environment a program
// is launched with.
#ifndef SORVANTEL_RUNNER_COMMAND_OPTIONS_H
#define SORVANTEL_RUNNER_COMMAND_OPTIONS_H

#include <map>
#include <ostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "build_layout.h"
#include "programs.h"

namespace sorvantel {

// A command line the runner cannot act on: exit status 2.
class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// locate_build, after checking that the directory of the programs exists
// (UsageError when it does not).
BuildLayout locate_existing_build(const std::optional<std::string> &bin_directory,
                                  const std::optional<std::string> &expected_directory);

// The words of items that may each be a comma list ("a,b", "c"), each once,
// in the order first given. Throws UsageError on an empty word ("", "1,,2",
// "a,").
std::vector<std::string> distinct_words(const std::vector<std::string> &items);

// A team size to run at: a number (OMP_NUM_THREADS) or the OpenMP default.
struct TeamSetting {
  std::optional<int> threads;
  std::string label() const { return threads ? std::to_string(*threads) : "default"; }
  // "4", or "15 (default)" for the default team of 15.
  std::string describe(int size) const { return std::to_string(size) + (threads ? "" : " (default)"); }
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
// Throws UsageError naming a word that is neither.
std::vector<const ProgramDefinition *> programs_named(const std::vector<std::string> &names);
// programs_named; no names: every program built in at least one of the variants.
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

// How the programs' threads are placed: `run` binds them (close, cores)
// unless the runner's environment already sets OMP_PROC_BIND or OMP_PLACES;
// --bind binds them whatever the environment says, --no-bind leaves the
// placement to the operating system (OMP_PROC_BIND=false).
enum class BindRequest { automatic, bind, no_bind, none };
struct Binding {
  std::string mode;  // "runner", "inherited", "off"; empty for none (verify)
  bool bound = false;
  std::map<std::string, std::string> environment;  // what the runner sets
  std::string describe() const;  // "bound (close, cores)", ...
};
Binding choose_binding(BindRequest request, const std::map<std::string, std::string> &inherited);

// The variables the runner adds to a program's environment.
std::map<std::string, std::string> program_environment(const TeamSetting &team, const Binding &binding);

// What the OpenMP runtime says against the environment a program would get
// (the runner's plus `additions`), asked of a child process of the runner
// (sorvantel probe-team): "the OpenMP runtime rejects OMP_NUM_THREADS=abc
// (inherited): libgomp: Invalid value for environment variable
// OMP_NUM_THREADS"; empty when it says nothing.
std::string openmp_environment_problem(const std::map<std::string, std::string> &additions);

// Teams that come to the same size (e.g. 15 and default on 15 processors)
// are one team: the first of them is kept. `sizes` holds the size of each
// team of `teams`; the notes name the teams dropped.
std::vector<TeamSetting> merge_equal_teams(const std::vector<TeamSetting> &teams, const std::vector<int> &sizes,
                                           std::vector<int> &kept_sizes, std::vector<std::string> &notes);

}  // namespace sorvantel

#endif
