/*
 * Estimates how much processor time other programs took while a launch was being timed.
 * LoadMeter::read takes a snapshot before the launch, and other_processors takes a second one,
 * subtracts the program's and the runner's own time from the busy time between them, and divides
 * by the wall time. entry_busy_share averages those figures over the repetitions and busy_share
 * turns the mean into a share of the team's processors. The readings come through a LoadSource, so
 * the arithmetic does not depend on where they originate.
 */
#include "machine_load.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

namespace sorvantel {

namespace {

// /proc/stat holds a line per processor: a few KiB even on large machines.
constexpr size_t statistics_byte_limit = 4 << 20;

class SystemLoadSource : public LoadSource {
 public:
  // Gives nullopt only when the file cannot be opened. A read error later on ends the loop and
  // returns the text gathered so far.
  std::optional<std::string> processor_statistics() override {
    int descriptor = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    std::string text;
    char buffer[1 << 14];
    for (;;) {
      ssize_t got = ::read(descriptor, buffer, sizeof buffer);
      // A signal can interrupt the read before any data arrives; that is neither an error nor the
      // end of the file.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || text.size() + (size_t)got > statistics_byte_limit) break;
      text.append(buffer, (size_t)got);
    }
    ::close(descriptor);
    return text;
  }
  // RUSAGE_SELF covers all threads of this process but not its children, so a launched program's
  // time has to be supplied separately. A failed call counts as 0.
  double runner_cpu_seconds() override {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
    auto seconds = [](const timeval &time) { return (double)time.tv_sec + (double)time.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
};

}  // namespace

// The summary line "cpu" has no digit after its name and is skipped, or all time would count
// twice. "cpu3 100 5 20 900 7 1 2 0" gives processor 3 a busy count of 128. Guest time is not
// added, because Linux already includes it in user and nice.
std::optional<ProcessorTicks> parse_processor_ticks(const std::string &text) {
  ProcessorTicks ticks;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // "cpuN user nice system idle iowait irq softirq steal [guest guest_nice]"
    if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line.substr(3));
    int processor = -1;
    std::uint64_t value[8];
    fields >> processor;
    bool complete = processor >= 0 && !fields.fail();
    for (int i = 0; i < 8 && complete; i++) complete = static_cast<bool>(fields >> value[i]);
    // A line with fewer than eight counters is dropped whole instead of being summed in part.
    if (!complete) continue;
    // user, nice, system, irq, softirq, steal: not idle, not waiting for I/O.
    ticks.busy[processor] = value[0] + value[1] + value[2] + value[5] + value[6] + value[7];
  }
  if (ticks.busy.empty()) return std::nullopt;
  return ticks;
}

// An empty processor list means every processor in the later reading. At 100 ticks per second, a
// growth of 250 ticks is 2.5 seconds.
double busy_seconds_between(const ProcessorTicks &before, const ProcessorTicks &after,
                            const std::vector<int> &processors, double ticks_per_second) {
  std::uint64_t ticks = 0;
  auto add = [&](int processor) {
    auto earlier = before.busy.find(processor), later = after.busy.find(processor);
    // A processor absent from either reading, or whose counter did not grow, adds nothing; the
    // unsigned subtraction would otherwise wrap.
    if (earlier != before.busy.end() && later != after.busy.end() && later->second > earlier->second)
      ticks += later->second - earlier->second;
  };
  if (processors.empty())
    for (const auto &entry : after.busy) add(entry.first);
  else
    for (int processor : processors) add(processor);
  return ticks_per_second > 0 ? (double)ticks / ticks_per_second : 0.0;
}

std::unique_ptr<LoadSource> system_load_source() { return std::make_unique<SystemLoadSource>(); }

// Returns an empty list when the affinity cannot be read, which LoadMeter takes to mean all
// processors.
std::vector<int> allowed_processor_list() {
  std::vector<int> processors;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return processors;
  for (int processor = 0; processor < CPU_SETSIZE; processor++)
    if (CPU_ISSET(processor, &set)) processors.push_back(processor);
  return processors;
}

// Takes ownership of the source, which must not be null because read uses it unchecked.
LoadMeter::LoadMeter(std::unique_ptr<LoadSource> source, std::vector<int> processors, double ticks_per_second)
    : source_(std::move(source)), processors_(std::move(processors)), ticks_per_second_(ticks_per_second) {}

std::optional<LoadMeter::Reading> LoadMeter::read() {
  std::optional<std::string> text = source_->processor_statistics();
  if (!text) return std::nullopt;
  std::optional<ProcessorTicks> ticks = parse_processor_ticks(*text);
  if (!ticks) return std::nullopt;
  // The first successful reading fixes the set, so later differences and processor_count refer to
  // the same processors.
  if (processors_.empty())
    for (const auto &entry : ticks->busy) processors_.push_back(entry.first);
  return Reading{std::move(*ticks), source_->runner_cpu_seconds()};
}

std::optional<double> LoadMeter::other_processors(const std::optional<Reading> &before, double program_cpu_seconds,
                                                  double wall_seconds) {
  if (!before || !(wall_seconds > 0)) return std::nullopt;
  std::optional<Reading> after = read();
  if (!after) return std::nullopt;
  double busy = busy_seconds_between(before->ticks, after->ticks, processors_, ticks_per_second_);
  double runner = std::max(0.0, after->runner_cpu_seconds - before->runner_cpu_seconds);
  // Not held at 0: the kernel counts whole ticks per processor while the
  // program's own time is exact, so on a quiet machine a launch comes out a
  // little above or below 0, and only the mean over repetitions is unbiased.
  return (busy - program_cpu_seconds - runner) / wall_seconds;
}

// Stays 0 until the first successful read if the meter was built with an empty list.
int LoadMeter::processor_count() const { return (int)processors_.size(); }

// Assumes that other programs fill the processors the team leaves free first. With 8 processors, a
// team of 6 and 3 processors taken by others, 2 fit beside the team and 1 is taken from it, a
// share of 1/6.
double busy_share(double other_processors, int team, int processors) {
  if (processors <= 0 || team <= 0) return 0.0;
  team = std::min(team, processors);
  double taken = other_processors - (double)(processors - team);
  return std::clamp(taken / (double)team, 0.0, 1.0);
}

std::optional<double> entry_busy_share(const std::vector<std::optional<double>> &other_processors, int team,
                                       int processors) {
  double sum = 0.0;
  int count = 0;
  for (const std::optional<double> &others : other_processors)
    if (others) {
      sum += *others;
      count++;
    }
  if (count == 0 || processors <= 0) return std::nullopt;
  // The mean is taken before busy_share clamps it, so that readings slightly below 0 can cancel
  // those slightly above.
  return busy_share(sum / count, team, processors);
}

}  // namespace sorvantel
