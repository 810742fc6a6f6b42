#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "text_format.h"

extern char **environ;

namespace sorvantel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t read_chunk_bytes = 1 << 20;

std::vector<std::string> child_environment(const std::map<std::string, std::string> &additions) {
  std::vector<std::string> entries;
  for (char **entry = environ; *entry != nullptr; entry++) {
    std::string text(*entry);
    std::string name = text.substr(0, text.find('='));
    if (additions.count(name) == 0) entries.push_back(std::move(text));
  }
  for (const auto &[name, value] : additions) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char *> pointers_to(std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (auto &text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void close_quietly(int &fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void append_capped(std::string &target, const char *data, size_t size) {
  if (target.size() < max_captured_bytes) target.append(data, std::min(size, max_captured_bytes - target.size()));
}

// The process groups of the children running now, for the signal handler:
// each child leads a group of its own, so that whatever it starts is killed
// with it. Slots are written with SIGINT and SIGTERM blocked.
constexpr int max_children = 8;
volatile sig_atomic_t running_groups[max_children] = {};
volatile sig_atomic_t stop_signal = 0;

void kill_running_groups() {
  for (int i = 0; i < max_children; i++)
    if (running_groups[i] > 0) ::kill(-(pid_t)running_groups[i], SIGKILL);
}

void on_stop_signal(int signal) {
  int saved_errno = errno;
  if (stop_signal == 0) stop_signal = signal;
  kill_running_groups();
  errno = saved_errno;
}

// SIGINT and SIGTERM blocked for the life of the object.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop_signals, &previous_);
  }
  ~StopSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

void register_group(pid_t group) {
  for (int i = 0; i < max_children; i++)
    if (running_groups[i] == 0) {
      running_groups[i] = group;
      return;
    }
}

void unregister_group(pid_t group) {
  for (int i = 0; i < max_children; i++)
    if (running_groups[i] == group) running_groups[i] = 0;
}

}  // namespace

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking poll or wait returns EINTR
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int stop_requested() { return stop_signal; }

void clear_stop_request() { stop_signal = 0; }

std::string ProcessResult::describe_ending() const {
  if (!started) return "could not start: " + start_error;
  if (interrupted) return "interrupted (killed)";
  if (timed_out) return "timed out after " + format_setting(timeout_seconds) + " s (killed)";
  if (signal) return "signal " + std::to_string(*signal) + " (" + strsignal(*signal) + ")";
  if (exit_status) return "exit status " + std::to_string(*exit_status);
  return "unknown ending";
}

ChildProcess::ChildProcess(const ProcessRequest &request) {
  int stdout_pipe[2], stderr_pipe[2];
  if (pipe2(stdout_pipe, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + strerror(errno));
  if (pipe2(stderr_pipe, O_CLOEXEC) != 0) {
    ::close(stdout_pipe[0]);
    ::close(stdout_pipe[1]);
    throw std::runtime_error(std::string("pipe: ") + strerror(errno));
  }
  // dup2 onto 1 and 2 clears close-on-exec there; every other descriptor of
  // the runner (all opened with O_CLOEXEC) closes at exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stdout_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, stderr_pipe[1], 2);
  // The child starts with default signal dispositions and an empty mask,
  // whatever the runner ignores or blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all_signals, no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  // A process group of its own, led by the child: a timeout or an
  // interruption kills the child with everything it started.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> arguments = request.argv;
  std::vector<std::string> environment = child_environment(request.environment);
  std::vector<char *> argv_pointers = pointers_to(arguments);
  std::vector<char *> environment_pointers = pointers_to(environment);
  int status;
  {
    // Registered before a stop signal can be handled, so that the handler
    // never misses a child that is already running.
    StopSignalsBlocked blocked;
    status = posix_spawn(&pid_, request.path.c_str(), &actions, &attributes, argv_pointers.data(),
                         environment_pointers.data());
    if (status == 0) register_group(pid_);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(stdout_pipe[1]);
  ::close(stderr_pipe[1]);
  if (status != 0) {
    ::close(stdout_pipe[0]);
    ::close(stderr_pipe[0]);
    pid_ = -1;
    throw std::runtime_error(request.path + ": " + strerror(status));
  }
  stdout_fd_ = stdout_pipe[0];
  stderr_fd_ = stderr_pipe[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill();
    ProcessResult ignored;
    wait(ignored);
  }
  close_stdout();
  close_stderr();
}

void ChildProcess::close_stdout() { close_quietly(stdout_fd_); }
void ChildProcess::close_stderr() { close_quietly(stderr_fd_); }

void ChildProcess::kill() {
  // The child is not reaped yet, so its group cannot have been reused.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

bool ChildProcess::wait_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (pid_ <= 0) return true;
  for (;;) {
    siginfo_t info{};
    int options = WEXITED | WNOWAIT | (deadline ? WNOHANG : 0);
    int status = waitid(P_PID, (id_t)pid_, &info, options);
    if (status == 0 && info.si_pid == pid_) return true;
    if (status < 0 && errno != EINTR) return true;  // nothing left to wait for
    if (!deadline) continue;
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (remaining <= 0) return false;
    // A child that closed its pipes and still runs: look again shortly.
    usleep((useconds_t)std::min<long long>(remaining, 5) * 1000);
  }
}

void ChildProcess::wait(ProcessResult &result) {
  close_stdout();
  close_stderr();
  if (pid_ <= 0) return;
  wait_until(std::nullopt);  // it has ended; its group is still reserved
  int status = 0;
  pid_t waited;
  {
    StopSignalsBlocked blocked;
    unregister_group(pid_);
    do waited = waitpid(pid_, &status, 0);
    while (waited < 0 && errno == EINTR);
  }
  pid_ = -1;
  if (waited < 0) return;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

ProcessResult run_process(const ProcessRequest &request) {
  ProcessResult result;
  result.timeout_seconds = request.timeout_seconds;
  Clock::time_point start = Clock::now();
  std::optional<ChildProcess> child;
  try {
    child.emplace(request);
  } catch (const std::exception &error) {
    result.start_error = error.what();
    return result;
  }
  result.started = true;
  const bool stopping_already = stop_requested() != 0;
  std::optional<Clock::time_point> deadline;
  if (request.timeout_seconds > 0.0)
    deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(request.timeout_seconds));
  auto kill_child = [&](bool timed_out) {
    child->kill();
    if (stop_requested()) result.interrupted = true;
    else if (timed_out) result.timed_out = true;
  };
  std::vector<char> buffer(read_chunk_bytes);
  bool stdout_open = true, stderr_open = true;
  bool killed = false;
  while (stdout_open || stderr_open) {
    if (!killed && stop_requested()) {
      kill_child(false);
      killed = true;
    }
    int wait_milliseconds = -1;
    if (deadline && !killed) {
      auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (remaining <= 0) {
        // Killed with its group; the pipes then reach end of file.
        kill_child(true);
        killed = true;
      } else {
        wait_milliseconds = (int)std::min<long long>(remaining + 1, 1 << 30);
      }
    }
    pollfd watched[2];
    int count = 0;
    if (stdout_open) watched[count++] = {child->stdout_fd(), POLLIN, 0};
    if (stderr_open) watched[count++] = {child->stderr_fd(), POLLIN, 0};
    int ready = poll(watched, count, wait_milliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      // Nothing more can be read; the deadline still holds below.
      child->close_stdout();
      child->close_stderr();
      break;
    }
    for (int i = 0; i < count && ready > 0; i++) {
      if (watched[i].revents == 0) continue;
      ssize_t got = read(watched[i].fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      bool is_stdout = watched[i].fd == child->stdout_fd();
      if (got <= 0) {
        if (is_stdout) {
          stdout_open = false;
          child->close_stdout();
        } else {
          stderr_open = false;
          child->close_stderr();
        }
        continue;
      }
      if (is_stdout)
        append_capped(result.stdout_text, buffer.data(), (size_t)got);
      else if (request.stderr_sink)
        request.stderr_sink(buffer.data(), (size_t)got);
      else
        append_capped(result.stderr_text, buffer.data(), (size_t)got);
    }
  }
  // Both pipes are closed, but a child may close them and go on running:
  // the deadline and a stop request hold until it has ended.
  while (!killed) {
    std::optional<Clock::time_point> until = deadline;
    Clock::time_point soon = Clock::now() + std::chrono::milliseconds(50);
    if (!until || soon < *until) until = soon;
    if (child->wait_until(until)) break;
    if (stop_requested()) {
      kill_child(false);
      killed = true;
    } else if (deadline && Clock::now() >= *deadline) {
      kill_child(true);
      killed = true;
    }
  }
  child->wait(result);
  // A stop signal while it ran: the handler has killed it.
  if (!stopping_already && stop_requested() && !result.timed_out) result.interrupted = true;
  result.elapsed_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

std::vector<std::string> dump_trigger_argv() {
  std::vector<std::string> argv{""};
  for (int i = 1; i <= 42; i++) argv.push_back(std::to_string(i));
  return argv;
}

TimeLine parse_time_line(const std::string &output) {
  static const std::string clock_failure = "Error return from gettimeofday: -1";
  TimeLine line;
  size_t at = 0;
  while (output.compare(at, clock_failure.size(), clock_failure) == 0) {
    line.clock_failures++;
    at += clock_failure.size();
  }
  size_t number_start = at;
  if (at < output.size() && output[at] == '-' && line.clock_failures > 0) at++;
  size_t integer_start = at;
  while (at < output.size() && output[at] >= '0' && output[at] <= '9') at++;
  size_t integer_digits = at - integer_start;
  bool has_point = at < output.size() && output[at] == '.';
  if (has_point) at++;
  size_t fraction_start = at;
  while (at < output.size() && output[at] >= '0' && output[at] <= '9') at++;
  size_t fraction_digits = at - fraction_start;
  bool ends_with_newline = at + 1 == output.size() && output[at] == '\n';
  if (output.empty()) {
    line.error = "no output";
  } else if (integer_digits == 0 || !has_point || fraction_digits != 6) {
    line.error = "not a time with six decimals";
  } else if (!ends_with_newline) {
    line.error = at == output.size() ? "no newline after the time" : "more output after the time";
  } else {
    line.valid = true;
    line.seconds = std::strtod(output.c_str() + number_start, nullptr);
  }
  return line;
}

}  // namespace sorvantel
