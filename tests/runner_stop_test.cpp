// Ctrl-C (SIGINT) wherever it falls ends a command with 128 + 2 = 130, as
// everywhere else: collect --wait while squeue runs, run while it waits for a
// reader of its FIFO output, run before any program gave a time (which then
// leaves its results file as it was), and make run, whose recipe then says
// what it kept. The test waits for a mark that the command has reached the
// place, then sends the signal: no timing decides the outcome.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "text_helpers.h"

namespace {

namespace fs = std::filesystem;

const std::string runner = SORVANTEL_RUNNER;
const std::string fake_run_bin = SORVANTEL_FAKE_RUN_BIN;

class Stop : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("sorvantel-stop-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  // Starts `argv` in a process group of its own (so that the signal reaches
  // what it started, as Ctrl-C reaches a terminal's foreground group), in
  // `working` with the environment's `variables` added, its output in
  // stdout.txt and stderr.txt.
  pid_t start(std::vector<std::string> argv, const std::vector<std::string> &variables = {},
              const fs::path &working = {}) {
    pid_t child = ::fork();
    if (child != 0) return child;
    ::setpgid(0, 0);
    if (!working.empty() && ::chdir(working.c_str()) != 0) _exit(127);
    if (!std::freopen((directory_ / "stdout.txt").c_str(), "w", stdout) ||
        !std::freopen((directory_ / "stderr.txt").c_str(), "w", stderr))
      _exit(127);
    for (const std::string &variable : variables) ::putenv(const_cast<char *>(variable.c_str()));
    std::vector<char *> pointers;
    for (std::string &argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    ::execvp(pointers[0], pointers.data());
    _exit(127);
  }

  // Waits (up to two minutes, then fails) until `ready` holds.
  static bool wait_until(const std::function<bool()> &ready) {
    for (int attempt = 0; attempt < 12000; ++attempt) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // SIGINT to the process group, then the exit status (128 + N for a signal).
  static int interrupt_and_wait(pid_t child) {
    ::kill(-child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string errors() const { return read_text(directory_ / "stderr.txt"); }
  std::string output() const { return read_text(directory_ / "stdout.txt"); }

  fs::path directory_;
};

// squeue, killed by the same Ctrl-C, is not a failure of squeue.
TEST_F(Stop, CollectWaitEndsWith130) {
  fs::create_directories(directory_ / "results");
  fs::create_directories(directory_ / "slurm");
  std::ofstream(directory_ / "results" / "9.submission.json") << R"({"job": "9", "partition": "debug", "tasks": 1})";
  std::ofstream(directory_ / "slurm" / "squeue") << "#!/bin/sh\n: > \"${0%/*}/asked\"\nexec /bin/sleep 60\n";
  fs::permissions(directory_ / "slurm" / "squeue", fs::perms::owner_all);
  pid_t child = start({runner, "collect", (directory_ / "results").string(), "--wait", "--no-history", "-o",
                       (directory_ / "fleet.html").string()},
                      {"PATH=" + (directory_ / "slurm").string()});
  ASSERT_TRUE(wait_until([&] { return fs::exists(directory_ / "slurm" / "asked"); }));
  EXPECT_EQ(interrupt_and_wait(child), 130) << errors();
  EXPECT_EQ(errors().find("squeue failed"), std::string::npos) << errors();
}

// A FIFO output that no reader opens is waited for, said once; Ctrl-C ends
// the wait.
TEST_F(Stop, RunWaitingForAReaderOfItsFifoEndsWith130) {
  const std::string fifo = (directory_ / "results.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  pid_t child = start({runner, "--bin", fake_run_bin, "run", "scaleprod", "--no-machine", "--no-history",
                       "--repetitions", "1", "--warmup", "0", "--output", fifo});
  ASSERT_TRUE(wait_until([&] { return errors().find("note: waiting for a reader of the FIFO " + fifo) != std::string::npos; }))
      << errors();
  EXPECT_EQ(interrupt_and_wait(child), 130) << errors();
  EXPECT_NE(errors().find("cannot write " + fifo + ": interrupted by a signal before a reader opened it"),
            std::string::npos)
      << errors();
}

// Stopped before any program gave a time, the run holds nothing: its
// results file and summary are left as they were, and it says so.
TEST_F(Stop, RunStoppedBeforeAnyResultLeavesItsOutputsAsTheyWere) {
  const fs::path results = directory_ / "r.json", summary = directory_ / "r.csv", record = directory_ / "record.txt";
  std::ofstream(results) << "an earlier run's results\n";
  pid_t child = start({runner, "--bin", fake_run_bin, "run", "scaleprod", "--no-machine", "--no-history", "--threads",
                       "2", "--warmup", "0", "--output", results.string(), "--csv", summary.string()},
                      {"SORVANTEL_FAKE_RECORD=" + record.string(), "SORVANTEL_FAKE_HANG_TEAM=2"});
  ASSERT_TRUE(wait_until([&] { return fs::exists(record); }));  // the program runs, and hangs
  EXPECT_EQ(interrupt_and_wait(child), 130) << errors();
  EXPECT_EQ(read_text(results), "an earlier run's results\n");
  EXPECT_FALSE(fs::exists(summary));
  EXPECT_NE(errors().find("warning: " + results.string() + " is not written: the run was stopped before any result"),
            std::string::npos)
      << errors();
}

// make run's recipe goes on after Ctrl-C stopped the runner: with results,
// their report; without, the claimed file removed; said either way. The
// Makefile and its script are copied beside a fake build whose runner keeps
// a result (or none) when stopped, as the real one does.
TEST_F(Stop, MakeRunSaysWhatItKept) {
  const fs::path source = SORVANTEL_SOURCE_DIR;
  fs::create_directories(directory_ / "scripts");
  fs::copy_file(source / "Makefile", directory_ / "Makefile");
  fs::copy_file(source / "scripts" / "new-results-file", directory_ / "scripts" / "new-results-file");
  fs::create_directories(directory_ / "fake-build" / "bin");
  const fs::path fake = directory_ / "fake-build" / "bin" / "sorvantel";
  // run: marks that it runs, then on SIGINT writes a result (KEEP=1) or
  // nothing into its --output and exits 130; report: writes its -o.
  std::ofstream(fake) << "#!/bin/bash\n"
                         "for a; do [ \"$previous\" = --output ] && out=$a; [ \"$previous\" = -o ] && page=$a; previous=$a; done\n"
                         "if [ \"$1\" = report ]; then echo page > \"$page\"; exit 0; fi\n"
                         "trap 'if [ \"$KEEP\" = 1 ]; then echo \"{\\\"results\\\": [1]}\" > \"$out\"; fi; exit 130' INT\n"
                         ": > \"$MARK\"\n"
                         "/bin/sleep 60 & wait\n";
  fs::permissions(fake, fs::perms::owner_all);
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "with a result" : "without");
    fs::remove_all(directory_ / "results");
    const fs::path mark = directory_ / "running";
    fs::remove(mark);
    pid_t child = start({"make", "--no-print-directory", "-o", "quiet-build", "run", "BUILD=fake-build"},
                        {"MARK=" + mark.string(), std::string("KEEP=") + (keep ? "1" : "0")}, directory_);
    ASSERT_TRUE(wait_until([&] { return fs::exists(mark); })) << errors();
    EXPECT_NE(interrupt_and_wait(child), 0);
    std::vector<fs::path> kept;
    for (const auto &entry : fs::directory_iterator(directory_ / "results")) kept.push_back(entry.path());
    if (keep) {
      ASSERT_EQ(kept.size(), 2u) << output();
      EXPECT_NE(output().find("make run: stopped; the results measured until then are in results/"), std::string::npos)
          << output();
      EXPECT_NE(output().find("report: results/"), std::string::npos) << output();
    } else {
      EXPECT_TRUE(kept.empty());
      EXPECT_NE(output().find("make run: stopped before the first result: nothing kept (results/"), std::string::npos)
          << output();
    }
  }
}

}  // namespace
