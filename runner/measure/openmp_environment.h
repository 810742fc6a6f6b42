// The OpenMP environment the programs run in, in one place: the teams asked
// for, the binding of their threads, the OpenMP settings the runner inherited
// (OMP_* and the runtime's own GOMP_*), and the team a program actually gets,
// asked once per team of a run of a child process (sorvantel-probe team) in
// exactly the environment the program gets.
//
// The runner itself is not an OpenMP program: libgomp binds the initial
// thread of a process that links it to the first place as it starts (before
// main) whenever OMP_PLACES, OMP_PROC_BIND or GOMP_CPU_AFFINITY is set, and
// every child would inherit that one-processor mask. What needs the runtime
// (the team probe, the machine measurement) is in sorvantel-probe, an
// executable of its own beside the runner; the runner's processors stay
// those it was started with, and so are each program's before its own
// runtime places its threads.
#ifndef SORVANTEL_RUNNER_OPENMP_ENVIRONMENT_H
#define SORVANTEL_RUNNER_OPENMP_ENVIRONMENT_H

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvantel {

using EnvironmentAdditions = std::map<std::string, std::string>;

// A team size to run at, as the command line gives it: a number
// (OMP_NUM_THREADS) or the OpenMP default; or the ladder of teams up to the
// default, which stands for its rungs once the default team is known
// (probe_teams).
struct TeamSetting {
  std::optional<int> threads;
  bool ladder = false;
  bool operator==(const TeamSetting &other) const { return threads == other.threads && ladder == other.ladder; }
  std::string label() const { return ladder ? "ladder" : threads ? std::to_string(*threads) : "default"; }
  // "4", or "15 (default)" for the default team of 15.
  std::string describe(int size) const { return std::to_string(size) + (threads ? "" : " (default)"); }
  int team_size() const;  // the number, or default_team_size()
};

// The threads_setting of the in-order reference's results: it runs its loop
// nest on one thread, and the runner starts it with OMP_NUM_THREADS=1.
inline constexpr const char *in_order_setting = "in order";

// How the programs' threads are placed: `run` binds them (close, cores)
// unless the runner's environment already places them (OMP_PROC_BIND,
// OMP_PLACES or libgomp's GOMP_CPU_AFFINITY), which is then passed on as it
// is; --bind binds them whatever the environment says, --no-bind leaves the
// placement to the operating system (OMP_PROC_BIND=false). Where the run
// places the threads itself, an inherited GOMP_CPU_AFFINITY is dropped: LLVM's
// runtime lets it override OMP_PROC_BIND and OMP_PLACES (and warns on
// standard error, which fails every program), libgomp ignores it then.
enum class BindRequest { automatic, bind, no_bind, none };
struct Binding {
  std::string mode;  // "runner", "inherited", "off"; empty for none (verify)
  bool bound = false;
  EnvironmentAdditions environment;  // what the runner sets
  std::vector<std::string> dropped;  // inherited variables the binding replaces
  std::string describe() const;      // "bound (close, cores)", ...
};
Binding choose_binding(BindRequest request, const EnvironmentAdditions &inherited);

// Removes the binding's dropped variables from the runner's own environment,
// so that no child (team probe, machine measurement, program) gets them. The
// runner is not an OpenMP program: its own placement does not change.
void drop_replaced_placement(const Binding &binding);

// Every OMP_* and GOMP_* variable of the runner's environment.
EnvironmentAdditions inherited_openmp_environment();

// The variables the runner adds to a program's environment.
EnvironmentAdditions program_environment(const TeamSetting &team, const Binding &binding);
// Those of the in-order reference: its binding and a team of one.
EnvironmentAdditions reference_environment(const Binding &binding);

// The team an OpenMP program gets without OMP_NUM_THREADS from the runner:
// the first number of an inherited OMP_NUM_THREADS, else the processors this
// process may run on (what libgomp takes). Only where the probe cannot say.
int default_team_size();

// The processors this process may run on (its affinity mask: taskset, a
// cgroup's cpuset), and those online.
int allowed_processors();
int online_processors();
// "only 1 of the 15 online processors may be used here (the affinity mask
// the runner was started with)"; empty when all may.
std::string allowed_processors_note();

// sorvantel-probe, beside the runner's own executable.
std::string probe_executable();

// What the OpenMP runtime does with one environment (the runner's plus
// `additions`), asked of one child process: the threads of a parallel
// region (the team a program gets, OMP_THREAD_LIMIT and OMP_DYNAMIC
// included), or what the runtime said against the environment ("the OpenMP
// runtime rejects OMP_PROC_BIND=sideways (inherited): libgomp: Invalid
// value for environment variable OMP_PROC_BIND"), or why the probe failed.
struct TeamProbe {
  std::optional<int> threads;
  std::string rejection;
  std::string failure;
};
TeamProbe probe_team(const EnvironmentAdditions &additions);

// A team a command runs its programs at: its setting, the threads the
// runtime gives it and the variables the runner adds for it.
struct ProgramTeam {
  TeamSetting setting;
  int threads = 0;
  EnvironmentAdditions environment;
  std::string describe() const { return setting.describe(threads); }
};

struct ProgramTeams {
  std::vector<ProgramTeam> teams;  // equal teams merged, the first kept
  std::vector<std::string> notes;     // "team default is 15 threads, the same as team 15: run once, as 15"
  std::vector<std::string> warnings;  // a probe that failed, and the size taken instead
};

// The ladder of teams up to a default team: 1, 2, 4, 8, ... below it, then
// the default team itself (15: 1, 2, 4, 8, 15; 16: 1, 2, 4, 8, 16).
std::vector<int> team_ladder(int default_team);

// The settings with each ladder replaced by its rungs under a default team
// of `default_team`: the rungs below it as numbers, the top one as the
// default itself (so that it runs as `default` would). A setting given twice,
// by a ladder or otherwise, is kept once, where it first comes.
std::vector<TeamSetting> expand_ladders(const std::vector<TeamSetting> &settings, int default_team);
bool has_ladder(const std::vector<TeamSetting> &settings);

// Each setting probed once, in the environment its programs get; a ladder
// is built on the default team probed there first. Throws
// UsageError when the runtime rejects an environment (every program would
// fail) or when an inherited OMP_NUM_THREADS makes the default team larger
// than 64 times this machine's processors; returns early, with what it has,
// when the run is told to stop (stop_requested()).
ProgramTeams probe_teams(const std::vector<TeamSetting> &settings, const Binding &binding);

// Teams that come to the same size (e.g. 15 and default on 15 processors)
// are one team: the first of them is kept, and the notes name the others.
std::vector<ProgramTeam> merge_equal_teams(const std::vector<ProgramTeam> &teams, std::vector<std::string> &notes);

// A team above 64 times the processors online cannot be meant: UsageError
// naming `team` ("a team", "the default team (OMP_NUM_THREADS=..., inherited)").
void check_team_size(int threads, const std::string &team);

}  // namespace sorvantel

#endif
