#include "verification.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace

SideBySide compare_dumps_side_by_side(const std::string &left_binary, const std::string &right_binary,
                                      const std::map<std::string, std::string> &environment, double timeout_seconds,
                                      int left_dump) {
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
    // A program's time line is drained beside its dump, so that it never blocks on it.
    if (programs[side]) streams.emplace_back(programs[side]->stdout_fd(), [](const char *, size_t) {});
  }
  read_streams(streams, deadline_after(timeout_seconds), [&] { return comparer.decided(); });
  if (!comparer.decided()) return {false, {}, stop_requested() ? "interrupted" : "timed out reading the two dumps"};
  return {true, comparer.difference(), ""};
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
  Descriptor saved, kept;
  off_t saved_start = -1;  // where a saved dump that is a regular file starts
  if (request.dump_path) {
    const std::string &path = *request.dump_path;
    saved = Descriptor(path == "-" ? ::dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (saved.get() < 0) {
      outcome.failure = cannot("read the dump " + path, errno);
      return outcome;
    }
    struct stat status;
    if (::fstat(saved.get(), &status) == 0 && S_ISREG(status.st_mode))
      saved_start = ::lseek(saved.get(), 0, SEEK_CUR);
    // Standard input, a pipe or a device can be read only once: where a
    // mismatch would be read a second time beside the reference, what it
    // brings is also kept, in an unnamed temporary file.
    if (saved_start < 0 && !request.reference_binary.empty())
      kept = Descriptor(::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    std::vector<InputStream> streams{{saved.get(), [&](const char *data, size_t size) {
                                        feed(data, size);
                                        if (kept.get() >= 0 && size > 0 &&
                                            ::write(kept.get(), data, size) != (ssize_t)size)
                                          kept.close();
                                      }}};
    read_streams(streams, std::nullopt, enough);
    if (streams[0].error != 0) outcome.failure = cannot("read the dump " + path, streams[0].error);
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
  // A saved dump is read again from where it started, or from the copy kept of it.
  const int again = saved_start >= 0 ? saved.get() : kept.get();
  const off_t again_start = std::max<off_t>(saved_start, 0);
  if (request.dump_path && (again < 0 || ::lseek(again, again_start, SEEK_SET) != again_start))
    outcome.comparison = SideBySide{false, {}, "the dump cannot be read a second time"};
  else
    outcome.comparison = compare_dumps_side_by_side(request.binary, request.reference_binary, request.environment,
                                                    request.timeout_seconds, again);
  return outcome;
}

}  // namespace sorvantel
