#include "verification.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "digest.h"

namespace sorvantel {

namespace {

// Items one side may run ahead of the other before it is no longer read
// (its program then waits on a full pipe).
constexpr size_t max_items_ahead = 1 << 16;
constexpr size_t read_chunk_bytes = 1 << 20;

}  // namespace

VerifyOutcome verify_dump(const VerifyRequest &request) {
  VerifyOutcome outcome;
  try {
    outcome.expected = read_expected_dump(request.expected_path);
  } catch (const std::exception &error) {
    outcome.failure = std::string(error.what()) + " (make it with scripts/make-expected " + request.program + ")";
    return outcome;
  }
  DumpDigest digest;
  ProcessRequest launch;
  launch.path = request.binary;
  launch.argv = dump_trigger_argv();
  launch.environment = request.environment;
  launch.timeout_seconds = request.timeout_seconds;
  launch.stderr_sink = [&digest](const char *data, size_t size) { digest.update(data, size); };
  ProcessResult result = run_process(launch);
  outcome.sha256 = digest.finish_hex();
  outcome.values = digest.values();
  outcome.newlines = digest.newlines();
  if (!result.succeeded()) {
    outcome.failure = request.binary + ": " + result.describe_ending();
    return outcome;
  }
  TimeLine time_line = parse_time_line(result.stdout_text);
  if (!time_line.valid) outcome.warning = "standard output is not a time line: " + time_line.error;
  bool matches = outcome.sha256 == outcome.expected.sha256 && outcome.values == outcome.expected.values &&
                 outcome.newlines == outcome.expected.newlines;
  outcome.status = matches ? VerifyOutcome::Status::ok : VerifyOutcome::Status::mismatch;
  if (!matches && !request.reference_binary.empty())
    outcome.comparison = compare_dumps_side_by_side(request.binary, request.reference_binary, request.environment,
                                                    request.timeout_seconds);
  return outcome;
}

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_after(double timeout_seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(timeout_seconds > 0 ? timeout_seconds : 1e9));
}

// Reads two dumps from their descriptors until the first difference or the
// end of both. A program's standard output (time line) is drained beside its
// dump so that it never blocks on it; -1 when the side is not a program.
SideBySide read_side_by_side(int left_dump, int left_stdout, int right_dump, int right_stdout,
                             Clock::time_point deadline) {
  SideBySide side_by_side;
  DumpComparer comparer;
  std::vector<char> buffer(read_chunk_bytes);
  bool left_stdout_open = left_stdout >= 0, right_stdout_open = right_stdout >= 0;
  while (!comparer.decided()) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (remaining <= 0) {
      side_by_side.problem = "timed out reading the two dumps";
      return side_by_side;
    }
    // (fd, what it is): 0 left dump, 1 right dump, 2 left stdout, 3 right stdout
    pollfd watched[4];
    int roles[4];
    int count = 0;
    if (!comparer.left_finished() && comparer.pending_left() < max_items_ahead) {
      watched[count] = {left_dump, POLLIN, 0};
      roles[count++] = 0;
    }
    if (!comparer.right_finished() && comparer.pending_right() < max_items_ahead) {
      watched[count] = {right_dump, POLLIN, 0};
      roles[count++] = 1;
    }
    if (left_stdout_open) {
      watched[count] = {left_stdout, POLLIN, 0};
      roles[count++] = 2;
    }
    if (right_stdout_open) {
      watched[count] = {right_stdout, POLLIN, 0};
      roles[count++] = 3;
    }
    int ready = poll(watched, count, (int)std::min<long long>(remaining + 1, 1 << 30));
    if (ready < 0 && errno != EINTR) {
      side_by_side.problem = "poll failed";
      return side_by_side;
    }
    for (int i = 0; i < count && ready > 0; i++) {
      if (watched[i].revents == 0) continue;
      ssize_t got = read(watched[i].fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      bool ended = got <= 0;
      switch (roles[i]) {
        case 0: ended ? comparer.finish_left() : comparer.feed_left(buffer.data(), (size_t)got); break;
        case 1: ended ? comparer.finish_right() : comparer.feed_right(buffer.data(), (size_t)got); break;
        case 2:
          if (ended) left_stdout_open = false;
          break;
        case 3:
          if (ended) right_stdout_open = false;
          break;
      }
    }
  }
  side_by_side.completed = true;
  side_by_side.difference = comparer.difference();
  return side_by_side;
}

ProcessRequest dump_request(const std::string &binary, const std::map<std::string, std::string> &environment) {
  ProcessRequest request;
  request.path = binary;
  request.argv = dump_trigger_argv();
  request.environment = environment;
  return request;
}

}  // namespace

SideBySide compare_dumps_side_by_side(const std::string &left_binary, const std::string &right_binary,
                                      const std::map<std::string, std::string> &environment,
                                      double timeout_seconds) {
  std::unique_ptr<ChildProcess> left, right;
  try {
    left = std::make_unique<ChildProcess>(dump_request(left_binary, environment));
    right = std::make_unique<ChildProcess>(dump_request(right_binary, environment));
  } catch (const std::exception &error) {
    SideBySide side_by_side;
    side_by_side.problem = error.what();
    return side_by_side;
  }
  // The rest of both dumps is not needed: the destructors kill and reap them.
  return read_side_by_side(left->stderr_fd(), left->stdout_fd(), right->stderr_fd(), right->stdout_fd(),
                           deadline_after(timeout_seconds));
}

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A temporary file removed when it goes out of scope.
class TemporaryFile {
 public:
  TemporaryFile() {
    char name[] = "/tmp/sorvantel-dump-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      close(fd);
      path_ = name;
    }
  }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

VerifyOutcome verify_saved_dump(const SavedDumpRequest &request) {
  VerifyOutcome outcome;
  try {
    outcome.expected = read_expected_dump(request.expected_path);
  } catch (const std::exception &error) {
    outcome.failure = std::string(error.what()) + " (make it with scripts/make-expected " + request.program + ")";
    return outcome;
  }
  const bool from_standard_input = request.dump_path == "-";
  Descriptor dump(from_standard_input ? dup(STDIN_FILENO) : open(request.dump_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (dump.get() < 0) {
    outcome.failure = "cannot read the dump " + request.dump_path + ": " + std::strerror(errno);
    return outcome;
  }
  // Standard input can be read only once: where a mismatch would be read a
  // second time beside the reference, what it brings is also kept in a
  // temporary file.
  std::optional<TemporaryFile> kept;
  std::optional<Descriptor> kept_writer;
  if (from_standard_input && !request.reference_binary.empty()) {
    kept.emplace();
    if (!kept->path().empty()) kept_writer.emplace(open(kept->path().c_str(), O_WRONLY | O_CLOEXEC));
  }
  DumpDigest digest;
  std::vector<char> buffer(read_chunk_bytes);
  bool kept_whole = kept_writer && kept_writer->get() >= 0;
  for (;;) {
    ssize_t got = read(dump.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      outcome.failure = "cannot read the dump " + request.dump_path + ": " + std::strerror(errno);
      return outcome;
    }
    if (got == 0) break;
    digest.update(buffer.data(), (size_t)got);
    if (kept_whole && write(kept_writer->get(), buffer.data(), (size_t)got) != got) kept_whole = false;
  }
  outcome.sha256 = digest.finish_hex();
  outcome.values = digest.values();
  outcome.newlines = digest.newlines();
  bool matches = outcome.sha256 == outcome.expected.sha256 && outcome.values == outcome.expected.values &&
                 outcome.newlines == outcome.expected.newlines;
  outcome.status = matches ? VerifyOutcome::Status::ok : VerifyOutcome::Status::mismatch;
  if (matches || request.reference_binary.empty()) return outcome;

  const std::string second_reading = from_standard_input ? (kept_whole ? kept->path() : "") : request.dump_path;
  Descriptor again(second_reading.empty() ? -1 : open(second_reading.c_str(), O_RDONLY | O_CLOEXEC));
  if (again.get() < 0) {
    outcome.comparison = SideBySide{false, {}, "the dump cannot be read a second time"};
    return outcome;
  }
  try {
    ChildProcess reference(dump_request(request.reference_binary, request.environment));
    outcome.comparison = read_side_by_side(again.get(), -1, reference.stderr_fd(), reference.stdout_fd(),
                                           deadline_after(request.timeout_seconds));
  } catch (const std::exception &error) {
    outcome.comparison = SideBySide{false, {}, error.what()};
  }
  return outcome;
}

}  // namespace sorvantel
