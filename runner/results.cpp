/*
 * Turns measured times into comparable figures and writes a run out as JSON or CSV.
 * compute_derived_figures fills the derived fields in place and has to run before to_json and the
 * CSV writers, which copy those fields as they find them. Both functions that save to a path build
 * their whole text in memory first, then pass it to write_file_atomically. A figure that does not
 * exist becomes null in the JSON and an empty field in the CSV.
 */
#include "results.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <cstring>
#include <stdexcept>

namespace sorvantel {

namespace {

using Json = nlohmann::ordered_json;

template <typename T>
Json optional_json(const std::optional<T> &value) {
  // Both branches are spelled out as Json so that the conditional has one type; an absent value
  // keeps its key, with null.
  return value ? Json(*value) : Json(nullptr);
}

Json core_figures_json(const CoreFigures &figures) {
  return Json{{"one_core", figures.one_core},
              {"all_cores", figures.all_cores},
              {"one_core_spread", figures.one_core_spread},
              {"all_cores_spread", figures.all_cores_spread}};
}

// Returns the first match that has a summary, so callers may dereference summary without checking
// it. With no thread count given, a team of any size matches. The pointer refers into `results`
// and holds only while that vector is not resized.
const ResultEntry *find_entry(const std::vector<ResultEntry> &results, const std::string &program,
                              const std::string &variant, std::optional<int> threads) {
  for (const auto &entry : results)
    if (entry.program == program && entry.variant == variant && entry.summary &&
        (!threads || entry.threads == *threads))
      return &entry;
  return nullptr;
}

std::string number_text(double value) {
  char text[64];
  // to_chars gives the shortest text that reads back as the same double and ignores the locale, so
  // a decimal comma can never split a CSV column.
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string();
}

template <typename T>
std::string optional_text(const std::optional<T> &value) {
  return value ? number_text(*value) : std::string();
}

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string &text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  // A quote inside the field is doubled: a"b becomes "a""b".
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

std::string signal_name(int signal) {
  // sigabbrev_np leaves out the "SIG" prefix and returns null for a number it does not know: 15
  // gives "SIGTERM", 200 gives "signal 200".
  const char *abbreviation = sigabbrev_np(signal);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

// Works in place, one entry at a time, while find_entry looks through the same vector. So it may
// rely only on the measured fields of other entries (work, summary, threads), because their
// derived fields may not be filled yet.
void compute_derived_figures(std::vector<ResultEntry> &results, const std::optional<MachineLimits> &machine) {
  // The balance is in flop per byte. A peak of 200 Gflop/s over a triad of 25 GB/s gives 8; the
  // fallback stands when there are no limits or the triad is not positive, which also avoids
  // dividing by zero.
  double balance = fallback_machine_balance;
  if (machine && machine->stream_triad_gbs.all_cores > 0.0)
    balance = machine->peak_gflops_no_fma.all_cores / machine->stream_triad_gbs.all_cores;
  for (auto &entry : results) {
    // With a balance of 8, 1000 units of work on 100 bytes give 10 and count as "compute", while
    // 500 units give 5 and count as "memory". An entry without bytes gets intensity 0 instead of a
    // division by zero.
    double intensity = entry.bytes > 0 ? (double)entry.work / (double)entry.bytes : 0.0;
    entry.bound = intensity >= balance ? "compute" : "memory";
    // Cleared first because the loop may leave an entry early; a second call then cannot keep
    // figures from the one before.
    entry.rate.reset();
    entry.fraction_of_limit.reset();
    entry.speedup_over_reference.reset();
    entry.speedup_over_one_thread.reset();
    entry.below_clock_resolution = entry.summary && entry.summary->median < clock_resolution_warning_seconds;
    // Without a positive median there is nothing to divide by. Such an entry keeps its bound and
    // clock flag, and its rate, fraction and speedups stay absent.
    if (!entry.summary || entry.summary->median <= 0.0) continue;
    double median = entry.summary->median;
    // 2e9 units of work in 0.5 s give a rate of 4.
    entry.rate = (double)entry.work / median / 1e9;
    if (machine) {
      bool one_core = entry.threads == 1;
      // The peak is in flop, so a compute-bound entry with another work unit matches neither
      // branch and gets no fraction.
      if (entry.bound == "compute" && entry.work_unit == WorkUnit::flop) {
        const CoreFigures &peak = machine->peak_gflops_no_fma;
        double limit = one_core ? peak.one_core : peak.all_cores;
        if (limit > 0.0) entry.fraction_of_limit = *entry.rate / limit;
      } else if (entry.bound == "memory") {
        const CoreFigures &triad = machine->stream_triad_gbs;
        double limit = one_core ? triad.one_core : triad.all_cores;
        // Memory-bound entries are judged by bytes moved, not by work: 10e9 bytes in 0.5 s are 20
        // GB/s, which is 0.8 of a 25 GB/s triad.
        if (limit > 0.0) entry.fraction_of_limit = (double)entry.bytes / median / 1e9 / limit;
      }
    }
    // Against the in-order reference at this variant's own sizes only.
    const ProgramDefinition *definition = find_program(entry.program);
    // The program's definition chooses the reference for this variant; a program that find_program
    // does not know falls back to the variant named "reference".
    const std::string reference_variant = definition ? definition->reference_for(entry.variant) : "reference";
    // The same team size is preferred, so that the speedup shows the variant and not the thread
    // count. Failing that, the first measured reference of any team serves.
    const ResultEntry *reference = find_entry(results, entry.program, reference_variant, entry.threads);
    if (!reference) reference = find_entry(results, entry.program, reference_variant, std::nullopt);
    if (reference && reference->work > 0) {
      // Computed afresh from work and median, since the reference may stand later in the vector
      // and have no rate yet. Comparing rates instead of times keeps the speedup meaningful when
      // the two did different amounts of work.
      double reference_rate = (double)reference->work / reference->summary->median / 1e9;
      entry.speedup_over_reference = *entry.rate / reference_rate;
    }
    const ResultEntry *one_thread = find_entry(results, entry.program, entry.variant, 1);
    // Medians of the same variant are compared directly: 8 s on one thread against 2 s here gives
    // 4.
    if (one_thread) entry.speedup_over_one_thread = one_thread->summary->median / median;
  }
}

Json to_json(const MachineLimits &machine) {
  return Json{{"threads", machine.threads},
              {"measurements", machine.measurements},
              {"peak_gflops_no_fma", core_figures_json(machine.peak_gflops_no_fma)},
              {"peak_gflops_fma", machine.peak_gflops_fma ? core_figures_json(*machine.peak_gflops_fma) : Json()},
              {"stream_copy_gbs", core_figures_json(machine.stream_copy_gbs)},
              {"stream_triad_gbs", core_figures_json(machine.stream_triad_gbs)},
              {"instruction_set", machine.instruction_set}};
}

// ordered_json keeps the order of insertion, so keys appear in the output in the order written
// here.
Json to_json(const ResultsFile &file) {
  Json variants = Json::object();
  // Keyed by variant name, so a name that occurs twice keeps the later flags.
  for (const auto &[variant, flags] : file.variant_flags) variants[variant] = Json{{"flags", flags}};
  Json environment = Json::object();
  for (const auto &[name, value] : file.openmp_environment) environment[name] = value;

  Json results = Json::array();
  for (const auto &entry : file.results) {
    Json failures = Json::array();
    for (const auto &failure : entry.failures)
      failures.push_back(Json{{"repetition", failure.repetition},
                              {"exit_status", optional_json(failure.exit_status)},
                              {"signal", optional_json(failure.signal)},
                              {"timed_out", failure.timed_out},
                              {"stderr", failure.stderr_text},
                              {"reason", failure.reason}});
    const auto &summary = entry.summary;
    results.push_back(Json{
        {"program", entry.program},
        {"subsystem", entry.subsystem},
        {"variant", entry.variant},
        {"threads", entry.threads},
        {"threads_setting", entry.threads_setting},
        {"seconds", entry.seconds},
        {"median", summary ? Json(summary->median) : Json()},
        {"min", summary ? Json(summary->min) : Json()},
        {"max", summary ? Json(summary->max) : Json()},
        {"spread", summary ? Json(summary->spread) : Json()},
        {"work", entry.work},
        {"work_unit", to_string(entry.work_unit)},
        {"rate", optional_json(entry.rate)},
        {"bytes", entry.bytes},
        {"bound", entry.bound},
        {"fraction_of_limit", optional_json(entry.fraction_of_limit)},
        {"speedup_over_reference", optional_json(entry.speedup_over_reference)},
        {"speedup_over_one_thread", optional_json(entry.speedup_over_one_thread)},
        {"below_clock_resolution", entry.below_clock_resolution},
        {"failures", failures},
    });
  }

  // "interrupted" and "interrupted_by" both come from the one optional signal, so they cannot
  // disagree.
  return Json{
      {"schema", results_schema},
      {"suite_version", suite_version},
      {"git_commit", optional_json(file.system.git_commit)},
      {"git_dirty", optional_json(file.system.git_dirty)},
      {"date", file.date},
      {"host", file.system.host},
      {"cpu_model", file.system.cpu_model},
      {"cores", file.system.cores},
      {"memory_bytes", file.system.memory_bytes},
      {"compiler", file.system.compiler},
      {"variants", variants},
      {"openmp", Json{{"runtime", "libgomp"}, {"version", file.system.openmp_version}, {"environment", environment}}},
      {"interrupted", file.interrupted_by.has_value()},
      {"interrupted_by", file.interrupted_by ? Json(signal_name(*file.interrupted_by)) : Json()},
      {"settings", Json{{"repetitions", file.settings.repetitions},
                        {"warmup", file.settings.warmup},
                        {"bind", file.settings.bind},
                        {"binding", file.settings.binding},
                        {"timeout_seconds", file.settings.timeout_seconds}}},
      {"machine", file.machine ? to_json(*file.machine) : Json()},
      {"results", results},
  };
}

void write_file_atomically(const std::string &path, const std::string &text) {
  std::filesystem::path target(path);
  // A bare file name has no parent path, and there is then no directory to create.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
  std::filesystem::path temporary = target;
  // The temporary sits beside the target because a rename replaces a file in one step only within
  // one filesystem. The process id keeps two processes writing the same path from sharing a
  // temporary.
  temporary += ".part-" + std::to_string(::getpid());
  {
    // The inner block closes the stream before the rename below.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << text;
    // Buffered text may reach the disk only now, so the check for a full disk or another write
    // error has to follow the flush.
    out.flush();
    if (!out) {
      std::error_code ignored;
      // The error_code form does not throw, so a failed clean-up cannot hide the write error
      // reported next.
      std::filesystem::remove(temporary, ignored);
      throw std::runtime_error("cannot write " + path);
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error("cannot write " + path + ": " + error.message());
  }
}

void write_json_file(const std::string &path, const ResultsFile &file) {
  // The JSON text is complete before any file is touched, so an exception from dump leaves the
  // target as it was.
  write_file_atomically(path, to_json(file).dump(2) + "\n");
}

void write_csv(std::ostream &out, const std::vector<ResultEntry> &results) {
  // The columns and the values streamed below are matched by position alone; a column added to one
  // must be added at the same place in the other. "measured" is the number of successful
  // repetitions, "failures" the number of failed ones.
  out << "program,subsystem,variant,threads,threads_setting,measured,median,min,max,spread,work,work_unit,"
         "rate,bytes,bound,fraction_of_limit,speedup_over_reference,speedup_over_one_thread,failures,"
         "below_clock_resolution\n";
  for (const auto &entry : results) {
    const auto &summary = entry.summary;
    // Free text goes through csv_field; numbers and the fixed words for bound and the clock flag
    // need no quoting.
    out << csv_field(entry.program) << ',' << csv_field(entry.subsystem) << ',' << csv_field(entry.variant) << ','
        << entry.threads << ',' << csv_field(entry.threads_setting) << ',' << entry.seconds.size() << ','
        << (summary ? number_text(summary->median) : "") << ',' << (summary ? number_text(summary->min) : "") << ','
        << (summary ? number_text(summary->max) : "") << ',' << (summary ? number_text(summary->spread) : "")
        << ',' << entry.work << ',' << to_string(entry.work_unit) << ',' << optional_text(entry.rate) << ','
        << entry.bytes << ',' << entry.bound << ',' << optional_text(entry.fraction_of_limit) << ','
        << optional_text(entry.speedup_over_reference) << ',' << optional_text(entry.speedup_over_one_thread)
        << ',' << entry.failures.size() << ',' << (entry.below_clock_resolution ? "true" : "false") << '\n';
  }
}

void write_csv_file(const std::string &path, const std::vector<ResultEntry> &results) {
  std::ostringstream text;
  write_csv(text, results);
  write_file_atomically(path, text.str());
}

}  // namespace sorvantel
