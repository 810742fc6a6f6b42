#include "verification.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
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

SideBySide compare_dumps_side_by_side(const std::string &left_binary, const std::string &right_binary,
                                      const std::map<std::string, std::string> &environment,
                                      double timeout_seconds) {
  SideBySide side_by_side;
  ProcessRequest left_request, right_request;
  left_request.path = left_binary;
  right_request.path = right_binary;
  left_request.argv = right_request.argv = dump_trigger_argv();
  left_request.environment = right_request.environment = environment;
  std::unique_ptr<ChildProcess> left, right;
  try {
    left = std::make_unique<ChildProcess>(left_request);
    right = std::make_unique<ChildProcess>(right_request);
  } catch (const std::exception &error) {
    side_by_side.problem = error.what();
    return side_by_side;
  }
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                     timeout_seconds > 0 ? timeout_seconds : 1e9));
  DumpComparer comparer;
  std::vector<char> buffer(read_chunk_bytes);
  bool left_stdout_open = true, right_stdout_open = true;
  while (!comparer.decided()) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (remaining <= 0) {
      side_by_side.problem = "timed out reading the two dumps";
      return side_by_side;  // the destructors kill both
    }
    // (fd, what it is): 0 left dump, 1 right dump, 2 left stdout, 3 right stdout
    pollfd watched[4];
    int roles[4];
    int count = 0;
    if (!comparer.left_finished() && comparer.pending_left() < max_items_ahead) {
      watched[count] = {left->stderr_fd(), POLLIN, 0};
      roles[count++] = 0;
    }
    if (!comparer.right_finished() && comparer.pending_right() < max_items_ahead) {
      watched[count] = {right->stderr_fd(), POLLIN, 0};
      roles[count++] = 1;
    }
    if (left_stdout_open) {
      watched[count] = {left->stdout_fd(), POLLIN, 0};
      roles[count++] = 2;
    }
    if (right_stdout_open) {
      watched[count] = {right->stdout_fd(), POLLIN, 0};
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
  // The rest of both dumps is not needed: the destructors kill and reap them.
  return side_by_side;
}

}  // namespace sorvantel
