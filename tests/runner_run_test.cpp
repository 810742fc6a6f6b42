// The runner's run command as a user meets it: the real sorvantel executable
// started on a bin directory whose "scaleprod" is the fake program, so that
// a test can see the environment the runner gives a program, how it
// handles a program that hangs, an interruption, and bad command lines.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "text_helpers.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;

const std::string runner = SORVANTEL_RUNNER;
const std::string fake_run_bin = SORVANTEL_FAKE_RUN_BIN;
const std::string fake_slow_bin = SORVANTEL_FAKE_SLOW_BIN;

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// "key=value" of a record line of the fake program.
std::string field(const std::string &line, const std::string &key) {
  std::istringstream words(line);
  for (std::string word; words >> word;)
    if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
  return "?";
}

class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *name : {"OMP_PROC_BIND", "OMP_PLACES", "OMP_NUM_THREADS", "OMP_WAIT_POLICY", "OMP_THREAD_LIMIT",
                             "GOMP_CPU_AFFINITY"})
      ::unsetenv(name);
    directory_ = fs::temp_directory_path() /
                 ("sorvantel-run-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    record_ = (directory_ / "record.txt").string();
    history_ = (directory_ / "history.sqlite").string();
  }
  void TearDown() override { fs::remove_all(directory_); }

  sorvantel::ProcessResult sorvantel_run(std::vector<std::string> arguments, Environment environment = {}) {
    sorvantel::ProcessRequest request;
    request.path = runner;
    request.argv = {runner};
    if (std::find(arguments.begin(), arguments.end(), "--bin") == arguments.end())
      request.argv.insert(request.argv.end(), {"--bin", fake_run_bin});
    request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    // A run appends to a history of the test's own, never to results/.
    auto has = [&](const char *word) { return std::find(arguments.begin(), arguments.end(), word) != arguments.end(); };
    if (has("run") && !has("--history") && !has("--no-history"))
      request.argv.insert(request.argv.end(), {"--history", history_});
    environment["SORVANTEL_FAKE_RECORD"] = record_;
    request.environment = environment;
    request.timeout_seconds = 120;
    return sorvantel::run_process(request);
  }

  fs::path directory_;
  std::string record_;
  std::string history_;
};

// The environment each program gets: bound (close, cores) by default, unless
// the environment sets OMP_PROC_BIND or OMP_PLACES; --no-bind unbinds; the
// results file says which. The runner holds no OpenMP threads meanwhile.
TEST_F(RunCommand, BindingOfTheProgramsThreads) {
  struct Case {
    const char *name;
    std::vector<std::string> options;
    Environment inherited;
    std::string proc_bind, places, binding;
  };
  const std::vector<Case> cases = {
      {"default", {}, {}, "close", "cores", "runner"},
      {"--no-bind", {"--no-bind"}, {}, "false", "-", "off"},
      {"inherited OMP_PROC_BIND", {}, {{"OMP_PROC_BIND", "spread"}}, "spread", "-", "inherited"},
      {"--bind over inherited OMP_PLACES", {"--bind"}, {{"OMP_PLACES", "threads"}}, "close", "cores", "runner"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record_);
    std::string output = (directory_ / "results.json").string();
    std::vector<std::string> arguments = {"run", "scaleprod", "--no-machine", "--repetitions", "1", "--warmup", "0",
                                          "--threads", "2", "--output", output};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    sorvantel::ProcessResult result = sorvantel_run(arguments, c.inherited);
    ASSERT_EQ(result.exit_status, 0) << result.stdout_text << result.stderr_text;
    auto launches = lines_of(read_text(record_));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(field(launches[0], "OMP_PROC_BIND"), c.proc_bind);
    EXPECT_EQ(field(launches[0], "OMP_PLACES"), c.places);
    EXPECT_EQ(field(launches[0], "OMP_NUM_THREADS"), "2");
    EXPECT_EQ(field(launches[0], "runner_threads"), "1");
    auto results = nlohmann::json::parse(read_text(output));
    EXPECT_EQ(results["settings"]["binding"], c.binding);
    EXPECT_NE(result.stdout_text.find("settings: variants optimised; teams 2;"), std::string::npos) << result.stdout_text;
  }
}

// This process's Cpus_allowed_list, the mask the runner is started with.
std::string own_processors() {
  for (const std::string &line : lines_of(read_text("/proc/self/status")))
    if (line.rfind("Cpus_allowed_list:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 18));
  return "?";
}

// An inherited binding (common on clusters) binds the initial thread of a
// process linking libgomp to one processor as it starts: the runner must not
// be such a process, or every program would start on that one processor.
// Each program starts with the processors the runner was started with, and
// gets the binding the run asks for: the inherited one passed on, --bind's
// close and cores, or --no-bind's OMP_PROC_BIND=false; with either of those
// an inherited GOMP_CPU_AFFINITY is not passed on. The machine is measured on all of them too.
TEST_F(RunCommand, InheritedBindingLeavesEveryProgramItsProcessors) {
  const std::string processors = own_processors();
  struct Case {
    Environment inherited;
    std::vector<std::string> options;
    std::string proc_bind, places, affinity, binding;
  };
  const std::vector<Case> cases = {
      {{{"OMP_PLACES", "cores"}}, {}, "-", "cores", "-", "inherited"},
      {{{"OMP_PROC_BIND", "true"}}, {}, "true", "-", "-", "inherited"},
      {{{"GOMP_CPU_AFFINITY", "0-14"}}, {}, "-", "-", "0-14", "inherited"},
      {{{"OMP_PLACES", "cores"}}, {"--bind"}, "close", "cores", "-", "runner"},
      {{{"OMP_PROC_BIND", "true"}}, {"--no-bind"}, "false", "-", "-", "off"},
      {{{"GOMP_CPU_AFFINITY", "0-14"}}, {"--bind"}, "close", "cores", "-", "runner"},
      {{{"GOMP_CPU_AFFINITY", "0-14"}}, {"--no-bind"}, "false", "-", "-", "off"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.inherited.begin()->first + "=" + c.inherited.begin()->second + " " +
                 (c.options.empty() ? "" : c.options[0]));
    fs::remove(record_);
    std::string output = (directory_ / "results.json").string();
    std::vector<std::string> arguments = {"run", "scaleprod", "--no-machine", "--repetitions", "1", "--warmup", "0",
                                          "--threads", "3", "--output", output};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    sorvantel::ProcessResult result = sorvantel_run(arguments, c.inherited);
    ASSERT_EQ(result.exit_status, 0) << result.stdout_text << result.stderr_text;
    auto launches = lines_of(read_text(record_));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(field(launches[0], "cpus"), processors);
    EXPECT_EQ(field(launches[0], "OMP_PROC_BIND"), c.proc_bind);
    EXPECT_EQ(field(launches[0], "OMP_PLACES"), c.places);
    EXPECT_EQ(field(launches[0], "GOMP_CPU_AFFINITY"), c.affinity);
    EXPECT_EQ(nlohmann::json::parse(read_text(output))["settings"]["binding"], c.binding);
  }
  std::string output = (directory_ / "machine.json").string();
  sorvantel::ProcessResult measured =
      sorvantel_run({"run", "scaleprod", "--machine-runs", "1", "--repetitions", "1", "--warmup", "0", "--output", output},
                    {{"OMP_PLACES", "cores"}});
  ASSERT_EQ(measured.exit_status, 0) << measured.stdout_text << measured.stderr_text;
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(nlohmann::json::parse(read_text(output))["machine"]["threads"], CPU_COUNT(&allowed));
}

// The machine's limits are measured in child processes: with an inherited
// OMP_WAIT_POLICY=active, a thread pool left in the runner would spin while
// the program runs.
TEST_F(RunCommand, RunnerHoldsNoThreadsAfterMeasuringTheMachine) {
  std::string output = (directory_ / "results.json").string();
  sorvantel::ProcessResult result =
      sorvantel_run({"run", "scaleprod", "--machine-runs", "1", "--repetitions", "1", "--warmup", "0", "--output", output},
                    {{"OMP_WAIT_POLICY", "active"}});
  ASSERT_EQ(result.exit_status, 0) << result.stdout_text << result.stderr_text;
  auto launches = lines_of(read_text(record_));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(field(launches[0], "runner_threads"), "1");
  auto results = nlohmann::json::parse(read_text(output));
  EXPECT_EQ(results["machine"]["measurements"], 1);
  EXPECT_GT(results["machine"]["peak_gflops_no_fma"]["all_cores"].get<double>(), 0.0);
}

// Started on one allowed processor (taskset -c 0): the machine's limits are
// measured where they can be, on that one core; the all-core ones cannot be
// and are absent (never 0), both commands say why, and the report of such a
// run draws its roofline from what was measured, with no NaN anywhere.
TEST_F(RunCommand, OneAllowedProcessorMeasuresWhatItCan) {
  cpu_set_t original, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
    if (CPU_ISSET(cpu, &original)) {
      CPU_SET(cpu, &one);
      break;
    }
  // The children started from this thread inherit its mask.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  std::string output = (directory_ / "results.json").string(), page = (directory_ / "report.html").string();
  sorvantel::ProcessResult machine = sorvantel_run({"machine"});
  sorvantel::ProcessResult json = sorvantel_run({"machine", "--json"});
  sorvantel::ProcessResult run = sorvantel_run(
      {"run", "scaleprod", "--machine-runs", "2", "--repetitions", "1", "--warmup", "0", "--output", output});
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  ASSERT_EQ(machine.exit_status, 0) << machine.stderr_text;
  ASSERT_EQ(json.exit_status, 0) << json.stderr_text;
  ASSERT_EQ(run.exit_status, 0) << run.stdout_text << run.stderr_text;
  const int online = (int)sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 1) {
    const std::string note = "only 1 of the " + std::to_string(online) + " online processors may be used here";
    EXPECT_NE(machine.stdout_text.find(note), std::string::npos) << machine.stdout_text;
    EXPECT_NE(run.stderr_text.find(note), std::string::npos) << run.stderr_text;
    EXPECT_NE(machine.stdout_text.find("all cores (1 thread)"), std::string::npos) << machine.stdout_text;
    EXPECT_EQ(machine.stdout_text.find(" 0 "), std::string::npos) << machine.stdout_text;
  }
  auto results = nlohmann::json::parse(read_text(output));
  for (const nlohmann::json &limits : {nlohmann::json::parse(json.stdout_text), results["machine"]}) {
    SCOPED_TRACE(limits.dump());
    EXPECT_EQ(limits["threads"], 1);
    for (const char *figure : {"peak_gflops_no_fma", "stream_read_gbs", "stream_copy_gbs", "stream_triad_gbs"}) {
      ASSERT_TRUE(limits[figure]["one_core"].is_number()) << figure;
      EXPECT_GT(limits[figure]["one_core"].get<double>(), 0.0) << figure;
      if (online > 1) {
        EXPECT_TRUE(limits[figure]["all_cores"].is_null()) << figure;
      }
    }
  }
  EXPECT_EQ(results["allowed_processors"], 1);
  sorvantel::ProcessResult reported = sorvantel_run({"report", output, "-o", page});
  ASSERT_EQ(reported.exit_status, 0) << reported.stderr_text;
  std::string html = read_text(page);
  EXPECT_EQ(html.find("nan"), std::string::npos);
  EXPECT_NE(html.find("ceiling, one core"), std::string::npos);
}

// 3 and default with OMP_NUM_THREADS=3 inherited are one team, run once.
TEST_F(RunCommand, EqualTeamsAreOneEntry) {
  std::string output = (directory_ / "results.json").string();
  sorvantel::ProcessResult result = sorvantel_run(
      {"run", "scaleprod", "--no-machine", "--repetitions", "1", "--warmup", "0", "--threads", "3,default", "--output", output},
      {{"OMP_NUM_THREADS", "3"}});
  ASSERT_EQ(result.exit_status, 0) << result.stdout_text << result.stderr_text;
  EXPECT_NE(result.stdout_text.find("note: team default is 3 threads, the same as team 3: run once, as 3"),
            std::string::npos)
      << result.stdout_text;
  auto results = nlohmann::json::parse(read_text(output));
  ASSERT_EQ(results["results"].size(), 1u);
  EXPECT_EQ(results["results"][0]["threads"], 3);
}

// Under OMP_THREAD_LIMIT=2 a program's parallel regions get 2 threads,
// whatever team it asks for: that is the team recorded, and teams that come
// to it are one team.
TEST_F(RunCommand, TeamIsTheOneTheProgramGets) {
  std::string output = (directory_ / "results.json").string();
  sorvantel::ProcessResult result = sorvantel_run({"run", "scaleprod", "--no-machine", "--repetitions", "1", "--warmup",
                                                   "0", "--threads", "default,4", "--output", output},
                                                  {{"OMP_THREAD_LIMIT", "2"}});
  // LLVM's runtime warns on standard error that it cannot form the team it
  // was asked for, which would fail every program: the run stops before it
  // starts, saying why. libgomp gives the 2 threads quietly.
  if (result.stderr_text.find("Cannot form a team") != std::string::npos) {
    EXPECT_EQ(result.exit_status, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("the OpenMP runtime rejects the environment"), std::string::npos)
        << result.stderr_text;
    return;
  }
  ASSERT_EQ(result.exit_status, 0) << result.stdout_text << result.stderr_text;
  EXPECT_NE(result.stdout_text.find("note: team 4 is 2 threads, the same as team default: run once, as 2 (default)"),
            std::string::npos)
      << result.stdout_text;
  EXPECT_NE(result.stdout_text.find("teams 2 (default);"), std::string::npos) << result.stdout_text;
  auto results = nlohmann::json::parse(read_text(output));
  ASSERT_EQ(results["results"].size(), 1u);
  EXPECT_EQ(results["results"][0]["threads"], 2);
  EXPECT_EQ(results["results"][0]["threads_setting"], "default");
}

// The in-order reference runs its loop nest on one thread: it is started as
// a team of one, recorded and shown as "1 (in order)", and its limit is the
// one-core limit; the precision summary counts it apart, once.
TEST_F(RunCommand, InOrderReferenceIsATeamOfOne) {
  std::string output = (directory_ / "results.json").string();
  sorvantel::ProcessResult result = sorvantel_run({"run", "scaleprod", "--variant", "optimised,reference", "--threads",
                                                   "default,2", "--no-machine", "--warmup", "0", "--max-time", "0.01",
                                                   "--output", output});
  ASSERT_EQ(result.exit_status, 0) << result.stdout_text << result.stderr_text;
  std::vector<std::string> reference_launches;
  for (const std::string &launch : lines_of(read_text(record_)))
    if (field(launch, "OMP_NUM_THREADS") == "1") reference_launches.push_back(launch);
  EXPECT_EQ(reference_launches.size(), 3u);  // the reference's three runs, and nothing else at one thread
  auto results = nlohmann::json::parse(read_text(output));
  ASSERT_EQ(results["results"].size(), 3u);
  for (const auto &entry : results["results"]) {
    if (entry["variant"] != "reference") continue;
    EXPECT_EQ(entry["threads"], 1);
    EXPECT_EQ(entry["threads_setting"], "in order");
  }
  EXPECT_NE(result.stdout_text.find("scaleprod  reference  1 (in order)"), std::string::npos) << result.stdout_text;
  EXPECT_EQ(result.stdout_text.find("reference  15"), std::string::npos) << result.stdout_text;
  EXPECT_NE(result.stdout_text.find("precision: 2 of 2 entries reached a 95% interval of the median within 5% of it\n"
                                    "  no interval for the 1 in-order reference entry"),
            std::string::npos)
      << result.stdout_text;
}

TEST_F(RunCommand, TimeoutIsReportedAsGiven) {
  sorvantel::ProcessResult result = sorvantel_run(
      {"run", "scaleprod", "--no-machine", "--repetitions", "1", "--warmup", "0", "--timeout", "0.01"},
      {{"SORVANTEL_FAKE_BEHAVIOUR", "hang"}});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.stderr_text.find("timed out after 0.01 s (killed)"), std::string::npos) << result.stderr_text;
}

bool process_gone(pid_t pid) {
  for (int attempt = 0; attempt < 500; attempt++) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    if (stat.empty() || (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z')) return true;
    usleep(10000);
  }
  return false;
}

// SIGTERM while a program runs: the program is killed, the results file
// holds what was measured and says the run was interrupted, and the runner
// exits with 128 + SIGTERM.
TEST_F(RunCommand, TerminationKillsTheProgramAndKeepsTheResults) {
  std::string output = (directory_ / "results.json").string();
  std::vector<std::string> arguments = {runner, "--bin", fake_run_bin, "run", "scaleprod", "--no-machine",
                                        "--repetitions", "2", "--warmup", "0", "--threads", "1,2", "--no-interleave",
                                        "--output", output};
  std::vector<char *> argv;
  for (auto &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::setenv("SORVANTEL_FAKE_RECORD", record_.c_str(), 1);
  ::setenv("SORVANTEL_FAKE_HANG_TEAM", "2", 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t runner_pid = -1;
  ASSERT_EQ(posix_spawn(&runner_pid, runner.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::unsetenv("SORVANTEL_FAKE_RECORD");
  ::unsetenv("SORVANTEL_FAKE_HANG_TEAM");
  // Two launches at team 1, then the one at team 2 that hangs.
  std::vector<std::string> launches;
  for (int attempt = 0; attempt < 3000 && launches.size() < 3; attempt++) {
    usleep(10000);
    launches = lines_of(read_text(record_));
  }
  ASSERT_EQ(launches.size(), 3u);
  pid_t hanging = (pid_t)std::stol(field(launches[2], "pid"));
  ASSERT_EQ(::kill(runner_pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(runner_pid, &status, 0), runner_pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_TRUE(process_gone(hanging));
  auto results = nlohmann::json::parse(read_text(output));
  EXPECT_EQ(results["interrupted"], true);
  EXPECT_EQ(results["interrupted_by"], "SIGTERM");
  ASSERT_EQ(results["results"].size(), 1u);
  EXPECT_EQ(results["results"][0]["threads"], 1);
  EXPECT_EQ(results["results"][0]["seconds"].size(), 2u);
  // Nothing half written is left beside it.
  for (const auto &item : fs::directory_iterator(directory_))
    EXPECT_EQ(item.path().string().find(".part-"), std::string::npos) << item.path();
}

// An inherited OpenMP setting the runtime rejects would fail every program:
// the runner says which variable, once, and runs nothing (exit status 2).
// One the runner replaces for the programs (--bind, --threads) is no
// obstacle.
TEST_F(RunCommand, BrokenOpenmpSettingStopsTheRunBeforeItStarts) {
  struct Case {
    Environment inherited;
    std::vector<std::string> options;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"OMP_NUM_THREADS", "0"}}, {}, 2, "the OpenMP runtime rejects OMP_NUM_THREADS=0 (inherited): "},
      {{{"OMP_NUM_THREADS", "abc"}}, {}, 2, "the OpenMP runtime rejects OMP_NUM_THREADS=abc (inherited): "},
      {{{"OMP_PROC_BIND", "sideways"}}, {}, 2, "the OpenMP runtime rejects OMP_PROC_BIND=sideways (inherited): "},
      {{{"OMP_PROC_BIND", "sideways"}}, {"--bind"}, 0, ""},
      {{{"OMP_NUM_THREADS", "abc"}}, {"--threads", "2"}, 0, ""},
      {{{"OMP_NUM_THREADS", "99999999"}}, {}, 2,
       "the default team (OMP_NUM_THREADS=99999999, inherited) of 99999999 threads is more than 64 times this machine's"},
      {{{"OMP_NUM_THREADS", "99999999"}}, {"--threads", "2"}, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.inherited.begin()->first + "=" + c.inherited.begin()->second);
    fs::remove(record_);
    std::vector<std::string> arguments = {"run", "scaleprod", "--no-machine", "--repetitions", "1", "--warmup", "0"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    sorvantel::ProcessResult result = sorvantel_run(arguments, c.inherited);
    EXPECT_EQ(result.exit_status, c.status) << result.stdout_text << result.stderr_text;
    if (c.status == 0) {
      EXPECT_EQ(lines_of(read_text(record_)).size(), 1u);
      continue;
    }
    EXPECT_NE(result.stderr_text.find(c.message), std::string::npos) << result.stderr_text;
    EXPECT_FALSE(fs::exists(record_));  // nothing ran
  }
  // A runtime's own variable (libgomp's GOMP_SPINCOUNT) is named as it is,
  // where the runtime reads it.
  sorvantel::ProcessResult spin = sorvantel_run({"run", "scaleprod", "--no-machine"}, {{"GOMP_SPINCOUNT", "abc"}});
  if (spin.exit_status == 2) {
    EXPECT_NE(spin.stderr_text.find("the OpenMP runtime rejects GOMP_SPINCOUNT=abc (inherited): "), std::string::npos)
        << spin.stderr_text;
  }
  sorvantel::ProcessResult verify = sorvantel_run({"verify", "scaleprod"}, {{"OMP_PROC_BIND", "sideways"}});
  EXPECT_EQ(verify.exit_status, 2);
  EXPECT_NE(verify.stderr_text.find("the OpenMP runtime rejects OMP_PROC_BIND=sideways (inherited): "),
            std::string::npos)
      << verify.stderr_text;
}

// The runner started in the background on the fake bin directory, standard
// input from `input` (unless -1), standard output and error to files of the
// test's directory.
pid_t start_runner(const fs::path &directory, std::vector<std::string> arguments, int input,
                   const Environment &additions) {
  arguments.insert(arguments.begin(), {runner, "--bin", fake_run_bin});
  std::vector<char *> argv;
  for (auto &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char **entry = environ; *entry; entry++)
    if (!additions.count(std::string(*entry).substr(0, std::string(*entry).find('=')))) environment.push_back(*entry);
  for (const auto &[name, value] : additions) environment.push_back(name + "=" + value);
  std::vector<char *> envp;
  for (auto &entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string out = (directory / "runner.out").string(), err = (directory / "runner.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, runner.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The launches recorded by the fake program, and the pids it left behind.
std::vector<std::string> recorded(const std::string &record, const std::string &prefix) {
  std::vector<std::string> lines;
  for (const std::string &line : lines_of(read_text(record)))
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

// The runner killed with SIGKILL, which it cannot catch, while a program
// runs: the program dies with it.
TEST_F(RunCommand, ProgramDiesWithTheRunnerKilledBySigkill) {
  pid_t runner_pid = start_runner(directory_,
                                  {"run", "scaleprod", "--no-machine", "--no-history", "--repetitions", "1", "--warmup",
                                   "0", "--threads", "1"},
                                  -1, {{"SORVANTEL_FAKE_RECORD", record_}, {"SORVANTEL_FAKE_HANG_TEAM", "1"}});
  ASSERT_GT(runner_pid, 0);
  std::vector<std::string> launches;
  for (int attempt = 0; attempt < 3000 && launches.empty(); attempt++) {
    usleep(10000);
    launches = recorded(record_, "pid=");
  }
  ASSERT_EQ(launches.size(), 1u);
  pid_t program = (pid_t)std::stol(field(launches[0], "pid"));
  ASSERT_EQ(::kill(runner_pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(runner_pid, &status, 0), runner_pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  bool gone = process_gone(program);
  EXPECT_TRUE(gone);
  if (!gone) ::kill(program, SIGKILL);
}

// A program that leaves a process running when it ends, in its process
// group or out of it (setsid), or one that still holds the program's
// standard output and error: the runner takes the program's result as it
// ends (not the whole --timeout later, as timed out), kills what it left and
// says so in a warning for each launch.
TEST_F(RunCommand, WhatAProgramLeavesRunningIsKilled) {
  struct Case {
    const char *leave;
    bool holding;
  };
  for (const Case &c : {Case{"background", false}, Case{"setsid", false}, Case{"holding", true}}) {
    SCOPED_TRACE(c.leave);
    fs::remove(record_);
    std::string output = (directory_ / "results.json").string();
    sorvantel::ProcessResult result = sorvantel_run({"run", "scaleprod", "--no-machine", "--no-history",
                                                     "--repetitions", "2", "--warmup", "0", "--output", output},
                                                    {{"SORVANTEL_FAKE_LEAVE", c.leave}});
    EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
    std::vector<std::string> left = recorded(record_, "left=");
    ASSERT_EQ(left.size(), 2u);
    for (const std::string &line : left) {
      pid_t pid = (pid_t)std::stol(line.substr(5));
      ASSERT_GT(pid, 0);
      bool gone = process_gone(pid);
      EXPECT_TRUE(gone);
      if (!gone) ::kill(pid, SIGKILL);
    }
    auto results = nlohmann::json::parse(read_text(output));
    EXPECT_EQ(results["results"][0]["seconds"], nlohmann::json::parse("[0.012345, 0.012345]"));
    EXPECT_EQ(results["results"][0]["failures"].size(), 0u);
    for (const char *repetition : {"repetition 1", "repetition 2"}) {
      std::string expected = std::string(repetition) + ": the program left 1 process running" +
                             (c.holding ? ", holding its standard output or error open," : "") +
                             " when it ended: killed (its result is taken as it ended)\n";
      EXPECT_NE(result.stderr_text.find(expected), std::string::npos) << result.stderr_text;
    }
  }
}

// Standard output through a pipe: each line arrives as it is written, not
// at the end. Each launch of the fake program waits until the test, reading
// the pipe, has seen the line that must come before it (the settings line
// before the first, the first round's progress line before the second);
// a runner that held its lines back would leave the program waiting until
// it gives up.
TEST_F(RunCommand, LinesReachAPipeAsTheyAreWritten) {
  const std::string gate = (directory_ / "gate").string();
  sorvantel::ProcessRequest request;
  request.path = runner;
  request.argv = {runner, "--bin", fake_run_bin, "run", "scaleprod", "--no-machine", "--no-history",
                  "--repetitions", "2", "--warmup", "0", "--threads", "1"};
  request.environment = {{"SORVANTEL_FAKE_RECORD", record_}, {"SORVANTEL_FAKE_GATE", gate}};
  sorvantel::ChildProcess child(request);
  std::string text;
  std::vector<std::string> seen;  // the first words of each line, as they arrived
  size_t line_start = 0;
  std::vector<sorvantel::InputStream> streams{
      {child.stdout_fd(),
       [&](const char *data, size_t size) {
         text.append(data, size);
         for (size_t end; (end = text.find('\n', line_start)) != std::string::npos; line_start = end + 1) {
           std::string line = text.substr(line_start, end - line_start);
           seen.push_back(line.substr(0, line.find(' ')));
           // A launch may end once the line before it has been read.
           if (line.rfind("settings:", 0) == 0) std::ofstream(gate + ".0").put('\n');
           if (line.rfind("round 1:", 0) == 0) std::ofstream(gate + ".1").put('\n');
         }
       }},
      {child.stderr_fd(), [](const char *, size_t) {}}};
  sorvantel::read_streams(streams, sorvantel::deadline_after(300));
  sorvantel::ProcessResult result;
  child.finish(result, sorvantel::deadline_after(10));
  EXPECT_EQ(result.exit_status, 0) << text;
  EXPECT_EQ(recorded(record_, "gave-up=").size(), 0u) << text;
  EXPECT_EQ(recorded(record_, "pid=").size(), 2u);
  ASSERT_GE(seen.size(), 3u) << text;
  EXPECT_EQ(seen[0], "settings:");
  EXPECT_EQ(seen[1], "round");
  EXPECT_EQ(seen[2], "program");  // the table (the second round ended within 10 s: no line of its own)
}

class SavedDump : public RunCommand {
 protected:
  // An expected dump of 1000 values on 50 lines for the fake scaleprod.
  void SetUp() override {
    RunCommand::SetUp();
    fs::create_directories(directory_ / "expected");
    std::ofstream(directory_ / "expected" / "scaleprod.txt")
        << "sha256 " << std::string(64, '0') << "\nvalues 1000\nnewlines 50\n";
  }
  pid_t verify_standard_input(int input) {
    return start_runner(directory_, {"--expected", (directory_ / "expected").string(), "verify", "scaleprod", "--dump", "-"},
                        input, {});
  }
  // Its exit status; a runner that does not end within two minutes is
  // killed (the test then fails rather than hangs).
  int wait_for(pid_t pid) {
    int status = 0;
    for (int attempt = 0; attempt < 12000; attempt++) {
      pid_t waited = waitpid(pid, &status, WNOHANG);
      if (waited == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      if (waited < 0) return -1;
      usleep(10000);
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
  }
};

// An endless stream as the saved dump: reading stops as soon as it is
// longer than the expected dump, a mismatch that says so.
TEST_F(SavedDump, EndlessStreamStopsOnceLongerThanTheExpectedDump) {
  struct Case {
    const char *text;
    std::string message;
  };
  const Case cases[] = {
      {"1.00 ", "MISMATCH: longer than the expected dump (more than 1000 values)"},
      {"\n", "MISMATCH: longer than the expected dump (more than 50 newlines)"},
      {"0", "MISMATCH: not a dump: more than 313 bytes without a space or a newline"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // The fake program writes the text again and again into the pipe.
    sorvantel::ProcessRequest generator;
    std::string fake = fake_run_bin + "/optimised/scaleprod";
    char *generator_argv[] = {fake.data(), nullptr};
    std::vector<std::string> environment = {"SORVANTEL_FAKE_BEHAVIOUR=endless", std::string("SORVANTEL_FAKE_STDOUT=") + c.text};
    char *generator_envp[] = {environment[0].data(), environment[1].data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    pid_t writer = -1;
    ASSERT_EQ(posix_spawn(&writer, fake.c_str(), &actions, nullptr, generator_argv, generator_envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    pid_t verifier = verify_standard_input(pipe_ends[0]);
    close(pipe_ends[0]);
    ASSERT_GT(verifier, 0);
    EXPECT_EQ(wait_for(verifier), 1);
    // The writer ends on the closed pipe; killed in case it does not.
    ::kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_NE(read_text(directory_ / "runner.out").find(c.message), std::string::npos)
        << read_text(directory_ / "runner.out") << read_text(directory_ / "runner.err");
  }
}

// A stream that never ends and brings nothing more: SIGINT or SIGTERM stops
// the reading, with exit status 128 + N.
TEST_F(SavedDump, EndlessStreamStopsOnASignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    pid_t verifier = verify_standard_input(pipe_ends[0]);
    ASSERT_GT(verifier, 0);
    // Once the runner has read what came so far, it is waiting in its reading.
    const std::string start = "1.00 1.00\n";
    ASSERT_EQ(write(pipe_ends[1], start.data(), start.size()), (ssize_t)start.size());
    int unread = 1;
    for (int attempt = 0; attempt < 3000 && unread > 0; attempt++) {
      usleep(10000);
      ASSERT_EQ(ioctl(pipe_ends[1], FIONREAD, &unread), 0);
    }
    ASSERT_EQ(unread, 0);
    ASSERT_EQ(::kill(verifier, signal), 0);
    EXPECT_EQ(wait_for(verifier), 128 + signal);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  }
}

// Command lines the runner cannot act on: what it says and its exit status
// (2 for every usage error, 1 for a failure).
// The regression gate against a baseline made by the same fake program
// printing 0.010000 five times: a program slower beyond the threshold (and
// significantly so) fails with 3, one as fast or faster passes, a larger
// threshold lets the slower one pass, and a baseline from another host is
// refused with 2 before anything runs.
TEST_F(RunCommand, GateAgainstABaseline) {
  std::string baseline = (directory_ / "baseline.json").string();
  auto timed = [](const char *seconds) { return Environment{{"SORVANTEL_FAKE_STDOUT", std::string(seconds) + "\n"}}; };
  ASSERT_EQ(sorvantel_run({"run", "scaleprod", "--no-machine", "--output", baseline}, timed("0.010000")).exit_status, 0);
  struct Case {
    const char *seconds;
    std::vector<std::string> options;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"0.013000", {}, 3, "gate: failed: 1 program is slower than in the baseline by more than 10% with p < 0.05"},
      {"0.010000", {}, 0, "gate: passed"},
      {"0.008000", {}, 0, "gate: passed"},
      {"0.013000", {"--max-slowdown", "50"}, 0, "gate: passed: no program is slower than in the baseline by more than 50%"},
      {"0.010500", {"--max-slowdown", "0"}, 3, "scaleprod optimised team"},
      // Another number of repetitions is not comparable.
      {"0.013000", {"--repetitions", "3"}, 2, "repetitions: A auto, B 3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.seconds) + (c.options.empty() ? "" : " " + c.options[0] + " " + c.options[1]));
    std::vector<std::string> arguments = {"run", "scaleprod", "--no-machine", "--baseline", baseline};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    sorvantel::ProcessResult result = sorvantel_run(arguments, timed(c.seconds));
    EXPECT_EQ(result.exit_status, c.status) << result.stdout_text << result.stderr_text;
    EXPECT_NE((result.stdout_text + result.stderr_text).find(c.message), std::string::npos)
        << result.stdout_text << result.stderr_text;
  }

  // Another host: not comparable, refused before the run.
  auto document = nlohmann::json::parse(read_text(baseline));
  document["host"] = "elsewhere";
  std::ofstream(baseline) << document.dump();
  fs::remove(record_);
  sorvantel::ProcessResult refused = sorvantel_run({"run", "scaleprod", "--no-machine", "--baseline", baseline});
  EXPECT_EQ(refused.exit_status, 2) << refused.stderr_text;
  EXPECT_NE(refused.stdout_text.find("host: A elsewhere, B "), std::string::npos) << refused.stdout_text;
  EXPECT_NE(refused.stderr_text.find("is not comparable with this run"), std::string::npos) << refused.stderr_text;
  EXPECT_FALSE(fs::exists(record_));  // nothing ran

  // --baseline last takes the newest comparable run of the history (run 6,
  // the 0.010500 one), skipping a newer run of another repetition count.
  ASSERT_EQ(sorvantel_run({"run", "scaleprod", "--no-machine", "--repetitions", "4"}).exit_status, 0);
  sorvantel::ProcessResult last = sorvantel_run({"run", "scaleprod", "--no-machine", "--baseline", "last"}, timed("0.020000"));
  EXPECT_EQ(last.exit_status, 3) << last.stdout_text << last.stderr_text;
  EXPECT_NE(last.stdout_text.find("gate: this run (B) against " + history_ + "#run 6 (A)"), std::string::npos)
      << last.stdout_text;
}

// The launches of a run with three teams, by team: rounds of one launch per
// team each, in an order that the seed reproduces and that is not the same
// in every round; without interleaving, each team's launches in a row.
TEST_F(RunCommand, InterleavedRoundsFollowTheSeed) {
  auto launch_order = [&](std::vector<std::string> options) {
    fs::remove(record_);
    std::vector<std::string> arguments = {"run", "scaleprod", "--no-machine", "--no-history", "--repetitions", "4",
                                          "--warmup", "1", "--threads", "1,2,3"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    sorvantel::ProcessResult result = sorvantel_run(arguments);
    EXPECT_EQ(result.exit_status, 0) << result.stdout_text << result.stderr_text;
    std::string order;
    for (const std::string &line : lines_of(read_text(record_))) order += field(line, "OMP_NUM_THREADS");
    return order;
  };
  std::string seeded = launch_order({"--seed", "7"});
  ASSERT_EQ(seeded.size(), 15u);  // a warm-up round and four timed ones
  EXPECT_EQ(launch_order({"--seed", "7"}), seeded);
  std::set<std::string> rounds;
  for (size_t round = 0; round < 5; round++) {
    std::string teams = seeded.substr(3 * round, 3);
    rounds.insert(teams);
    std::sort(teams.begin(), teams.end());
    EXPECT_EQ(teams, "123") << seeded;
  }
  EXPECT_GT(rounds.size(), 1u) << seeded;
  EXPECT_EQ(launch_order({"--no-interleave"}), "111112222233333");
}

// Two builds timed in the same rounds: the comparison, and the gate on it
// (--baseline-bin). The slow build's fake takes twice as long; with times
// within 2% either way, an identical pair cannot differ by 10%.
TEST_F(RunCommand, AgainstAnotherBuild) {
  struct Case {
    const char *name;
    std::string bin, option, other;
    int status;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"slower build, gate", fake_slow_bin, "--baseline-bin", fake_run_bin, 3,
       {"gate: failed: 1 program is slower", "\u00d7 slower"}},
      {"faster build, gate", fake_run_bin, "--baseline-bin", fake_slow_bin, 0, {"gate: passed", "\u00d7 faster"}},
      {"identical builds, gate", fake_run_bin, "--baseline-bin", fake_run_bin, 0, {"gate: passed"}},
      {"slower build, comparison", fake_slow_bin, "--against", fake_run_bin, 0,
       {"this build (B) against " + fake_run_bin, "  * ", "\u00d7 slower ["}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record_);
    sorvantel::ProcessResult result =
        sorvantel_run({"--bin", c.bin, "run", "scaleprod", "--no-machine", "--repetitions", "8", c.option, c.other},
                      {{"SORVANTEL_FAKE_BEHAVIOUR", "noisy"}, {"SORVANTEL_FAKE_NOISE", "0.02"}});
    EXPECT_EQ(result.exit_status, c.status) << result.stdout_text << result.stderr_text;
    for (const std::string &message : c.messages)
      EXPECT_NE(result.stdout_text.find(message), std::string::npos) << message << "\n" << result.stdout_text;
  }
}

// A history that cannot take the run is found before the first program
// runs: a device or a FIFO (where SQLite would leave a journal beside it), a
// file that is no database, another program's database, a newer schema.
TEST_F(RunCommand, HistoryIsCheckedBeforeTheRun) {
  const std::string device = (directory_ / "null").string(), fifo = (directory_ / "fifo").string();
  const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // a private null device
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string corrupt = (directory_ / "corrupt.sqlite").string(), foreign = (directory_ / "foreign.sqlite").string(),
                    newer = (directory_ / "newer.sqlite").string();
  std::ofstream(corrupt) << "this is not a database, though it is where the history should be\n";
  for (const auto &[path, sql] : {std::pair{foreign, "CREATE TABLE notes (text TEXT)"},
                                  std::pair{newer, "PRAGMA user_version = 99"}}) {
    sqlite3 *database = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(database);
  }
  struct Case {
    std::string path, message;
  };
  std::vector<Case> cases = {
      {fifo, "is a FIFO, not a regular file (a history is an SQLite database file)"},
      {corrupt, "file is not a database"},
      {foreign, "not a Sorvantel history"},
      {newer, "schema version 99 is newer than this runner's"},
  };
  if (have_device) cases.push_back({device, "is a character device, not a regular file"});
  std::string results = (directory_ / "results.json").string();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    sorvantel::ProcessResult result =
        sorvantel_run({"run", "scaleprod", "--no-machine", "--output", results, "--history", c.path});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.stderr_text.find("error: --history: history " + c.path + ": " + c.message), std::string::npos)
        << result.stderr_text;
    EXPECT_FALSE(fs::exists(record_));  // nothing ran
    EXPECT_FALSE(fs::exists(results));
    EXPECT_FALSE(fs::exists(c.path + "-journal"));
  }
  sorvantel::ProcessResult listed = sorvantel_run({"history", "--history", fifo});
  EXPECT_EQ(listed.exit_status, 1);
  EXPECT_NE(listed.stderr_text.find("is a FIFO, not a regular file"), std::string::npos) << listed.stderr_text;
}

// A bin directory of the given programs, each a script that runs `fake` (a
// fake program's path) with the variables given set first, among them a
// counter of its own for the "sequence" behaviour.
std::string fake_bin_directory(const fs::path &directory, const std::string &fake,
                               const std::vector<std::string> &programs, const std::string &assignments = "") {
  fs::create_directories(directory / "optimised");
  for (const std::string &program : programs) {
    fs::path script = directory / "optimised" / program;
    std::ofstream(script) << "#!/bin/sh\nSORVANTEL_FAKE_COUNTER=" << (directory / ("counter-" + program)).string()
                          << " " << assignments << " exec " << fake << " \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  return directory.string();
}

// The gate's three verdicts on two builds timed in the same rounds, with
// times known in advance (each build's scaleprod takes the same cycle of
// times, the slow build's doubled): exactly twice as slow fails; identical
// but very noisy is inconclusive with a fixed count (exit 4, the interval
// named), and with adaptive repetitions takes rounds beyond its own
// precision until the data decide it (passed); a candidate whose every run
// crashes, or that lost programs the baseline has, fails.
TEST_F(RunCommand, GateVerdictsOnTwoBuilds) {
  const std::string fake = fake_run_bin + "/optimised/scaleprod", slow = fake_slow_bin + "/optimised/scaleprod";
  const std::vector<std::string> three = {"scaleprod", "tensorfold", "correlation"};
  struct Case {
    const char *name;
    std::string candidate_fake, candidate_assignments;
    std::vector<std::string> candidate_programs, options;
    int status;
    std::vector<std::string> messages, absent;
  };
  const std::vector<Case> cases = {
      {"twice as slow", slow, "", {"scaleprod"}, {"scaleprod"}, 3,
       {"gate: failed: 1 program is slower than in the baseline by more than 10% with p < 0.05",
        "scaleprod optimised team 15: 2.00\u00d7 slower (ratio 2.00 ["},
       {"gate: passed"}},
      {"identical, very noisy, 6 repetitions", fake, "", {"scaleprod"}, {"scaleprod", "--repetitions", "6"}, 4,
       {"gate: inconclusive: the data cannot tell whether 1 program is slower than in the baseline by more than 10%:",
        "  scaleprod optimised team 15: same speed (ratio 1.00 [0.300-3.33], p 1.0000): the interval reaches beyond 1.10"},
       {"gate: passed", "gate: failed"}},
      {"identical, very noisy, adaptive", fake, "", {"scaleprod"}, {"scaleprod", "--max-time", "60"}, 0,
       {"gate: passed: no program is slower than in the baseline by more than 10%: the upper end of the 95% interval "
        "of the ratio is at most 1.10"},
       {}},
      {"every candidate run crashes", fake, "SORVANTEL_FAKE_BEHAVIOUR=signal", {"scaleprod"}, {"scaleprod"}, 3,
       {"gate: failed: 1 program of the baseline is missing or failing in this run:",
        "  scaleprod optimised team 15: fails in this run (B): every run failed"},
       {"gate: passed", "too few repetitions in A"}},
      {"candidate lost two programs", fake, "", {"scaleprod"}, {}, 3,
       {"gate: failed: 2 programs of the baseline are missing or failing in this run:",
        "  tensorfold optimised team 15: in the baseline (A), not in this run (B)",
        "  correlation optimised team 15: in the baseline (A), not in this run (B)"},
       {"gate: passed"}},
  };
  std::map<std::string, size_t> times;  // of B, by case
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path cell = directory_ / std::to_string(times.size());
    std::string baseline = fake_bin_directory(cell / "A", fake, three);
    std::string candidate =
        fake_bin_directory(cell / "B", c.candidate_fake, c.candidate_programs, c.candidate_assignments);
    std::string output = (cell / "B.json").string();
    std::vector<std::string> arguments = {"--bin", candidate, "run", "--no-machine", "--threads", "15",
                                          "--output", output, "--baseline-bin", baseline};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    sorvantel::ProcessResult result = sorvantel_run(
        arguments, {{"SORVANTEL_FAKE_BEHAVIOUR", "sequence"}, {"SORVANTEL_FAKE_SEQUENCE", "0.3,1,3,0.5,2,1"}});
    EXPECT_EQ(result.exit_status, c.status) << result.stdout_text << result.stderr_text;
    for (const std::string &message : c.messages)
      EXPECT_NE(result.stdout_text.find(message), std::string::npos) << message << "\n" << result.stdout_text;
    for (const std::string &message : c.absent)
      EXPECT_EQ(result.stdout_text.find(message), std::string::npos) << message << "\n" << result.stdout_text;
    times[c.name] = nlohmann::json::parse(read_text(output))["results"][0]["seconds"].size();
  }
  // The same pair without the gate stops at its own precision: the gate's
  // rounds went on beyond it.
  fs::path cell = directory_ / "against";
  std::string baseline = fake_bin_directory(cell / "A", fake, {"scaleprod"});
  std::string candidate = fake_bin_directory(cell / "B", fake, {"scaleprod"});
  std::string output = (cell / "B.json").string();
  sorvantel::ProcessResult compared = sorvantel_run(
      {"--bin", candidate, "run", "scaleprod", "--no-machine", "--threads", "15", "--max-time", "60", "--output",
       output, "--against", baseline},
      {{"SORVANTEL_FAKE_BEHAVIOUR", "sequence"}, {"SORVANTEL_FAKE_SEQUENCE", "0.3,1,3,0.5,2,1"}});
  ASSERT_EQ(compared.exit_status, 0) << compared.stdout_text << compared.stderr_text;
  EXPECT_EQ(compared.stdout_text.find("gate:"), std::string::npos) << compared.stdout_text;
  size_t without_gate = nlohmann::json::parse(read_text(output))["results"][0]["seconds"].size();
  EXPECT_GT(times["identical, very noisy, adaptive"], without_gate);
}

// The gate against a stored baseline of three programs: a run of the build
// that lost two of them fails; one that names the program it kept judges
// that one and says the others were not asked for; too few repetitions in
// both for an interval is inconclusive.
TEST_F(RunCommand, GateOnAStoredBaselineOfMorePrograms) {
  const std::string fake = fake_run_bin + "/optimised/scaleprod";
  std::string full = fake_bin_directory(directory_ / "full", fake, {"scaleprod", "tensorfold", "correlation"});
  std::string lost = fake_bin_directory(directory_ / "lost", fake, {"scaleprod"});
  const Environment constant = {{"SORVANTEL_FAKE_BEHAVIOUR", "sequence"}};
  std::string baseline = (directory_ / "baseline.json").string(), few = (directory_ / "few.json").string();
  ASSERT_EQ(sorvantel_run({"--bin", full, "run", "--no-machine", "--repetitions", "6", "--output", baseline}, constant)
                .exit_status,
            0);
  ASSERT_EQ(sorvantel_run({"--bin", full, "run", "--no-machine", "--repetitions", "3", "--output", few}, constant)
                .exit_status,
            0);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {{"run", "--repetitions", "6", "--baseline", baseline}, 3,
       {"gate: failed: 2 programs of the baseline are missing or failing in this run:",
        "tensorfold optimised team", "correlation optimised team"}},
      {{"run", "scaleprod", "--repetitions", "6", "--baseline", baseline}, 0,
       {"gate: 2 programs of the baseline not asked for in this run: not judged", "gate: passed"}},
      {{"run", "scaleprod", "--repetitions", "3", "--baseline", few}, 4,
       {"gate: inconclusive", "too few repetitions for a 95% interval of the ratio (3 times in A, 3 in B"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments[c.arguments.size() - 3]);
    std::vector<std::string> arguments = {"--bin", lost};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back("--no-machine");
    sorvantel::ProcessResult result = sorvantel_run(arguments, constant);
    EXPECT_EQ(result.exit_status, c.status) << result.stdout_text << result.stderr_text;
    for (const std::string &message : c.messages)
      EXPECT_NE(result.stdout_text.find(message), std::string::npos) << message << "\n" << result.stdout_text;
  }
}

// Interrupted in the middle of an A/B run of adaptive entries that never
// converge: the entries were stopped by the signal, not by their time
// budget, so none is marked ~ and the summary says they were still being
// measured.
TEST_F(RunCommand, InterruptedEntriesAreNotMarkedAsOutOfBudget) {
  const std::string fake = fake_run_bin + "/optimised/scaleprod";
  std::string baseline = fake_bin_directory(directory_ / "A", fake, {"scaleprod"});
  std::string candidate = fake_bin_directory(directory_ / "B", fake, {"scaleprod"});
  std::string output = (directory_ / "results.json").string(), table = (directory_ / "table.txt").string();
  std::vector<std::string> arguments = {runner, "--bin", candidate, "run", "scaleprod", "--no-machine",
                                        "--no-history", "--max-time", "600", "--output", output,
                                        "--against", baseline};
  std::vector<char *> argv;
  for (auto &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::setenv("SORVANTEL_FAKE_BEHAVIOUR", "sequence", 1);
  ::setenv("SORVANTEL_FAKE_SEQUENCE", "1,3,0.3,2,0.5", 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, table.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t runner_pid = -1;
  ASSERT_EQ(posix_spawn(&runner_pid, runner.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::unsetenv("SORVANTEL_FAKE_BEHAVIOUR");
  ::unsetenv("SORVANTEL_FAKE_SEQUENCE");
  // Twenty launches of the candidate: well past the six that give an interval.
  fs::path counter = directory_ / "B" / "counter-scaleprod";
  for (int attempt = 0; attempt < 3000 && (!fs::exists(counter) || fs::file_size(counter) < 20); attempt++)
    usleep(10000);
  ASSERT_GE(fs::file_size(counter), 20u);
  ASSERT_EQ(::kill(runner_pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(runner_pid, &status, 0), runner_pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  std::string text = read_text(table);
  EXPECT_EQ(text.find("% ~"), std::string::npos) << text;
  EXPECT_EQ(text.find("did not converge"), std::string::npos) << text;
  EXPECT_NE(text.find("  1 was still being measured when the run was interrupted (not marked ~: the time budget was "
                      "not spent)"),
            std::string::npos)
      << text;
  auto results = nlohmann::json::parse(read_text(output));
  EXPECT_EQ(results["interrupted"], true);
  ASSERT_EQ(results["results"].size(), 1u);
  EXPECT_GE(results["results"][0]["seconds"].size(), 6u);
  EXPECT_FALSE(results["results"][0].contains("converged") && !results["results"][0]["converged"].is_null())
      << results["results"][0];
}

// A history that cannot take the run at its end (here a file that became
// something else than a database while the run went on: the fake program
// writes its record into it) is an error naming the file, and the results
// file is written all the same.
TEST_F(RunCommand, CorruptHistoryLosesNoRun) {
  std::ofstream{history_};  // empty: an empty database as the run starts
  record_ = history_;
  std::string results = (directory_ / "results.json").string();
  sorvantel::ProcessResult result = sorvantel_run({"run", "scaleprod", "--no-machine", "--output", results});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.stderr_text.find("history " + history_ + ": file is not a database"), std::string::npos)
      << result.stderr_text;
  EXPECT_NE(result.stderr_text.find("its results are in " + results), std::string::npos) << result.stderr_text;
  ASSERT_TRUE(fs::exists(results));
  EXPECT_EQ(nlohmann::json::parse(read_text(results))["results"][0]["program"], "scaleprod");
  // Without --output the run goes to a file of its own beside the history,
  // never one that a run of the same second has (names taken for the next
  // seconds stay as they are).
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::vector<std::string> taken;
  for (int second = 0; second < 4; ++second) {
    std::time_t when = std::time(nullptr) + second;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H%M%SZ", std::gmtime(&when));
    taken.push_back((directory_ / (std::string(stamp) + "-" + host + ".json")).string());
    std::ofstream(taken.back()) << "another run's results\n";
  }
  fs::remove(history_);
  std::ofstream{history_};
  sorvantel::ProcessResult kept = sorvantel_run({"run", "scaleprod", "--no-machine"});
  EXPECT_EQ(kept.exit_status, 1);
  size_t at = kept.stderr_text.find("its results are in ");
  ASSERT_NE(at, std::string::npos) << kept.stderr_text;
  std::string kept_path = kept.stderr_text.substr(at + 19);
  kept_path = kept_path.substr(0, kept_path.find('\n'));
  EXPECT_EQ(fs::path(kept_path).parent_path(), directory_);
  EXPECT_EQ(nlohmann::json::parse(read_text(kept_path))["results"][0]["program"], "scaleprod");
  for (const std::string &name : taken) EXPECT_EQ(read_text(name), "another run's results\n") << name;
}

// compare and report take the newest comparable run of the history as A.
TEST_F(RunCommand, CompareAndReportWithTheLastRun) {
  std::string first = (directory_ / "first.json").string(), second = (directory_ / "second.json").string();
  ASSERT_EQ(sorvantel_run({"run", "scaleprod", "--no-machine", "--output", first}).exit_status, 0);
  ASSERT_EQ(sorvantel_run({"run", "scaleprod", "--no-machine", "--output", second}).exit_status, 0);
  // second.json is run 2 of the history itself: A is run 1.
  sorvantel::ProcessResult compared = sorvantel_run({"compare", "--baseline", "last", second, "--history", history_});
  EXPECT_EQ(compared.exit_status, 0) << compared.stderr_text;
  EXPECT_NE(compared.stdout_text.find("baseline  A: " + history_ + "#run 1"), std::string::npos) << compared.stdout_text;
  std::string page = (directory_ / "report.html").string();
  sorvantel::ProcessResult reported =
      sorvantel_run({"report", second, "--baseline", "last", "--history", history_, "-o", page});
  EXPECT_EQ(reported.exit_status, 0) << reported.stderr_text;
  EXPECT_NE(read_text(page).find(history_ + "#run 1"), std::string::npos);
  sorvantel::ProcessResult neither = sorvantel_run({"compare", "--baseline", "last", second, "--history",
                                                    (directory_ / "none.sqlite").string()});
  EXPECT_EQ(neither.exit_status, 1);
  EXPECT_NE(neither.stderr_text.find("none.sqlite: no such file"), std::string::npos) << neither.stderr_text;
}

TEST_F(RunCommand, BadCommandLines) {
  std::string results = (directory_ / "r.json").string();
  std::ofstream(results) << "{}";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"frobnicate"}, 2, "unknown command \"frobnicate\"; the commands are list, run, verify, machine, compare, report, history, submit, collect"},
      {{}, 2, "a command is required"},
      {{"run", "--repetitions", "0"}, 2, "--repetitions: 0 is not a positive whole number"},
      {{"run", "--repetitions", "2.5"}, 2, "--repetitions: \"2.5\" is not a positive whole number"},
      {{"run", "--repetitions", "0x10"}, 2, "--repetitions: \"0x10\" is not a positive whole number"},
      {{"run", "--repetitions", " 3"}, 2, "--repetitions: \" 3\" is not a positive whole number"},
      {{"run", "--repetitions", "1e3"}, 2, "--repetitions: \"1e3\" is not a positive whole number"},
      {{"run", "--repetitions", "3.0"}, 2, "--repetitions: \"3.0\" is not a positive whole number"},
      {{"run", "--repetitions", "autox"}, 2, "--repetitions: \"autox\" is not a positive whole number"},
      {{"run", "--seed", "abc"}, 2, "--seed: \"abc\" is not a seed (a whole number of decimal digits)"},
      {{"run", "--seed", "0x10"}, 2, "--seed: \"0x10\" is not a seed"},
      {{"run", "--seed", "-1"}, 2, "--seed: \"-1\" is not a seed"},
      {{"run", "--seed", " 5"}, 2, "--seed: \" 5\" is not a seed"},
      {{"run", "--seed", "18446744073709551616"}, 2,
       "--seed: 18446744073709551616 is too large for a seed (at most 18446744073709551615)"},
      {{"run", "--baseline", results, "--baseline-bin", fake_run_bin}, 2, "--baseline excludes --baseline-bin"},
      {{"run", "--against", "/no/such/bin"}, 2, "the directory of the programs does not exist: /no/such/bin"},
      {{"run", "--repetitions", "3", "--repetitions", "4"}, 2, "--repetitions is given 2 times: give it once"},
      {{"run", "--warmup", "-1"}, 2, "--warmup: \"-1\" is not zero or a positive whole number"},
      {{"run", "--warmup", "1000001"}, 2, "--warmup: 1000001 is too large (at most 1000000)"},
      {{"run", "--precision", "1000000.5"}, 2, "--precision: 1000000.5 is too large (at most 1000000)"},
      {{"run", "--timeout", "0"}, 2, "--timeout: 0 is not a positive number of seconds"},
      {{"run", "--timeout", "abc"}, 2, "--timeout: \"abc\" is not a positive number of seconds"},
      {{"run", "--timeout", "1e3"}, 2, "--timeout: \"1e3\" is not a positive number of seconds"},
      {{"run", "--threads", ""}, 2, "--threads: an empty item in \"\""},
      {{"run", "--threads", "1,,2"}, 2, "--threads: an empty item in \"1,,2\""},
      {{"run", "--variant", ""}, 2, "--variant: an empty item in \"\""},
      {{"run", "--threads", "100000000"}, 2, "--threads: a team of 100000000 threads is more than 64 times this machine's"},
      {{"run", "--max-slowdown", "5"}, 2, "--max-slowdown requires --baseline"},
      {{"history", "nosuch"}, 2, "no program or subsystem named \"nosuch\""},
      {{"--bin", "/nonexistent", "run", "scaleprod"}, 2, "the directory of the programs does not exist: /nonexistent"},
      {{"--bin", "/nonexistent", "verify", "scaleprod"}, 2, "the directory of the programs does not exist: /nonexistent"},
      {{"run", "--bogus"}, 2, "--bogus"},
      {{"run", "--bind", "--no-bind"}, 2, "excludes"},
      {{"run", "--threads", "two"}, 2, "not a team size: \"two\""},
      {{"run", "no-such-program"}, 2, "no program or subsystem named \"no-such-program\""},
      {{"run", "--output", results, "--csv", results}, 2, "--csv " + results + " is the same file as --output " + results},
      {{"report", results, "-o", results}, 2, "-o " + results + " is the same file as the input " + results},
      {{"run", "--output", fake_run_bin + "/optimised/scaleprod"}, 2,
       "--output " + fake_run_bin + "/optimised/scaleprod is the same file as the program optimised/scaleprod"},
      {{"--bin", "/no/such/dir", "list"}, 2, "the directory of the programs does not exist: /no/such/dir"},
      {{"run", "scaleprod", "--no-machine", "--output", "/proc/no/such.json", "--csv", (directory_ / "ok.csv").string()},
       1, "--output /proc/no/such.json: cannot"},
      {{"run", "scaleprod", "--no-machine", "--variant", "unoptimised"}, 1, "scaleprod is not built in the unoptimised variant"},
      {{"compare", "/no/such.json", results}, 1, "/no/such.json: cannot be opened for reading"},
      {{"verify", "scaleprod", "chainprod", "--dump", results}, 2, "name exactly one program"},
      {{"verify", "scaleprod", "--dump", results, "--threads", "3"}, 2, "--threads does not apply"},
      // An empty path names no file: refused before anything runs or is read.
      {{"run", "scaleprod", "--no-machine", "--history", ""}, 2, "--history: an empty path names no file"},
      {{"run", "scaleprod", "--no-machine", "--output", ""}, 2, "--output: an empty path names no file"},
      {{"run", "scaleprod", "--no-machine", "--csv", ""}, 2, "--csv: an empty path names no file"},
      {{"run", "scaleprod", "--no-machine", "--baseline", ""}, 2, "--baseline: an empty path names no file"},
      {{"report", results, "-o", ""}, 2, "--output: an empty path names no file"},
      {{"compare", results, results, "--json", ""}, 2, "--json: an empty path names no file"},
      {{"collect", directory_.string(), "-o", ""}, 2, "--output: an empty path names no file"},
      {{"verify", "scaleprod", "--dump", ""}, 2, "--dump: an empty path names no file"},
      {{"compare", results, results, results}, 2,
       "compare takes two results files, A and B (or B with --baseline), not 3: compare each with the first"},
      {{"compare", "--baseline", "last", results, results}, 2, "compare --baseline takes one results file (B), not 2"},
      {{"run", "scaleprod", "--machine-runs", "2", "--no-machine"}, 2, "--no-machine excludes --machine-runs"},
  };
  for (const Case &c : cases) {
    std::string line;
    for (const auto &argument : c.arguments) line += argument + " ";
    SCOPED_TRACE(line);
    sorvantel::ProcessResult result = sorvantel_run(c.arguments);
    EXPECT_EQ(result.exit_status, c.status) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(c.message), std::string::npos) << result.stderr_text;
  }
  // The run that could not write its results ran nothing at all.
  EXPECT_FALSE(fs::exists(record_));
  sorvantel::ProcessResult version = sorvantel_run({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.stdout_text, "sorvantel 0.1.0\n");
}

}  // namespace
