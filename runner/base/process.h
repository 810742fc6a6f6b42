// Launching a program as a child process, without a shell: fork and execve
// with the exact argument vector (argv[0] included, which may be empty), the
// runner's environment plus some additions, standard input from /dev/null,
// standard output and standard error through pipes read with poll(), and a
// deadline after which the child is killed with SIGKILL. Each child leads a
// process group of its own, and the whole group is killed: at the deadline
// (also when the child has closed its pipes and goes on running), and when
// the runner receives SIGINT or SIGTERM (install_stop_handlers). A child
// dies with the runner even when the runner is killed with SIGKILL
// (PR_SET_PDEATHSIG; the kernel sends it when the thread that forked ends,
// so children are started from a thread that outlives them, the main one);
// with adopt_orphans, whatever a child started and left behind, in its group
// or not (setsid), is killed when the child has ended, and counted. The
// result is taken when the child ends, also when something it left behind
// still holds its standard output or error open.
#ifndef SORVANTEL_RUNNER_PROCESS_H
#define SORVANTEL_RUNNER_PROCESS_H

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "descriptor.h"
#include "stop_signal.h"

namespace sorvantel {

// A chunk of a stream; size 0 tells its end.
using StreamFeed = std::function<void(const char *data, size_t size)>;

struct ProcessRequest {
  std::string path;               // the executable, never looked up in PATH
  std::vector<std::string> argv;  // the whole argument vector, argv[0] included
  // Set in the child on top of the runner's environment (replacing a variable
  // of the same name).
  std::map<std::string, std::string> environment;
  double timeout_seconds = 0.0;  // 0: no deadline
  // When set, standard error is streamed to it as it arrives and not stored.
  StreamFeed stderr_sink;
  // When set and true after a chunk, the child is killed: its output has
  // told enough (a dump longer than expected).
  std::function<bool()> enough;
};

struct ProcessResult {
  bool started = false;
  std::string start_error;         // why the process could not be started
  std::optional<int> exit_status;  // when it exited
  std::optional<int> signal;       // when a signal ended it
  bool timed_out = false;          // killed at the deadline
  bool interrupted = false;        // killed because the runner was told to stop
  double timeout_seconds = 0.0;    // the deadline it was given
  std::string stdout_text;         // the first max_captured_bytes bytes
  std::string stderr_text;         // likewise; empty when a sink was given
  double elapsed_seconds = 0.0;
  // Processor time the child used (user and system, from wait4, its own
  // waited-for children included).
  double cpu_seconds = 0.0;
  // Processes the child left running when it ended, killed then (counted
  // with adopt_orphans); and whether one of them still held its standard
  // output or error open.
  int left_behind = 0;
  bool output_held_open = false;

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
// stop_requested() (stop_signal.h) gives the signal (0 when none came).
void install_stop_handlers();

// Makes this process the child subreaper of everything it starts, so that
// what a child leaves behind becomes its own child, to be killed. Only for a
// process that starts its children through this layer alone (the runner):
// any other child of it would be killed too.
void adopt_orphans();

// "cannot WHAT: " and the system's reason for errno value `error`.
std::string cannot(const std::string &what, int error);

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;
// now + seconds; none for 0 (no deadline).
Deadline deadline_after(double seconds);

// A descriptor read by read_streams; while paused() says so it is not read
// (a side that is far ahead of another waits).
struct InputStream {
  InputStream(int fd, StreamFeed feed, std::function<bool()> paused = nullptr)
      : fd(fd), feed(std::move(feed)), paused(std::move(paused)) {}
  int fd;
  StreamFeed feed;
  std::function<bool()> paused;
  bool ended = false;
  int error = 0;  // the errno of a failed read, which ended it
};

// Reads the streams with poll() until every one has ended, done() says
// enough, the deadline passes, or a stop signal came (stop_requested).
// done() is asked again whenever `wake` (a descriptor polled for input, such
// as a child's pidfd) becomes readable.
void read_streams(std::vector<InputStream> &streams, Deadline deadline, const std::function<bool()> &done = nullptr,
                  int wake = -1);

// Reads what the streams hold now, without waiting for more (at most about
// `byte_limit` bytes): what a child wrote before it ended.
void drain_streams(std::vector<InputStream> &streams, size_t byte_limit);

// A started child whose pipes the caller reads (run_process reads them to
// the end; a dump comparison reads two children side by side). The
// destructor kills and reaps a child still running.
class ChildProcess {
 public:
  // Throws std::runtime_error when the process cannot be started.
  explicit ChildProcess(const ProcessRequest &request);
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  int stdout_fd() const { return stdout_.get(); }
  int stderr_fd() const { return stderr_.get(); }
  // Readable once the child has ended (a pidfd); -1 where the kernel has none.
  int exit_fd() const { return exit_.get(); }
  // Whether the child has ended (it is not reaped: finish does that).
  bool exited() const;
  // Kills the child's whole process group.
  void kill();
  // Closes the pipes and waits until the child has ended: killed at the
  // deadline (timed_out) or on a stop request (interrupted); then reaps it,
  // and what it left behind, and fills the ending fields of result.
  void finish(ProcessResult &result, Deadline deadline);

 private:
  pid_t pid_ = -1;
  Descriptor stdout_, stderr_, exit_;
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
// output, no second line, no missing newline, no other text, and no time
// longer than the program was allowed (deadline_seconds; 0: no deadline).
struct TimeLine {
  bool valid = false;
  double seconds = 0.0;
  int clock_failures = 0;  // how many clock-failure messages preceded the time
  std::string error;       // why it was rejected
};

TimeLine parse_time_line(const std::string &output, double deadline_seconds);

// At most the first 400 characters of a program's output, for a message.
std::string shortened_output(const std::string &text);

// The runner's own executable (/proc/self/exe).
std::string runner_executable();

}  // namespace sorvantel

#endif
