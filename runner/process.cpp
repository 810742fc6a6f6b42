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
#include <cstring>
#include <stdexcept>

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

}  // namespace

std::string ProcessResult::describe_ending() const {
  if (!started) return "could not start: " + start_error;
  if (timed_out) return "timed out after " + std::to_string((long)std::lround(elapsed_seconds)) + " s (killed)";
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
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> arguments = request.argv;
  std::vector<std::string> environment = child_environment(request.environment);
  std::vector<char *> argv_pointers = pointers_to(arguments);
  std::vector<char *> environment_pointers = pointers_to(environment);
  int status = posix_spawn(&pid_, request.path.c_str(), &actions, &attributes, argv_pointers.data(),
                           environment_pointers.data());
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
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void ChildProcess::wait(ProcessResult &result) {
  close_stdout();
  close_stderr();
  if (pid_ <= 0) return;
  int status = 0;
  pid_t waited;
  do waited = waitpid(pid_, &status, 0);
  while (waited < 0 && errno == EINTR);
  pid_ = -1;
  if (waited < 0) return;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

ProcessResult run_process(const ProcessRequest &request) {
  ProcessResult result;
  Clock::time_point start = Clock::now();
  std::optional<ChildProcess> child;
  try {
    child.emplace(request);
  } catch (const std::exception &error) {
    result.start_error = error.what();
    return result;
  }
  result.started = true;
  bool has_deadline = request.timeout_seconds > 0.0;
  Clock::time_point deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(request.timeout_seconds));
  std::vector<char> buffer(read_chunk_bytes);
  bool stdout_open = true, stderr_open = true;
  while (stdout_open || stderr_open) {
    int wait_milliseconds = -1;
    if (has_deadline && !result.timed_out) {
      auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (remaining <= 0) {
        // Killed; its pipes then reach end of file (the programs start no
        // processes of their own that could hold them open).
        child->kill();
        result.timed_out = true;
      } else {
        wait_milliseconds = (int)std::min<long long>(remaining + 1, 1 << 30);
      }
    }
    pollfd watched[2];
    int count = 0;
    if (stdout_open) watched[count++] = {child->stdout_fd(), POLLIN, 0};
    if (stderr_open) watched[count++] = {child->stderr_fd(), POLLIN, 0};
    int ready = poll(watched, count, wait_milliseconds);
    if (ready < 0 && errno != EINTR) break;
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
  child->wait(result);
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
