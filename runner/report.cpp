#include "report.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "compare.h"
#include "history.h"
#include "markup.h"
#include "output_file.h"
#include "report_charts.h"
#include "statistics.h"
#include "text_format.h"

namespace sorvantel {

namespace {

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
table.summary td, table.comparison td { white-space: nowrap; }
div.wide { overflow-x: auto; }
table.summary td.status { white-space: normal; min-width: 160px; }
th { background: #f0f4f8; }
td.number { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.metadata th { width: 200px; background: none; font-weight: bold; }
tr.failed td { background: #fbeaea; }
span.failed { color: #a40000; font-weight: bold; }
span.beyond { font-weight: bold; }
div.warning { border-left: 4px solid #c60; background: #fff6ec; padding: 2px 10px; margin: 8px 0; }
pre { white-space: pre-wrap; font-size: 12px; background: #f6f6f6; padding: 6px; margin: 4px 0; }
code { font-size: 12px; }
svg.chart { display: block; max-width: 100%; height: auto; margin: 4px 0 10px; }
svg.chart text, svg.legend-strip text { font-family: inherit; font-size: 12px; fill: #222; }
svg .tick { font-size: 11px; fill: #444; text-anchor: middle; }
svg .grid { stroke: #e4e4e4; stroke-width: 1; }
svg .axis { stroke: #444; stroke-width: 1; }
svg .reference { stroke: #222; stroke-width: 1.5; stroke-dasharray: 4 3; }
svg .bar-label { text-anchor: end; }
svg .emphasised { font-weight: bold; }
svg .value { font-size: 11px; }
svg .missing { font-size: 11px; font-style: italic; fill: #a40000; }
svg .axis-label { text-anchor: middle; fill: #333; }
svg .hint { font-size: 11px; fill: #555; }
svg .chart-title { text-anchor: middle; font-weight: bold; }
div.small-multiples { display: flex; flex-wrap: wrap; gap: 4px 12px; }
div.small-chart svg.chart { margin: 0; }
)";

std::string escaped_or(const std::string &text, const char *missing) {
  return text.empty() ? std::string("<i>") + missing + "</i>" : escape_markup(text);
}

const char *missing = "\u2013";

std::string figure_text(const std::optional<double> &value, const std::string &unit) {
  return format_optional(value, [&unit](double figure) { return format_number(figure) + " " + unit; }, missing);
}

std::string limit_text(const StoredMachineLimit &limit, const std::string &unit) {
  if (!limit.one_core && !limit.all_cores) return "<i>not measured</i>";
  auto spread = [](const std::optional<double> &value) {
    return value ? " (spread " + format_percent(*value) + ")" : std::string();
  };
  return figure_text(limit.one_core, unit) + spread(limit.one_core_spread) + " on one core, " +
         figure_text(limit.all_cores, unit) + spread(limit.all_cores_spread) + " on all cores";
}

// Rates are 10^9 work units per second.
std::string rate_text(const ProgramResult &result) {
  return escape_markup(format_optional(result.rate, [&result](double rate) { return format_rate(rate, result.work_unit); }, missing));
}

void metadata_row(std::ostringstream &html, const std::string &name, const std::string &value_html) {
  html << "<tr><th>" << escape_markup(name) << "</th><td>" << value_html << "</td></tr>\n";
}

std::string metadata_table(const StoredResultsFile &file) {
  std::ostringstream html;
  html << "<table class=\"metadata\">\n";
  metadata_row(html, "File", "<code>" + escape_markup(file.path) + "</code>");
  metadata_row(html, "Host", escaped_or(file.host, "unknown"));
  metadata_row(html, "CPU", escaped_or(file.cpu_model, "unknown"));
  metadata_row(html, "Cores", file.cores ? std::to_string(*file.cores) : "<i>unknown</i>");
  metadata_row(html, "Memory", file.memory_bytes ? format_bytes(*file.memory_bytes)
                                                 : "<i>unknown</i>");
  metadata_row(html, "Compiler", escaped_or(file.compiler, "unknown"));
  for (const auto &[variant, flags] : file.variants)
    metadata_row(html, "Flags, " + variant, flags.empty() ? "<i>not recorded</i>" : "<code>" + escape_markup(flags) + "</code>");
  std::string openmp = file.openmp.runtime.empty() && file.openmp.version.empty()
                           ? "<i>not recorded</i>"
                           : escape_markup(file.openmp.runtime) +
                                 (file.openmp.version.empty() ? "" : ", version " + escape_markup(file.openmp.version));
  metadata_row(html, "OpenMP", openmp);
  std::string environment;
  for (const auto &[name, value] : file.openmp.environment)
    environment += (environment.empty() ? "" : " ") + ("<code>" + escape_markup(name + "=" + value) + "</code>");
  metadata_row(html, "OpenMP environment", environment.empty() ? "<i>none set</i>" : environment);
  std::string settings;
  if (file.settings.repetitions) settings += std::to_string(*file.settings.repetitions) + " repetitions";
  if (file.settings.warmup) settings += (settings.empty() ? "" : ", ") + std::to_string(*file.settings.warmup) + " warm-up";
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
  metadata_row(html, "Settings", settings.empty() ? "<i>not recorded</i>" : settings);
  if (file.machine) {
    const StoredMachineLimits &machine = *file.machine;
    metadata_row(html, "Peak without FMA", limit_text(machine.peak_gflops_no_fma, "GFLOP/s"));
    metadata_row(html, "Peak with FMA", limit_text(machine.peak_gflops_fma, "GFLOP/s"));
    metadata_row(html, "Stream copy", limit_text(machine.stream_copy_gbs, "GB/s"));
    metadata_row(html, "Stream triad", limit_text(machine.stream_triad_gbs, "GB/s"));
    if (machine.threads)
      metadata_row(html, "Limits measured with",
                   threads_text(*machine.threads) +
                       (machine.measurements && *machine.measurements > 1
                            ? ", median of " + std::to_string(*machine.measurements) + " measurements"
                            : std::string()));
  } else {
    metadata_row(html, "Machine limits", "<i>not measured</i>");
  }
  metadata_row(html, "Date", escaped_or(file.date, "unknown"));
  metadata_row(html, "Commit",
               (file.git_commit ? "<code>" + escape_markup(*file.git_commit) + "</code>" : std::string("<i>none</i>")) +
                   (file.git_dirty == true ? " with uncommitted changes" : ""));
  if (file.interrupted)
    metadata_row(html, "Run", "<span class=\"failed\">interrupted" +
                                  (file.interrupted_by ? " by " + escape_markup(*file.interrupted_by) : std::string()) +
                                  ": the results are those measured until then</span>");
  metadata_row(html, "Suite version", escaped_or(file.suite_version, "unknown"));
  html << "</table>\n";
  return html.str();
}

std::string failure_text(const RepetitionFailure &failure) {
  std::string text = "repetition " + (failure.repetition ? std::to_string(*failure.repetition) : std::string("?"));
  if (failure.timed_out) text += ": timed out";
  if (failure.signal) text += ": killed by signal " + std::to_string(*failure.signal);
  if (failure.exit_status) text += ": exit status " + std::to_string(*failure.exit_status);
  return text;
}

std::string status_cell(const ProgramResult &result) {
  if (result.failures.empty()) return "ok";
  std::ostringstream html;
  std::size_t repetitions = result.seconds.size() + result.failures.size();
  html << "<details><summary><span class=\"failed\">"
       << (result.failed() ? "failed" : std::to_string(result.failures.size()) + " of " + std::to_string(repetitions) + " failed")
       << "</span></summary>";
  for (const RepetitionFailure &failure : result.failures) {
    html << escape_markup(failure_text(failure));
    if (!failure.stderr_text.empty()) html << "<pre>" << escape_markup(failure.stderr_text) << "</pre>";
    else html << "<br/>";
  }
  html << "</details>";
  return html.str();
}

std::string summary_table(const StoredResultsFile &file) {
  if (file.results.empty()) return "<p class=\"empty\">No results in this file.</p>\n";
  std::ostringstream html;
  html << "<div class=\"wide\"><table class=\"summary\">\n<tr><th>Program</th><th>Subsystem</th><th>Variant</th><th>Threads</th>"
          "<th>Median, s</th><th>Spread</th><th>Rate</th><th>Bound</th><th>Fraction of limit</th>"
          "<th>Speedup over reference</th><th>Speedup over 1 thread</th><th>Status</th></tr>\n";
  for (const ProgramResult &result : file.results) {
    html << "<tr" << (result.failed() ? " class=\"failed\"" : "") << "><td>" << escape_markup(result.program)
         << "</td><td>" << escape_markup(result.subsystem) << "</td><td>" << escape_markup(result.variant)
         << "</td><td class=\"number\">" << result.threads << "</td><td class=\"number\">"
         << (result.failed() ? "<span class=\"failed\">failed</span>" : format_number(*result.median))
         << (result.below_clock_resolution ? " <span title=\"under 1 ms\">!</span>" : "")
         << "</td><td class=\"number\">" << format_optional(result.spread, format_percent, missing)
         << "</td><td class=\"number\">" << rate_text(result) << "</td><td>" << escape_markup(result.bound)
         << "</td><td class=\"number\">"
         << format_optional(result.fraction_of_limit, format_percent, missing)
         << "</td><td class=\"number\">" << format_optional(result.speedup_over_reference, format_factor, missing)
         << "</td><td class=\"number\">" << format_optional(result.speedup_over_one_thread, format_factor, missing)
         << "</td><td class=\"status\">" << status_cell(result) << "</td></tr>\n";
  }
  html << "</table></div>\n";
  bool coarse = std::any_of(file.results.begin(), file.results.end(),
                            [](const ProgramResult &result) { return result.below_clock_resolution; });
  if (coarse)
    html << "<p class=\"note\">! median under 1 ms, fewer than 1000 ticks of the programs' microsecond clock: a "
            "coarse time.</p>\n";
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
  for (const MetadataDifference &difference : comparability.expected_differences)
    html << "<p class=\"note\">" << escape_markup(difference.field) << ": A <code>" << escape_markup(difference.baseline)
         << "</code>, " << letter << " <code>" << escape_markup(difference.candidate) << "</code></p>\n";
  return html.str();
}

std::string comparison_table(const StoredResultsFile &baseline, const StoredResultsFile &candidate, char letter) {
  Comparison comparison = compare_results(baseline, candidate);
  std::ostringstream html;
  html << "<h3>" << letter << " against A: <code>" << escape_markup(candidate.path) << "</code></h3>\n";
  html << comparability_block(baseline, candidate, letter);
  if (comparison.geometric_mean)
    html << "<p>Geometric mean of " << (comparison.ratio_count == 1 ? "the only ratio" : "all " + std::to_string(comparison.ratio_count) + " ratios")
         << " (every program, variant and team in both): <b>"
         << format_number(*comparison.geometric_mean) << "</b> (" << describe_ratio(*comparison.geometric_mean)
         << ").</p>\n";
  html << "<div class=\"wide\"><table class=\"comparison\">\n<tr><th>Program</th><th>Variant</th><th>Threads</th><th>A median, s</th><th>"
       << letter << " median, s</th><th>Ratio</th><th>Spread</th><th>p</th><th>Change</th></tr>\n";
  for (const ComparedEntry &entry : comparison.entries) {
    html << "<tr><td>" << escape_markup(entry.key.program) << "</td><td>" << escape_markup(entry.key.variant)
         << "</td><td class=\"number\">" << entry.key.threads << "</td><td class=\"number\">"
         << (entry.baseline->failed() ? "failed" : format_number(*entry.baseline->median)) << "</td><td class=\"number\">"
         << (entry.candidate->failed() ? "failed" : format_number(*entry.candidate->median)) << "</td>";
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
    if (keys.empty()) return;
    std::string items;
    for (std::size_t index = 0; index < keys.size(); ++index)
      items += (index ? "; " : "") + escape_markup(keys[index].program + " " + keys[index].variant + " " +
                                                   threads_text(keys[index].threads));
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
  std::vector<std::string> programs;
  std::size_t failed = 0, with_failures = 0;
  for (const ProgramResult &result : file.results) {
    if (std::find(programs.begin(), programs.end(), result.program) == programs.end()) programs.push_back(result.program);
    if (result.failed()) ++failed;
    else if (!result.failures.empty()) ++with_failures;
  }
  std::ostringstream html;
  html << "<p class=\"glance\">" << programs.size() << (programs.size() == 1 ? " program, " : " programs, ")
       << file.results.size() << (file.results.size() == 1 ? " result" : " results");
  if (failed) html << ", <span class=\"failed\">" << failed << " failed</span>";
  if (with_failures) html << ", " << with_failures << " with failed repetitions";
  // The optimised build at its largest team against the reference, as one
  // figure: the geometric mean over programs.
  std::vector<double> speedups;
  for (const std::string &program : programs) {
    const ProgramResult *largest = nullptr;
    for (const ProgramResult &result : file.results)
      if (result.program == program && result.variant == "optimised" && (!largest || result.threads > largest->threads))
        largest = &result;
    if (largest && largest->speedup_over_reference && *largest->speedup_over_reference > 0)
      speedups.push_back(*largest->speedup_over_reference);
  }
  if (!speedups.empty())
    html << "; optimised over reference: <b>" << format_factor(geometric_mean(speedups))
         << "</b> (geometric mean of " << speedups.size() << (speedups.size() == 1 ? " program" : " programs")
         << ")";
  html << ".</p>\n";
  return html.str();
}

std::string run_title(const StoredResultsFile &file) {
  return (file.host.empty() ? "unknown host" : file.host) + ", " + (file.date.empty() ? "unknown date" : file.date);
}

}  // namespace

std::string render_report(const std::vector<StoredResultsFile> &files) {
  std::ostringstream html;
  html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n<title>Sorvantel results: "
       << escape_markup(files.empty() ? std::string("no files") : run_title(files.front())) << "</title>\n<style>"
       << page_style << "</style>\n</head>\n<body>\n<h1>Sorvantel results</h1>\n";
  html << "<nav><ul>\n";
  if (files.size() > 1) html << "<li><a href=\"#comparison\">Comparison with A</a></li>\n";
  for (std::size_t index = 0; index < files.size(); ++index)
    html << "<li><a href=\"#run-" << index + 1 << "\">" << file_letter(index) << ": " << escape_markup(run_title(files[index]))
         << " (<code>" << escape_markup(files[index].path) << "</code>)</a></li>\n";
  html << "</ul></nav>\n";

  if (files.size() > 1) {
    html << "<section id=\"comparison\">\n<h2>Comparison with A</h2>\n"
            "<p class=\"lead\">Median time of each later run divided by A's, per program and variant at the largest "
            "team both ran; below 1 is faster than A. * marks a difference beyond both runs' spread "
            "(|ratio &#8722; 1| larger than the spread of A and of the other run). The geometric mean is of the bars "
            "shown.</p>\n"
         << comparison_chart(files);
    for (std::size_t index = 1; index < files.size(); ++index)
      html << comparison_table(files.front(), files[index], file_letter(index));
    html << "</section>\n";
  }

  for (std::size_t index = 0; index < files.size(); ++index) {
    const StoredResultsFile &file = files[index];
    html << "<section id=\"run-" << index + 1 << "\">\n<h2>" << file_letter(index) << ": "
         << escape_markup(run_title(file)) << "</h2>\n"
         << at_a_glance(file) << metadata_table(file)
         << "<h3>Time per program</h3>\n<p class=\"note\">Median of the repetitions, each variant at its largest "
            "team.</p>\n"
         << time_per_program_chart(file)
         << "<h3>Speedup over reference</h3>\n<p class=\"note\">Reference time divided by the variant's time, each "
            "variant at its largest team; the reference runs its defining loop nest on one thread.</p>\n"
         << speedup_over_reference_chart(file)
         << "<h3>Scaling with team size</h3>\n<p class=\"note\">Speedup over the same variant on one thread; the "
            "dashed line is perfect scaling.</p>\n"
         << scaling_charts(file)
         << "<h3>Fraction of the machine's limit</h3>\n<p class=\"note\">Achieved rate against the measured limit "
            "of what bounds the program, each variant at its largest team.</p>\n"
         << fraction_of_limit_chart(file) << "<h3>All results</h3>\n"
         << summary_table(file) << "</section>\n";
  }
  html << "</body>\n</html>\n";
  return html.str();
}

int report_command(const std::vector<std::string> &result_paths, const std::string &html_path,
                   std::ostream &diagnostics, const std::optional<std::string> &baseline,
                   const std::string &history_path) {
  if (result_paths.empty()) {
    diagnostics << "sorvantel report: no results file given\n";
    return 1;
  }
  std::vector<NamedFile> inputs;
  for (const std::string &path : result_paths) inputs.push_back({"the input", path});
  if (baseline) inputs.push_back(*baseline == "last" ? NamedFile{"the history", history_path} : NamedFile{"--baseline", *baseline});
  check_output_files(inputs, {{"-o", html_path}});
  std::vector<StoredResultsFile> files;
  try {
    for (const std::string &path : result_paths) files.push_back(read_results_file(path));
    if (baseline) files.insert(files.begin(), load_baseline(*baseline, history_path, files.front()));
  } catch (const std::runtime_error &error) {  // ResultsFileError, HistoryError
    diagnostics << "sorvantel report: " << error.what() << "\n";
    return 1;
  }
  try {
    write_output_file(html_path, render_report(files), diagnostics);
  } catch (const std::runtime_error &error) {
    diagnostics << "sorvantel report: " << error.what() << "\n";
    return 1;
  }
  diagnostics << "sorvantel report: wrote " << html_path << " (" << files.size()
              << (files.size() == 1 ? " results file)\n" : " results files)\n");
  return 0;
}

}  // namespace sorvantel
