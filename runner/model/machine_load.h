// How busy the machine was while a program ran: the processor time that
// other processes and the hypervisor (steal) took during one launch. The
// kernel counts, per processor, the ticks spent in user, nice, system, irq,
// softirq and steal (/proc/stat; guest time is part of user already). Read
// before and after the launch, summed over the processors the runner may
// use, less the program's own processor time (its wait4 usage) and the
// runner's, what is left was taken by someone else. Divided by the launch's
// wall time, that is the number of processors others kept busy on average.
#ifndef SORVANTEL_RUNNER_MACHINE_LOAD_H
#define SORVANTEL_RUNNER_MACHINE_LOAD_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvantel {

// Busy ticks per processor number ("cpu3 ..." lines; the "cpu " total is
// not used).
struct ProcessorTicks {
  std::map<int, std::uint64_t> busy;
};

// The per-processor lines of a /proc/stat text; none when it has no
// well-formed "cpuN" line with at least the eight fields up to steal.
std::optional<ProcessorTicks> parse_processor_ticks(const std::string &text);

// Ticks spent busy on `processors` (every processor of the readings when
// empty) from `before` to `after`, in seconds; a processor missing from
// either reading (taken offline) counts nothing.
double busy_seconds_between(const ProcessorTicks &before, const ProcessorTicks &after,
                            const std::vector<int> &processors, double ticks_per_second);

// Where the readings come from: the system's /proc/stat and this process's
// own usage, or fixed texts in a test.
class LoadSource {
 public:
  virtual ~LoadSource() = default;
  virtual std::optional<std::string> processor_statistics() = 0;  // the text of /proc/stat
  virtual double runner_cpu_seconds() = 0;                        // this process's user + system time
};
std::unique_ptr<LoadSource> system_load_source();

// The processors this process may run on (its affinity), in order.
std::vector<int> allowed_processor_list();

class LoadMeter {
 public:
  struct Reading {
    ProcessorTicks ticks;
    double runner_cpu_seconds = 0.0;
  };
  // `processors`: those the programs may run on (the runner's own; empty:
  // all); ticks_per_second: the kernel's clock tick (sysconf(_SC_CLK_TCK)).
  LoadMeter(std::unique_ptr<LoadSource> source, std::vector<int> processors, double ticks_per_second);
  // Before a launch; none when the statistics cannot be read.
  std::optional<Reading> read();
  // After it: the processors that other processes and the hypervisor kept
  // busy on average over its `wall_seconds`, the program's own
  // `program_cpu_seconds` (and the runner's) taken out. Counted in the
  // kernel's ticks (1/100 s per processor, usually), so a short launch on a
  // quiet machine can give a little below 0. None without a reading or a
  // wall time.
  std::optional<double> other_processors(const std::optional<Reading> &before, double program_cpu_seconds,
                                         double wall_seconds);
  int processor_count() const;

 private:
  std::unique_ptr<LoadSource> source_;
  std::vector<int> processors_;
  double ticks_per_second_;
};

// The share of the processors a team could use that others took: they take
// first the processors the team leaves idle (the scheduler puts a runnable
// process on an idle processor), so a team of t on p processors loses
// (others - (p - t)) of its t, from 0 to 1. The team is at most p.
double busy_share(double other_processors, int team, int processors);

// The share of an entry: that of the mean of its repetitions' other_processors
// (none without any).
std::optional<double> entry_busy_share(const std::vector<std::optional<double>> &other_processors, int team,
                                       int processors);

// An entry whose share is at least this ran on a busy machine: 5% of
// the team's processors (at the full team of 15 here, most of one processor).
inline constexpr double busy_share_threshold = 0.05;

}  // namespace sorvantel

#endif
