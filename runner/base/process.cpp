#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "input_file.h"
#include "text_format.h"

extern char **environ;

namespace sorvantel {

namespace {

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

void append_capped(std::string &target, const char *data, size_t size) {
  if (target.size() < max_captured_bytes) target.append(data, std::min(size, max_captured_bytes - target.size()));
}

// The children running now (each the leader of its process group), for the
// signal handler, which kills their groups, and for the sweep of orphans,
// which spares them. Slots are written with SIGINT and SIGTERM blocked.
constexpr int max_children = 8;
volatile sig_atomic_t running_children[max_children] = {};
bool adopting_orphans = false;

void on_stop_signal(int signal) {
  int saved_errno = errno;
  note_stop_signal(signal);
  for (pid_t child : running_children)
    if (child > 0) ::kill(-child, SIGKILL);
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

// The slot holding pid; with 0, a free one.
volatile sig_atomic_t *child_slot(pid_t pid) {
  for (volatile sig_atomic_t &slot : running_children)
    if (slot == pid) return &slot;
  return nullptr;
}

// This process's children that it did not start through this layer: with
// adopt_orphans, what its children left behind.
std::vector<pid_t> adopted_children() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  DIR *processes = ::opendir("/proc");
  if (!processes) return found;
  while (dirent *entry = ::readdir(processes)) {
    char *end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::string line;
    try {  // a process that has ended since the directory was read has no file any more
      line = read_optional_input_file(std::string("/proc/") + entry->d_name + "/stat", system_file_limit,
                                      "the kernel's description of a process")
                 .value_or("");
    } catch (const InputFileError &) {
      continue;
    }
    if (line.empty()) continue;
    // pid (command) state ppid ...: the command may hold spaces and parentheses.
    size_t paren = line.rfind(')');
    if (paren == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + paren + 1, " %c %ld", &state, &parent) == 2 && parent == self &&
        !child_slot((pid_t)pid))
      found.push_back((pid_t)pid);
  }
  ::closedir(processes);
  return found;
}

// Kills and reaps the adopted children, until none is left (a killed one's
// own children are adopted in turn); returns how many there were.
int sweep_orphans() {
  if (!adopting_orphans) return 0;
  int swept = 0;
  for (int round = 0; round < 100; round++) {
    std::vector<pid_t> orphans = adopted_children();
    if (orphans.empty()) break;
    for (pid_t orphan : orphans) ::kill(orphan, SIGKILL);
    for (pid_t orphan : orphans) {
      while (::waitpid(orphan, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    swept += (int)orphans.size();
  }
  return swept;
}

// A descriptor at 3 or above, so that the child's dup2 onto 0, 1 and 2
// never overwrites another of them.
int above_standard_streams(int fd) {
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

struct Pipe {
  Descriptor read, write;
};

Pipe make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(cannot("make a pipe", errno));
  return {Descriptor(above_standard_streams(ends[0])), Descriptor(above_standard_streams(ends[1]))};
}

// In the child between fork and exec: only async-signal-safe calls. Writes
// errno to `report` and ends when something fails.
[[noreturn]] void become_program(pid_t parent, const char *path, char *const argv[], char *const envp[], int out,
                                 int err, int report) {
  // Killed when the runner ends, however it ends. The runner may have ended
  // before the request took hold: then the parent is another process.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  ::setpgid(0, 0);
  // Default dispositions for every signal, then an empty mask (the runner
  // forked with SIGINT and SIGTERM blocked).
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int signal = 1; signal < NSIG; signal++) ::sigaction(signal, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int input = ::open("/dev/null", O_RDONLY);
  if (input >= 0 && ::dup2(input, 0) >= 0 && ::dup2(out, 1) >= 0 && ::dup2(err, 2) >= 0) {
    if (input > 2) ::close(input);
    ::execve(path, argv, envp);
  }
  int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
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

void adopt_orphans() { adopting_orphans = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

std::string cannot(const std::string &what, int error) { return "cannot " + what + ": " + std::strerror(error); }

Deadline deadline_after(double seconds) {
  if (seconds <= 0) return std::nullopt;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string ProcessResult::describe_ending() const {
  if (!started) return "could not start: " + start_error;
  if (interrupted) return "interrupted (killed)";
  if (timed_out) return "timed out after " + format_setting(timeout_seconds) + " s (killed)";
  if (signal) return "signal " + std::to_string(*signal) + " (" + strsignal(*signal) + ")";
  if (exit_status) return "exit status " + std::to_string(*exit_status);
  return "unknown ending";
}

// One read from a stream that poll found ready: what it read goes to the
// stream's feed; its end or an error ends the stream. Returns the bytes read
// (0 also after an interrupted read, which the next poll retries).
static size_t read_ready(InputStream &stream, std::vector<char> &buffer) {
  ssize_t got = ::read(stream.fd, buffer.data(), buffer.size());
  if (got < 0 && errno == EINTR) return 0;
  if (got <= 0) {
    if (got < 0) stream.error = errno;
    stream.ended = true;
    stream.feed(nullptr, 0);
    return 0;
  }
  stream.feed(buffer.data(), (size_t)got);
  return (size_t)got;
}

void read_streams(std::vector<InputStream> &streams, Deadline deadline, const std::function<bool()> &done, int wake) {
  std::vector<char> buffer(read_chunk_bytes);
  for (;;) {
    if ((done && done()) || stop_requested()) return;
    int wait_milliseconds = -1;
    if (deadline) {
      auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (remaining <= 0) return;
      wait_milliseconds = (int)std::min<long long>(remaining + 1, 1 << 30);
    }
    std::vector<pollfd> watched;
    std::vector<InputStream *> owners;
    bool any_open = false;
    for (InputStream &stream : streams) {
      if (stream.ended) continue;
      any_open = true;
      if (stream.paused && stream.paused()) continue;
      watched.push_back({stream.fd, POLLIN, 0});
      owners.push_back(&stream);
    }
    if (!any_open) return;
    const size_t stream_count = watched.size();
    if (wake >= 0) watched.push_back({wake, POLLIN, 0});
    int ready = ::poll(watched.data(), watched.size(), wait_milliseconds);
    if (ready < 0 && errno != EINTR) {
      // Nothing more can be read: every stream counts as ended.
      for (InputStream &stream : streams)
        if (!stream.ended) {
          stream.ended = true;
          stream.feed(nullptr, 0);
        }
      return;
    }
    for (size_t i = 0; i < stream_count && ready > 0; i++) {
      if (watched[i].revents == 0) continue;
      read_ready(*owners[i], buffer);
      if (done && done()) return;
    }
  }
}

void drain_streams(std::vector<InputStream> &streams, size_t byte_limit) {
  std::vector<char> buffer(read_chunk_bytes);
  size_t drained = 0;
  while (drained < byte_limit) {
    std::vector<pollfd> watched;
    std::vector<InputStream *> owners;
    for (InputStream &stream : streams)
      if (!stream.ended) {
        watched.push_back({stream.fd, POLLIN, 0});
        owners.push_back(&stream);
      }
    if (watched.empty()) return;
    int ready = ::poll(watched.data(), watched.size(), 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;  // nothing more there now
    for (size_t i = 0; i < watched.size(); i++) {
      if (watched[i].revents == 0) continue;
      drained += read_ready(*owners[i], buffer);
    }
  }
}

ChildProcess::ChildProcess(const ProcessRequest &request) {
  Pipe out = make_pipe(), err = make_pipe(), report = make_pipe();
  std::vector<std::string> arguments = request.argv;
  std::vector<std::string> environment = child_environment(request.environment);
  std::vector<char *> argv_pointers = pointers_to(arguments);
  std::vector<char *> environment_pointers = pointers_to(environment);
  const pid_t parent = ::getpid();
  {
    // Registered before a stop signal can be handled, so that the handler
    // never misses a child that is already running.
    StopSignalsBlocked blocked;
    pid_ = ::fork();
    if (pid_ == 0)
      become_program(parent, request.path.c_str(), argv_pointers.data(), environment_pointers.data(), out.write.get(),
                     err.write.get(), report.write.get());
    if (pid_ < 0) throw std::runtime_error(request.path + ": " + std::strerror(errno));
    if (volatile sig_atomic_t *slot = child_slot(0)) *slot = pid_;
    // Also here: the group exists before anyone signals it.
    ::setpgid(pid_, pid_);
  }
  out.write.close();
  err.write.close();
  report.write.close();
  // The report pipe closes at exec; an errno comes through it otherwise.
  int exec_error = 0;
  ssize_t got;
  do got = ::read(report.read.get(), &exec_error, sizeof exec_error);
  while (got < 0 && errno == EINTR);
  if (got == (ssize_t)sizeof exec_error && exec_error != 0) {
    ProcessResult ignored;
    finish(ignored, std::nullopt);
    throw std::runtime_error(request.path + ": " + std::strerror(exec_error));
  }
  stdout_ = std::move(out.read);
  stderr_ = std::move(err.read);
#ifdef SYS_pidfd_open
  // The child is not reaped before finish, so the pid is still its own.
  exit_ = Descriptor(above_standard_streams((int)::syscall(SYS_pidfd_open, pid_, 0)));
#endif
}

bool ChildProcess::exited() const {
  if (pid_ <= 0) return true;
  siginfo_t info{};
  int status = ::waitid(P_PID, (id_t)pid_, &info, WEXITED | WNOWAIT | WNOHANG);
  return (status == 0 && info.si_pid == pid_) || (status < 0 && errno != EINTR);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill();
    ProcessResult ignored;
    finish(ignored, std::nullopt);
  }
}

void ChildProcess::kill() {
  // The child is not reaped yet, so its group cannot have been reused.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

void ChildProcess::finish(ProcessResult &result, Deadline deadline) {
  stdout_.close();
  stderr_.close();
  exit_.close();
  if (pid_ <= 0) return;
  // A child may close its pipes and go on running: the deadline and a stop
  // request hold until it has ended. Waited for without reaping, so that its
  // group stays reserved while it may still be killed.
  bool killed = false;
  for (;;) {
    if (!killed && stop_requested()) {
      kill();
      killed = result.interrupted = true;
    } else if (!killed && deadline && Clock::now() >= *deadline) {
      kill();
      killed = result.timed_out = true;
    }
    if (exited()) break;
    ::usleep(killed ? 1000 : 5000);
  }
  // What is left of its group goes with it (the group is still reserved by
  // the unreaped child); with adopt_orphans these are swept and counted below.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  pid_t waited;
  rusage usage{};
  {
    StopSignalsBlocked blocked;
    if (volatile sig_atomic_t *slot = child_slot(pid_)) *slot = 0;
    do waited = ::wait4(pid_, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
  }
  pid_ = -1;
  result.left_behind = sweep_orphans();
  auto seconds = [](const timeval &time) { return (double)time.tv_sec + (double)time.tv_usec * 1e-6; };
  if (waited > 0) result.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  // A stop signal while it ran: the handler killed it.
  if (stop_requested() && !result.timed_out) result.interrupted = true;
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
  const Deadline deadline = deadline_after(request.timeout_seconds);
  std::vector<InputStream> streams{
      {child->stdout_fd(), [&](const char *data, size_t size) { append_capped(result.stdout_text, data, size); }},
      {child->stderr_fd(), [&](const char *data, size_t size) {
         if (!request.stderr_sink)
           append_capped(result.stderr_text, data, size);
         else if (size > 0)
           request.stderr_sink(data, size);
       }}};
  // The result is the child's once it has ended, whatever it left behind
  // holding a pipe open: what the pipes hold then is read, and the rest of
  // its processes are killed in finish. Without a pidfd, a check every 20 ms.
  auto enough = [&] { return request.enough && request.enough(); };
  auto over = [&] { return enough() || child->exited(); };
  if (child->exit_fd() >= 0) {
    read_streams(streams, deadline, over, child->exit_fd());
  } else {
    while (!over() && !stop_requested() && !(deadline && Clock::now() >= *deadline) &&
           !std::all_of(streams.begin(), streams.end(), [](const InputStream &stream) { return stream.ended; })) {
      Deadline step = deadline_after(0.02);
      read_streams(streams, deadline && *deadline < *step ? deadline : step, over);
    }
  }
  if (enough()) {
    child->kill();
  } else if (child->exited()) {
    drain_streams(streams, 4 * max_captured_bytes);
    result.output_held_open =
        std::any_of(streams.begin(), streams.end(), [](const InputStream &stream) { return !stream.ended; });
  }
  // At the deadline or a stop request, finish kills the child.
  child->finish(result, deadline);
  result.elapsed_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

std::vector<std::string> dump_trigger_argv() {
  std::vector<std::string> argv{""};
  for (int i = 1; i <= 42; i++) argv.push_back(std::to_string(i));
  return argv;
}

TimeLine parse_time_line(const std::string &output, double deadline_seconds) {
  static const std::string clock_failure = "Error return from gettimeofday: -1";
  TimeLine line;
  size_t at = 0;
  for (; output.compare(at, clock_failure.size(), clock_failure) == 0; at += clock_failure.size())
    line.clock_failures++;
  const size_t number_start = at;
  if (line.clock_failures > 0 && output.compare(at, 1, "-") == 0) at++;
  auto digits = [&] {
    const size_t first = at;
    while (at < output.size() && output[at] >= '0' && output[at] <= '9') at++;
    return at - first;
  };
  const size_t integer_digits = digits();
  const bool point = output.compare(at, 1, ".") == 0;
  if (point) at++;
  const size_t fraction_digits = point ? digits() : 0;
  if (output.empty()) {
    line.error = "no output";
  } else if (integer_digits == 0 || fraction_digits != 6) {
    line.error = "not a time with six decimals";
  } else if (output.compare(at, std::string::npos, "\n") != 0) {
    line.error = at == output.size() ? "no newline after the time" : "more output after the time";
  } else {
    line.seconds = std::strtod(output.c_str() + number_start, nullptr);
    line.valid = deadline_seconds <= 0 || line.seconds <= deadline_seconds;
    if (!line.valid)
      line.error = "a time longer than the program was allowed (" + format_setting(deadline_seconds) + " s)";
  }
  return line;
}

std::string shortened_output(const std::string &text) {
  constexpr size_t shown_characters = 400;
  std::string shown = text.substr(0, shown_characters);
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' ')) shown.pop_back();
  return text.size() > shown_characters ? shown + " ..." : shown;
}

std::string runner_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

}  // namespace sorvantel
