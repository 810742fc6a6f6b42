// Launching a program as a child process, without a shell: posix_spawn with
// the exact argument vector (argv[0] included, which may be empty), the
// runner's environment plus some additions, standard input from /dev/null,
// standard output and standard error through pipes read with poll(), and a
// deadline after which the child is killed with SIGKILL. Each child leads a
// process group of its own, and the whole group is killed: at the deadline
// (also when the child has closed its pipes and goes on running), and when
// the runner receives SIGINT or SIGTERM (install_stop_handlers).
#ifndef SORVANTEL_RUNNER_PROCESS_H
#define SORVANTEL_RUNNER_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvantel {

using OutputSink = std::function<void(const char *data, size_t size)>;

struct ProcessRequest {
  std::string path;               // the executable, never looked up in PATH
  std::vector<std::string> argv;  // the whole argument vector, argv[0] included
  // Set in the child on top of the runner's environment (replacing a variable
  // of the same name).
  std::map<std::string, std::string> environment;
  double timeout_seconds = 0.0;  // 0: no deadline
  // When set, standard error is streamed to it as it arrives and not stored.
  OutputSink stderr_sink;
};

struct ProcessResult {
  bool started = false;
  std::string start_error;          // why the process could not be started
  std::optional<int> exit_status;   // when it exited
  std::optional<int> signal;        // when a signal ended it
  bool timed_out = false;           // killed at the deadline
  bool interrupted = false;         // killed because the runner was told to stop
  double timeout_seconds = 0.0;     // the deadline it was given
  std::string stdout_text;          // the first max_captured_bytes bytes
  std::string stderr_text;          // likewise; empty when a sink was given
  double elapsed_seconds = 0.0;

  bool succeeded() const { return started && !timed_out && !interrupted && exit_status == 0; }
  // "exit status 1", "signal 11 (Segmentation fault)", "timed out after 0.5 s
  // (killed)" (the timeout as given), "interrupted (killed)", ...
  std::string describe_ending() const;
};

// Captured output beyond this many bytes per stream is dropped.
constexpr size_t max_captured_bytes = 1 << 20;

ProcessResult run_process(const ProcessRequest &request);

// SIGINT and SIGTERM then kill the process groups of the running children
// at once and are remembered: run_process returns with `interrupted`, and
// stop_requested() gives the signal (0 when none came).
void install_stop_handlers();
int stop_requested();
void clear_stop_request();

// A started child whose pipes the caller reads itself (e.g. two dumps read
// side by side). The destructor kills and reaps a child still running.
class ChildProcess {
 public:
  // Throws std::runtime_error when the process cannot be started.
  explicit ChildProcess(const ProcessRequest &request);
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }
  // Closes a pipe once the caller has read it to the end (or gives up on it).
  void close_stdout();
  void close_stderr();
  // Kills the child's whole process group.
  void kill();
  // Waits until the child has ended (without reaping it) or the deadline has
  // passed; true when it has ended.
  bool wait_until(std::optional<std::chrono::steady_clock::time_point> deadline);
  // Closes the pipes, waits for the child and fills the ending fields of result.
  void wait(ProcessResult &result);

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
};

// The argument vector that asks a program for its dump: an empty program name
// and the 42 arguments "1" ... "42".
std::vector<std::string> dump_trigger_argv();

// A timing run's standard output: one line of seconds with six decimals.
// Accepted exactly: zero or more clock-failure messages
// "Error return from gettimeofday: -1" (gettimeofday returns only 0 or -1,
// and the program prints the message without a newline just before its time),
// then ^[0-9]+\.[0-9]{6}\n$, where a leading '-' is accepted only after a
// clock-failure message (a failed reading is zero). Nothing else: no empty
// output, no second line, no missing newline, no other text.
struct TimeLine {
  bool valid = false;
  double seconds = 0.0;
  int clock_failures = 0;  // how many clock-failure messages preceded the time
  std::string error;       // why it was rejected
};

TimeLine parse_time_line(const std::string &output);

}  // namespace sorvantel

#endif
