/*
 * Turns measured program results into derived figures (rate, fraction of the machine's limit,
 * speedups, busy share), into counts of how precise and how disturbed the entries were, and into
 * JSON and CSV output. compute_derived_figures comes before summarise_busy, because the summary
 * reads the busy_share it sets. The precision and busy summaries keep pointers to entries, so the
 * results vector must outlive them and not be resized meanwhile.
 */
#include "results.h"

#include "machine_load.h"
#include "output_file.h"
#include "programs.h"
#include "text_format.h"

#include <sstream>
#include <stdexcept>

namespace sorvantel {

namespace {

// The first match in list order, or null. An entry without a median never matches, so callers may
// dereference the median of what they get. Without `threads` any team size matches.
const ProgramResult *find_entry(const std::vector<ProgramResult> &results, const std::string &program,
                              const std::string &variant, std::optional<int> threads) {
  for (const auto &entry : results)
    if (entry.program == program && entry.variant == variant && entry.median &&
        (!threads || entry.threads == *threads))
      return &entry;
  return nullptr;
}

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string &text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  // An inner quote is doubled, so a"b becomes "a""b".
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

// sigabbrev_np gives the name without its prefix (SEGV for SIGSEGV) and null for a number it does
// not know, which then appears as the number itself.
std::string signal_name(int signal) {
  const char *abbreviation = sigabbrev_np(signal);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

std::string ProgramResult::name() const {
  return program + " " + variant + (is_reference_variant(variant) ? " in order" : " team " + std::to_string(threads));
}

std::string team_label(const ProgramResult &result) {
  if (is_reference_variant(result.variant)) return std::to_string(result.threads) + " (in order)";
  return team_text(result.threads, result.threads_setting);
}

// A failed entry is never imprecise. An entry recorded as not converged is, even when its interval
// is narrow enough; a width exactly equal to `precision` still passes.
bool imprecise(const ProgramResult &result, double precision) {
  if (result.failed()) return false;
  std::optional<double> width = result.interval_width();
  return result.converged == false || (width && *width > precision);
}

PrecisionCount count_precision(const std::vector<ProgramResult> &results, double precision,
                               std::optional<int> repetitions) {
  PrecisionCount count;
  count.precision = precision;
  count.repetitions = repetitions;
  for (const ProgramResult &entry : results) {
    if (entry.failed()) continue;
    if (!entry.interval_width()) {
      // A reference entry without an interval is expected only when no repetition count was given;
      // with one, it is listed like any other entry lacking its interval.
      if (is_reference_variant(entry.variant) && !repetitions)
        count.references++;
      else
        count.without_interval.push_back(&entry);
      continue;
    }
    count.with_interval++;
    // `within` and `unconverged` never share an entry, but they need not add up to
    // `with_interval`: an entry with too wide an interval that is not marked unconverged is in
    // neither.
    if (!imprecise(entry, precision)) count.within++;
    if (entry.converged == false) count.unconverged.push_back(&entry);
  }
  return count;
}

std::string PrecisionCount::headline() const {
  if (!with_interval) return "";
  return std::to_string(within) + " of " + counted((long long)with_interval, "entry", "entries") +
         " reached a 95% interval of the median within " + format_setting(100 * precision) + "% of it" +
         (repetitions ? " (" + counted(*repetitions, "repetition") + " each)" : "");
}

// Entries without a busy share are left out altogether, so `imprecise` here can be smaller than
// the number of imprecise entries in the results.
BusySummary summarise_busy(const std::vector<ProgramResult> &results, double precision) {
  BusySummary summary;
  summary.precision = precision;
  for (const ProgramResult &entry : results) {
    if (!entry.busy_share) continue;
    summary.measured++;
    const bool busy = entry.ran_busy();
    if (busy) {
      summary.busy.push_back(&entry);
      // The strict comparison keeps the first of equal shares. `busiest` is set whenever `busy`
      // gains its first entry, which lets headline() dereference it once `busy` is not empty.
      if (!summary.busiest || *entry.busy_share > *summary.busiest->busy_share) summary.busiest = &entry;
    }
    if (imprecise(entry, precision)) {
      summary.imprecise++;
      if (busy) summary.imprecise_busy++;
    }
  }
  return summary;
}

std::string BusySummary::headline() const {
  if (!measured) return "";
  const std::string rule = "other processes and the hypervisor took " + format_percent(busy_share_threshold) +
                           " or more of the processors their team could use";
  if (busy.empty()) return "busy machine: none of the " + counted((long long)measured, "entry", "entries") + " (" + rule + ")";
  return "busy machine: " + std::to_string(busy.size()) + " of " + counted((long long)measured, "entry", "entries") +
         " ran while " + rule + " (at most " + format_percent(*busiest->busy_share) + ": " + busiest->name() + ")";
}

// `imprecise_busy` counts a subset of `imprecise`, so the difference cannot go below zero: with 5
// imprecise entries, 3 of them busy, the text speaks of 3 of the 5 and of the other 2.
std::string BusySummary::noise_text() const {
  if (!imprecise_busy) return "";
  return std::to_string(imprecise_busy) + " of the " + counted((long long)imprecise, "entry", "entries") +
         " not precise to " + format_setting(100 * precision) + "% ran on a busy machine: for " +
         (imprecise_busy == 1 ? "it" : "them") + " the machine, not the program, is the likely noise" +
         (imprecise_busy < imprecise ? "; the other " + std::to_string(imprecise - imprecise_busy) +
                                           " ran on a quiet machine: their noise is their own"
                                     : "");
}

std::string PrecisionCount::references_text() const {
  if (!references) return "";
  return "no interval for the " + std::to_string(references) + " in-order reference " +
         (references == 1 ? "entry" : "entries") + " (a few runs each: only their median is used)";
}

bool ProgramResult::ran_busy() const { return busy_share && *busy_share >= busy_share_threshold; }

std::optional<std::int64_t> processors_of(const StoredResultsFile &file) {
  return file.allowed_processors ? file.allowed_processors : file.cores;
}

// Rewrites the derived fields in place. From other entries it reads only measured fields (median,
// work, threads), so the order of the entries does not affect the speedups and a second call with
// the same input gives the same figures.
void compute_derived_figures(std::vector<ProgramResult> &results, const std::optional<MachineLimits> &machine,
                             std::optional<std::int64_t> processors) {
  double balance = fallback_machine_balance;
  auto limit_of = [](const MachineLimit &limit, bool one_core) {
    return (one_core ? limit.one_core : limit.all_cores).value_or(0.0);
  };
  // The balance is the operations per byte at which both limits bind equally: 400 Gflop/s against
  // 100 GB/s gives 4.
  if (machine && limit_of(machine->stream_triad_gbs, false) > 0.0)
    balance = limit_of(machine->peak_gflops_no_fma, false) / limit_of(machine->stream_triad_gbs, false);
  for (auto &entry : results) {
    double work = (double)entry.work.value_or(0), bytes = (double)entry.bytes.value_or(0);
    const ProgramDefinition *definition = find_program(entry.program);
    // The ratio decides only for programs missing from the table: at a balance of 4, 2e9
    // operations over 1e9 bytes give 2, hence memory. It cannot yield Bound::read, which comes
    // from the table alone.
    Bound limit = (bytes > 0 ? work / bytes : 0.0) >= balance ? Bound::compute : Bound::read_write;
    if (definition) limit = definition->bound;
    entry.limit = to_string(limit);
    entry.bound = limit == Bound::compute ? "compute" : "memory";
    // Cleared first, because the early exit and the conditions below may leave any of them
    // unassigned and an old value would survive.
    entry.rate = entry.fraction_of_limit = entry.speedup_over_reference = entry.speedup_over_one_thread = std::nullopt;
    entry.below_clock_resolution = entry.median && *entry.median < clock_resolution_warning_seconds;
    // The in-order reference runs its loop nest on one thread whatever the team.
    const int team = is_reference_variant(entry.variant) ? 1 : entry.threads;
    // With others keeping 4 of 16 processors busy, a team of 15 has one idle processor to spare
    // and loses 3 of its 15, a share of 0.2; a reference, counted as a team of 1, loses nothing.
    entry.busy_share = processors ? entry_busy_share(entry.other_processors, team, (int)*processors) : std::nullopt;
    if (!entry.median || *entry.median <= 0.0) continue;
    double median = *entry.median;
    if (entry.work) entry.rate = work / median / 1e9;
    if (machine) {
      // The in-order reference runs its loop nest on one thread, whatever
      // team older versions started it with.
      bool one_core = entry.threads == 1 || is_reference_variant(entry.variant);
      // Integer programs get a rate but no fraction, since the peak counts floating-point
      // operations; the other branch excludes them by their compute bound.
      if (entry.rate && limit == Bound::compute && entry.work_unit == to_string(WorkUnit::flop)) {
        double peak = limit_of(machine->peak_gflops_no_fma, one_core);
        if (peak > 0.0) entry.fraction_of_limit = *entry.rate / peak;
      } else if (limit != Bound::compute && bytes > 0) {
        double bandwidth = limit_of(limit == Bound::read ? machine->stream_read_gbs : machine->stream_triad_gbs, one_core);
        // For example, 128e6 bytes in 0.01 s are 12.8 GB/s, half of a 25.6 GB/s limit.
        if (bandwidth > 0.0) entry.fraction_of_limit = bytes / median / 1e9 / bandwidth;
      }
    }
    // Against the in-order reference at this variant's own sizes only: the
    // ratio of the medians, scaled by the ratio of the work when both files
    // give it (which is 1 when the sizes match).
    const std::string reference_variant = definition ? definition->reference_for(entry.variant) : "reference";
    // A reference with the same thread count is preferred; failing that, the first one with a
    // median serves.
    const ProgramResult *reference = find_entry(results, entry.program, reference_variant, entry.threads);
    if (!reference) reference = find_entry(results, entry.program, reference_variant, std::nullopt);
    if (reference && *reference->median > 0.0) {
      // An entry doing 4e9 operations in 1 s against a reference doing 1e9 in 2 s has a speedup of
      // 2 * 4 = 8.
      double work_ratio = entry.work.value_or(0) > 0 && reference->work.value_or(0) > 0
                              ? (double)*entry.work / (double)*reference->work
                              : 1.0;
      entry.speedup_over_reference = *reference->median / median * work_ratio;
    }
    const ProgramResult *one_thread = find_entry(results, entry.program, entry.variant, 1);
    if (one_thread) entry.speedup_over_one_thread = *one_thread->median / median;
  }
}

void write_json_file(const std::string &path, const StoredResultsFile &file, std::ostream &notes) {
  write_output_file(path, Json(file).dump(2) + "\n", notes);
}

// The CSV columns are the result's fields in the results file's order, each
// list (the times, the failures) as its length, under the header's names.
void write_csv(std::ostream &out, const std::vector<ProgramResult> &results) {
  // One function writes both header and rows so that the columns stay aligned. This relies on
  // every result giving the same keys as a default one: a null value still gets its separator and
  // leaves an empty field. Strings are handled before dump(), which would quote them the JSON way.
  auto write_line = [&out](const Json &result, bool header) {
    const char *separator = "";
    for (const auto &[key, value] : result.items()) {
      if (key == "other_processors") continue;  // one per time: busy_share sums them up
      out << separator;
      separator = ",";
      if (header)
        out << (key == "seconds" ? "measured" : key);
      else if (value.is_string())
        out << csv_field(value.get<std::string>());
      else if (value.is_array())
        out << value.size();
      else if (value.is_number_float())
        out << format_exact(value.get<double>());
      else if (!value.is_null())
        out << value.dump();  // integers, true, false
    }
    out << '\n';
  };
  write_line(ProgramResult{}, true);
  for (const ProgramResult &result : results) write_line(result, false);
}

void write_csv_file(const std::string &path, const std::vector<ProgramResult> &results, std::ostream &notes) {
  std::ostringstream text;
  // The text is complete before the file is written, so an exception while formatting leaves the
  // path untouched.
  write_csv(text, results);
  write_output_file(path, text.str(), notes);
}

}  // namespace sorvantel
