/*
 * Turns stored results files into one HTML page, either a report that compares later runs with the
 * first or a fleet page with a column per host. Both renderers collect (anchor, title, html)
 * sections, and page() puts the style and the contents list around them. Tables and sections come
 * back from their helpers as finished HTML, while titles, host names and failure texts are plain
 * and are escaped where they are inserted. The order of the files matters throughout: the first is
 * A, the baseline, and column names are matched to runs by position.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "compare.h"
#include "fleet.h"
#include "history.h"
#include "output_file.h"
#include "programs.h"
#include "report_charts.h"
#include "statistics.h"
#include "text_format.h"

namespace sorvantel {

namespace {

// The one style of the results page and the fleet page.
const char *page_style = R"(
body { font-family: "DejaVu Sans", "Helvetica Neue", Arial, sans-serif; color: #222; background: #fff;
       max-width: 1100px; margin: 0 auto; padding: 16px 24px 48px; line-height: 1.4; }
h1 { font-size: 26px; margin: 8px 0 4px; }
h2 { font-size: 21px; margin: 36px 0 8px; padding-top: 8px; border-top: 3px solid #0072B2; }
h3 { font-size: 16px; margin: 26px 0 6px; }
p.lead { color: #555; margin: 0 0 12px; }
p.note { color: #555; font-size: 13px; margin: 4px 0 8px; }
details.note { color: #555; font-size: 13px; margin: 4px 0 8px; }
p.glance { font-size: 15px; margin: 8px 0 12px; }
p.empty { color: #555; font-style: italic; background: #f4f4f4; border-left: 4px solid #bbb; padding: 10px 14px; }
nav ul { margin: 4px 0; padding-left: 20px; }
table { border-collapse: collapse; font-size: 13px; margin: 6px 0; }
th, td { padding: 3px 6px; border-bottom: 1px solid #ddd; text-align: left; vertical-align: top; }
table.summary td, table.comparison td, table.hosts td { white-space: nowrap; }
div.wide { overflow-x: auto; }
table.summary td.status { white-space: normal; min-width: 160px; }
th { background: #f0f4f8; }
td.number { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.metadata th[scope="row"] { width: 180px; background: none; font-weight: bold; }
tr.failed td { background: #fbeaea; }
span.failed, .flagged { color: #a40000; font-weight: bold; }
span.beyond { font-weight: bold; }
div.warning { border-left: 4px solid #c60; background: #fff6ec; padding: 2px 10px; margin: 8px 0; }
pre { white-space: pre-wrap; font-size: 12px; background: #f6f6f6; padding: 6px; margin: 4px 0; }
code { font-size: 12px; }
svg.chart { display: block; max-width: 100%; height: auto; margin: 4px 0 10px; }
svg.chart text, svg.legend-strip text { font-family: inherit; font-size: 12px; fill: #222; }
svg .tick { font-size: 11px; fill: #444; text-anchor: middle; }
svg .grid { stroke: #e4e4e4; stroke-width: 1; }
svg .row { stroke: #eee; stroke-width: 1; }
svg .axis { stroke: #444; stroke-width: 1; }
svg .reference { stroke: #222; stroke-width: 1.5; stroke-dasharray: 4 3; }
svg .bar-label { text-anchor: end; }
svg .emphasised { font-weight: bold; }
svg .value { font-size: 11px; }
svg text.flagged { fill: #a40000; font-weight: bold; }
svg .sample { fill: none; stroke: #222; stroke-width: 1; stroke-opacity: 0.7; }
svg .interval { fill: none; stroke: #222; stroke-width: 1.5; }
svg .missing { font-size: 11px; font-style: italic; fill: #a40000; }
svg .axis-label { text-anchor: middle; fill: #333; }
svg .line-label { font-size: 11px; fill: #333; }
svg .point-label { font-size: 10px; fill: #333; }
svg .hint { font-size: 11px; fill: #555; }
svg .chart-title { text-anchor: middle; font-weight: bold; }
div.small-multiples { display: flex; flex-wrap: wrap; gap: 4px 12px; }
div.small-chart svg.chart { margin: 0; }
)";

// Stands in cells that have no value. It has to be a plain character and not an HTML entity,
// because rate_text passes it through escape_markup together with real figures.
const char *missing = "\u2013";

// Only text is escaped; absent goes into the markup as it stands, so it must be a literal without
// markup characters.
std::string escaped_or(const std::string &text, const char *absent) {
  return text.empty() ? std::string("<i>") + absent + "</i>" : escape_markup(text);
}

// The unit is added inside the formatter, so an absent value gives the bare dash and not a dash
// followed by a unit.
std::string figure_text(const std::optional<double> &value, const std::string &unit) {
  return format_optional(value, [&unit](double figure) { return format_number(figure) + " " + unit; }, missing);
}

// "Not measured" needs both figures to be absent. With just the one-core figure the text still has
// both halves, the second reading "– on all cores". A spread that was not recorded is left out
// without a trace.
std::string limit_text(const MachineLimit &limit, const std::string &unit) {
  if (!limit.one_core && !limit.all_cores) return "<i>not measured</i>";
  auto spread = [](const std::optional<double> &value) {
    return value ? " (spread " + format_percent(*value) + ")" : std::string();
  };
  return figure_text(limit.one_core, unit) + spread(limit.one_core_spread) + " on one core, " +
         figure_text(limit.all_cores, unit) + spread(limit.all_cores_spread) + " on all cores";
}

// Rates are 10^9 work units per second.
std::string rate_text(const ProgramResult &result) {
  // The text is escaped here, so the tables insert it as it is.
  return escape_markup(
      format_optional(result.rate, [&result](double rate) { return format_rate(rate, result.work_unit); }, missing));
}

// Joins the recorded settings with commas; a part puts a separator before itself if something
// already precedes it, so any of them may be missing. A fixed repetition count takes precedence
// over a precision. The precision is stored as a fraction: 0.02 with a max_time_seconds of 10
// reads "repetitions until each median's 95% interval is within 2% of it or 10 s per entry".
std::string settings_text(const StoredResultsFile &file) {
  std::string settings;
  if (file.settings.repetitions) settings += std::to_string(*file.settings.repetitions) + " repetitions";
  else if (file.settings.precision)
    settings += "repetitions until each median's 95% interval is within " + format_setting(100 * *file.settings.precision) +
                "% of it" +
                (file.settings.max_time_seconds ? " or " + format_setting(*file.settings.max_time_seconds) + " s per entry"
                                                : std::string());
  // The outer test asks whether the setting was recorded and the dereference asks for its value:
  // false still prints "each entry's runs in a row", and an absent setting prints nothing. The
  // seed is mentioned for interleaved rounds alone.
  if (file.settings.interleaved)
    settings += std::string(settings.empty() ? "" : ", ") +
                (*file.settings.interleaved ? "interleaved rounds" + (file.settings.seed ? " (seed " + std::to_string(*file.settings.seed) + ")" : std::string())
                                            : std::string("each entry's runs in a row"));
  if (file.settings.warmup) settings += (settings.empty() ? "" : ", ") + std::to_string(*file.settings.warmup) + " warm-up";
  // As with interleaved, recorded-but-false differs from absent. A binding other than the three
  // known words adds no explanation, and the cell then just says whether the threads were bound.
  if (file.settings.bind) {
    std::string how = file.settings.binding == std::string("runner")      ? " (OMP_PROC_BIND=close, OMP_PLACES=cores)"
                      : file.settings.binding == std::string("inherited") ? " (as the environment set it)"
                      : file.settings.binding == std::string("off")       ? " (--no-bind)"
                                                                 : "";
    settings += std::string(settings.empty() ? "" : ", ") + (*file.settings.bind ? "threads bound" : "threads not bound") +
                escape_markup(how);
  }
  if (file.settings.timeout_seconds)
    settings += (settings.empty() ? "" : ", ") + format_setting(*file.settings.timeout_seconds) + " s timeout";
  return settings.empty() ? "<i>not recorded</i>" : settings;
}

// threads is dereferenced below, so a machine record without it counts as not measured. A count of
// 3 adds ", median of 3 measurements"; a count of 1 or none adds nothing, as there was no median
// to speak of.
std::string limits_measured_text(const StoredResultsFile &file) {
  if (!file.machine || !file.machine->threads) return "<i>not measured</i>";
  const MachineLimits &machine = *file.machine;
  return threads_text(*machine.threads) + (machine.measurements && *machine.measurements > 1
                                               ? ", median of " + std::to_string(*machine.measurements) + " measurements"
                                               : std::string());
}

// The runs' metadata side by side: a row per field, a column per run (the
// files A, B, ... or the fleet's hosts).
std::string metadata_table(const std::vector<StoredResultsFile> &runs, const std::vector<std::string> &names) {
  using Field = std::function<std::string(const StoredResultsFile &)>;
  // Each row is a label and a function that gives one run's cell. The functions are called later,
  // in the output loop, and their results are written as they stand, so each must return finished
  // HTML. The labels are the opposite: they stay plain here and are escaped on output. The order
  // of insertion is the order on the page.
  std::vector<std::pair<std::string, Field>> rows = {
      {"File", [](const StoredResultsFile &file) { return "<code>" + escape_markup(file.path) + "</code>"; }},
      {"Host", [](const StoredResultsFile &file) { return escaped_or(file.host, "unknown"); }},
      {"CPU", [](const StoredResultsFile &file) { return escaped_or(file.cpu_model, "unknown"); }},
      {"Cores",
       [](const StoredResultsFile &file) { return file.cores ? std::to_string(*file.cores) : "<i>unknown</i>"; }},
      {"Memory",
       [](const StoredResultsFile &file) { return format_optional(file.memory_bytes, format_bytes, "<i>unknown</i>"); }},
      {"Last-level cache",
       [](const StoredResultsFile &file) {
         return file.last_level_cache_bytes ? format_bytes((double)*file.last_level_cache_bytes) : "<i>unknown</i>";
       }},
      {"Warm start",
       [](const StoredResultsFile &file) {
         // warm_start_note needs the cache size, which is dereferenced below, so a file without
         // one also reads "none". The explicit std::string gives both returns one type, which a
         // lambda without a declared return type requires.
         if (!file.last_level_cache_bytes || file.programs_starting_warm.empty()) return std::string("<i>none</i>");
         return escape_markup(warm_start_note(*file.last_level_cache_bytes, file.programs_starting_warm));
       }},
      {"Compiler", [](const StoredResultsFile &file) { return escaped_or(file.compiler, "unknown"); }},
  };
  // The union of the variants of all runs, in order of first appearance, so that every run has a
  // cell in each flags row. With optimised and reference in A, and reference and unoptimised in B,
  // the rows are optimised, reference, unoptimised; a std::set would sort them instead.
  std::vector<std::string> variants;
  for (const StoredResultsFile &run : runs)
    for (const auto &[variant, flags] : run.variants)
      if (std::find(variants.begin(), variants.end(), variant) == variants.end()) variants.push_back(variant);
  // The lambda copies variant because it is called after this loop has ended.
  for (const std::string &variant : variants)
    rows.push_back({"Flags, " + variant, [variant](const StoredResultsFile &file) {
                      // A variant stored with empty flags is shown like one the run does not have:
                      // both fall through to "not recorded".
                      for (const auto &[name, flags] : file.variants)
                        if (name == variant && !flags.empty()) return "<code>" + escape_markup(flags) + "</code>";
                      return std::string("<i>not recorded</i>");
                    }});
  rows.insert(rows.end(), {
      {"OpenMP",
       [](const StoredResultsFile &file) {
         if (file.openmp.runtime.empty() && file.openmp.version.empty()) return std::string("<i>not recorded</i>");
         return escape_markup(file.openmp.runtime) +
                (file.openmp.version.empty() ? "" : ", version " + escape_markup(file.openmp.version));
       }},
      {"OpenMP environment",
       [](const StoredResultsFile &file) {
         // Each variable gets its own code element, escaped as one "name=value" text, with spaces
         // between the elements.
         std::string environment;
         for (const auto &[name, value] : file.openmp.environment)
           environment += (environment.empty() ? "" : " ") + ("<code>" + escape_markup(name + "=" + value) + "</code>");
         return environment.empty() ? "<i>none set</i>" : environment;
       }},
      {"Settings", settings_text},
  });
  // Makes one row for any limit by taking a pointer to the member of MachineLimits, which is
  // applied once a file is at hand. The lambda keeps the unit as a bare pointer, so the unit must
  // be a string literal or something else that outlives the rows.
  auto limit_row = [](const std::string &name, MachineLimit MachineLimits::*limit, const char *unit) {
    return std::make_pair(name, Field([limit, unit](const StoredResultsFile &file) {
                            return file.machine ? limit_text((*file.machine).*limit, unit) : "<i>not measured</i>";
                          }));
  };
  rows.insert(rows.end(), {
      limit_row("Peak without FMA", &MachineLimits::peak_gflops_no_fma, "GFLOP/s"),
      limit_row("Peak with FMA", &MachineLimits::peak_gflops_fma, "GFLOP/s"),
      limit_row("Stream read", &MachineLimits::stream_read_gbs, "GB/s"),
      limit_row("Stream copy", &MachineLimits::stream_copy_gbs, "GB/s"),
      limit_row("Stream triad", &MachineLimits::stream_triad_gbs, "GB/s"),
      {"Peak vectors",
       [](const StoredResultsFile &file) {
         if (!file.machine || file.machine->instruction_set.empty()) return std::string("<i>not recorded</i>");
         return escape_markup(file.machine->instruction_set) +
                (file.machine->vector_bits ? ", " + std::to_string(*file.machine->vector_bits) + " bits" : std::string());
       }},
      {"Limits measured with", limits_measured_text},
      {"Date", [](const StoredResultsFile &file) { return escaped_or(file.date, "unknown"); }},
      {"Commit",
       [](const StoredResultsFile &file) {
         return (file.git_commit ? "<code>" + escape_markup(*file.git_commit) + "</code>" : std::string("<i>none</i>")) +
                (file.git_dirty == true ? " with uncommitted changes" : "");
       }},
      {"Run",
       [](const StoredResultsFile &file) {
         // An interrupted run keeps its place in the tables; this cell is what tells the reader
         // that its results are partial.
         if (!file.interrupted) return std::string("complete");
         return "<span class=\"failed\">interrupted" +
                (file.interrupted_by ? " by " + escape_markup(*file.interrupted_by) : std::string()) +
                ": the results are those measured until then</span>";
       }},
      {"Suite version", [](const StoredResultsFile &file) { return escaped_or(file.suite_version, "unknown"); }},
  });
  std::ostringstream html;
  html << "<div class=\"wide\"><table class=\"metadata\">\n<tr><th></th>";
  // The header comes from names and the cells below from runs, so the two must have the same
  // length and order. Both callers derive the names from the runs one for one.
  for (const std::string &name : names) html << "<th>" << escape_markup(name) << "</th>";
  html << "</tr>\n";
  for (const auto &[name, field] : rows) {
    html << "<tr><th scope=\"row\">" << escape_markup(name) << "</th>";
    for (const StoredResultsFile &run : runs) html << "<td>" << field(run) << "</td>";
    html << "</tr>\n";
  }
  html << "</table></div>\n";
  return html.str();
}

// The causes are not exclusive and each one present is appended: a repetition 3 that timed out and
// was killed by signal 9 reads "repetition 3: timed out: killed by signal 9". A missing repetition
// number shows as "?". The result is plain text, which status_cell escapes.
std::string failure_text(const RepetitionFailure &failure) {
  std::string text = "repetition " + (failure.repetition ? std::to_string(*failure.repetition) : std::string("?"));
  if (failure.timed_out) text += ": timed out";
  if (failure.signal) text += ": killed by signal " + std::to_string(*failure.signal);
  if (failure.exit_status) text += ": exit status " + std::to_string(*failure.exit_status);
  return text;
}

// Gives "ok", or a folded list of the failures under a short summary. Failures alone do not make
// the result failed: failed() decides between the bare word and the count.
std::string status_cell(const ProgramResult &result) {
  if (result.failures.empty()) return "ok";
  std::ostringstream html;
  // A successful repetition leaves an entry in seconds and an unsuccessful one an entry in
  // failures, so the total is their sum: 8 times and 2 failures read "2 of 10 failed".
  std::size_t repetitions = result.seconds.size() + result.failures.size();
  html << "<details><summary><span class=\"failed\">"
       << (result.failed() ? "failed" : std::to_string(result.failures.size()) + " of " + std::to_string(repetitions) + " failed")
       << "</span></summary>";
  for (const RepetitionFailure &failure : result.failures) {
    html << escape_markup(failure_text(failure));
    // The pre element starts and ends its own block, so a line break is needed just for failures
    // that left no error output.
    if (!failure.stderr_text.empty()) html << "<pre>" << escape_markup(failure.stderr_text) << "</pre>";
    else html << "<br/>";
  }
  html << "</details>";
  return html.str();
}

// Writes one row per result in the file's order, then the footnotes that explain the marks used in
// the rows. A file without results gets a sentence instead of an empty table.
std::string summary_table(const StoredResultsFile &file) {
  if (file.results.empty()) return "<p class=\"empty\">No results in this file.</p>\n";
  std::ostringstream html;
  html << "<div class=\"wide\"><table class=\"summary\">\n<tr><th>Program</th><th>Subsystem</th><th>Variant</th><th>Threads</th>"
          "<th>Median, s</th><th>95% interval, s</th><th>Spread</th><th>Rate</th><th>Bound</th><th>Fraction of limit</th>"
          "<th>Speedup over reference</th><th>Speedup over 1 thread</th><th>Status</th></tr>\n";
  for (const ProgramResult &result : file.results) {
    // The target precision belongs to the file, not to the result, so every row is held to the
    // same one.
    std::optional<std::string> warning = precision_warning(result, precision_of(file));
    // Both ends are needed for an interval; with either missing the cell shows the dash.
    std::string interval = result.median_low && result.median_high
                               ? format_interval(*result.median_low, *result.median_high)
                               : missing;
    // The failed() test has to come before the median is dereferenced, since a failed result need
    // not have one. The same test gives the whole row its colour.
    html << "<tr" << (result.failed() ? " class=\"failed\"" : "") << "><td>" << escape_markup(result.program)
         << "</td><td>" << escape_markup(result.subsystem) << "</td><td>" << escape_markup(result.variant)
         << "</td><td class=\"number\">" << result.threads << "</td><td class=\"number\">"
         << (result.failed() ? "<span class=\"failed\">failed</span>" : format_number(*result.median))
         << (result.below_clock_resolution ? " <span title=\"under 1 ms\">!</span>" : "") << "</td>";
    // This fragment starts inside the class attribute and ends inside an open title attribute,
    // whose closing quote is the one written after it. A flagged cell thus becomes class="number
    // flagged" title="...", and an empty fragment leaves class="number". Keep the quotes balanced
    // on both sides when changing either part.
    std::string flag = warning ? " flagged\" title=\"" + escape_markup(*warning) : std::string();
    // The warning marks one cell per row: the interval if there is one, otherwise the spread,
    // since that is the figure the precision was then judged by. The two conditions are opposites,
    // so the mark is neither lost nor doubled.
    html << "<td class=\"number" << (result.median_low ? flag : "") << "\">" << interval << "</td><td class=\"number"
         << (result.median_low ? "" : flag) << "\">" << format_optional(result.spread, format_percent, missing)
         << "</td><td class=\"number\">" << rate_text(result)
         << "</td><td>" << escape_markup(result.limit) << "</td><td class=\"number\">"
         << format_optional(result.fraction_of_limit, format_percent, missing) << "</td><td class=\"number\">"
         << format_optional(result.speedup_over_reference, format_factor, missing) << "</td><td class=\"number\">"
         << format_optional(result.speedup_over_one_thread, format_factor, missing) << "</td><td class=\"status\">"
         << status_cell(result) << "</td></tr>\n";
  }
  html << "</table></div>\n";
  // The footnote on "!" appears only if some row carries the mark.
  bool coarse = std::any_of(file.results.begin(), file.results.end(),
                            [](const ProgramResult &result) { return result.below_clock_resolution; });
  if (coarse)
    html << "<p class=\"note\">! median under 1 ms, fewer than 1000 ticks of the programs' microsecond clock: a "
            "coarse time.</p>\n";
  // Repeats the test used for the rows, with the same precision, so that the explanation appears
  // just when a cell is flagged. Change both together.
  if (std::any_of(file.results.begin(), file.results.end(), [&file](const ProgramResult &result) {
        return precision_warning(result, precision_of(file)).has_value();
      }))
    html << "<p class=\"note\">In red: a median not precise to " << format_setting(100 * precision_of(file))
         << "% of it (its 95% interval is wider, or, without an interval, the repetitions spread more).</p>\n";
  return html.str();
}

// The U test's p-value; "few" when the runs have too few repetitions for
// the test to reach its level.
std::string p_value_cell(const ComparedEntry &entry) {
  if (!entry.rank_test) return "\u2013";
  return format_fixed(entry.rank_test->p_value, 3) + (entry.too_few_repetitions ? " (too few repetitions)" : "");
}

// The metadata in which the two runs differ, above their comparison.
std::string comparability_block(const StoredResultsFile &baseline, const StoredResultsFile &candidate, char letter) {
  // Differences that put the comparison in doubt go into a warning box. Expected ones, such as
  // those a user sets out to compare, are listed below as plain notes and raise no warning.
  Comparability comparability = check_comparability(baseline, candidate);
  std::ostringstream html;
  if (!comparability.comparable()) {
    html << "<div class=\"warning\"><p><b>These runs may not be comparable.</b> A and " << letter
         << " differ in:</p>\n<ul>\n";
    for (const MetadataDifference &difference : comparability.differences)
      html << "<li>" << escape_markup(difference.field) << ": A <code>" << escape_markup(difference.baseline)
           << "</code>, " << letter << " <code>" << escape_markup(difference.candidate) << "</code></li>\n";
    html << "</ul></div>\n";
  }
  // Outside the test above on purpose: these notes are shown for comparable runs too.
  for (const MetadataDifference &difference : comparability.expected_differences)
    html << "<p class=\"note\">" << escape_markup(difference.field) << ": A <code>" << escape_markup(difference.baseline)
         << "</code>, " << letter << " <code>" << escape_markup(difference.candidate) << "</code></p>\n";
  return html.str();
}

// Compares one later run with A. The entries both runs have fill the table, and those in just one
// of them are listed under it, so no result drops out of sight. letter stands for the candidate in
// the headings and notes and should be its letter elsewhere on the page.
std::string comparison_table(const StoredResultsFile &baseline, const StoredResultsFile &candidate, char letter) {
  Comparison comparison = compare_results(baseline, candidate);
  std::ostringstream html;
  html << "<h3>" << letter << " against A: <code>" << escape_markup(candidate.path) << "</code></h3>\n";
  html << comparability_block(baseline, candidate, letter);
  // Without a mean the sentence is left out altogether. The wording changes for a single ratio,
  // where "all 1 ratios" would read badly.
  if (comparison.geometric_mean)
    html << "<p>Geometric mean of " << (comparison.ratio_count == 1 ? "the only ratio" : "all " + std::to_string(comparison.ratio_count) + " ratios")
         << " (every program, variant and team in both): <b>"
         << format_number(*comparison.geometric_mean) << "</b> (" << describe_ratio(*comparison.geometric_mean)
         << ").</p>\n";
  html << "<div class=\"wide\"><table class=\"comparison\">\n<tr><th>Program</th><th>Variant</th><th>Threads</th><th>A median, s</th><th>"
       << letter << " median, s</th><th>Ratio</th><th>Spread</th><th>p</th><th>Change</th></tr>\n";
  for (const ComparedEntry &entry : comparison.entries) {
    // A failed side prints the word instead of its median, which must not be dereferenced then.
    html << "<tr><td>" << escape_markup(entry.key.program) << "</td><td>" << escape_markup(entry.key.variant)
         << "</td><td class=\"number\">" << entry.key.threads << "</td><td class=\"number\">"
         << (entry.baseline->failed() ? "failed" : format_number(*entry.baseline->median)) << "</td><td class=\"number\">"
         << (entry.candidate->failed() ? "failed" : format_number(*entry.candidate->median)) << "</td>";
    // Without a ratio, three dashes stand in for Ratio, Spread and p, and the reason goes under
    // Change, so the row still has its nine cells and lines up with the header.
    if (entry.ratio) {
      html << "<td class=\"number\">" << format_number(*entry.ratio) << "</td><td class=\"number\">"
           << format_percent(entry.combined_spread) << "</td><td class=\"number\">"
           << p_value_cell(entry) << "</td><td>"
           << (entry.significant ? "<span class=\"beyond\">" + describe_ratio(*entry.ratio) + " *</span>"
                                 : describe_ratio(*entry.ratio) + " (not significant)")
           << "</td>";
    } else {
      html << "<td class=\"number\">\u2013</td><td class=\"number\">\u2013</td><td class=\"number\">\u2013</td><td><span class=\"failed\">not compared: a run failed</span></td>";
    }
    html << "</tr>\n";
  }
  html << "</table></div>\n";
  // A long list stays folded: it is there to be looked up, not read.
  auto only_list = [&html](const std::string &heading, const std::vector<ResultKey> &keys) {
    // An empty list leaves no heading behind.
    if (keys.empty()) return;
    std::string items;
    for (std::size_t index = 0; index < keys.size(); ++index)
      items += (index ? "; " : "") + escape_markup(keys[index].program + " " + keys[index].variant + " " +
                                                   threads_text(keys[index].threads));
    // Six keys are still printed in a paragraph; a seventh turns the list into a folded one that
    // shows just its count.
    if (keys.size() <= 6)
      html << "<p class=\"note\">" << escape_markup(heading) << ": " << items << "</p>\n";
    else
      html << "<details class=\"note\"><summary>" << escape_markup(heading) << ": " << keys.size()
           << " entries</summary>" << items << "</details>\n";
  };
  only_list("Only in A", comparison.only_in_baseline);
  only_list(std::string("Only in ") + letter, comparison.only_in_candidate);
  return html.str();
}

// Counts and the headline figure of a run, above its details.
std::string at_a_glance(const StoredResultsFile &file) {
  // Builds one sentence from pieces that appear only when they have something to say; the full
  // stop is added at the very end.
  std::vector<std::string> programs = program_order(file);
  std::size_t failed = 0, with_failures = 0, imprecise = 0;
  for (const ProgramResult &result : file.results) {
    // A failed result is not counted again among those with failed repetitions. Imprecision is
    // judged apart from both, so one result can raise two counts and the numbers need not add up
    // to the total.
    if (result.failed()) ++failed;
    else if (!result.failures.empty()) ++with_failures;
    if (precision_warning(result, precision_of(file))) ++imprecise;
  }
  std::ostringstream html;
  html << "<p class=\"glance\">" << programs.size() << (programs.size() == 1 ? " program, " : " programs, ")
       << file.results.size() << (file.results.size() == 1 ? " result" : " results");
  if (failed) html << ", <span class=\"failed\">" << failed << " failed</span>";
  if (with_failures) html << ", " << with_failures << " with failed repetitions";
  if (imprecise)
    html << ", <span class=\"flagged\">" << imprecise << " not precise to " << format_setting(100 * precision_of(file))
         << "%</span>";
  // The optimised build at its largest team against the reference, as one
  // figure: the geometric mean over programs.
  std::vector<double> speedups;
  for (const std::string &program : programs) {
    // The lookup may find no optimised result for a program, and one that is found may have no
    // speedup. Such programs are left out of the mean, and the number printed beside it is that of
    // the speedups used, not of all programs.
    const ProgramResult *largest = at_largest_team(file, program, "optimised");
    // A geometric mean needs positive figures, so a zero or negative speedup is dropped. Speedups
    // of 2 and 8 average to 4 this way, where an arithmetic mean would give 5.
    if (largest && largest->speedup_over_reference && *largest->speedup_over_reference > 0)
      speedups.push_back(*largest->speedup_over_reference);
  }
  if (!speedups.empty())
    html << "; optimised over reference: <b>" << format_factor(geometric_mean(speedups))
         << "</b> (geometric mean of " << speedups.size() << (speedups.size() == 1 ? " program" : " programs") << ")";
  html << ".</p>\n";
  return html.str();
}

// One run's section: its figures at a glance, its charts and its table.
std::string run_section(const StoredResultsFile &file, const std::string &anchor, const std::string &heading) {
  // Puts a run's parts together in reading order. The anchor is written unescaped and has to equal
  // the one given to page() for the same section, or the link in the contents leads nowhere; the
  // callers build both from the same index.
  std::ostringstream html;
  html << "<section id=\"" << anchor << "\">\n<h2>" << escape_markup(heading) << "</h2>\n"
       << at_a_glance(file) << "<h3>Time per program</h3>\n"
       << time_per_program_chart(file)
       << "<h3>Speedup over reference</h3>\n<p class=\"note\">Reference time divided by the variant's time, each "
          "variant at its largest team; the reference runs its defining loop nest on one thread.</p>\n"
       << speedup_over_reference_chart(file)
       << "<h3>Scaling with team size</h3>\n<p class=\"note\">Speedup over the same variant on one thread; the "
          "dashed line is perfect scaling.</p>\n"
       << scaling_charts(file)
       << "<h3>Roofline</h3>\n<p class=\"note\">Each program's rate against its arithmetic intensity (the loop "
          "nest's floating-point work over the bytes of its arrays, each array counted once), one point per team; "
          "under the slope a program is bound by memory bandwidth (stream triad), under the flat part by the peak "
          "without FMA. Both axes are logarithmic.</p>\n"
       << roofline_chart(file)
       << "<h3>Fraction of the machine's limit</h3>\n<p class=\"note\">Achieved rate against the measured limit "
          "of what bounds the program, each variant at its largest team.</p>\n"
       << fraction_of_limit_chart(file) << "<h3>All results</h3>\n"
       << summary_table(file) << "</section>\n";
  return html.str();
}

// Plain text: run_section and page() each escape it when they insert it, so escaping it here would
// show the entities to the reader.
std::string run_title(const StoredResultsFile &file) {
  return (file.host.empty() ? "unknown host" : file.host) + ", " + (file.date.empty() ? "unknown date" : file.date);
}

// The page around its sections: `sections` are (anchor, title, html) in
// the order shown, listed in the page's contents.
std::string page(const std::string &title, const std::string &lead_html,
                 const std::vector<std::tuple<std::string, std::string, std::string>> &sections) {
  // Escapes the title and the section names, but writes lead_html, the anchors and the section
  // bodies as they are; callers must pass those as finished markup.
  std::ostringstream html;
  html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n<title>"
       << escape_markup(title) << "</title>\n<style>" << page_style << "</style>\n</head>\n<body>\n<h1>"
       << escape_markup(title) << "</h1>\n"
       << lead_html << "<nav><ul>\n";
  // The sections are walked twice, first for the links and then for the bodies, so the contents
  // list and the page cannot fall out of order.
  for (const auto &[anchor, name, content] : sections)
    html << "<li><a href=\"#" << anchor << "\">" << escape_markup(name) << "</a></li>\n";
  html << "</ul></nav>\n";
  for (const auto &section : sections) html << std::get<2>(section);
  html << "</body>\n</html>\n";
  return html.str();
}

// A name for each run of a fleet: its host, numbered when one host ran
// several tasks.
std::vector<std::string> host_names(const std::vector<StoredResultsFile> &runs) {
  // The hosts are counted first because a number is wanted only for hosts that occur more than
  // once, and the first occurrence cannot tell that by itself. Runs on n1, n2, n1 become "n1 #1",
  // "n2", "n1 #2".
  std::map<std::string, int> per_host, seen;
  for (const auto &run : runs) per_host[run.host]++;
  std::vector<std::string> names;
  for (const auto &run : runs) {
    std::string name = run.host.empty() ? "(unknown host)" : run.host;
    // The count is kept under the stored host name, so several runs without one are told apart as
    // well: "(unknown host) #1", "(unknown host) #2". A new map entry starts at 0, and the
    // increment before use makes the first number 1.
    if (per_host[run.host] > 1) name += " #" + std::to_string(++seen[run.host]);
    names.push_back(name);
  }
  return names;
}

std::string tasks_section(const std::vector<TaskOutcome> &tasks) {
  // The set names a job once however many tasks it had, and sorts the names.
  std::set<std::string> jobs;
  for (const auto &task : tasks) jobs.insert(task.job);
  auto complete = std::count_if(tasks.begin(), tasks.end(), [](const TaskOutcome &task) { return task.complete; });
  std::ostringstream html;
  html << "<section id=\"tasks\">\n<h2>Tasks</h2>\n<p>Job" << (jobs.size() == 1 ? " " : "s ");
  bool first = true;
  // The comma operator runs last, so first is cleared after the name has been written, and each
  // later name gets its separator.
  for (const auto &job : jobs) html << (first ? "" : ", ") << escape_markup(job), first = false;
  html << ": " << tasks.size() << " task" << (tasks.size() == 1 ? "" : "s") << ", " << complete << " complete.</p>\n"
       << "<table>\n<tr><th>Job</th><th>Task</th><th>Host</th><th>State</th><th>Results</th></tr>\n";
  // A row is written for each task, complete or not; the incomplete ones take the style of failed
  // results.
  for (const auto &task : tasks)
    html << "<tr" << (task.complete ? "" : " class=\"failed\"") << "><td>" << escape_markup(task.job) << "</td><td>"
         << task.task << "</td><td>" << escape_markup(task.host.empty() ? "(unknown)" : task.host) << "</td><td>"
         << escape_markup(task.state) << "</td><td><code>" << escape_markup(task.results_path) << "</code></td></tr>\n";
  html << "</table>\n</section>\n";
  return html.str();
}

// Whether the hosts ran the same thing: different machines are the point of
// a fleet; a different build, OpenMP setting or suite commit is not.
std::string consistency_block(const std::vector<StoredResultsFile> &runs, const std::vector<std::string> &names) {
  // Each run is compared with the first one alone. If the second and third hosts share a build
  // that the first lacks, both get a warning, although they agree with each other.
  std::ostringstream html;
  bool consistent = true;
  for (std::size_t index = 1; index < runs.size(); ++index) {
    Comparability comparability = check_comparability(runs[0], runs[index], true);
    std::vector<MetadataDifference> differences = comparability.differences;
    // Between two runs an expected commit difference is just a note, but within one fleet it means
    // different code, so it is moved in with the real differences. It is recognised by the field
    // name "commit", which must stay the name check_comparability gives it.
    for (const auto &difference : comparability.expected_differences)
      if (difference.field == "commit") differences.push_back(difference);
    if (differences.empty()) continue;
    consistent = false;
    html << "<div class=\"warning\"><p><b>" << escape_markup(names[index]) << "</b> ran something else than <b>"
         << escape_markup(names[0]) << "</b>:</p>\n<ul>\n";
    for (const auto &difference : differences)
      html << "<li>" << escape_markup(difference.field) << ": <code>" << escape_markup(difference.baseline)
           << "</code> against <code>" << escape_markup(difference.candidate) << "</code></li>\n";
    html << "</ul></div>\n";
  }
  // With a single run the loop compares nothing and consistent stays true, so the size is tested
  // too; otherwise the page would vouch for an agreement nobody checked.
  if (consistent && runs.size() > 1)
    html << "<p>Every host ran the same build (compiler, flags, suite commit) with the same OpenMP settings and "
            "repetitions.</p>\n";
  return html.str();
}

// Every program, variant and team as a row, a median and a rate column per host.
std::string host_columns_table(const std::vector<StoredResultsFile> &runs, const std::vector<std::string> &names) {
  std::ostringstream html;
  html << "<div class=\"wide\"><table class=\"hosts\">\n<tr><th>Program</th><th>Variant</th><th>Threads</th>";
  for (const auto &name : names) html << "<th>" << escape_markup(name) << ", s</th><th>rate</th>";
  html << "</tr>\n";
  // Collects the union of the runs' (program, variant, threads) keys, so that an entry missing on
  // one host still has a row. A vector with a search keeps the order of first appearance, at the
  // price of a scan of the rows for every result.
  std::vector<std::tuple<std::string, std::string, int>> rows;
  for (const auto &run : runs)
    for (const auto &result : run.results) {
      auto key = std::make_tuple(result.program, result.variant, result.threads);
      if (std::find(rows.begin(), rows.end(), key) == rows.end()) rows.push_back(key);
    }
  for (const auto &row : rows) {
    html << "<tr><td>" << escape_markup(std::get<0>(row)) << "</td><td>" << escape_markup(std::get<1>(row))
         << "</td><td class=\"number\">" << std::get<2>(row) << "</td>";
    for (const auto &run : runs) {
      // Looks up the run's result for this row; if a run held the same key twice, the first one
      // would be shown.
      auto found = std::find_if(run.results.begin(), run.results.end(), [&row](const ProgramResult &result) {
        return std::make_tuple(result.program, result.variant, result.threads) == row;
      });
      // The order of the tests matters: found must not be dereferenced when it is the end
      // iterator, nor the median when the result failed. A dash therefore means that the host has
      // no such result, and "failed" that it has one without a usable time.
      std::string median = found == run.results.end() ? missing : found->failed() ? "failed" : format_number(*found->median);
      html << "<td class=\"number\">" << median << "</td><td class=\"number\">"
           << (found == run.results.end() ? missing : rate_text(*found)) << "</td>";
    }
    html << "</tr>\n";
  }
  html << "</table></div>\n";
  return html.str();
}

}  // namespace

// Lays out the page as comparison, metadata, then one section per run. The position in files gives
// each its letter, and files.front() is A in every comparison. An empty list is accepted and
// yields a page with an empty contents list.
std::string render_report(const std::vector<StoredResultsFile> &files) {
  std::vector<std::tuple<std::string, std::string, std::string>> sections;
  std::vector<std::string> letters;
  for (std::size_t index = 0; index < files.size(); ++index) letters.push_back(std::string(1, file_letter(index)));
  // A single file has nothing to be compared with, so neither the section nor its link in the
  // contents is made.
  if (files.size() > 1) {
    std::string comparison =
        "<section id=\"comparison\">\n<h2>Comparison with A</h2>\n"
        "<p class=\"lead\">Median time of each later run divided by A's, per program and variant at the largest "
        "team both ran; below 1 is faster than A. * marks a difference beyond both runs' spread "
        "(|ratio &#8722; 1| larger than the spread of A and of the other run). The geometric mean is of the bars "
        "shown.</p>\n" +
        comparison_chart(files);
    // Starts at 1 because A is not compared with itself. With three files this adds two tables, B
    // against A and C against A, but none of C against B.
    for (std::size_t index = 1; index < files.size(); ++index)
      comparison += comparison_table(files.front(), files[index], file_letter(index));
    sections.emplace_back("comparison", "Comparison with A", comparison + "</section>\n");
  }
  if (!files.empty())
    sections.emplace_back("runs", files.size() == 1 ? "The run" : "The runs",
                          "<section id=\"runs\">\n<h2>" + std::string(files.size() == 1 ? "The run" : "The runs") +
                              "</h2>\n" + metadata_table(files, letters) + "</section>\n");
  for (std::size_t index = 0; index < files.size(); ++index) {
    std::string heading = letters[index] + ": " + run_title(files[index]);
    // Anchors count from 1, so file A is "run-1". The path is added to the entry in the contents
    // only, and the section's own heading goes without it.
    sections.emplace_back("run-" + std::to_string(index + 1), heading + " (" + files[index].path + ")",
                          run_section(files[index], "run-" + std::to_string(index + 1), heading));
  }
  return page("Sorvantel results", "", sections);
}

std::string render_fleet_report(const std::vector<StoredResultsFile> &runs, const std::vector<TaskOutcome> &tasks) {
  // Worked out once and passed to each helper below, so that a numbered host such as "n1 #2" has
  // the same name in the warnings, the table headers and its own section.
  std::vector<std::string> names = host_names(runs);
  std::vector<std::tuple<std::string, std::string, std::string>> sections;
  // This section is filled from tasks and the others from runs. The two lists are not matched, so
  // a task without a results file still has its row here but no column further down.
  sections.emplace_back("tasks", "Tasks", tasks_section(tasks));
  sections.emplace_back("hosts", "Hosts side by side",
                        "<section id=\"hosts\">\n<h2>Hosts side by side</h2>\n" + consistency_block(runs, names) +
                            metadata_table(runs, names) +
                            "<h3>Time and rate per program</h3>\n<p class=\"note\">Median seconds over the "
                            "repetitions, and the rate (GFLOP/s or Gop/s of the loop nest's work), on every "
                            "host.</p>\n" +
                            host_columns_table(runs, names) + "</section>\n");
  for (std::size_t index = 0; index < runs.size(); ++index) {
    std::string heading = names[index] + ": " + (runs[index].date.empty() ? "unknown date" : runs[index].date);
    sections.emplace_back("host-" + std::to_string(index + 1), heading,
                          run_section(runs[index], "host-" + std::to_string(index + 1), heading));
  }
  return page("Sorvantel fleet report", "", sections);
}

// Reads the files, renders the page and writes it. Returns 0 once the page is written, and 1 with
// a message on diagnostics when no path is given or when reading, rendering or writing throws a
// std::runtime_error.
int report_command(const std::vector<std::string> &result_paths, const std::string &html_path,
                   std::ostream &diagnostics, const std::optional<std::string> &baseline,
                   const std::string &history_path) {
  if (result_paths.empty()) {
    diagnostics << "sorvantel report: no results file given\n";
    return 1;
  }
  std::vector<NamedFile> inputs;
  for (const std::string &path : result_paths) inputs.push_back({"the input", path});
  // The baseline is read as well, so it belongs to the inputs: "last" stands for an entry of the
  // history, and any other value is taken as the path of a file.
  if (baseline) inputs.push_back(*baseline == "last" ? NamedFile{"the history", history_path} : NamedFile{"--baseline", *baseline});
  // Done before any file is read or written, so that an output path naming one of the inputs can
  // be caught while that input is still intact. The call stands outside the try blocks, so an
  // exception from it goes on to the caller.
  check_output_files(inputs, {{"-o", html_path}});
  std::vector<StoredResultsFile> files;
  try {
    for (const std::string &path : result_paths) files.push_back(read_results_file(path));
    // The baseline is put in front, which makes it A: inputs x and y with baseline b become A = b,
    // B = x, C = y. load_baseline is called before the insertion, so files.front() is still the
    // first file the user named, and it exists because an empty list was turned away above.
    if (baseline) files.insert(files.begin(), load_baseline(*baseline, history_path, files.front()));
  } catch (const std::runtime_error &error) {  // ResultsFileError, HistoryError
    diagnostics << "sorvantel report: " << error.what() << "\n";
    return 1;
  }
  try {
    // The page is rendered in full before write_output_file is entered, so an error while
    // rendering leaves no half-written page.
    write_output_file(html_path, render_report(files), diagnostics);
  } catch (const std::runtime_error &error) {
    diagnostics << "sorvantel report: " << error.what() << "\n";
    return 1;
  }
  // The count includes a baseline that was added, so one input with a baseline reports 2 results
  // files.
  diagnostics << "sorvantel report: wrote " << html_path << " (" << files.size()
              << (files.size() == 1 ? " results file)\n" : " results files)\n");
  return 0;
}

}  // namespace sorvantel
