// The fleet's page: the machines of one or more jobs side by side.
#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "compare.h"
#include "fleet.h"
#include "markup.h"
#include "svg_chart.h"
#include "text_format.h"

namespace sorvantel {

namespace {

// Builds one self-contained HTML page, styles included, from the stored runs and the outcomes of
// the tasks. render_fleet_report first derives a display name per run, then writes the sections in
// order to one string stream, with helpers returning finished fragments of HTML. The names list is
// parallel to the runs list, so tables, warnings, chart series and legend find a run's name by its
// index, and neither list may be reordered or filtered alone. Runs feed the builds, machines,
// timing and scaling sections, while the tasks feed only the summary line and the task table.
const char *style = R"(body { font-family: sans-serif; margin: 24px; color: #222; max-width: 1200px; }
h1 { font-size: 22px; } h2 { font-size: 18px; margin-top: 28px; } h3 { font-size: 15px; }
table { border-collapse: collapse; font-size: 13px; margin: 8px 0; }
th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: left; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
tr.failed td { background: #fbeaea; }
div.warning { border-left: 4px solid #c60; background: #fff6ec; padding: 2px 10px; margin: 8px 0; }
p.note { color: #555; font-size: 13px; }
div.small-multiples { display: flex; flex-wrap: wrap; gap: 12px; }
code { font-size: 12px; }
)";

// The formatted text goes into the cell without escaping, so a format passed here must not yield
// characters that mean something in HTML. The dash for a missing value is encoded in the
// compiler's execution character set, which has to be UTF-8 to agree with the charset the page
// declares.
template <typename Format>
std::string number_cell(const std::optional<double> &value, Format format) {
  return "<td class=\"number\">" + format_optional(value, format, "\u2013") + "</td>";
}

// Yields exactly two cells, one core before all cores, which is the order of the column headings
// in the machine table.
std::string limit_cells(const StoredMachineLimit &limit) {
  return number_cell(limit.one_core, format_number) + number_cell(limit.all_cores, format_number);
}

// A name for a run on the page: its host, and the task when one host ran
// several tasks.
std::vector<std::string> run_names(const std::vector<StoredResultsFile> &runs) {
  std::map<std::string, int> per_host;
  // Counting comes before naming so that the first run of a repeated host is numbered too: hosts
  // a, b, a become "a #1", "b", "a #2". The number follows the order of the runs and is not
  // TaskOutcome::task. Runs without a host share the empty key and are numbered among themselves.
  for (const auto &run : runs) per_host[run.host]++;
  std::map<std::string, int> seen;
  std::vector<std::string> names;
  for (const auto &run : runs) {
    std::string name = run.host.empty() ? "(unknown host)" : run.host;
    if (per_host[run.host] > 1) name += " #" + std::to_string(++seen[run.host]);
    names.push_back(name);
  }
  return names;
}

// The first match wins if a run holds the same program, variant and thread count twice. The
// pointer refers into run.results, so it is valid only while that vector is left unchanged; null
// means the run has no such result.
const ProgramResult *find_result(const StoredResultsFile &run, const std::string &program, const std::string &variant,
                                 int threads) {
  for (const auto &result : run.results)
    if (result.program == program && result.variant == variant && result.threads == threads) return &result;
  return nullptr;
}

std::string consistency_section(const std::vector<StoredResultsFile> &runs, const std::vector<std::string> &names) {
  std::ostringstream html;
  bool consistent = true;
  // Run 0 is the baseline for all the others, so a single odd run in first place brings up a
  // warning for each of the others. With no run or one run the loop does not execute and the
  // section stays empty.
  for (std::size_t index = 1; index < runs.size(); ++index) {
    // Different hosts are the point of the fleet; a different build, OpenMP
    // setting or suite commit is not.
    Comparability comparability = check_comparability(runs[0], runs[index], true);
    std::vector<MetadataDifference> differences = comparability.differences;
    // A commit difference can be filed among the expected ones, so it is moved back to the
    // differences that warrant a warning; the other expected differences are dropped.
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
  if (consistent && runs.size() > 1)
    html << "<p>Every host ran the same build (compiler, flags, suite commit) with the same OpenMP settings and "
            "repetitions.</p>\n";
  return html.str();
}

std::string scaling_section(const std::vector<StoredResultsFile> &runs, const std::vector<std::string> &names) {
  std::vector<std::pair<std::string, std::string>> keys;  // program, variant in first-seen order
  // The linear search keeps first-seen order, which a set would lose, and so fixes the order of
  // the charts.
  for (const auto &run : runs)
    for (const auto &result : run.results)
      if (std::find(keys.begin(), keys.end(), std::make_pair(result.program, result.variant)) == keys.end())
        keys.emplace_back(result.program, result.variant);
  std::string charts;
  for (const auto &[program, variant] : keys) {
    LineChart chart;
    chart.title = program + " " + variant;
    chart.description = "Speedup over one thread against team size for " + program + " " + variant + " per host";
    chart.x_label = "threads";
    chart.y_label = "speedup over 1 thread";
    std::set<int> teams;
    for (std::size_t index = 0; index < runs.size(); ++index) {
      const ProgramResult *one = find_result(runs[index], program, variant, 1);
      // Speedup needs this host's own one-thread time as its base, so a host without a usable one
      // gets no line in this chart.
      if (!one || one->failed()) continue;
      LineSeries series;
      series.name = names[index];
      // Colour and marker follow the run's index, not its position in the chart, so a host looks
      // the same in all charts and in the legend even where other hosts are left out. Colours
      // repeat once there are more runs than palette entries.
      series.colour = palette()[index % palette().size()];
      series.marker = marker_shape_at(index);
      // With medians of 8 s at one thread and 2.5 s at four, the point is (4, 3.2). The test for a
      // positive median prevents a division by zero, and reading the medians relies on a result
      // that has not failed having one.
      for (const auto &result : runs[index].results)
        if (result.program == program && result.variant == variant && !result.failed() && *result.median > 0)
          series.points.emplace_back(result.threads, *one->median / *result.median);
      // Results may be stored in any order; sorting the pairs orders the points by team size, so
      // the line runs from left to right.
      std::sort(series.points.begin(), series.points.end());
      // A lone point shows no scaling. Skipping it before the team sizes are collected keeps its
      // thread count off the axis.
      if (series.points.size() < 2) continue;
      for (const auto &point : series.points) teams.insert((int)point.first);
      chart.series.push_back(series);
    }
    // This must come before the ideal line is added, since the chart would never be empty
    // afterwards. It also guarantees that teams has an element for rbegin to read.
    if (chart.series.empty()) continue;
    int largest = *teams.rbegin();
    // The ideal line needs only its two ends: with teams 1, 4 and 16 it runs from (1, 1) to (16,
    // 16).
    chart.series.insert(chart.series.begin(),
                        LineSeries{"ideal (linear)", chart_colour::grey, {{1, 1}, {largest, largest}}, true, MarkerShape::none});
    chart.x_ticks.assign(teams.begin(), teams.end());
    charts += "<div>" + render_line_chart(chart) + "</div>";
  }
  if (charts.empty())
    return "<p class=\"note\">No program was run at one thread and another team size on a host, so there is no "
           "scaling to show.</p>\n";
  std::vector<LegendEntry> legend{{"ideal (linear)", chart_colour::grey, LegendEntry::Symbol::dashed_line}};
  // All runs are listed, including those that have no line in any chart.
  for (std::size_t index = 0; index < runs.size(); ++index)
    legend.push_back({names[index], palette()[index % palette().size()], LegendEntry::Symbol::line,
                      marker_shape_at(index)});
  return render_legend(legend, 900) + "<div class=\"small-multiples\">" + charts + "</div>\n";
}

}  // namespace

std::string render_fleet_report(const std::vector<StoredResultsFile> &runs, const std::vector<TaskOutcome> &tasks) {
  std::vector<std::string> names = run_names(runs);
  std::ostringstream html;
  html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>Sorvantel fleet report</title>\n"
       << "<style>\n" << style << "</style>\n</head>\n<body>\n<h1>Sorvantel fleet report</h1>\n";

  // The set removes repeats, as a job has one entry per task, and orders the ids as text, so "10"
  // comes before "9".
  std::set<std::string> jobs;
  for (const auto &task : tasks) jobs.insert(task.job);
  int complete = (int)std::count_if(tasks.begin(), tasks.end(), [](const TaskOutcome &task) { return task.complete; });
  html << "<p>Job" << (jobs.size() == 1 ? " " : "s ");
  bool first = true;
  for (const auto &job : jobs) html << (first ? "" : ", ") << escape_markup(job), first = false;
  html << ": " << tasks.size() << " task" << (tasks.size() == 1 ? "" : "s") << ", " << complete << " complete.</p>\n";

  html << "<h2>Tasks</h2>\n<table>\n<tr><th>Job</th><th>Task</th><th>Host</th><th>State</th><th>Results</th></tr>\n";
  for (const auto &task : tasks)
    html << "<tr" << (task.complete ? "" : " class=\"failed\"") << "><td>" << escape_markup(task.job) << "</td><td>"
         << task.task << "</td><td>" << escape_markup(task.host.empty() ? "(unknown)" : task.host) << "</td><td>"
         << escape_markup(task.state) << "</td><td><code>" << escape_markup(task.results_path) << "</code></td></tr>\n";
  html << "</table>\n";

  html << "<h2>Builds</h2>\n" << consistency_section(runs, names);

  html << "<h2>Machines</h2>\n<table>\n<tr><th>Host</th><th>CPU</th><th>Cores</th><th>Memory</th>"
       << "<th>Peak GFLOP/s, one core</th><th>all cores</th><th>FMA peak, one core</th><th>all cores</th>"
       << "<th>Triad GB/s, one core</th><th>all cores</th><th>Date</th></tr>\n";
  for (std::size_t index = 0; index < runs.size(); ++index) {
    const StoredResultsFile &run = runs[index];
    html << "<tr><td>" << escape_markup(names[index]) << "</td><td>" << escape_markup(run.cpu_model) << "</td>"
         << number_cell(run.cores, [](double cores) { return format_fixed(cores, 0); })
         << number_cell(run.memory_bytes, format_bytes);
    // Without measured limits one cell spans six columns, three limits of two cells each, so that
    // the date stays under its heading.
    if (run.machine)
      html << limit_cells(run.machine->peak_gflops_no_fma) << limit_cells(run.machine->peak_gflops_fma)
           << limit_cells(run.machine->stream_triad_gbs);
    else
      html << "<td colspan=\"6\">not measured</td>";
    html << "<td>" << escape_markup(run.date) << "</td></tr>\n";
  }
  html << "</table>\n";

  html << "<h2>Time and rate per program</h2>\n<p class=\"note\">Median seconds over the repetitions, and the rate "
          "(GFLOP/s or Gop/s of the loop nest's work), on every host.</p>\n<table>\n<tr><th>Program</th><th>Variant</th>"
          "<th>Threads</th>";
  for (const auto &name : names) html << "<th>" << escape_markup(name) << " s</th><th>rate</th>";
  html << "</tr>\n";
  std::vector<std::tuple<std::string, std::string, int>> rows;
  // Collects the union of what the runs hold, in first-seen order, so a combination that only one
  // host ran still gets a row.
  for (const auto &run : runs)
    for (const auto &result : run.results) {
      auto key = std::make_tuple(result.program, result.variant, result.threads);
      if (std::find(rows.begin(), rows.end(), key) == rows.end()) rows.push_back(key);
    }
  for (const auto &[program, variant, threads] : rows) {
    html << "<tr><td>" << escape_markup(program) << "</td><td>" << escape_markup(variant) << "</td><td class=\"number\">"
         << threads << "</td>";
    // Each branch below writes two cells, matching the two headings per name. A dash in the time
    // column means that the host has no such result, which is kept apart from one that failed.
    for (const auto &run : runs) {
      const ProgramResult *result = find_result(run, program, variant, threads);
      if (!result) {
        html << "<td class=\"number\">\u2013</td><td class=\"number\">\u2013</td>";
      } else if (result->failed()) {
        html << "<td class=\"number\">failed</td><td class=\"number\">\u2013</td>";
      } else {
        html << number_cell(result->median, format_number) << number_cell(result->rate, format_number);
      }
    }
    html << "</tr>\n";
  }
  html << "</table>\n";

  html << "<h2>Scaling per host</h2>\n" << scaling_section(runs, names);
  html << "</body>\n</html>\n";
  return html.str();
}

}  // namespace sorvantel
