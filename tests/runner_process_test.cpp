#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "process.h"

namespace {

using sorvantel::ProcessRequest;
using sorvantel::ProcessResult;
using sorvantel::run_process;

const std::string fake_program = std::string(SORVANTEL_FAKE_BIN) + "/optimised/fake_program";

// The environment is taken by value because the behaviour is added to it before it is moved into
// the request; a caller's own entry for that variable would be overwritten. The 60 s timeout is
// only a backstop, and tests of the deadline shorten it.
ProcessRequest fake(const std::string &behaviour, std::map<std::string, std::string> environment = {}) {
  ProcessRequest request;
  request.path = fake_program;
  request.argv = {fake_program};
  environment["SORVANTEL_FAKE_BEHAVIOUR"] = behaviour;
  request.environment = std::move(environment);
  request.timeout_seconds = 60;
  return request;
}

TEST(Process, TimingRunGivesItsTimeLineAndNothingElse) {
  ProcessResult result = run_process(fake("time", {{"SORVANTEL_FAKE_STDOUT", "0.250000\n"}}));
  ASSERT_TRUE(result.succeeded()) << result.describe_ending();
  EXPECT_EQ(result.stdout_text, "0.250000\n");
  EXPECT_EQ(result.stderr_text, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_FALSE(result.signal);
  EXPECT_FALSE(result.timed_out);
}

TEST(Process, FailureExitStatusAndItsMessage) {
  ProcessResult result =
      run_process(fake("fail", {{"SORVANTEL_FAKE_MESSAGE", "[Sorvantel] posix_memalign: cannot allocate memory"}}));
  // A program that ran and failed still counts as started, which sets it apart from one that could
  // not be executed.
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_FALSE(result.signal);
  EXPECT_EQ(result.stderr_text, "[Sorvantel] posix_memalign: cannot allocate memory");
  EXPECT_EQ(result.describe_ending(), "exit status 1");
}

TEST(Process, EndedBySignal) {
  ProcessResult result = run_process(fake("signal"));
  EXPECT_FALSE(result.succeeded());
  // Exit status and signal exclude each other here: a child ended by a signal has no exit status
  // at all, not a zero one.
  EXPECT_FALSE(result.exit_status);
  EXPECT_EQ(result.signal, SIGUSR1);
  EXPECT_FALSE(result.timed_out);
  EXPECT_NE(result.describe_ending().find("signal " + std::to_string(SIGUSR1)), std::string::npos);
}

TEST(Process, HungProgramIsKilledAtTheDeadline) {
  ProcessRequest request = fake("hang");
  request.timeout_seconds = 0.3;
  ProcessResult result = run_process(request);
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.signal, SIGKILL);
  // The result holds both the timeout and SIGKILL, and the description has to name the timeout as
  // the cause.
  EXPECT_NE(result.describe_ending().find("timed out"), std::string::npos);
}

// A child that closes both pipes and goes on running is killed at the
// deadline all the same; the timeout is reported as it was given.
TEST(Process, ChildWithClosedPipesIsKilledAtTheDeadline) {
  ProcessRequest request = fake("closed-hang");
  request.timeout_seconds = 0.25;
  ProcessResult result = run_process(request);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.describe_ending(), "timed out after 0.25 s (killed)");
}

// Polls up to 500 times, 10 ms apart, so about 5 s, since a killed process may take a moment to
// disappear.
bool process_gone(pid_t pid) {
  // Killed, it is either gone or a zombie waiting for init to reap it.
  for (int attempt = 0; attempt < 500; attempt++) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No readable stat line means the process no longer exists.
    if (!std::getline(stat, line)) return true;
    // The command name stands in parentheses and may itself hold spaces or ')', so the last ')' is
    // the one that counts. The state letter is two characters on: in "4242 (fake) Z 1" the ')' is
    // at index 10 and the Z at 12.
    size_t paren = line.rfind(')');
    if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z') return true;
    usleep(10000);
  }
  return false;
}

// What a program starts is killed with it: the deadline kills the child's
// whole process group.
TEST(Process, DeadlineKillsTheChildsWholeProcessGroup) {
  ProcessRequest request = fake("spawn-hang");
  request.timeout_seconds = 0.3;
  ProcessResult result = run_process(request);
  EXPECT_TRUE(result.timed_out);
  // The grandchild's pid comes from output captured before the kill, so a timeout must not discard
  // it. Text without a number gives 0, which the assertion stops before it is looked up.
  pid_t grandchild = (pid_t)std::atol(result.stdout_text.c_str());
  ASSERT_GT(grandchild, 0) << result.stdout_text;
  EXPECT_TRUE(process_gone(grandchild));
}

TEST(Process, MissingExecutableIsReportedNotThrown) {
  ProcessRequest request = fake("time");
  request.path = std::string(SORVANTEL_FAKE_BIN) + "/optimised/no-such-program";
  ProcessResult result = run_process(request);
  EXPECT_FALSE(result.started);
  EXPECT_FALSE(result.succeeded());
  EXPECT_NE(result.start_error.find("no-such-program"), std::string::npos) << result.start_error;
}

TEST(Process, DumpTriggerArgumentsArriveExactly) {
  ProcessRequest request = fake("arguments");
  request.argv = sorvantel::dump_trigger_argv();
  // An empty argv[0] followed by "1" to "42" makes 43, the count the program prints first.
  ASSERT_EQ(request.argv.size(), 43u);
  ProcessResult result = run_process(request);
  ASSERT_TRUE(result.succeeded()) << result.describe_ending();
  std::string expected = "43\n[]\n";
  for (int i = 1; i <= 42; i++) expected += "[" + std::to_string(i) + "]\n";
  EXPECT_EQ(result.stdout_text, expected);
}

TEST(Process, ArgumentsAreNotInterpretedByAnyShell) {
  ProcessRequest request = fake("arguments");
  // Only argv changes; the path still selects the executable, so argv[0] can be any text. The
  // empty last argument must arrive too, as "[]".
  request.argv = {"name with spaces", "$HOME", "*", "a;b", "'quoted'", ""};
  ProcessResult result = run_process(request);
  ASSERT_TRUE(result.succeeded()) << result.describe_ending();
  EXPECT_EQ(result.stdout_text, "6\n[name with spaces]\n[$HOME]\n[*]\n[a;b]\n['quoted']\n[]\n");
}

TEST(Process, EnvironmentAdditionsReplaceInheritedValues) {
  ::setenv("SORVANTEL_TEST_INHERITED", "from the runner", 1);
  EXPECT_EQ(run_process(fake("environment", {{"SORVANTEL_FAKE_VARIABLE", "SORVANTEL_TEST_INHERITED"}})).stdout_text,
            "from the runner");
  // The same variable is now both inherited and in the request, and the request's value must win.
  EXPECT_EQ(run_process(fake("environment", {{"SORVANTEL_FAKE_VARIABLE", "SORVANTEL_TEST_INHERITED"},
                                             {"SORVANTEL_TEST_INHERITED", "replaced"}}))
                .stdout_text,
            "replaced");
  EXPECT_EQ(run_process(fake("environment", {{"SORVANTEL_FAKE_VARIABLE", "OMP_NUM_THREADS"}, {"OMP_NUM_THREADS", "3"}}))
                .stdout_text,
            "3");
  ::unsetenv("SORVANTEL_TEST_INHERITED");
}

// Several MB on both pipes at once: neither may block the other, and the
// sink gets every byte of standard error while nothing of it is stored.
TEST(Process, LargeOutputOnBothPipesIsStreamedWithoutDeadlock) {
  // 5 MiB is far more than a pipe holds, so reading one pipe to its end before the other would
  // leave the child blocked on a write.
  const long bytes = 5 << 20;
  ProcessRequest request = fake("chatter", {{"SORVANTEL_FAKE_BYTES", std::to_string(bytes)}});
  long streamed = 0;
  bool only_x = true;
  // The sink may get the data in pieces of any size, so it adds up lengths and carries the check
  // across calls. It captures locals by reference, which must outlive the run.
  request.stderr_sink = [&](const char *data, size_t size) {
    streamed += (long)size;
    for (size_t i = 0; i < size; i++) only_x = only_x && data[i] == 'x';
  };
  ProcessResult result = run_process(request);
  ASSERT_TRUE(result.succeeded()) << result.describe_ending();
  EXPECT_EQ(streamed, bytes);
  EXPECT_TRUE(only_x);
  EXPECT_EQ(result.stderr_text, "");
  // Standard output beyond the cap is dropped, not kept without bound.
  EXPECT_EQ(result.stdout_text.size(), std::min<size_t>(bytes, sorvantel::max_captured_bytes));
}

}  // namespace
