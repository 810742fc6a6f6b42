#include "verification.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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

// A dump as it is read: its digest and counts, and whether it is already
// longer than the expected dump. Every value is printed with "%0.2lf " or
// "%d ", so no value's text is longer than that of -DBL_MAX with two
// decimals (a sign, 309 digits, a point and two decimals).
class DumpReading {
 public:
  static constexpr size_t longest_value = 1 + 309 + 3;

  explicit DumpReading(const ExpectedDump &expected) : expected_(expected) {}

  void feed(const char *data, size_t size) {
    digest_.update(data, size);
    for (size_t i = 0; i < size; i++) {
      if (data[i] == ' ' || data[i] == '\n') {
        run_ = 0;
      } else if (++run_ > longest_value) {
        overlong_ = "not a dump: more than " + std::to_string(longest_value) + " bytes without a space or a newline";
        not_a_dump_ = true;
        return;
      }
    }
    if (digest_.values() > expected_.values)
      overlong_ = "longer than the expected dump (more than " + std::to_string(expected_.values) + " values)";
    else if (digest_.newlines() > expected_.newlines)
      overlong_ = "longer than the expected dump (more than " + std::to_string(expected_.newlines) + " newlines)";
  }
  bool overlong() const { return !overlong_.empty(); }
  // A side-by-side reading of it would hold one endless value.
  bool not_a_dump() const { return not_a_dump_; }

  void fill(VerifyOutcome &outcome) {
    outcome.sha256 = digest_.finish_hex();
    outcome.values = digest_.values();
    outcome.newlines = digest_.newlines();
    outcome.stopped_early = overlong_;
    bool matches = !overlong() && outcome.sha256 == expected_.sha256 && outcome.values == expected_.values &&
                   outcome.newlines == expected_.newlines;
    outcome.status = matches ? VerifyOutcome::Status::ok : VerifyOutcome::Status::mismatch;
  }

 private:
  const ExpectedDump &expected_;
  DumpDigest digest_;
  size_t run_ = 0;
  std::string overlong_;
  bool not_a_dump_ = false;
};

ProcessRequest dump_request(const std::string &binary, const std::map<std::string, std::string> &environment,
                            double timeout_seconds) {
  ProcessRequest request;
  request.path = binary;
  request.argv = dump_trigger_argv();
  request.environment = environment;
  request.timeout_seconds = timeout_seconds;
  return request;
}

InputStream drained(int fd) {
  InputStream stream;
  stream.fd = fd;
  stream.feed = [](const char *, size_t) {};
  stream.ended = fd < 0;
  return stream;
}

// Reads two dumps from their descriptors until the first difference or the
// end of both. A program's standard output (time line) is drained beside its
// dump so that it never blocks on it; -1 when the side is not a program.
SideBySide read_side_by_side(int left_dump, int left_stdout, int right_dump, int right_stdout, Deadline deadline) {
  DumpComparer comparer;
  std::vector<InputStream> streams(2);
  streams[0].fd = left_dump;
  streams[0].feed = [&](const char *data, size_t size) {
    size ? comparer.feed_left(data, size) : comparer.finish_left();
  };
  streams[0].paused = [&] { return comparer.pending_left() >= max_items_ahead; };
  streams[1].fd = right_dump;
  streams[1].feed = [&](const char *data, size_t size) {
    size ? comparer.feed_right(data, size) : comparer.finish_right();
  };
  streams[1].paused = [&] { return comparer.pending_right() >= max_items_ahead; };
  streams.push_back(drained(left_stdout));
  streams.push_back(drained(right_stdout));
  ReadEnd end = read_streams(streams, deadline, [&] { return comparer.decided(); });
  SideBySide side_by_side;
  if (!comparer.decided()) {
    side_by_side.problem = end == ReadEnd::deadline ? "timed out reading the two dumps" : "interrupted";
    return side_by_side;
  }
  side_by_side.completed = true;
  side_by_side.difference = comparer.difference();
  return side_by_side;
}

// A program's dump read into `reading`, stopped once it is longer than
// expected: false, with the failure in outcome, when the program failed.
bool read_program_dump(const VerifyRequest &request, DumpReading &reading, VerifyOutcome &outcome) {
  ProcessResult result;
  result.timeout_seconds = request.timeout_seconds;
  try {
    ChildProcess child(dump_request(request.binary, request.environment, request.timeout_seconds));
    result.started = true;
    Deadline deadline = deadline_after(request.timeout_seconds);
    std::vector<InputStream> streams(2);
    streams[0].fd = child.stdout_fd();
    streams[0].feed = [&](const char *data, size_t size) {
      if (result.stdout_text.size() < max_captured_bytes) result.stdout_text.append(data, size);
    };
    streams[1].fd = child.stderr_fd();
    streams[1].feed = [&](const char *data, size_t size) { reading.feed(data, size); };
    if (read_streams(streams, deadline, [&] { return reading.overlong(); }) == ReadEnd::done) {
      child.kill();
      child.finish(result, deadline);
      return true;
    }
    child.finish(result, deadline);
  } catch (const std::exception &error) {
    result.start_error = error.what();
  }
  if (!result.succeeded()) {
    outcome.failure = request.binary + ": " + result.describe_ending();
    return false;
  }
  TimeLine time_line = parse_time_line(result.stdout_text, request.timeout_seconds);
  if (!time_line.valid) outcome.warning = "standard output is not a time line: " + time_line.error;
  return true;
}

// A saved dump read into `reading`; what it brings is also written to
// `copy` (unless -1) for a second reading, and copy becomes -1 when that
// fails.
bool read_saved_dump(const std::string &path, DumpReading &reading, int &copy, VerifyOutcome &outcome) {
  Descriptor dump(path == "-" ? dup(STDIN_FILENO) : open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (dump.get() < 0) {
    outcome.failure = "cannot read the dump " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<InputStream> streams(1);
  streams[0].fd = dump.get();
  streams[0].feed = [&](const char *data, size_t size) {
    reading.feed(data, size);
    if (copy >= 0 && size > 0 && write(copy, data, size) != (ssize_t)size) copy = -1;
  };
  read_streams(streams, std::nullopt, [&] { return reading.overlong(); });
  if (streams[0].error != 0) {
    outcome.failure = "cannot read the dump " + path + ": " + std::strerror(streams[0].error);
    return false;
  }
  return true;
}

}  // namespace

SideBySide compare_dumps_side_by_side(const std::string &left_binary, const std::string &right_binary,
                                      const std::map<std::string, std::string> &environment,
                                      double timeout_seconds) {
  std::unique_ptr<ChildProcess> left, right;
  try {
    left = std::make_unique<ChildProcess>(dump_request(left_binary, environment, timeout_seconds));
    right = std::make_unique<ChildProcess>(dump_request(right_binary, environment, timeout_seconds));
  } catch (const std::exception &error) {
    SideBySide side_by_side;
    side_by_side.problem = error.what();
    return side_by_side;
  }
  // The rest of both dumps is not needed: the destructors kill and reap them.
  return read_side_by_side(left->stderr_fd(), left->stdout_fd(), right->stderr_fd(), right->stdout_fd(),
                           deadline_after(timeout_seconds));
}

VerifyOutcome verify_dump(const VerifyRequest &request) {
  VerifyOutcome outcome;
  try {
    outcome.expected = read_expected_dump(request.expected_path);
  } catch (const std::exception &error) {
    outcome.failure = std::string(error.what()) + " (make it with scripts/make-expected " + request.program + ")";
    return outcome;
  }
  DumpReading reading(outcome.expected);
  // Standard input, a pipe or a device can be read only once: where a
  // mismatch would be read a second time beside the reference, what it
  // brings is also kept, in an unnamed temporary file.
  std::error_code error;
  const bool once = request.dump_path && !request.reference_binary.empty() &&
                    (*request.dump_path == "-" || !std::filesystem::is_regular_file(*request.dump_path, error));
  Descriptor kept(once ? open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1);
  int copy = kept.get();
  bool read = request.dump_path ? read_saved_dump(*request.dump_path, reading, copy, outcome)
                                : read_program_dump(request, reading, outcome);
  if (!read) return outcome;
  if (stop_requested()) {
    outcome.failure = "interrupted";
    return outcome;
  }
  reading.fill(outcome);
  if (outcome.status == VerifyOutcome::Status::ok || request.reference_binary.empty() || reading.not_a_dump())
    return outcome;
  if (!request.dump_path) {
    outcome.comparison = compare_dumps_side_by_side(request.binary, request.reference_binary, request.environment,
                                                    request.timeout_seconds);
    return outcome;
  }
  Descriptor reopened(once ? -1 : open(request.dump_path->c_str(), O_RDONLY | O_CLOEXEC));
  const int again = once ? (copy >= 0 && lseek(copy, 0, SEEK_SET) == 0 ? copy : -1) : reopened.get();
  if (again < 0) {
    outcome.comparison = SideBySide{false, {}, "the dump cannot be read a second time"};
    return outcome;
  }
  try {
    ChildProcess reference(dump_request(request.reference_binary, request.environment, request.timeout_seconds));
    outcome.comparison = read_side_by_side(again, -1, reference.stderr_fd(), reference.stdout_fd(),
                                           deadline_after(request.timeout_seconds));
  } catch (const std::exception &error) {
    outcome.comparison = SideBySide{false, {}, error.what()};
  }
  return outcome;
}

}  // namespace sorvantel
