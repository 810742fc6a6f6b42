// The report command on the fixture results files: one well-formed,
// self-contained page, every text from the files escaped, the empty states,
// and bad input.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "compare.h"
#include "report.h"
#include "svg_chart.h"
#include "text_format.h"
#include "text_helpers.h"

using namespace sorvantel;

namespace {

std::string fixture(const std::string &name) {
  return (std::filesystem::path(__FILE__).parent_path() / "fixtures" / name).string();
}

const std::vector<std::string> all_fixtures = {fixture("results-base.json"), fixture("results-faster.json"),
                                               fixture("results-awkward.json")};

std::string temporary_path(const std::string &name) {
  return (std::filesystem::temp_directory_path() /
          ("sorvantel-report-test-" + std::to_string(getpid()) + "-" + name))
      .string();
}

// Runs the report command and returns the page it wrote.
std::string report_of(const std::vector<std::string> &paths) {
  std::string html_path = temporary_path("report.html");
  std::ostringstream diagnostics;
  EXPECT_EQ(report_command(paths, html_path, diagnostics), 0) << diagnostics.str();
  std::string page = read_text(html_path);
  std::filesystem::remove(html_path);
  return page;
}

// Every element is closed, in order (the page is written as XML-compatible
// HTML: void elements end in "/>"). Returns the first problem, or "".
std::string unbalanced_element(const std::string &page) {
  std::vector<std::string> open;
  for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
    if (page.compare(at, 2, "<!") == 0) continue;
    std::size_t end = page.find('>', at);
    if (end == std::string::npos) return "unterminated tag at " + std::to_string(at);
    std::string tag = page.substr(at + 1, end - at - 1);
    bool closing = !tag.empty() && tag[0] == '/';
    bool self_closed = !tag.empty() && tag.back() == '/';
    std::string name = tag.substr(closing ? 1 : 0);
    name = name.substr(0, name.find_first_of(" /\n"));
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); }))
      return "bad tag \"" + tag + "\" at " + std::to_string(at);
    if (self_closed) continue;
    if (!closing) {
      open.push_back(name);
    } else if (open.empty() || open.back() != name) {
      return "</" + name + "> at " + std::to_string(at) + " closes " + (open.empty() ? "nothing" : "<" + open.back() + ">");
    } else {
      open.pop_back();
    }
  }
  return open.empty() ? "" : "<" + open.back() + "> is never closed";
}

}  // namespace

TEST(ReportCommand, WritesOneWellFormedSelfContainedPage) {
  std::string page = report_of(all_fixtures);
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(unbalanced_element(page), "");

  // Charts: the comparison, then per file time, speedup, the scaling small
  // multiples with their legend, and the fraction of the limit.
  std::size_t charts = count_of(page, "<svg ");
  EXPECT_EQ(charts, count_of(page, "</svg>"));
  EXPECT_GE(count_of(page, "class=\"chart\""), 1u + 2 * (3 + 4) + 1);

  // No outside resource: the only URL is the SVG namespace name.
  std::string without_namespace = page;
  const std::string svg_namespace = "xmlns=\"http://www.w3.org/2000/svg\"";
  for (std::size_t at; (at = without_namespace.find(svg_namespace)) != std::string::npos;)
    without_namespace.erase(at, svg_namespace.size());
  for (const char *outside : {"http://", "https://", "//www.", "<link", "<script", "<img", "@import", "url("})
    EXPECT_EQ(without_namespace.find(outside), std::string::npos) << outside;
}

TEST(ReportCommand, EveryTextFromTheFilesIsEscaped) {
  std::string page = report_of(all_fixtures);
  for (const std::string &path : all_fixtures) {
    nlohmann::json document = nlohmann::json::parse(std::ifstream(path));
    for (const auto &result : document["results"])
      EXPECT_NE(page.find(escape_markup(result["program"])), std::string::npos) << result["program"];
  }
  const std::pair<const char *, const char *> texts[] = {
      {"&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;", "<script>alert("},
      {"fft&amp;filter", "fft&filter"},
      {"lab &amp; &lt;bench&gt; &quot;7&quot;", "<bench>"},
      {"Intel(R) Xeon(R) &lt;unknown&gt;", "<unknown>"},
      {"Segmentation fault &lt;core dumped&gt; &amp; gone", "<core dumped>"},
  };
  for (const auto &[escaped, raw] : texts) {
    EXPECT_NE(page.find(escaped), std::string::npos) << escaped;
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
}

TEST(ReportCommand, SaysWhyAChartIsEmpty) {
  struct Case {
    std::string fixture_name;
    std::string sentence;
    bool expected;
  };
  const Case cases[] = {
      {"results-awkward.json", "No machine limits in these results", true},
      {"results-base.json", "No machine limits in these results", false},
      {"results-awkward.json", "No program was run at more than one team size", true},
      {"results-base.json", "No program was run at more than one team size", false},
      {"results-awkward.json", "No program has both a reference time and a time of another variant", true},
      {"results-base.json", "no speedup over reference", false},
  };
  for (const Case &test : cases) {
    std::string page = report_of({fixture(test.fixture_name)});
    EXPECT_EQ(page.find(test.sentence) != std::string::npos, test.expected) << test.fixture_name << ": " << test.sentence;
    EXPECT_EQ(page.find("Comparison with A"), std::string::npos);
  }
  std::string page = report_of(all_fixtures);
  EXPECT_NE(page.find("Comparison with A"), std::string::npos);
  EXPECT_NE(page.find("geometric mean"), std::string::npos);
}

// The scaling chart of a ladder of teams: a point per team with the
// speedup's interval as a whisker (teams 2 and 4; team 8's 5 times give
// none, and team 1's speedup over itself has none), the ideal line, and each
// team's efficiency in the strip. The times are spaced so that each interval
// is [x(1), x(n)] of both medians: 7 and 7 times, or 6 and 7 (README).
TEST(Report, ScalingChartHasAPointPerTeamWithItsIntervalAndEfficiency) {
  StoredResultsFile file;
  file.date = "2027-01-05T03:00:00Z";
  file.host = "ladder-host";
  auto times = [](double first, int count, double step) {
    std::vector<double> seconds;
    for (int index = 0; index < count; index++) seconds.push_back(first + index * step);
    return seconds;
  };
  const std::pair<int, std::vector<double>> teams[] = {
      {1, times(1.00, 7, 0.01)}, {2, times(0.50, 7, 0.01)}, {4, times(0.26, 6, 0.005)}, {8, times(0.15, 5, 0.01)}};
  for (const auto &[threads, seconds] : teams) {
    ProgramResult result;
    result.program = "scaleprod";
    result.subsystem = "matrix-products";
    result.variant = "optimised";
    result.threads = threads;
    result.threads_setting = threads == 8 ? "default" : std::to_string(threads);
    set_times(result, seconds);
    file.results.push_back(result);
  }
  std::string path = temporary_path("ladder.json");
  std::ostringstream notes;
  write_json_file(path, file, notes);
  std::string page = report_of({path});
  std::filesystem::remove(path);
  std::size_t begin = page.find("<h3>Scaling with team size</h3>"), end = page.find("<h3>Roofline</h3>");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string section = page.substr(begin, end - begin);

  EXPECT_EQ(count_of(section, "<title>scaleprod optimised, "), 4u);
  const char *points[] = {
      "<title>scaleprod optimised, 1 thread: 1.00×, efficiency 100%</title>",
      "<title>scaleprod optimised, 2 threads: 1.94× (95% interval 1.79–2.12), efficiency 97.2%</title>",
      "<title>scaleprod optimised, 4 threads: 3.78× (95% interval 3.51–4.08), efficiency 94.5%</title>",
      "<title>scaleprod optimised, 8 threads: 6.06× (no 95% interval: too few times), efficiency 75.7%</title>",
  };
  for (const char *point : points) EXPECT_NE(section.find(point), std::string::npos) << point;
  EXPECT_EQ(count_of(section, "class=\"point-interval\""), 2u);
  EXPECT_EQ(count_of(section, "<title>ideal (linear)</title>"), 1u);
  for (const char *cell : {">100%</text>", ">97%</text>", ">94%</text>", ">76%</text>"})
    EXPECT_EQ(count_of(section, cell), 1u) << cell;
  EXPECT_EQ(count_of(section, "class=\"strip-cell\""), 4u);
  EXPECT_NE(section.find("<h4>matrix-products</h4>"), std::string::npos);
}

TEST(ReportCommand, BadInputOrUnwritablePageExitsWithOne) {
  std::string bad_path = temporary_path("bad.json");
  std::ofstream(bad_path) << R"({"schema": "other/1", "results": []})";
  std::string html_path = temporary_path("unwritten.html");
  struct Case {
    std::vector<std::string> inputs;
    std::string output;
    std::string message;
  };
  const Case cases[] = {
      {{all_fixtures[0], bad_path}, html_path, bad_path + ": unsupported schema \"other/1\""},
      {{fixture("missing.json")}, html_path, fixture("missing.json") + ": cannot be opened"},
      {{}, html_path, "no results file given"},
      {{all_fixtures[0]}, bad_path + "/report.html", "cannot write " + bad_path + "/report.html: " + bad_path + " is not a directory"},
  };
  for (const Case &test : cases) {
    std::ostringstream diagnostics;
    EXPECT_EQ(report_command(test.inputs, test.output, diagnostics), 1);
    EXPECT_NE(diagnostics.str().find(test.message), std::string::npos) << diagnostics.str();
    EXPECT_FALSE(std::filesystem::exists(html_path));
  }
  std::filesystem::remove(bad_path);
}

TEST(EscapeMarkup, ReplacesMarkupCharactersAndControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"a<b>&\"c\"'", "a&lt;b&gt;&amp;&quot;c&quot;&#39;"},
      {std::string("bell\x07 nul") + '\0' + "end", "bell\xef\xbf\xbd nul\xef\xbf\xbd" "end"},
      {"line\n\ttab \xc3\xa9", "line\n\ttab \xc3\xa9"},
  };
  for (const auto &[raw, escaped] : cases) EXPECT_EQ(escape_markup(raw), escaped);
}

TEST(BarChart, LogarithmicAxisOnlyWhenTheValuesSpanAWideRange) {
  struct Case {
    std::vector<double> values;
    bool logarithmic;
  };
  const Case cases[] = {{{0.01, 0.5, 10}, true}, {{1, 2, 3.5}, false}, {{0, 100}, false}, {{5}, false}};
  for (const Case &test : cases) {
    BarChart chart;
    chart.axis.label = "seconds";
    for (double value : test.values) {
      ChartBar bar;
      bar.value = value;
      bar.colour = "#000000";
      bar.value_label = "label";
      chart.groups.push_back({"program", {bar}, false});
    }
    chart.axis.scale = choose_scale(test.values);
    std::string svg = render_bar_chart(chart);
    EXPECT_EQ(svg.find("seconds (log scale)") != std::string::npos, test.logarithmic) << svg;
    EXPECT_EQ(count_of(svg, "<rect "), test.values.size());
    EXPECT_EQ(unbalanced_element(svg), "");
  }
}

// An axis ends on a finite range, with a bounded number of ticks, whatever
// its fixed ends and its values (a roofline over a peak of 0 once asked for
// ticks from 10^-2136927471 and never ended): ends of 0, negative, infinite
// or NaN, values at a double's limits or beyond them.
TEST(Charts, AxesAreBoundedWhateverTheirEndsAndValues) {
  const double infinity = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN(),
               tiny = std::numeric_limits<double>::denorm_min(), huge = std::numeric_limits<double>::max();
  const std::vector<std::optional<double>> ends = {std::nullopt, 0.0, -1.0, infinity, -infinity, nan, tiny, huge};
  const std::vector<std::vector<double>> values = {{1, 10}, {0, 0}, {tiny, huge}, {-huge, huge}, {1e20, 1e20},
                                                   {infinity, nan, 5}};
  for (AxisScale scale : {AxisScale::linear, AxisScale::logarithmic})
    for (const auto &minimum : ends)
      for (const auto &maximum : ends)
        for (const auto &points : values) {
          SCOPED_TRACE(::testing::Message() << (scale == AxisScale::linear ? "linear " : "log ")
                                            << minimum.value_or(-7) << " to " << maximum.value_or(-7) << ", "
                                            << points.front() << " and " << points.back());
          PlotChart plot;
          plot.x = {scale, "x", minimum, maximum, {}, {}};
          plot.y = {scale, "y", minimum, maximum, {}, {}};
          BarChart bars;
          bars.axis = plot.x;
          for (double point : points) {
            plot.points.push_back({point, point, "#000000", MarkerShape::circle, "p", "p"});
            ChartBar bar;
            bar.value = point;
            bar.colour = "#000000";
            bars.groups.push_back({"program", {bar}, false});
          }
          for (const std::string &svg : {render_plot(plot), render_bar_chart(bars)}) {
            EXPECT_LT(svg.size(), 100000u);
            EXPECT_EQ(svg.find("nan"), std::string::npos) << svg;
            EXPECT_EQ(svg.find("inf"), std::string::npos) << svg;
            EXPECT_EQ(unbalanced_element(svg), "");
          }
        }
}

// Labels of points in a cluster (a roofline's 50-150 flop/byte) overlap
// neither one another nor any point's marker: each is drawn where it is clear,
// or not at all, and a label moved off its point's line is joined to it.
TEST(Charts, LabelsOfClusteredPointsDoNotOverlap) {
  PlotChart plot;
  plot.width = 920;
  plot.height = 520;
  plot.x = {AxisScale::logarithmic, "x", 1.0, 1000.0, {}, {}};
  plot.y = {AxisScale::logarithmic, "y", 1.0, 10000.0, {}, {}};
  for (int index = 0; index < 24; ++index)
    plot.points.push_back({50.0 + 4.0 * index, 400.0 + 30.0 * (index % 5), "#000000", MarkerShape::circle,
                           "program" + std::to_string(index), "p"});
  std::string svg = render_plot(plot);
  struct Box {
    double left, right, top, bottom;
  };
  auto attribute = [](const std::string &element, const std::string &name) {
    std::size_t at = element.find(" " + name + "=\"");
    return at == std::string::npos ? std::nan("") : std::stod(element.substr(at + name.size() + 3));
  };
  std::vector<Box> labels, markers;
  std::size_t leaders = 0;
  for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    std::string element = svg.substr(at, svg.find('>', at) - at);
    if (element.find("class=\"point-label\"") != std::string::npos) {
      std::size_t end = svg.find("</text>", at), start = svg.find('>', at) + 1;
      double width = 6.0 * double(end - start), x = attribute(element, "x"), y = attribute(element, "y");
      bool to_the_left = element.find("text-anchor=\"end\"") != std::string::npos;
      labels.push_back({to_the_left ? x - width : x, to_the_left ? x : x + width, y - 10, y + 1});
    } else if (element.rfind("<circle", 0) == 0) {
      double x = attribute(element, "cx"), y = attribute(element, "cy");
      markers.push_back({x - 3, x + 3, y - 3, y + 3});
    } else if (element.find("class=\"point-leader\"") != std::string::npos) {
      ++leaders;
    }
  }
  auto overlap = [](const Box &a, const Box &b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  ASSERT_EQ(markers.size(), plot.points.size());
  EXPECT_GE(labels.size(), plot.points.size() / 2);  // most find a place
  EXPECT_GT(leaders, 0u);
  for (std::size_t one = 0; one < labels.size(); ++one) {
    for (std::size_t other = one + 1; other < labels.size(); ++other)
      EXPECT_FALSE(overlap(labels[one], labels[other])) << "labels " << one << " and " << other;
    for (const Box &marker : markers) EXPECT_FALSE(overlap(labels[one], marker)) << "label " << one;
  }
}

// What a reader must not miss: an interrupted run, binaries built from a
// tree with uncommitted changes, times near the clock's resolution, and the
// spread of the machine's limits; rates in the runner's unit spelling.
TEST(ReportCommand, ShowsInterruptionProvenanceAndCoarseTimes) {
  nlohmann::json document = nlohmann::json::parse(read_text(fixture("results-base.json")));
  document["interrupted"] = true;
  document["interrupted_by"] = "SIGTERM";
  document["git_commit"] = std::string(40, 'c');
  document["git_dirty"] = true;
  // Times under 1 ms (the flag is derived from them on reading).
  document["results"][0]["seconds"] = {0.0004, 0.0005, 0.0006};
  for (const char *figure : {"median", "min", "max"}) document["results"][0].erase(figure);
  if (document["machine"].is_object()) {
    document["machine"]["measurements"] = 3;
    document["machine"]["peak_gflops_no_fma"]["all_cores_spread"] = 0.42;
  }
  std::string path = temporary_path("flagged.json");
  std::ofstream(path) << document.dump();
  std::string page = report_of({path});
  std::filesystem::remove(path);
  EXPECT_NE(page.find("interrupted by SIGTERM"), std::string::npos);
  EXPECT_NE(page.find(std::string(40, 'c') + "</code> with uncommitted changes"), std::string::npos);
  EXPECT_NE(page.find("median under 1 ms"), std::string::npos);
  if (document["machine"].is_object()) {
    EXPECT_NE(page.find("(spread 42.0%)"), std::string::npos);
    EXPECT_NE(page.find("median of 3 measurements"), std::string::npos);
  }
  EXPECT_EQ(page.find("Gflop/s"), std::string::npos);
  EXPECT_EQ(unbalanced_element(page), "");
}

// The comparison section names what makes two runs incomparable, above the
// table, with each row's U-test p-value.
TEST(Report, ComparisonShowsTheMetadataDifferencesAndPValues) {
  nlohmann::json other = nlohmann::json::parse(std::ifstream(fixture("results-faster.json")));
  other["host"] = "node42";
  other["compiler"] = "clang version 14.0.6";
  std::string other_path = temporary_path("other-host.json");
  std::ofstream(other_path) << other.dump();
  std::string page = report_of({fixture("results-base.json"), other_path});
  std::filesystem::remove(other_path);
  size_t warning = page.find("These runs may not be comparable.");
  ASSERT_NE(warning, std::string::npos);
  EXPECT_NE(page.find("<li>host: A <code>node17</code>, B <code>node42</code></li>"), std::string::npos);
  EXPECT_NE(page.find("<li>compiler: A <code>g++ (Debian 12.2.0-14+deb12u1) 12.2.0</code>, B <code>clang version 14.0.6</code></li>"),
            std::string::npos);
  EXPECT_LT(warning, page.find("<table class=\"comparison\">"));
  EXPECT_NE(page.find("<th>p</th>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"number\">0.008</td>"), std::string::npos);
}

// One significance rule: the report's comparison shows for each entry the
// p-value, the mark and the 95% interval of the ratio that `compare` gives,
// and explains them in compare's words.
TEST(Report, ComparisonUsesTheSameTestIntervalAndWordsAsCompare) {
  const std::string base = fixture("results-base.json"), faster = fixture("results-faster.json");
  std::string page = report_of({base, faster});
  StoredResultsFile a = read_results_file(base), b = read_results_file(faster);
  Comparison comparison = compare_results(a, b);
  size_t marked = 0;
  for (const ComparedEntry &entry : comparison.entries) {
    if (!entry.ratio || !entry.rank_test) continue;
    SCOPED_TRACE(entry.key.program + " " + entry.key.variant + " " + std::to_string(entry.key.threads));
    std::string change = verdict_text(entry).substr(2);
    std::string row = "<td class=\"number\">" + format_number(*entry.ratio) + "</td><td class=\"number\">" +
                      (entry.ratio_interval ? interval_text(entry) : "\u2013") + "</td>";
    EXPECT_NE(page.find(row), std::string::npos) << row;
    std::string cell = entry.significant ? "<td><span class=\"beyond\">* " + change + "</span></td>"
                                         : "<td>" + change + "</td>";
    EXPECT_NE(page.find("<td class=\"number\">" + p_value_text(entry) + "</td>" + cell), std::string::npos) << cell;
    marked += entry.significant;
  }
  EXPECT_GT(marked, 0u);
  for (const std::string &line : comparison_legend()) EXPECT_NE(page.find(escape_markup(line)), std::string::npos) << line;
  EXPECT_EQ(page.find("spread of A and of the other run"), std::string::npos);
}

// At a glance: every repetition drawn beside its median, a noisy entry marked
// in the chart and the table, the roofline with a point per program and team,
// and an integer program named with its unit where the limit charts leave it
// out, its name escaped like every text from the file.
TEST(Report, SpreadNoiseRooflineAndIntegerPrograms) {
  nlohmann::json document = nlohmann::json::parse(read_text(fixture("results-base.json")));
  ASSERT_TRUE(document["machine"].is_object());
  std::size_t samples = 0, floating_point_entries = 0;
  for (auto &result : document["results"]) {
    if (result["program"] == "gatherlane") {
      result["program"] = "<i>gather&lane</i>";
      result["work_unit"] = "intop";
    } else if (result["variant"] == "optimised") {
      ++floating_point_entries;
    }
  }
  // The optimised scaleprod at its largest team, made noisy.
  for (auto &result : document["results"])
    if (result["program"] == "scaleprod" && result["variant"] == "optimised" && result["threads"] == 15) {
      result["seconds"] = {0.020, 0.021, 0.021, 0.030, 0.021, 0.022, 0.024, 0.028};
      result["median"] = 0.0215;
      result["min"] = 0.020;
      result["max"] = 0.030;
      result["spread"] = 0.010 / 0.0215;
    }
  std::string path = temporary_path("noisy.json");
  std::ofstream(path) << document.dump();
  std::string page = report_of({path});
  std::filesystem::remove(path);

  // The time chart draws each variant at its largest team with its repetitions.
  for (const auto &result : document["results"]) {
    int largest = 0;
    for (const auto &other : document["results"])
      if (other["program"] == result["program"] && other["variant"] == result["variant"])
        largest = std::max(largest, other["threads"].get<int>());
    if (result["threads"] == largest) samples += result["seconds"].size();
  }
  EXPECT_EQ(count_of(page, "class=\"sample\""), samples);
  EXPECT_EQ(count_of(page, "class=\"value flagged\""), 1u);
  // Counted as the terminal counts it: the entries with an interval.
  EXPECT_NE(page.find("precision: <span class=\"flagged\">0 of 1 entry reached a 95% interval of the median within 5% "
                      "of it"),
            std::string::npos);
  // Eight times give the median a 95% interval: the whisker, and the mark on
  // the interval's cell in the table.
  EXPECT_EQ(count_of(page, "class=\"interval\""), 1u);
  EXPECT_NE(page.find("<td class=\"number flagged\" title=\"95% interval "), std::string::npos);

  std::size_t roofline = page.find("aria-label=\"Roofline:");
  ASSERT_NE(roofline, std::string::npos);
  std::string chart = page.substr(roofline, page.find("</svg>", roofline) - roofline);
  EXPECT_EQ(count_of(chart, "<g><title>"), floating_point_entries);
  EXPECT_NE(chart.find("all 15 threads: 301 GFLOP/s, triad 85.0 GB/s"), std::string::npos);
  EXPECT_EQ(chart.find("gather"), std::string::npos);

  const std::string integer_entry = "Not shown: &lt;i&gt;gather&amp;lane&lt;/i&gt; (optimised, 15 threads: ";
  EXPECT_EQ(count_of(page, integer_entry), 2u);  // below the roofline and the fraction of the limit
  EXPECT_NE(page.find(" Gop/s)"), std::string::npos);
  EXPECT_EQ(page.find("<i>gather"), std::string::npos);
  EXPECT_EQ(unbalanced_element(page), "");
}

// A median is marked by its 95% interval and the run's converged flag, as
// the terminal counts it; without an interval it is not judged, whatever
// the spread of its repetitions.
TEST(Report, PrecisionWarningFromTheIntervalOrTheSpread) {
  struct Case {
    double spread;
    std::optional<double> half_width;  // of the interval, relative to the median
    std::optional<bool> converged;
    double precision;
    std::string warning;
  };
  const Case cases[] = {
      {0.10, std::nullopt, std::nullopt, 0.05, ""},
      {0.02, std::nullopt, std::nullopt, 0.05, ""},
      {0.02, 0.04, std::nullopt, 0.05, "95% interval 8.00% wide"},
      {0.02, 0.04, std::nullopt, 0.10, ""},
      {0.02, 0.015, false, 0.05, "95% interval 3.00% wide"},
      {0.50, 0.01, true, 0.05, ""},  // the interval, not the spread, decides
      {0.01, std::nullopt, false, 0.05, "did not reach the precision"},
  };
  for (const Case &test : cases) {
    ProgramResult result;
    result.median = 2.0;
    result.spread = test.spread;
    if (test.half_width) {
      result.median_low = 2.0 * (1 - *test.half_width);
      result.median_high = 2.0 * (1 + *test.half_width);
    }
    result.converged = test.converged;
    EXPECT_EQ(precision_warning(result, test.precision).value_or(""), test.warning)
        << test.spread << " " << test.half_width.value_or(-1) << " " << test.precision;
  }
}

// The fleet page is the report page with its tasks and the hosts side by
// side: the same style, a column per host, and every run's own section.
TEST(Report, FleetPageIsTheReportPageWithTasksAndHostColumns) {
  StoredResultsFile first = read_results_file(fixture("results-base.json"));
  StoredResultsFile second = first;
  second.host = "node<42>";
  std::vector<TaskOutcome> tasks = {{"7001", 0, "node17", first.path, "COMPLETED", true},
                                    {"7001", 1, "node<42>", second.path, "COMPLETED", true},
                                    {"7001", 2, "", "", "no results file; SLURM state <FAILED>", false}};
  std::string fleet = render_fleet_report({first, second}, tasks);
  std::string report = report_of({fixture("results-base.json")});
  auto style = [](const std::string &page) { return page.substr(page.find("<style>"), page.find("</style>") - page.find("<style>")); };
  EXPECT_EQ(style(fleet), style(report));
  EXPECT_NE(fleet.find("<h1>Sorvantel fleet report</h1>"), std::string::npos);
  EXPECT_NE(fleet.find("<td>7001</td><td>1</td><td>node&lt;42&gt;</td><td>COMPLETED</td>"), std::string::npos);
  EXPECT_NE(fleet.find("<tr class=\"failed\"><td>7001</td><td>2</td><td>(unknown)</td><td>no results file; SLURM state &lt;FAILED&gt;</td>"),
            std::string::npos);
  EXPECT_NE(fleet.find("Every host ran the same build"), std::string::npos);
  EXPECT_NE(fleet.find("<th>node17, s</th><th>rate</th><th>node&lt;42&gt;, s</th><th>rate</th>"), std::string::npos);
  EXPECT_NE(fleet.find("<tr><th></th><th>node17</th><th>node&lt;42&gt;</th></tr>"), std::string::npos);
  // Each host's section has the charts a single run's report has.
  EXPECT_EQ(count_of(fleet, "aria-label=\"Roofline:"), 2u);
  EXPECT_EQ(count_of(fleet, "<h3>All results</h3>"), 2u);
  EXPECT_EQ(fleet.find("<42>"), std::string::npos);
  EXPECT_EQ(unbalanced_element(fleet), "");
}

// A job none of whose tasks left a results file still gets its page: the
// tasks with their states, and no run's column or section.
TEST(Report, FleetPageWithoutAnyResultsFileListsTheTasks) {
  std::vector<TaskOutcome> tasks = {{"7002", 0, "", "", "no results file; SLURM state FAILED", false},
                                    {"7002", 1, "node17", "", "CANCELLED", false}};
  std::string fleet = render_fleet_report({}, tasks);
  EXPECT_EQ(unbalanced_element(fleet), "");
  EXPECT_NE(fleet.find("Job 7002: 2 tasks, 0 complete."), std::string::npos);
  EXPECT_NE(fleet.find("<tr class=\"failed\"><td>7002</td><td>1</td><td>node17</td><td>CANCELLED</td>"),
            std::string::npos);
  EXPECT_EQ(fleet.find("<th scope=\"row\">"), std::string::npos);
  EXPECT_EQ(count_of(fleet, "<h3>All results</h3>"), 0u);
}
