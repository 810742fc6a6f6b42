#include "verification.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "process.h"

namespace sorvantel {

namespace {

// Items one side may run ahead of the other before it is no longer read
// (its program then waits on a full pipe).
constexpr size_t max_items_ahead = 1 << 16;

ProcessRequest dump_request(const std::string &binary, const std::map<std::string, std::string> &environment,
                            double timeout_seconds) {
  ProcessRequest request;
  request.path = binary;
  request.argv = dump_trigger_argv();
  request.environment = environment;
  request.timeout_seconds = timeout_seconds;
  return request;
}

// Why a dump read so far is longer than the expected one; "" while it is not.
std::string longer_than(const DumpDigest &digest, const DumpSummary &expected) {
  if (digest.longest_run() > longest_dump_value)
    return "not a dump: more than " + std::to_string(longest_dump_value) + " bytes without a space or a newline";
  if (digest.values() > expected.values)
    return "longer than the expected dump (more than " + std::to_string(expected.values) + " values)";
  if (digest.newlines() > expected.newlines)
    return "longer than the expected dump (more than " + std::to_string(expected.newlines) + " newlines)";
  return "";
}

// Reads two dumps until the first difference or the end of both. The left
// one is the descriptor `left_dump`, or with -1 the dump of left_binary; a
// program's standard output (time line) is drained beside its dump so that
// it never blocks on it.
SideBySide read_side_by_side(int left_dump, const std::string &left_binary, const std::string &right_binary,
                             const std::map<std::string, std::string> &environment, double timeout_seconds) {
  // Destroyed last: the rest of a dump is not needed, the destructors kill
  // and reap the programs.
  std::optional<ChildProcess> programs[2];
  try {
    if (left_dump < 0) programs[0].emplace(dump_request(left_binary, environment, timeout_seconds));
    programs[1].emplace(dump_request(right_binary, environment, timeout_seconds));
  } catch (const std::exception &error) {
    return {false, {}, error.what()};
  }
  DumpComparer comparer;
  std::vector<InputStream> streams;
  for (int side : {0, 1}) {
    streams.emplace_back(
        programs[side] ? programs[side]->stderr_fd() : left_dump,
        [&comparer, side](const char *data, size_t size) { comparer.feed(side, data, size); },
        [&comparer, side] { return comparer.pending(side) >= max_items_ahead; });
    if (programs[side]) streams.emplace_back(programs[side]->stdout_fd(), [](const char *, size_t) {});
  }
  ReadEnd end = read_streams(streams, deadline_after(timeout_seconds), [&] { return comparer.decided(); });
  if (!comparer.decided())
    return {false, {}, end == ReadEnd::deadline ? "timed out reading the two dumps" : "interrupted"};
  return {true, comparer.difference(), ""};
}

// A saved dump fed to `feed` until `enough`; what it brings is also written
// to `copy` (unless -1) for a second reading, and copy becomes -1 when that
// fails. Returns why it cannot be read; "" when it was.
std::string read_saved_dump(const std::string &path, const StreamFeed &feed, const std::function<bool()> &enough,
                            int &copy) {
  Descriptor dump(path == "-" ? ::dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (dump.get() < 0) return cannot("read the dump " + path, errno);
  std::vector<InputStream> streams{{dump.get(), [&](const char *data, size_t size) {
                                      feed(data, size);
                                      if (copy >= 0 && size > 0 && ::write(copy, data, size) != (ssize_t)size)
                                        copy = -1;
                                    }}};
  read_streams(streams, std::nullopt, enough);
  return streams[0].error != 0 ? cannot("read the dump " + path, streams[0].error) : "";
}

}  // namespace

SideBySide compare_dumps_side_by_side(const std::string &left_binary, const std::string &right_binary,
                                      const std::map<std::string, std::string> &environment, double timeout_seconds) {
  return read_side_by_side(-1, left_binary, right_binary, environment, timeout_seconds);
}

VerifyOutcome verify_dump(const VerifyRequest &request) {
  VerifyOutcome outcome;
  try {
    outcome.expected = read_expected_dump(request.expected_path);
  } catch (const std::exception &error) {
    outcome.failure = std::string(error.what()) + " (make it with scripts/make-expected " + request.program + ")";
    return outcome;
  }
  DumpDigest digest;
  auto feed = [&](const char *data, size_t size) {
    digest.update(data, size);
    if (outcome.stopped_early.empty()) outcome.stopped_early = longer_than(digest, outcome.expected);
  };
  auto enough = [&] { return !outcome.stopped_early.empty(); };
  // Standard input, a pipe or a device can be read only once: where a
  // mismatch would be read a second time beside the reference, what it
  // brings is also kept, in an unnamed temporary file.
  std::error_code error;
  const bool once = request.dump_path && !request.reference_binary.empty() &&
                    (*request.dump_path == "-" || !std::filesystem::is_regular_file(*request.dump_path, error));
  Descriptor kept(once ? ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1);
  int copy = kept.get();
  if (request.dump_path) {
    outcome.failure = read_saved_dump(*request.dump_path, feed, enough, copy);
  } else {
    ProcessRequest program = dump_request(request.binary, request.environment, request.timeout_seconds);
    program.stderr_sink = feed;
    program.enough = enough;
    ProcessResult result = run_process(program);
    // A dump longer than expected is a mismatch, its program killed.
    if (!enough()) {
      TimeLine time_line = parse_time_line(result.stdout_text, request.timeout_seconds);
      if (!result.succeeded())
        outcome.failure = request.binary + ": " + result.describe_ending();
      else if (!time_line.valid)
        outcome.warning = "standard output is not a time line: " + time_line.error;
    }
  }
  if (outcome.failure.empty() && stop_requested()) outcome.failure = "interrupted";
  if (!outcome.failure.empty()) return outcome;
  outcome.seen = digest.finish();
  const bool matches = !enough() && outcome.seen == outcome.expected;
  outcome.status = matches ? VerifyOutcome::Status::ok : VerifyOutcome::Status::mismatch;
  if (matches || request.reference_binary.empty() || digest.longest_run() > longest_dump_value) return outcome;
  // A saved dump is read again: reopened, or its copy from the start.
  Descriptor reopened(request.dump_path && !once ? ::open(request.dump_path->c_str(), O_RDONLY | O_CLOEXEC) : -1);
  const int again = once ? (copy >= 0 && ::lseek(copy, 0, SEEK_SET) == 0 ? copy : -1) : reopened.get();
  if (request.dump_path && again < 0)
    outcome.comparison = SideBySide{false, {}, "the dump cannot be read a second time"};
  else
    outcome.comparison = read_side_by_side(again, request.binary, request.reference_binary, request.environment,
                                           request.timeout_seconds);
  return outcome;
}

}  // namespace sorvantel
