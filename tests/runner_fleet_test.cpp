// sorvantel submit without a cluster: the batch script for given options,
// the quoting of every value it carries, and the command's answers when
// SLURM's commands are missing, refuse, or accept (fake sinfo and sbatch on
// PATH). The real cluster is tests/slurm_cluster_test.sh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "history.h"
#include "slurm.h"
#include "process.h"
#include "text_helpers.h"

namespace {

namespace fs = std::filesystem;

const std::string runner = SORVANTEL_RUNNER;
const std::string fake_run_bin = SORVANTEL_FAKE_RUN_BIN;

// What /bin/sh makes of a word: the quoting must give back the text exactly.
std::string through_the_shell(const std::string &quoted) {
  sorvantel::ProcessRequest request;
  request.path = "/bin/sh";
  request.argv = {"sh", "-c", "printf '%s' " + quoted};
  request.timeout_seconds = 10;
  return sorvantel::run_process(request).stdout_text;
}

TEST(Fleet, ShellQuotingGivesBackEveryText) {
  for (std::string text : {"", "plain", "two words", "it's", "''", "$(touch /tmp/x) `id` $HOME \\ \" ;|&<>*?",
                           "line\nbreak", "-option"}) {
    EXPECT_EQ(through_the_shell(sorvantel::shell_quoted(text)), text) << text;
  }
}

TEST(Fleet, BatchScriptForGivenOptions) {
  sorvantel::BatchScriptRequest base;
  base.runner = "/opt/sorvantel/build/bin/sorvantel";
  base.bin_directory = "/opt/sorvantel/build/bin";
  base.results_directory = "/shared/fleet results";
  base.partition = "debug";
  base.tasks = 3;
  struct Case {
    const char *name;
    std::vector<std::string> run_arguments;
    std::optional<std::string> time_limit;
    int tasks;
    std::vector<std::string> lines;    // each stands in the script as a line
    std::vector<std::string> absent;   // none of these does
  };
  const std::vector<Case> cases = {
      {"defaults", {}, std::nullopt, 3,
       {"#SBATCH --partition=debug", "#SBATCH --nodes=3", "#SBATCH --ntasks=3", "#SBATCH --ntasks-per-node=1",
        "#SBATCH --exclusive",
        "  stem='/shared/fleet results'/\"${SLURM_JOB_ID}-${SLURM_PROCID}-${host}\"",
        "  '/opt/sorvantel/build/bin/sorvantel' --bin '/opt/sorvantel/build/bin' run --no-history --output \"$stem.json\"",
        "  echo \"$status\" > \"$stem.status\"", "export -f task"},
       {"#SBATCH --time", "--array"}},
      {"programs, variants, teams, repetitions and a time limit",
       {"scaleprod", "stencils", "--variant", "optimised,reference", "--threads", "1,8", "--repetitions", "7"},
       "1:30:00", 1,
       {"#SBATCH --nodes=1", "#SBATCH --ntasks=1", "#SBATCH --time=1:30:00",
        "run 'scaleprod' 'stencils' '--variant' 'optimised,reference' '--threads' '1,8' '--repetitions' '7' "
        "--no-history --output \"$stem.json\""},
       {"--array"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sorvantel::BatchScriptRequest request = base;
    request.run_arguments = c.run_arguments;
    request.time_limit = c.time_limit;
    request.tasks = c.tasks;
    std::string script = sorvantel::batch_script(request);
    EXPECT_EQ(script.rfind("#!/bin/bash\n", 0), 0u);
    for (const std::string &line : c.lines) EXPECT_NE(script.find(line + "\n"), std::string::npos) << line << "\n" << script;
    for (const std::string &text : c.absent) EXPECT_EQ(script.find(text), std::string::npos) << text;
    // One task on each of the job's distinct nodes, each with its own log.
    std::string tasks = std::to_string(c.tasks);
    EXPECT_NE(script.find("\nsrun --nodes=" + tasks + " --ntasks=" + tasks +
                          " --ntasks-per-node=1 --kill-on-bad-exit=0 --output='/shared/fleet results'/%j-%t.log bash -c task\n"),
              std::string::npos)
        << script;
  }
  // The batch step's log path goes to sbatch exactly, in its argument vector.
  EXPECT_EQ(sorvantel::sbatch_arguments("/shared/fleet results", "/shared/fleet results/7.sbatch"),
            (std::vector<std::string>{"sbatch", "--parsable", "--output=/shared/fleet results/%j.log",
                                      "/shared/fleet results/7.sbatch"}));
  // sbatch and srun expand %u, %j, ... in a log path: a % of the directory
  // is doubled to stand for itself (the results' own paths are no patterns).
  base.results_directory = "/shared/100%u";
  EXPECT_EQ(sorvantel::sbatch_arguments(base.results_directory, "/shared/100%u/7.sbatch"),
            (std::vector<std::string>{"sbatch", "--parsable", "--output=/shared/100%%u/%j.log",
                                      "/shared/100%u/7.sbatch"}));
  std::string script = sorvantel::batch_script(base);
  EXPECT_NE(script.find(" --output='/shared/100%%u'/%j-%t.log bash -c task\n"), std::string::npos) << script;
  EXPECT_NE(script.find("  stem='/shared/100%u'/\"${SLURM_JOB_ID}"), std::string::npos) << script;
}

// The generated script run by bash with a fake srun that starts the task on
// each of the nodes it was asked for (SLURM_PROCID and the host name set as
// SLURM would) and a fake runner that records its arguments: every task
// runs the runner once and leaves its status file under its own name.
TEST(Fleet, BatchScriptRunsOneTaskOnEachNode) {
  fs::path directory = fs::temp_directory_path() / ("sorvantel-batch-" + std::to_string(::getpid()));
  fs::remove_all(directory);
  fs::create_directories(directory / "path");
  fs::create_directories(directory / "fleet results");
  auto command = [&](const std::string &name, const std::string &body) {
    fs::path path = directory / "path" / name;
    std::ofstream(path) << "#!/bin/bash\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  };
    // srun --nodes=N ... COMMAND: COMMAND once per node, as task 0 .. N-1, in
  // the environment srun passes on.
  command("srun",
          "nodes=; while [[ $1 == --* ]]; do [[ $1 == --nodes=* ]] && nodes=${1#--nodes=}; shift; done\n"
          "for ((rank = 0; rank < nodes; rank++)); do\n"
          "  SLURM_JOB_ID=77 SLURM_PROCID=$rank FAKE_HOST=node$rank \"$@\" || status=1\n"
          "done; exit ${status:-0}\n");
  command("hostname", "echo \"$FAKE_HOST\"\n");
  std::string fake_runner = command("sorvantel", "echo \"$FAKE_HOST $*\" >> \"${0%/*}/runs\"\n");
  sorvantel::BatchScriptRequest request;
  request.runner = fake_runner;
  request.bin_directory = "/opt/bin";
  request.results_directory = (directory / "fleet results").string();
  request.partition = "debug";
  request.tasks = 3;
  request.run_arguments = {"scaleprod", "--threads", "1,8"};
  fs::path script = directory / "job.sbatch";
  std::ofstream(script) << sorvantel::batch_script(request);
  sorvantel::ProcessRequest launch;
  launch.path = "/bin/bash";
  launch.argv = {"bash", script.string()};
  launch.environment["PATH"] = (directory / "path").string() + ":/usr/bin:/bin";
  launch.timeout_seconds = 60;
  sorvantel::ProcessResult result = sorvantel::run_process(launch);
  EXPECT_TRUE(result.succeeded()) << result.describe_ending() << result.stderr_text;
  std::string runs = read_text(directory / "path" / "runs");
  for (int task = 0; task < 3; task++) {
    std::string host = "node" + std::to_string(task);
    std::string stem = request.results_directory + "/77-" + std::to_string(task) + "-" + host;
    EXPECT_EQ(read_text(stem + ".status"), "0\n") << stem;
    EXPECT_NE(runs.find(host + " --bin /opt/bin run scaleprod --threads 1,8 --no-history --output " + stem + ".json\n"),
              std::string::npos)
        << runs;
  }
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 3);
  fs::remove_all(directory);
}

// submit as a process, with fake SLURM commands in a directory of its own
// that stands alone on PATH.
class SubmitCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("sorvantel-submit-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_ / "slurm");
    fs::create_directories(directory_ / "results");
  }
  void TearDown() override { fs::remove_all(directory_); }

  void fake_command(const std::string &name, const std::string &body) {
    fs::path path = directory_ / "slurm" / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }

  sorvantel::ProcessResult submit(std::vector<std::string> arguments) {
    sorvantel::ProcessRequest request;
    request.path = runner;
    request.argv = {runner, "--bin", fake_run_bin, "submit"};
    request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    request.environment["PATH"] = (directory_ / "slurm").string();
    request.timeout_seconds = 60;
    return sorvantel::run_process(request);
  }

  std::string results() const { return (directory_ / "results").string(); }

  fs::path directory_;
};

TEST_F(SubmitCommand, AcceptedJobIsAnnouncedWithItsManifestAndScript) {
  fake_command("sinfo", "printf 'debug 4\\ngpu 1\\ngpu 1\\n'\n");
  fake_command("sbatch", "printf '%s\\n' \"$@\" > \"${0%/*}/sbatch-arguments\"\necho 4242\n");
  auto result = submit({"scaleprod", "--partition", "gpu", "--nodes-per-partition", "2", "--results", results()});
  ASSERT_EQ(result.exit_status, 0) << result.stdout_text << result.stderr_text;
  EXPECT_NE(result.stdout_text.find("must be on a file system every node shares"), std::string::npos);
  EXPECT_NE(result.stdout_text.find("job 4242 on partition gpu: 2 tasks; results will appear as " + results() +
                                    "/4242-<task>-<host>.json"),
            std::string::npos)
      << result.stdout_text;
  auto manifest = nlohmann::json::parse(read_text(directory_ / "results" / "4242.submission.json"));
  EXPECT_EQ(manifest["job"], "4242");
  EXPECT_EQ(manifest["tasks"], 2);
  EXPECT_EQ(manifest["partition"], "gpu");
  std::string script = read_text(directory_ / "results" / "4242.sbatch");
  EXPECT_NE(script.find("#SBATCH --partition=gpu\n#SBATCH --nodes=2\n"), std::string::npos) << script;
  // sbatch got the log's path and the script (written beside the results,
  // then kept as <job>.sbatch) in its argument vector.
  std::istringstream arguments(read_text(directory_ / "slurm" / "sbatch-arguments"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(arguments, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "--parsable");
  EXPECT_EQ(lines[1], "--output=" + results() + "/%j.log");
  EXPECT_EQ(lines[2].rfind(results() + "/sorvantel-gpu-", 0), 0u) << lines[2];
  EXPECT_EQ(manifest["script"], results() + "/4242.sbatch");
}

TEST_F(SubmitCommand, FailuresNameWhatFailed) {
  struct Case {
    const char *name;
    std::string sinfo, sbatch;  // fake commands' bodies; empty: the command is missing
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const std::string listed = "printf 'debug 4\\ngpu 2\\n'\n";
  const std::vector<Case> cases = {
      {"no sbatch", listed, "", {"--partition", "debug"}, 1, "sbatch not found on PATH"},
      {"unknown partition", listed, "echo 1\n", {"--partition", "debug,nosuch"}, 1,
       "unknown partition \"nosuch\" (sinfo lists: debug, gpu)"},
      {"refused", listed, "echo 'sbatch: error: Batch job submission failed: Invalid account' >&2\nexit 1\n",
       {"--partition", "debug"}, 1,
       "sbatch refused the job for partition debug: exit status 1: sbatch: error: Batch job submission failed: "
       "Invalid account"},
      {"sinfo fails", "echo 'sinfo: error: Unable to contact slurm controller' >&2\nexit 1\n", "echo 1\n",
       {"--partition", "debug"}, 1, "sinfo failed: exit status 1: sinfo: error: Unable to contact slurm controller"},
      {"more nodes than the partition has", listed, "echo 1\n", {"--partition", "debug,gpu", "--nodes-per-partition", "3"},
       1, "partition gpu has 2 nodes: 3 distinct nodes (--nodes-per-partition) cannot be had there"},
      {"bad time limit", listed, "echo 1\n", {"--partition", "debug", "--time", "1h"}, 2,
       "--time: \"1h\" is not a SLURM time limit"},
      {"partition that is no name", listed, "echo 1\n", {"--partition", "debug\n#SBATCH --uid=0"}, 2,
       "is not a partition name"},
      {"no partition", listed, "echo 1\n", {}, 2, "--partition is required"},
      {"unknown program", listed, "echo 1\n", {"nosuch", "--partition", "debug"}, 2, "no program or subsystem named"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory_ / "slurm");
    fs::create_directories(directory_ / "slurm");
    if (!c.sinfo.empty()) fake_command("sinfo", c.sinfo);
    if (!c.sbatch.empty()) fake_command("sbatch", c.sbatch);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--results", results()});
    auto result = submit(arguments);
    EXPECT_EQ(result.exit_status, c.status) << result.stdout_text << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(c.message), std::string::npos) << result.stderr_text;
  }
  // A results directory that does not exist is created, as every output's
  // directory is, and a note says so; one that is a file is named.
  fs::path absent = directory_ / "absent" / "results";
  auto missing = submit({"--partition", "debug", "--results", absent.string()});
  EXPECT_EQ(missing.exit_status, 0) << missing.stderr_text;
  EXPECT_NE(missing.stderr_text.find("note: created the directory " + absent.string() + "\n"), std::string::npos)
      << missing.stderr_text;
  EXPECT_TRUE(fs::exists(absent / "1.submission.json"));
  std::ofstream(directory_ / "file") << "not a directory\n";
  auto file = submit({"--partition", "debug", "--results", (directory_ / "file").string()});
  EXPECT_EQ(file.exit_status, 1);
  EXPECT_NE(file.stderr_text.find("file is not a directory"), std::string::npos) << file.stderr_text;
}

// collect on a results directory made by hand: one task with a results file
// and a status file. Only a status of digits and a newline that says 0 makes
// the task complete; anything else is a failed task named with its file.
TEST_F(SubmitCommand, CollectReadsTheStatusFilesStrictly) {
  const std::string fixture = (fs::path(__FILE__).parent_path() / "fixtures" / "results-base.json").string();
  const fs::path status_path = directory_ / "results" / "7-0-nodeA.status";
  struct Case {
    const char *name;
    std::optional<std::string> status;  // none: no status file
    int exit_status;
    std::string summary, message;
  };
  const std::string bad = "job 7 task 0 on node nodeA: FAILED: the status file " + status_path.string() +
                          " does not hold an exit status";
  const std::vector<Case> cases = {
      {"exit status 0", "0\n", 0, "1 of 1 task complete", ""},
      {"exit status 1", "1\n", 1, "0 of 1 task complete", "job 7 task 0 on node nodeA: FAILED (exit status 1)"},
      {"empty", "", 1, "0 of 1 task complete", bad},
      {"abc", "abc", 1, "0 of 1 task complete", bad},
      {"abc<script>", "abc<script>", 1, "0 of 1 task complete", bad},
      {"no newline", "0", 1, "0 of 1 task complete", bad},
      {"a number and more", "0\nabc\n", 1, "0 of 1 task complete", bad},
      {"out of range", "256\n", 1, "0 of 1 task complete", bad},
      {"missing", std::nullopt, 1, "0 of 1 task complete", "FAILED: no status file (7-0-<host>.status)"},
  };
  std::ofstream(directory_ / "results" / "7.submission.json") << R"({"job": "7", "partition": "debug", "tasks": 1})";
  fs::copy_file(fixture, directory_ / "results" / "7-0-nodeA.json");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(status_path);
    if (c.status) std::ofstream(status_path, std::ios::binary) << *c.status;
    sorvantel::ProcessRequest request;
    request.path = runner;
    request.argv = {runner, "collect", results(), "--job", "7", "--no-history", "-o", (directory_ / "fleet.html").string()};
    request.environment["PATH"] = (directory_ / "slurm").string();  // no sacct
    request.timeout_seconds = 60;
    auto result = sorvantel::run_process(request);
    EXPECT_EQ(result.exit_status, c.exit_status) << result.stdout_text << result.stderr_text;
    EXPECT_NE(result.stdout_text.find(c.summary), std::string::npos) << result.stdout_text;
    if (!c.message.empty()) {
      EXPECT_NE(result.stderr_text.find(c.message), std::string::npos) << result.stderr_text;
    }
  }
  // A node name is part of a file name in a shared directory: it reaches the
  // terminal escaped, never as a sequence that sets the window title.
  std::ofstream(directory_ / "results" / "8.submission.json") << R"({"job": "8", "partition": "debug", "tasks": 1})";
  std::ofstream(directory_ / "results" / "8-0-ev\x1b]0;pwned\x07il.status") << "abc";
  sorvantel::ProcessRequest request;
  request.path = runner;
  request.argv = {runner, "collect", results(), "--job", "8", "--no-history", "-o", (directory_ / "fleet.html").string()};
  request.environment["PATH"] = (directory_ / "slurm").string();
  request.timeout_seconds = 60;
  auto result = sorvantel::run_process(request);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.stderr_text.find('\x1b'), std::string::npos) << result.stderr_text;
  EXPECT_NE(result.stderr_text.find("on node ev\\x1b]0;pwned\\x07il: no results file"), std::string::npos)
      << result.stderr_text;
}

// Four collects of one job's two tasks at once add the two runs once: four
// "2 runs added" once made eight runs, each listed four times.
TEST_F(SubmitCommand, ConcurrentCollectsAddEachRunOnce) {
  const fs::path fixtures = fs::path(__FILE__).parent_path() / "fixtures";
  std::ofstream(directory_ / "results" / "7.submission.json") << R"({"job": "7", "partition": "debug", "tasks": 2})";
  fs::copy_file(fixtures / "results-base.json", directory_ / "results" / "7-0-nodeA.json");
  fs::copy_file(fixtures / "results-faster.json", directory_ / "results" / "7-1-nodeB.json");
  for (const char *task : {"7-0-nodeA", "7-1-nodeB"})
    std::ofstream(directory_ / "results" / (std::string(task) + ".status")) << "0\n";
  const std::string history = (directory_ / "cc.sqlite").string();
  constexpr int collects = 4;
  std::vector<pid_t> children;
  for (int index = 0; index < collects; index++) {
    std::string report = (directory_ / ("fleet-" + std::to_string(index) + ".html")).string(),
                log = (directory_ / ("collect-" + std::to_string(index) + ".log")).string();
    std::vector<std::string> arguments = {runner, "collect", results(), "--history", history, "-o", report};
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<char *> argv;
      for (std::string &argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      if (!std::freopen(log.c_str(), "w", stdout)) _exit(127);
      ::setenv("PATH", (directory_ / "slurm").c_str(), 1);  // no sacct
      ::execv(runner.c_str(), argv.data());
      _exit(127);
    }
    children.push_back(child);
  }
  int added = 0;
  for (int index = 0; index < collects; index++) {
    int status = -1;
    ASSERT_EQ(::waitpid(children[index], &status, 0), children[index]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string said = read_text(directory_ / ("collect-" + std::to_string(index) + ".log"));
    size_t at = said.find(": ", said.find("history " + history));
    ASSERT_NE(at, std::string::npos) << said;
    added += std::stoi(said.substr(at + 2));
  }
  EXPECT_EQ(added, 2);
  EXPECT_EQ(sorvantel::read_history(history).size(), 2u);
}

// collect finds its jobs by their manifests: a job without one, a manifest
// submit did not write, and a directory without any are named, exit 1.
TEST_F(SubmitCommand, CollectNamesAMissingOrForeignSubmission) {
  const std::string manifest = results() + "/9.submission.json";
  struct Case {
    const char *name;
    std::optional<std::string> manifest;  // none: no manifest
    std::vector<std::string> jobs;
    std::string message;
  };
  const std::string foreign = "sorvantel collect: job 9: " + manifest + ": not a submission written by sorvantel submit";
  const std::vector<Case> cases = {
      {"no manifest", std::nullopt, {"--job", "9"},
       "sorvantel collect: job 9: no " + manifest + " (was it submitted here?)"},
      {"not JSON", "job 9", {"--job", "9"}, foreign},
      {"no task count", R"({"job": "9", "partition": "debug"})", {"--job", "9"}, foreign},
      {"a task count that is text", R"({"job": "9", "tasks": "1"})", {"--job", "9"}, foreign},
      {"a job id that is a number", R"({"job": 9, "tasks": 1})", {}, foreign},
      {"no job at all", std::nullopt, {},
       "sorvantel collect: no job was submitted to " + results() + " (no <job>.submission.json)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(manifest);
    if (c.manifest) std::ofstream(manifest) << *c.manifest;
    sorvantel::ProcessRequest request;
    request.path = runner;
    request.argv = {runner, "collect", results(), "--no-history", "-o", (directory_ / "fleet.html").string()};
    request.argv.insert(request.argv.end(), c.jobs.begin(), c.jobs.end());
    request.environment["PATH"] = (directory_ / "slurm").string();
    request.timeout_seconds = 60;
    auto result = sorvantel::run_process(request);
    EXPECT_EQ(result.exit_status, 1) << result.stdout_text << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(c.message + "\n"), std::string::npos) << result.stderr_text;
    EXPECT_FALSE(fs::exists(directory_ / "fleet.html"));
  }
}

// collect --wait asks squeue until the job has left the queue (squeue lists
// nothing, or no longer knows the job), with one line while it waits; a
// squeue that fails or is missing is named.
TEST_F(SubmitCommand, CollectWaitsUntilTheJobLeavesTheQueue) {
  std::ofstream(directory_ / "results" / "9.submission.json") << R"({"job": "9", "partition": "debug", "tasks": 2})";
  struct Case {
    const char *name;
    std::string squeue;  // the fake's body; empty: no squeue
    int status;
    std::string out, error;  // in standard output, in standard error
  };
  // Lists the job on the first call only (PATH holds only the fakes: the
  // mark is made by a redirection).
  const std::string once = "[ -e \"${0%/*}/asked\" ] && exit 0\n: > \"${0%/*}/asked\"\necho '9 RUNNING'\n";
  const std::vector<Case> cases = {
      {"listed, then not", once, 1, "waiting for 2 tasks still queued or running\n0 of 2 tasks complete", ""},
      {"an ended job", "echo 'slurm_load_jobs error: Invalid job id specified' >&2\nexit 1\n", 1,
       "0 of 2 tasks complete", ""},
      {"squeue fails", "echo 'squeue: error: Unable to contact slurm controller' >&2\nexit 1\n", 1, "",
       "sorvantel collect: squeue failed: exit status 1: squeue: error: Unable to contact slurm controller\n"},
      {"no squeue", "", 1, "", "sorvantel collect: squeue not found on PATH: --wait needs SLURM's client commands"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory_ / "slurm");
    fs::create_directories(directory_ / "slurm");
    if (!c.squeue.empty()) fake_command("squeue", c.squeue);
    sorvantel::ProcessRequest request;
    request.path = runner;
    request.argv = {runner, "collect", results(), "--wait", "--no-history", "-o", (directory_ / "fleet.html").string()};
    request.environment["PATH"] = (directory_ / "slurm").string();
    request.timeout_seconds = 60;
    auto result = sorvantel::run_process(request);
    EXPECT_EQ(result.exit_status, c.status) << result.stdout_text << result.stderr_text;
    EXPECT_NE(result.stdout_text.find(c.out), std::string::npos) << result.stdout_text;
    EXPECT_NE(result.stderr_text.find(c.error), std::string::npos) << result.stderr_text;
  }
}

// A backslash in the results directory turns every pattern of a SLURM log
// path off, %j included: such a directory is refused before anything is
// asked of SLURM.
TEST_F(SubmitCommand, ResultsDirectoryWithABackslashIsRefused) {
  sorvantel::ProcessResult result =
      submit({"--partition", "debug", "--results", (directory_ / "a\\b").string(), "--dry-run"});
  EXPECT_EQ(result.exit_status, 2) << result.stdout_text << result.stderr_text;
  EXPECT_NE(result.stderr_text.find("a backslash in the path turns SLURM's file name patterns off"), std::string::npos)
      << result.stderr_text;
  EXPECT_EQ(result.stdout_text, "");
}

TEST_F(SubmitCommand, DryRunPrintsTheScriptAndAsksNothingOfSlurm) {
  auto result = submit({"scaleprod", "--partition", "a,b", "--repetitions", "3", "--results", results(), "--dry-run"});
  ASSERT_EQ(result.exit_status, 0) << result.stderr_text;
  EXPECT_NE(result.stdout_text.find("#SBATCH --partition=a\n"), std::string::npos);
  EXPECT_NE(result.stdout_text.find("#SBATCH --partition=b\n"), std::string::npos);
  EXPECT_NE(result.stdout_text.find("run 'scaleprod' '--repetitions' '3' --no-history"), std::string::npos)
      << result.stdout_text;
  EXPECT_NE(result.stdout_text.find("# submitted as: 'sbatch' '--parsable' '--output=" + results() + "/%j.log'"),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(directory_ / "results"));
}

}  // namespace
