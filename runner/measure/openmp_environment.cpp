/*
 * Turns the inherited OpenMP variables and the requested binding into the variables added for each
 * team, then runs child processes to learn how many threads a team really gets. choose_binding
 * settles the placement, program_environment puts the thread count on top of it, and probe_teams
 * expands ladders, probes and merges equal sizes. The process environment is shared state:
 * drop_replaced_placement edits it while the probes and default_team_size read it, so the drop has
 * to come before probing. Where a probe yields no count, the setting's own size stands in for it.
 */
#include "openmp_environment.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "process.h"
#include "usage_error.h"

extern char **environ;

namespace sorvantel {

int TeamSetting::team_size() const { return threads ? *threads : default_team_size(); }

std::string Binding::describe() const {
  if (mode == "runner") return "bound (OMP_PROC_BIND=close, OMP_PLACES=cores)";
  if (mode == "inherited") return std::string(bound ? "bound" : "not bound") + " as the environment says";
  if (mode == "off") return "not bound (--no-bind: OMP_PROC_BIND=false)";
  // Reached with the empty mode of a default Binding, which choose_binding returns for
  // BindRequest::none.
  return "as the environment says";
}

Binding choose_binding(BindRequest request, const EnvironmentAdditions &inherited) {
  // Presence alone counts, whatever the value: even OMP_PROC_BIND=false is a placement that the
  // automatic request leaves as it is.
  bool inherited_placement =
      inherited.count("OMP_PROC_BIND") || inherited.count("OMP_PLACES") || inherited.count("GOMP_CPU_AFFINITY");
  std::vector<std::string> dropped;
  // Only the "runner" and "off" results carry this list. The "inherited" result returns an empty
  // one, so there GOMP_CPU_AFFINITY stays in force.
  if (inherited.count("GOMP_CPU_AFFINITY")) dropped.push_back("GOMP_CPU_AFFINITY");
  if (request == BindRequest::bind || (request == BindRequest::automatic && !inherited_placement))
    return {"runner", true, {{"OMP_PROC_BIND", "close"}, {"OMP_PLACES", "cores"}}, dropped};
  if (request == BindRequest::no_bind) return {"off", false, {{"OMP_PROC_BIND", "false"}}, dropped};
  if (request == BindRequest::none) return {};
  // Only an automatic request with an inherited placement gets this far. The value is lowercased
  // so that FALSE also reads as not bound; with OMP_PLACES alone it is empty and counts as bound.
  auto proc_bind = inherited.find("OMP_PROC_BIND");
  std::string value = proc_bind == inherited.end() ? "" : proc_bind->second;
  for (char &c : value) c = (char)std::tolower((unsigned char)c);
  return {"inherited", value != "false", {}, {}};
}

void drop_replaced_placement(const Binding &binding) {
  for (const std::string &name : binding.dropped) ::unsetenv(name.c_str());
}

EnvironmentAdditions inherited_openmp_environment() {
  EnvironmentAdditions variables;
  for (char **entry = environ; *entry != nullptr; entry++) {
    std::string text(*entry);
    size_t equals = text.find('=');
    // rfind from position 0 is a prefix test. The split is at the first equals sign, so a value
    // may contain more of them: OMP_X=a=b gives OMP_X and a=b.
    if ((text.rfind("OMP_", 0) == 0 || text.rfind("GOMP_", 0) == 0) && equals != std::string::npos)
      variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return variables;
}

EnvironmentAdditions program_environment(const TeamSetting &team, const Binding &binding) {
  EnvironmentAdditions environment = binding.environment;
  // For the default team nothing is added, which leaves an inherited OMP_NUM_THREADS to decide.
  if (team.threads) environment["OMP_NUM_THREADS"] = std::to_string(*team.threads);
  return environment;
}

EnvironmentAdditions reference_environment(const Binding &binding) { return program_environment({1}, binding); }

int allowed_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
  return online_processors();
}

// sysconf returns -1 on failure; the floor of 1 keeps the bound in check_team_size at 64 or more.
int online_processors() { return (int)std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)); }

std::string allowed_processors_note() {
  int allowed = allowed_processors(), online = online_processors();
  if (allowed >= online) return "";
  return "only " + std::to_string(allowed) + " of the " + std::to_string(online) +
         " online processors may be used here (the affinity mask the runner was started with)";
}

int default_team_size() {
  if (const char *setting = std::getenv("OMP_NUM_THREADS")) {
    // atoi stops at the first character that is no digit, so the nested list "4,2" gives 4. Text
    // without a leading number gives 0 and falls through to the processor count.
    int team = std::atoi(setting);
    if (team > 0) return team;
  }
  return allowed_processors();
}

std::string probe_executable() {
  std::string runner = runner_executable();
  return runner.empty() ? "" : (std::filesystem::path(runner).parent_path() / "sorvantel-probe").string();
}

namespace {

// The runtime's first line on standard error, printable characters only,
// as a sentence naming the variable it rejects and where its value came from.
std::string rejection_of(const std::string &stderr_text, const EnvironmentAdditions &additions) {
  std::string said;
  for (char c : stderr_text) {
    // Newlines before the first printable character are skipped, so a message that opens with
    // blank lines is still found.
    if (c == '\n' && !said.empty()) break;
    if (c >= ' ' && c <= '~') said += c;
  }
  if (said.empty()) return "";
  std::smatch variable;
  if (!std::regex_search(said, variable, std::regex("\\bG?OMP_[A-Z_]+")))
    return "the OpenMP runtime rejects the environment: " + said;
  std::string name = variable.str();
  // The additions are looked up first because they override an inherited value in the child.
  auto added = additions.find(name);
  const char *inherited = std::getenv(name.c_str());
  std::string value = added != additions.end() ? added->second + " (set by the runner)"
                      : inherited              ? std::string(inherited) + " (inherited)"
                                               : "(unset)";
  return "the OpenMP runtime rejects " + name + "=" + value + ": " + said;
}

}  // namespace

TeamProbe probe_team(const EnvironmentAdditions &additions) {
  ProcessRequest request;
  request.path = probe_executable();
  request.argv = {request.path, "team"};
  request.environment = additions;
  request.timeout_seconds = 60;
  ProcessResult result = run_process(request);
  TeamProbe probe;
  probe.rejection = rejection_of(result.stderr_text, additions);
  // Output "15\n" gives 15. A failed process or text without a number gives 0, and the range test
  // below turns that into a failure message, so exactly one of threads and failure is set. The
  // rejection is independent: printable text on standard error sets it even when the probe
  // succeeded.
  long threads = result.succeeded() ? std::strtol(result.stdout_text.c_str(), nullptr, 10) : 0;
  if (threads > 0 && threads <= INT_MAX)
    probe.threads = (int)threads;
  else
    probe.failure = result.succeeded() ? "the team probe printed \"" + result.stdout_text + "\""
                                       : "the team probe (" + request.path + ") failed: " + result.describe_ending();
  return probe;
}

void check_team_size(int threads, const std::string &team) {
  // Worked out as long so that the product does not overflow an int. With 8 processors, 512
  // threads pass and 513 throw.
  const long processors = online_processors(), most = 64 * processors;
  if (threads > most)
    throw UsageError(team + " of " + std::to_string(threads) + " threads is more than 64 times this machine's " +
                     std::to_string(processors) + " processors (at most " + std::to_string(most) + ")");
}

std::vector<ProgramTeam> merge_equal_teams(const std::vector<ProgramTeam> &teams, std::vector<std::string> &notes) {
  std::vector<ProgramTeam> kept;
  for (const ProgramTeam &team : teams) {
    // Compares the probed thread counts, not the settings, so threads must be filled in before the
    // call.
    auto same = std::find_if(kept.begin(), kept.end(), [&](const ProgramTeam &k) { return k.threads == team.threads; });
    if (same != kept.end()) {
      notes.push_back("team " + team.setting.label() + " is " + std::to_string(team.threads) +
                      " threads, the same as team " + same->setting.label() + ": run once, as " + same->describe());
      continue;
    }
    kept.push_back(team);
  }
  return kept;
}

std::vector<int> team_ladder(int default_team) {
  std::vector<int> rungs;
  // The rung is a long because the last doubling may pass the int range before the test ends the
  // loop. For 8 the loop gives 1, 2, 4 and the line after it adds 8; for 0 it gives nothing and
  // the result is a single 1.
  for (long rung = 1; rung < default_team; rung *= 2) rungs.push_back((int)rung);
  rungs.push_back(std::max(default_team, 1));
  return rungs;
}

bool has_ladder(const std::vector<TeamSetting> &settings) {
  return std::any_of(settings.begin(), settings.end(), [](const TeamSetting &setting) { return setting.ladder; });
}

std::vector<TeamSetting> expand_ladders(const std::vector<TeamSetting> &settings, int default_team) {
  std::vector<TeamSetting> expanded;
  auto add_once = [&expanded](const TeamSetting &setting) {
    // Equality is that of the settings: 15 and a default that comes to 15 both stay here, and
    // merge_equal_teams joins them after probing.
    if (std::find(expanded.begin(), expanded.end(), setting) == expanded.end()) expanded.push_back(setting);
  };
  for (const TeamSetting &setting : settings) {
    if (!setting.ladder) {
      add_once(setting);
      continue;
    }
    // With the settings 2 and ladder and a default team of 4, the rungs 1, 2, 4 lose their top, 2
    // is already present, and the result is 2, 1, default.
    std::vector<int> rungs = team_ladder(default_team);
    rungs.pop_back();  // the top rung is the default team itself
    for (int rung : rungs) add_once(TeamSetting{rung});
    add_once(TeamSetting{});
  }
  return expanded;
}

ProgramTeams probe_teams(const std::vector<TeamSetting> &asked, const Binding &binding) {
  ProgramTeams result;
  std::vector<ProgramTeam> probed;
  // The default team's probe, made once: a ladder is built on it first.
  std::optional<TeamProbe> default_probe;
  auto probe_of = [&](const TeamSetting &setting) {
    // The default team comes from an inherited OMP_NUM_THREADS: held to the
    // same bound as a team given with --threads, before a probe starts it.
    if (!setting.threads && std::getenv("OMP_NUM_THREADS"))
      check_team_size(setting.team_size(), std::string("the default team (OMP_NUM_THREADS=") +
                                               std::getenv("OMP_NUM_THREADS") + ", inherited)");
    if (setting.threads) return probe_team(program_environment(setting, binding));
    // Kept because a ladder needs this answer before it can be expanded, and the default entry it
    // expands to asks for it again in the loop below.
    if (!default_probe) default_probe = probe_team(program_environment(setting, binding));
    return *default_probe;
  };
  std::vector<TeamSetting> settings = asked;
  if (has_ladder(settings)) {
    TeamProbe probe = probe_of(TeamSetting{});
    // The stop is tested before the rejection, so that a probe cut short is not reported as a
    // usage error. The teams are filled only by the merge at the end, so after a stop they are
    // empty.
    if (stop_requested()) return result;
    if (!probe.rejection.empty()) throw UsageError(probe.rejection);
    // A failed probe gives no warning here: each ladder expands to a default entry, and the loop
    // below meets the same stored failure and reports it.
    settings = expand_ladders(settings, probe.threads.value_or(default_team_size()));
  }
  for (const TeamSetting &setting : settings) {
    ProgramTeam team{setting, 0, program_environment(setting, binding)};
    TeamProbe probe = probe_of(setting);
    if (stop_requested()) return result;
    if (!probe.rejection.empty()) throw UsageError(probe.rejection);
    team.threads = probe.threads.value_or(setting.team_size());
    if (!probe.threads)
      result.warnings.push_back(probe.failure + "; team " + setting.label() + " taken as " +
                                std::to_string(team.threads));
    probed.push_back(team);
  }
  result.teams = merge_equal_teams(probed, result.notes);
  return result;
}

}  // namespace sorvantel
