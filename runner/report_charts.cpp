/*
 * Turns results files that have already been read into HTML fragments: notes, inline charts, or a
 * plain sentence when there is nothing to draw. Most charts walk the programs and variants in the
 * order given by program_order and variant_order, take each pair's result from at_largest_team,
 * fill a chart description and hand it to a renderer. The scaling and roofline charts look at the
 * results of smaller teams too, and the comparison chart sets every later file against the first.
 * The functions keep no state between calls and only read the files; the result pointers they pass
 * around point into the file's own list, so the file must outlive them.
 */
#include "report_charts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "compare.h"
#include "programs.h"
#include "svg_chart.h"
#include "statistics.h"
#include "text_format.h"

namespace sorvantel {

namespace {

// Matched by exact name. This variant has a fixed colour and is left out of the speedup and limit
// charts' bars.
const std::string reference_variant = "reference";

// The sentence is escaped here, so callers pass plain text; a tag in it would show up as text.
std::string empty_state(const std::string &sentence) {
  return "<p class=\"empty\">" + escape_markup(sentence) + "</p>";
}

// The variants the results use: optimised, unoptimised, reference, then
// any others in the order the results list them.
std::vector<std::string> variant_order(const StoredResultsFile &file) {
  // The order decides the order of bars and legends, and in the scaling charts the marker shapes.
  // Results that list "simd", "reference", "optimised" come out as optimised, reference, simd.
  std::vector<std::string> variants;
  // A known name is added only when some result uses it, so legends hold no variant without data.
  for (const char *known : {"optimised", "unoptimised", "reference"})
    if (std::any_of(file.results.begin(), file.results.end(),
                    [known](const ProgramResult &result) { return result.variant == known; }))
      variants.push_back(known);
  // The search also covers the names added above, so no variant is listed twice.
  for (const ProgramResult &result : file.results)
    if (std::find(variants.begin(), variants.end(), result.variant) == variants.end())
      variants.push_back(result.variant);
  return variants;
}


// Axis ticks drop trailing zeros: "2×", "50%".
std::string factor_tick(double factor) { return format_significant(factor, 3) + "\u00d7"; }
// Takes a fraction, not a percentage: 0.5 becomes "50%".
std::string percent_tick(double fraction) { return format_significant(fraction * 100, 3) + "%"; }

// "chaincost (optimised, 15 threads: 1.23 Gop/s)".
std::string entry_with_rate(const ProgramResult &result) {
  return result.program + " (" + result.variant + ", " + threads_text(result.threads) + ": " +
         format_optional(result.rate, [&result](double rate) { return format_rate(rate, result.work_unit); },
                         "no rate") +
         ")";
}

// The integer programs at their largest team: the floating-point limits do
// not bound them, so the limit charts leave them out and say so here.
std::string integer_programs_note(const StoredResultsFile &file, const std::string &why) {
  // Returns an empty string when there is nothing to report, so callers append the note without
  // testing it.
  std::vector<std::string> entries;
  for (const std::string &program : program_order(file))
    for (const std::string &variant : variant_order(file)) {
      if (is_reference_variant(variant)) continue;
      const ProgramResult *result = at_largest_team(file, program, variant);
      // Only the largest team's result is looked at: if that one has no rate, the pair is left out
      // even when a smaller team has one.
      if (result && result->work_unit == "intop" && result->rate) entries.push_back(entry_with_rate(*result));
    }
  if (entries.empty()) return "";
  std::string list;
  // The first entry gets no separator, the last one " and ", those between a comma: three entries
  // read "a, b and c", two read "a and b".
  for (std::size_t index = 0; index < entries.size(); ++index)
    list += (index == 0 ? "" : index + 1 == entries.size() ? " and " : ", ") + entries[index];
  // The entries are still plain text up to here and are escaped once, as a whole list.
  return "<p class=\"note\">Not shown: " + escape_markup(list) + ". " + escape_markup(why) + "</p>\n";
}

// Gives "failed (1 failed repetition)" or "failed (3 failed repetitions)".
std::string failure_label(const ProgramResult &result) {
  return "failed (" + std::to_string(result.failures.size()) + " failed repetition" +
         (result.failures.size() == 1 ? "" : "s") + ")";
}

}  // namespace

// Programs keep the order of their first result in the file; a sorted set would lose it.
std::vector<std::string> program_order(const StoredResultsFile &file) {
  std::vector<std::string> programs;
  for (const ProgramResult &result : file.results)
    if (std::find(programs.begin(), programs.end(), result.program) == programs.end())
      programs.push_back(result.program);
  return programs;
}

// Returns null when the pair has no result. Failed results count too, so a failure at the largest
// team is returned rather than hidden behind a smaller team that worked. Between equal team sizes
// the first listed wins, because the test is strictly greater. The pointer is into file.results,
// and roofline_chart relies on that to compare results by address.
const ProgramResult *at_largest_team(const StoredResultsFile &file, const std::string &program,
                                     const std::string &variant) {
  const ProgramResult *largest = nullptr;
  for (const ProgramResult &result : file.results)
    if (result.program == program && result.variant == variant && (!largest || result.threads > largest->threads))
      largest = &result;
  return largest;
}

double precision_of(const StoredResultsFile &file) { return file.settings.precision.value_or(default_precision); }

std::optional<std::string> precision_warning(const ProgramResult &result, double precision) {
  // The failure test must come first, since the median is read right after it. The widths are
  // relative to the median, so a median of zero has none to judge.
  if (result.failed() || *result.median <= 0) return std::nullopt;
  if (std::optional<double> width = result.interval_width()) {
    // The run's own flag outranks the width. With a precision of 0.05, a width of 0.08 gives no
    // warning if the flag is true, and a width of 0.01 gives one if it is false; only without a
    // flag does the width decide.
    if (result.converged.value_or(*width <= precision)) return std::nullopt;
    return "95% interval " + format_percent(*width) + " wide";
  }
  // A missing flag does not equal false, so it falls through to the spread, as does a true one.
  if (result.converged == false) return std::string("did not reach the precision");
  if (result.spread && *result.spread > precision) return "spread " + format_percent(*result.spread);
  return std::nullopt;
}

// The three named variants have the same colour in every file. For any other name the colour
// depends on which other variants this file holds, so the same name can differ between files.
std::string variant_colour(const StoredResultsFile &file, const std::string &variant) {
  if (variant == "optimised") return chart_colour::blue;
  if (variant == "unoptimised") return chart_colour::orange;
  if (variant == reference_variant) return chart_colour::green;
  // Other variants take the colours the three named ones leave free.
  std::vector<std::string> others;
  for (const std::string &name : variant_order(file))
    if (name != "optimised" && name != "unoptimised" && name != reference_variant) others.push_back(name);
  // The position among the other variants picks the colour: the first is purple, the second
  // vermillion. A fifth wraps round to purple again.
  std::size_t index = std::find(others.begin(), others.end(), variant) - others.begin();
  const std::vector<std::string> free_colours = {chart_colour::purple, chart_colour::vermillion,
                                                 chart_colour::sky_blue, chart_colour::black};
  return free_colours[index % free_colours.size()];
}

// Bars are built first and the axis is chosen last, since the scale depends on all the medians
// together.
std::string time_per_program_chart(const StoredResultsFile &file) {
  if (file.results.empty()) return empty_state("No results in this file.");
  BarChart chart;
  chart.description = "Median time per program and variant, with every repetition";
  chart.axis.label = "time of one run, seconds (shorter is better)";
  std::vector<std::string> variants = variant_order(file);
  for (const std::string &variant : variants)
    chart.legend.push_back({variant, variant_colour(file, variant)});
  std::vector<double> medians;
  int flagged = 0;
  for (const std::string &program : program_order(file)) {
    BarGroup group{program, {}, false};
    for (const std::string &variant : variants) {
      const ProgramResult *result = at_largest_team(file, program, variant);
      // A variant that never ran this program gets no bar at all, while one that failed gets a bar
      // with a label in place of a value.
      if (!result) continue;
      ChartBar bar;
      bar.colour = variant_colour(file, variant);
      if (result->failed()) {
        bar.missing_label = variant + ": " + failure_label(*result);
      } else {
        bar.value = *result->median;
        bar.samples = result->seconds;
        // The whisker needs both ends of the interval; with only one of them none is drawn.
        if (result->median_low && result->median_high) bar.interval = {{*result->median_low, *result->median_high}};
        std::optional<std::string> warning = precision_warning(*result, precision_of(file));
        bar.flagged = warning.has_value();
        bar.value_label = format_number(*result->median) + " s, " + threads_text(result->threads) +
                          (warning ? "; " + *warning : "");
        // The flag adds 0 or 1, so this counts the bars marked in red for the note below.
        flagged += bar.flagged;
        medians.push_back(*result->median);
      }
      group.bars.push_back(bar);
    }
    // No test for an empty group is needed: each program comes from some result, and that result's
    // variant is in the list, so there is at least one bar.
    chart.groups.push_back(group);
  }
  chart.axis.scale = choose_scale(medians);
  // Bars need a zero to start from for their length to mean anything, and a logarithmic axis has
  // none, so the medians become dots there.
  chart.dots = chart.axis.scale == AxisScale::logarithmic;
  std::string note =
      chart.dots ? "The times span more than a factor of 20, so the axis is logarithmic: each median is the large dot "
                   "(read its position, not a length), each repetition a small dot."
                 : "Linear axis: each median is the bar's length, each repetition a small dot.";
  note += " The whisker, where there is one, is the median's 95% interval. Each variant at its largest team.";
  // The precision is a fraction, so it is multiplied by 100 for the text: 0.05 reads as 5%.
  if (flagged)
    note += " " + std::to_string(flagged) + (flagged == 1 ? " entry is" : " entries are") +
            " marked in red: not precise to " + format_setting(100 * precision_of(file)) +
            "% of the median (its 95% interval is wider, or, without an interval, its repetitions spread more); "
            "rerun with more repetitions or on a quieter machine.";
  return "<p class=\"note\">" + escape_markup(note) + "</p>\n" + render_bar_chart(chart);
}

// The speedups are read from the results, not computed here. A variant without one keeps its place
// with a label that tells a failed run from a missing reference time.
std::string speedup_over_reference_chart(const StoredResultsFile &file) {
  BarChart chart;
  chart.description = "Speedup over the reference variant per program";
  chart.axis.label = "speedup over the reference variant (longer is better)";
  chart.reference_line = 1;
  chart.reference_label = "1\u00d7 = reference";
  chart.axis.tick_format = factor_tick;
  std::vector<std::string> variants;
  for (const std::string &variant : variant_order(file))
    if (variant != reference_variant) variants.push_back(variant);
  for (const std::string &variant : variants) chart.legend.push_back({variant, variant_colour(file, variant)});
  std::vector<double> speedups;
  for (const std::string &program : program_order(file)) {
    BarGroup group{program, {}, false};
    for (const std::string &variant : variants) {
      const ProgramResult *result = at_largest_team(file, program, variant);
      if (!result) continue;
      ChartBar bar;
      bar.colour = variant_colour(file, variant);
      std::optional<double> speedup = result->speedup_over_reference;
      if (speedup) {
        bar.value = *speedup;
        bar.value_label = format_factor(*speedup) + ", " + threads_text(result->threads);
        speedups.push_back(*speedup);
      } else {
        bar.missing_label = variant + ": " + (result->failed() ? failure_label(*result) : "no reference time");
      }
      group.bars.push_back(bar);
    }
    // A program that ran only as the reference has no bars here and is dropped.
    if (!group.bars.empty()) chart.groups.push_back(group);
  }
  // The speedups are tested rather than the groups, because groups may hold nothing but labels for
  // missing values. This must come before the 1 is added below, or the list would never be empty.
  if (speedups.empty()) {
    bool has_reference = std::any_of(file.results.begin(), file.results.end(),
                                     [](const ProgramResult &result) { return result.variant == reference_variant; });
    return empty_state(has_reference ? "No program has both a reference time and a time of another variant, so there "
                                       "is no speedup over reference to show."
                                     : "No reference run in these results, so there is no speedup over reference to show.");
  }
  // The reference line counts as a value when the scale is chosen. Speedups of 30 and 40 alone
  // span a factor of 1.3, but with the line at 1 they span 40.
  speedups.push_back(1);
  chart.axis.scale = choose_scale(speedups);
  // A logarithmic axis has no zero, so bars grow from 1: a speedup of 2 and one of 0.5 reach
  // equally far, in opposite directions.
  if (chart.axis.scale == AxisScale::logarithmic) chart.bar_origin = 1;
  return render_bar_chart(chart);
}

// Draws one small plot per program, with a single legend above them all. A program needs a variant
// with speedups for at least two results to get a plot.
std::string scaling_charts(const StoredResultsFile &file) {
  std::vector<std::string> variants = variant_order(file);
  std::vector<std::string> charts;
  std::set<std::string> variants_drawn;
  for (const std::string &program : program_order(file)) {
    PlotChart chart;
    chart.title = program;
    chart.description = "Speedup over one thread against team size for " + program;
    chart.x.label = "threads";
    chart.y.label = "speedup over 1 thread";
    // Team sizes of the lines that are drawn, sorted and without duplicates; they become the ticks
    // and give the end of the ideal line.
    std::set<int> teams;
    for (std::size_t index = 0; index < variants.size(); ++index) {
      LineSeries series;
      series.name = variants[index];
      series.colour = variant_colour(file, variants[index]);
      // The marker follows the variant's place in the whole list, not the number of lines drawn so
      // far, so it stays the same in every plot and matches the shared legend.
      series.marker = marker_shape_at(index);
      for (const ProgramResult &result : file.results) {
        if (result.program != program || result.variant != variants[index]) continue;
        std::optional<double> speedup = result.speedup_over_one_thread;
        if (speedup) series.points.emplace_back(result.threads, *speedup);
      }
      // Results may be listed in any order; sorting by team size makes the line run from left to
      // right.
      std::sort(series.points.begin(), series.points.end());
      // One point makes no line, so a variant with a single speedup is left out, and its team size
      // adds no tick.
      if (series.points.size() < 2) continue;
      for (const auto &point : series.points) teams.insert(static_cast<int>(point.first));
      variants_drawn.insert(variants[index]);
      chart.series.push_back(series);
    }
    if (chart.series.empty()) continue;
    // The set cannot be empty here: every series kept above added its teams to it.
    int largest_team = *teams.rbegin();
    // Perfect scaling from (1, 1): with a largest team of 8 the line ends at a speedup of 8.
    LineSeries ideal{"ideal (linear)", chart_colour::grey, {{1, 1}, {largest_team, largest_team}}, true,
                     MarkerShape::none, ""};
    chart.series.insert(chart.series.begin(), ideal);
    chart.x.ticks.assign(teams.begin(), teams.end());
    charts.push_back(render_plot(chart));
  }
  if (charts.empty())
    return empty_state("No program was run at more than one team size (with a one-thread run), so there is no scaling to show.");

  std::vector<LegendEntry> legend{{"ideal (linear)", chart_colour::grey, LegendEntry::Symbol::dashed_line}};
  // Variants without a line in any plot are left out. The index still runs over the full list, so
  // the markers agree with those in the plots.
  for (std::size_t index = 0; index < variants.size(); ++index)
    if (variants_drawn.count(variants[index]))
      legend.push_back({variants[index], variant_colour(file, variants[index]), LegendEntry::Symbol::line,
                        marker_shape_at(index)});
  std::string html = render_legend(legend, 900) + "<div class=\"small-multiples\">";
  for (const std::string &chart : charts) html += "<div class=\"small-chart\">" + chart + "</div>";
  return html + "</div>";
}

std::string fraction_of_limit_chart(const StoredResultsFile &file) {
  if (!file.machine)
    return empty_state("No machine limits in these results (the machine's peak and bandwidth were not measured), "
                       "so there is no fraction of the limit to show.");
  BarChart chart;
  chart.description = "Fraction of the machine's limit per program";
  chart.axis.label = "fraction of the machine's limit (longer is better)";
  chart.axis.minimum = 0;
  chart.axis.tick_format = percent_tick;
  chart.legend = {{"compute-bound: against the peak GFLOP/s without FMA", chart_colour::blue},
                  {"memory-bound: against stream read (kernels that only read) or triad", chart_colour::vermillion}};
  bool other_bound = false;
  // Starting at 1 makes the axis reach at least 100%, however small the fractions are.
  double largest = 1;
  for (const std::string &program : program_order(file)) {
    BarGroup group{program, {}, false};
    for (const std::string &variant : variant_order(file)) {
      if (variant == reference_variant) continue;
      const ProgramResult *result = at_largest_team(file, program, variant);
      if (!result || !result->fraction_of_limit) continue;
      ChartBar bar;
      bar.value = *result->fraction_of_limit;
      largest = std::max(largest, *bar.value);
      bool compute = result->bound == "compute", memory = result->bound == "memory";
      // Stays true once any bar has neither known bound; the grey legend entry is added only then.
      other_bound = other_bound || !(compute || memory);
      bar.colour = compute ? chart_colour::blue : memory ? chart_colour::vermillion : chart_colour::grey;
      bar.value_label = format_percent(*bar.value) + ", " + variant + ", " + threads_text(result->threads) +
                        (compute ? "" : memory ? "" : ", bound unknown");
      group.bars.push_back(bar);
    }
    if (!group.bars.empty()) chart.groups.push_back(group);
  }
  const std::string integer_note = integer_programs_note(
      file, "They count integer operations (Gop/s), and the machine's limits are a floating-point peak and memory "
            "bandwidths: there is no limit to take them against.");
  if (chart.groups.empty())
    return empty_state("No result in this file has a fraction of the machine's limit.") + integer_note;
  if (other_bound) chart.legend.push_back({"bound not given", chart_colour::grey});
  // Rounds the axis end up to the next tenth: 1.23 becomes 1.3. The small subtraction keeps a
  // value that rounding error puts just above a tenth from gaining a whole extra step.
  chart.axis.maximum = std::ceil(largest * 10 - 1e-9) / 10;
  return render_bar_chart(chart) + integer_note;
}

namespace {

// The roof over arithmetic intensities from x_min to x_max: the bandwidth's
// slope up to the ridge point, then the peak; the slope starts where it
// enters the plot, at y_min.
std::vector<std::pair<double, double>> roof(double peak, double bandwidth, double x_min, double x_max, double y_min) {
  // With peak 100, bandwidth 50, y_min 10 and an x range of 0.1 to 8, the slope reaches y_min at
  // 0.2, so the points are (0.2, 10), (2, 100) and (8, 100).
  x_min = std::max(x_min, y_min / bandwidth);
  std::vector<std::pair<double, double>> points{{x_min, std::min(peak, x_min * bandwidth)}};
  double ridge = peak / bandwidth;
  // The corner is added only strictly inside the range. Otherwise the roof is a single stretch,
  // all slope or all flat, and taking the minimum at both ends already gives the right heights.
  if (ridge > x_min && ridge < x_max) points.emplace_back(ridge, peak);
  points.emplace_back(x_max, std::min(peak, x_max * bandwidth));
  return points;
}

}  // namespace

std::string roofline_chart(const StoredResultsFile &file) {
  const MachineLimits *machine = file.machine ? &*file.machine : nullptr;
  if (!machine || !machine->peak_gflops_no_fma.all_cores || !machine->stream_triad_gbs.all_cores)
    return empty_state("No machine limits in these results (the machine's peak and bandwidth were not measured), "
                       "so there is no roofline to draw.");
  // The deliverable people tune when the file has it, else every variant but
  // the in-order references.
  bool has_optimised = std::any_of(file.results.begin(), file.results.end(),
                                   [](const ProgramResult &result) { return result.variant == "optimised"; });
  std::vector<const ProgramResult *> entries;
  std::set<int> teams;
  for (const ProgramResult &result : file.results) {
    if (is_reference_variant(result.variant) || (has_optimised && result.variant != "optimised")) continue;
    // Both axes are logarithmic and the intensity divides by the bytes, so the rate, work and
    // bytes must all be present and not zero. A missing count is treated as zero.
    if (result.work_unit != "flop" || !result.rate || *result.rate <= 0 || result.work.value_or(0) == 0 ||
        result.bytes.value_or(0) == 0)
      continue;
    entries.push_back(&result);
    teams.insert(result.threads);
  }
  const std::string integer_note =
      integer_programs_note(file, "They count integer operations, which the floating-point peak does not bound.");
  if (entries.empty())
    return empty_state("No floating-point result with a rate, so there is no roofline to draw.") + integer_note;

  double peak = *machine->peak_gflops_no_fma.all_cores, bandwidth = *machine->stream_triad_gbs.all_cores;
  std::optional<double> one_core_peak = machine->peak_gflops_no_fma.one_core,
                        one_core_bandwidth = machine->stream_triad_gbs.one_core;
  // The conversion to double keeps the fraction: 1 flop per 8 bytes is 0.125, where whole-number
  // division would give 0. The filter above ensures that both values are there.
  auto intensity = [](const ProgramResult &result) { return double(*result.work) / double(*result.bytes); };
  // The range starts from the ridge point and the peak, so the corner of the roof stays in view
  // even when all programs lie on one side of it.
  double x_low = peak / bandwidth, x_high = x_low, y_low = peak, y_high = peak;
  for (const ProgramResult *result : entries) {
    x_low = std::min(x_low, intensity(*result));
    x_high = std::max(x_high, intensity(*result));
    y_low = std::min(y_low, *result->rate);
    y_high = std::max(y_high, *result->rate);
  }
  PlotChart chart;
  chart.description = "Roofline: rate against arithmetic intensity per program and team, under the machine's ceilings";
  chart.width = 920;
  chart.height = 520;
  // A factor of 2 is the same distance anywhere on a logarithmic axis. With the ridge at 2 and
  // intensities of 0.125 and 0.5, the axis runs from 0.0625 to 4.
  double x_min = x_low / 2, x_max = x_high * 2, y_min = y_low / 2;
  chart.x = {AxisScale::logarithmic, "arithmetic intensity, flop per byte of the arrays (log scale)", x_min, x_max, {}, {}};
  chart.y = {AxisScale::logarithmic, "GFLOP/s (log scale)", y_min, y_high * 2, {}, {}};
  int largest = *teams.rbegin();
  // The label gives the machine's thread count where the file has it, else the largest team
  // plotted.
  chart.series.push_back({"ceiling, all cores", chart_colour::black, roof(peak, bandwidth, x_min, x_max, y_min), false,
                          MarkerShape::none,
                          "all " + threads_text(machine->threads.value_or(largest)) + ": " + format_rate(peak, "flop") +
                              ", triad " + format_number(bandwidth) + " GB/s"});
  chart.legend.push_back({"ceiling, all cores: peak without FMA and stream triad", chart_colour::black,
                          LegendEntry::Symbol::line});
  // Kernels that only read their arrays are bound by the read bandwidth.
  if (std::optional<double> read = machine->stream_read_gbs.all_cores; read && *read > 0) {
    chart.series.push_back({"ceiling, all cores, reading only", chart_colour::vermillion,
                            roof(peak, *read, x_min, x_max, y_min), true, MarkerShape::none, ""});
    chart.legend.push_back({"all cores, kernels that only read: stream read " + format_number(*read) + " GB/s",
                            chart_colour::vermillion, LegendEntry::Symbol::dashed_line});
  }
  // roof() divides by the bandwidth, so this ceiling is drawn only when the value is above zero.
  if (one_core_peak && one_core_bandwidth && *one_core_bandwidth > 0) {
    chart.series.push_back({"ceiling, one core", chart_colour::grey,
                            roof(*one_core_peak, *one_core_bandwidth, x_min, x_max, y_min), true, MarkerShape::none,
                            "one core: " + format_rate(*one_core_peak, "flop") + ", triad " +
                                format_number(*one_core_bandwidth) + " GB/s"});
    chart.legend.push_back({"ceiling, one core", chart_colour::grey, LegendEntry::Symbol::dashed_line});
  }
  // Sorted team sizes: a team's place in this list picks its colour and marker, both in the legend
  // and for the points below.
  std::vector<int> team_list(teams.begin(), teams.end());
  for (std::size_t index = 0; index < team_list.size(); ++index)
    chart.legend.push_back({threads_text(team_list[index]), palette()[index % palette().size()],
                            LegendEntry::Symbol::marker, marker_shape_at(index)});
  for (const ProgramResult *result : entries) {
    // Always found, since every entry added its team to the set the list was made from.
    std::size_t index = std::find(team_list.begin(), team_list.end(), result->threads) - team_list.begin();
    // Only the point of the program's largest team carries the program's name, so the name is not
    // repeated along its other teams. Comparing addresses works because both pointers lead into
    // file.results.
    const ProgramResult *widest = at_largest_team(file, result->program, result->variant);
    chart.points.push_back({intensity(*result), *result->rate, palette()[index % palette().size()],
                            marker_shape_at(index), widest == result ? result->program : "",
                            result->program + " " + result->variant + ", " + threads_text(result->threads) + ": " +
                                format_number(intensity(*result)) + " flop/byte, " +
                                format_rate(*result->rate, result->work_unit)});
  }
  return render_plot(chart) + integer_note;
}

// Needs at least one file, for the baseline and for the size minus one below. With just one there
// are no candidates, and the result is the empty-state sentence.
std::string comparison_chart(const std::vector<StoredResultsFile> &files) {
  const StoredResultsFile &baseline = files.front();
  BarChart chart;
  chart.description = "Ratio of each later run's median time to the first run's";
  chart.axis.label = "time ratio to A: B median / A median";
  chart.left_hint = "\u2190 faster than A";
  chart.right_hint = "slower than A \u2192";
  chart.axis.scale = AxisScale::logarithmic;
  chart.bar_origin = 1;
  chart.reference_line = 1;
  chart.reference_label = "1 = same as A";

  // The map's pointers lead into this struct's own comparison, so the two must stay together: the
  // pointers in a copy would still lead to the original's entries.
  struct CandidateRatios {
    std::map<std::pair<std::string, std::string>, const ComparedEntry *> at_largest_common_team;
    // Program and variant pairs in both files with no ratio: a run failed.
    std::set<std::pair<std::string, std::string>> failed;
    Comparison comparison;
  };
  // Sized once and never grown, so the candidates stay where they are. Candidate 0 belongs to the
  // second file, hence the shifts by one between the two indexes.
  std::vector<CandidateRatios> candidates(files.size() - 1);
  for (std::size_t index = 1; index < files.size(); ++index) {
    CandidateRatios &candidate = candidates[index - 1];
    candidate.comparison = compare_results(baseline, files[index]);
    for (const ComparedEntry &entry : candidate.comparison.entries) {
      // A pair can be listed as failed for one team and still have a ratio for another; the lookup
      // below tries the ratio first, so the failure label shows only when there is none.
      if (!entry.ratio) {
        candidate.failed.insert({entry.key.program, entry.key.variant});
        continue;
      }
      // A reference to the map's slot, which starts as null, so assigning to it updates the map.
      // With ratios at 4 and 8 threads, the one at 8 is kept.
      const ComparedEntry *&kept = candidate.at_largest_common_team[{entry.key.program, entry.key.variant}];
      if (!kept || entry.key.threads > kept->key.threads) kept = &entry;
    }
    std::string colour = palette()[(index - 1) % palette().size()];
    chart.legend.push_back({std::string(1, file_letter(index)) + ": " + files[index].path, colour});
  }

  // A least width for the axis, so that ratios very close to 1 are not stretched across the whole
  // chart.
  double widest = 1.25;
  std::vector<std::vector<double>> ratios(candidates.size());
  for (const std::string &program : program_order(baseline))
    for (const std::string &variant : variant_order(baseline)) {
      BarGroup group{program + " " + variant, {}, false};
      bool any = false;
      // Every later file gets a bar in every group, with a label where it has no ratio, so the
      // bars keep the same order throughout.
      for (std::size_t index = 0; index < candidates.size(); ++index) {
        auto found = candidates[index].at_largest_common_team.find({program, variant});
        ChartBar bar;
        bar.colour = palette()[index % palette().size()];
        if (found != candidates[index].at_largest_common_team.end()) {
          const ComparedEntry &entry = *found->second;
          bar.value = *entry.ratio;
          bar.value_label = format_number(*entry.ratio) + " (" + describe_ratio(*entry.ratio) + "), " +
                            threads_text(entry.key.threads) + (entry.significant ? " *" : "");
          // The inverse counts too, because the axis is symmetric: a ratio of 0.5 needs as much
          // room as a ratio of 2.
          widest = std::max({widest, *entry.ratio, 1 / *entry.ratio});
          ratios[index].push_back(*entry.ratio);
          any = true;
        } else {
          bar.missing_label = candidates[index].failed.count({program, variant})
                                  ? std::string("failed in A or ") + file_letter(index + 1)
                                  : std::string("not in ") + file_letter(index + 1);
        }
        group.bars.push_back(bar);
      }
      // A pair without a ratio in any later file is dropped, so that no group consists of labels
      // alone.
      if (any) chart.groups.push_back(group);
    }
  if (chart.groups.empty())
    return empty_state("No program and variant ran in the first file and a later one, so there is no ratio to show.");

  // The geometric mean suits ratios: 0.5 and 2 balance to 1, where the arithmetic mean would be
  // 1.25. Each file's mean covers only the pairs it has a ratio for, so two means may rest on
  // different programs. A mean lies between its smallest and largest ratio, so the axis needs no
  // extra room for it.
  BarGroup mean{"geometric mean", {}, true};
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    ChartBar bar;
    bar.colour = palette()[index % palette().size()];
    if (!ratios[index].empty()) {
      double mean_ratio = geometric_mean(ratios[index]);
      bar.value = mean_ratio;
      bar.value_label = format_number(mean_ratio) + " (" + describe_ratio(mean_ratio) + ")";
    } else {
      bar.missing_label = "no ratio";
    }
    mean.bars.push_back(bar);
  }
  chart.groups.push_back(mean);

  // A symmetric axis around 1, with ticks at factors people read easily.
  double axis_end = widest * 1.15;
  // With a widest ratio of 2 the end is 2.3 and the axis runs from about 0.43 to 2.3, which puts 1
  // in the middle of the logarithmic scale.
  chart.axis.minimum = 1 / axis_end;
  chart.axis.maximum = axis_end;
  // The wider the axis, the coarser the factors. An end of 2.3 picks 1.5, 2, 3 and 5, of which the
  // loop below keeps 1.5 and 2.
  const std::vector<double> factors = axis_end <= 1.3   ? std::vector<double>{1.05, 1.1, 1.2}
                                      : axis_end <= 1.6 ? std::vector<double>{1.1, 1.25, 1.5}
                                      : axis_end <= 2.2 ? std::vector<double>{1.25, 1.5, 2}
                                      : axis_end <= 6   ? std::vector<double>{1.5, 2, 3, 5}
                                      : axis_end <= 25  ? std::vector<double>{2, 5, 10, 20}
                                                        : std::vector<double>{10, 100, 1000, 10000};
  chart.axis.ticks.push_back(1);
  for (double factor : factors)
    if (factor <= axis_end) {
      chart.axis.ticks.push_back(factor);
      // The factors rise, so putting each inverse at the front keeps the ticks in ascending order:
      // 1/2, 1/1.5, 1, 1.5, 2.
      chart.axis.ticks.insert(chart.axis.ticks.begin(), 1 / factor);
    }
  // Two digits are enough below 1, where 1/1.5 reads 0.67; from 1 upwards a third keeps 1.25
  // exact.
  chart.axis.tick_format = [](double value) { return format_significant(value, value < 1 ? 2 : 3); };
  return render_bar_chart(chart);
}

}  // namespace sorvantel
