/*
 * Turns results files into single HTML strings: a results page that compares later runs with the
 * first and then details each run, and a fleet page that sets the runs of one or more jobs side by
 * side. The two entry points at the end build a list of sections, run_section fills one per run
 * from the chart and table functions, and page joins them under the shared style. A chart function
 * collects values from the results into a chart description and hands it to the renderer, or
 * returns a short paragraph when there is nothing to draw. Pieces of HTML travel as plain strings,
 * so text from the files has to be escaped exactly once, where it enters the markup. Several
 * functions keep pointers into the results vectors, which must not change while a page is built.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "compare.h"
#include "history.h"
#include "output_file.h"
#include "programs.h"
#include "statistics.h"
#include "svg_chart.h"
#include "text_format.h"

namespace sorvantel {

// The optional serves callers twice: its presence marks the result in red, and its text says why.
// A result that imprecise accepts yields nothing. The precision is a fraction of the median, so
// 0.05 stands for 5%.
std::optional<std::string> precision_warning(const ProgramResult &result, double precision) {
  if (!imprecise(result, precision)) return std::nullopt;
  if (std::optional<double> width = result.interval_width()) return "95% interval " + format_percent(*width) + " wide";
  // Reached by an imprecise result that has no interval width to quote, so the text can name no
  // figure.
  return std::string("did not reach the precision");
}

namespace {

// "15 threads", "1 thread in order" (the in-order reference), in chart labels.
std::string team_words(const ProgramResult &result) {
  // The in-order note is appended to the thread count, because a reference on one thread and
  // another variant on one thread would otherwise carry the same label in a chart.
  return threads_text(result.threads) + (is_reference_variant(result.variant) ? " in order" : "");
}

// The one style of the results page and the fleet page.
const char *page_style = R"(
body { font-family: "DejaVu Sans", "Helvetica Neue", Arial, sans-serif; color: #222; background: #fff;
       max-width: 1100px; margin: 0 auto; padding: 16px 24px 48px; line-height: 1.4; }
h1 { font-size: 26px; margin: 8px 0 4px; }
h2 { font-size: 21px; margin: 36px 0 8px; padding-top: 8px; border-top: 3px solid #0072B2; }
h3 { font-size: 16px; margin: 26px 0 6px; }
h4 { font-size: 14px; margin: 14px 0 2px; color: #444; }
p.lead { color: #555; margin: 0 0 12px; }
p.note, details.note { color: #555; font-size: 13px; margin: 4px 0 8px; }
p.glance { font-size: 15px; margin: 8px 0 12px; }
p.empty { color: #555; font-style: italic; background: #f4f4f4; border-left: 4px solid #bbb; padding: 10px 14px; }
nav ul { margin: 4px 0; padding-left: 20px; }
table { border-collapse: collapse; font-size: 13px; margin: 6px 0; }
th, td { padding: 3px 6px; border-bottom: 1px solid #ddd; text-align: left; vertical-align: top; }
table.summary td, table.comparison td, table.hosts td { white-space: nowrap; }
div.wide { overflow-x: auto; }
table.summary td.status { white-space: normal; min-width: 90px; }
table.summary th { white-space: normal; }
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
svg .point-interval { fill: none; stroke-width: 1.5; }
svg .strip-text { font-size: 10px; text-anchor: middle; fill: #222; }
svg .strip-label { font-size: 10px; fill: #444; text-anchor: end; }
svg .missing { font-size: 11px; font-style: italic; fill: #a40000; }
svg .axis-label { text-anchor: middle; fill: #333; }
svg .line-label { font-size: 11px; fill: #333; }
svg .point-label { font-size: 10px; fill: #333; }
svg .point-leader { stroke: #999; stroke-width: 0.6; }
svg .hint { font-size: 11px; fill: #555; }
svg .chart-title { text-anchor: middle; font-weight: bold; }
div.small-multiples { display: flex; flex-wrap: wrap; gap: 4px 12px; }
div.small-chart svg.chart { margin: 0; }
)";

// An en dash, written where a table cell has no figure. It goes into the HTML unescaped, and the
// page declares UTF-8, so it needs no entity.
const std::string missing = "\u2013";

// Adds a plain s for any count but one, zero included: 0 gives "0 results", 1 gives "1 result". It
// suits only nouns whose plural is formed that way.
std::string plural(std::size_t count, const std::string &noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// This helper and number_td take finished HTML and escape nothing, so a caller passing text from a
// file must escape it first. The code, note and empty_state helpers escape their argument
// themselves: handing them escaped text or markup would show the entities or tags on the page.
std::string td(const std::string &html) { return "<td>" + html + "</td>"; }
std::string number_td(const std::string &html) { return "<td class=\"number\">" + html + "</td>"; }
std::string code(const std::string &text) { return "<code>" + escape_markup(text) + "</code>"; }
std::string note(const std::string &text) { return "<p class=\"note\">" + escape_markup(text) + "</p>\n"; }
std::string empty_state(const std::string &text) { return "<p class=\"empty\">" + escape_markup(text) + "</p>"; }
// The test for failure has to come before the median is read: a failed result need not hold one,
// while the code relies on any other result having it. The text is safe to put in a cell as it is,
// being either a fixed word or a number.
std::string median_text(const ProgramResult &result) {
  return result.failed() ? "failed" : format_number(*result.median);
}
// The unit is chosen from the result's work unit, and a result without a rate gives the dash.
// Callers escape the returned text before placing it in a cell.
std::string rate_text(const ProgramResult &result) {
  return format_optional(result.rate, [&result](double rate) { return format_rate(rate, result.work_unit); }, missing);
}

// A table with its header and its rows already made, wide tables scrolling
// on their own.
std::string table(const std::string &kind, const std::string &header, const std::string &rows) {
  // The kind becomes the table's class and so selects its rules in page_style. The header and rows
  // are inserted as they stand, so both must already be escaped HTML, and each row should have as
  // many cells as the header.
  return "<div class=\"wide\"><table class=\"" + kind + "\">\n<tr>" + header + "</tr>\n" + rows + "</table></div>\n";
}

// The cells that name a result: its program, variant and team.
std::string key_cells(const ResultKey &key) {
  return td(escape_markup(key.program)) + td(escape_markup(key.variant)) + number_td(std::to_string(key.threads));
}

// Escapes the names and returns bare header cells without a row around them, so that callers can
// put further cells before or after: metadata_table puts an empty corner cell first, and the fleet
// page appends two cells per host.
std::string header(const std::vector<std::string> &names) {
  std::string html;
  for (const std::string &name : names) html += "<th>" + escape_markup(name) + "</th>";
  return html;
}

// The order carries meaning: a name's position is its sorting rank and its palette index, and the
// size of the list is the rank of all other names. Adding, removing or reordering a name therefore
// changes both the order and the colours of the variants in the charts.
const std::vector<std::string> named_variants = {"optimised", "unoptimised", "reference"};

// A variant's place among the named ones, or 3 for any other.
std::size_t named_rank(const std::string &variant) {
  // A name that is not found leaves the search at the end of the list, and the distance to the end
  // is the list's size. That gives the rank for other variants without a special case:
  // "unoptimised" gives 1, an unlisted name gives 3.
  return std::find(named_variants.begin(), named_variants.end(), variant) - named_variants.begin();
}

// The distinct keys of `items` in the order they first appear.
template <typename Item, typename Key>
auto first_seen(const std::vector<Item> &items, Key key) {
  // The call to items.front() stands inside decltype and is never evaluated, so an empty vector is
  // fine and gives an empty list. The key function has to return a value rather than a reference,
  // since its return type becomes the vector's element type.
  std::vector<decltype(key(items.front()))> keys;
  for (const Item &item : items)
    if (std::find(keys.begin(), keys.end(), key(item)) == keys.end()) keys.push_back(key(item));
  // Each item is checked against the keys kept so far by a linear search. That is quadratic in the
  // worst case but keeps the order of first appearance, which a set would lose.
  return keys;
}

// The variants the results use: the named ones, then any others in the order
// the results list them; without `reference` for the charts against it.
std::vector<std::string> variant_order(const StoredResultsFile &file, bool with_reference = true) {
  std::vector<std::string> variants = first_seen(file.results, [](const ProgramResult &result) { return result.variant; });
  // The sort must be stable because all unlisted variants share one rank, and only stability keeps
  // them in the order of the file. Results listing custom, reference, optimised come out as
  // optimised, reference, custom. The variant_colour function also depends on the named ones
  // standing first.
  std::stable_sort(variants.begin(), variants.end(),
                   [](const std::string &a, const std::string &b) { return named_rank(a) < named_rank(b); });
  if (!with_reference) variants.erase(std::remove(variants.begin(), variants.end(), "reference"), variants.end());
  return variants;
}

// Programs appear in the charts in the order the file lists them, not alphabetically.
std::vector<std::string> program_order(const StoredResultsFile &file) {
  return first_seen(file.results, [](const ProgramResult &result) { return result.program; });
}

const ProgramResult *at_largest_team(const StoredResultsFile &file, const std::string &program,
                                     const std::string &variant) {
  // Stays null when no result matches, so callers must test the pointer. Failed results are
  // candidates too: if the largest team failed, that failure is what the chart shows, and no
  // smaller team is put in its place. With two results at the same team the strict comparison
  // keeps the first. The pointer refers into the file's own results and lives as long as they do.
  const ProgramResult *largest = nullptr;
  for (const ProgramResult &result : file.results)
    if (result.program == program && result.variant == variant && (!largest || result.threads > largest->threads))
      largest = &result;
  return largest;
}

// The precision a median is held to: the run's (--precision), or for files
// without one the run's default, 5 % of the median.
double precision_of(const StoredResultsFile &file) { return file.settings.precision.value_or(0.05); }

// The colour of a variant in every chart of the report: the palette's first
// three for the named variants, the next ones in turn for any others.
std::string variant_colour(const StoredResultsFile &file, const std::string &variant) {
  // The colour of a named variant depends only on its rank, so "reference" keeps the same colour
  // in a file that lacks the other two. The same holds from one run's section to the next.
  if (named_rank(variant) < named_variants.size()) return palette_colour(named_rank(variant));
  std::vector<std::string> order = variant_order(file);
  // Finding the boundary by partition is valid because variant_order has placed the named variants
  // before all others. From there a variant's distance counts the unlisted ones only.
  auto others = std::partition_point(order.begin(), order.end(),
                                     [](const std::string &name) { return named_rank(name) < named_variants.size(); });
  // The remainder limits unlisted variants to four colours after the named ones: the first four
  // take palette positions 3 to 6, and a fifth starts again at position 3, sharing its colour with
  // the first.
  return palette_colour(named_variants.size() + (std::find(others, order.end(), variant) - others) % 4);
}

// Axis ticks drop trailing zeros: "2×", "50%".
std::string factor_tick(double factor) { return format_significant(factor, 3) + "\u00d7"; }
// Takes a fraction and prints a percentage with up to three significant digits: 0.5 becomes "50%".
std::string percent_tick(double fraction) { return format_significant(fraction * 100, 3) + "%"; }

// Counts the failed repetitions, so a result with three of them reads "failed (3 failed
// repetitions)".
std::string failure_label(const ProgramResult &result) {
  return "failed (" + plural(result.failures.size(), "failed repetition") + ")";
}

// Fills `chart` with a group per program, a bar per variant at its largest
// team (`make` returns the bar, or none to leave the variant out), and a
// legend of the variants' colours.
void bars_per_program(BarChart &chart, const StoredResultsFile &file, const std::vector<std::string> &variants,
                      const std::function<std::optional<ChartBar>(const ProgramResult &)> &make) {
  // The legend gets an entry for each variant asked for, even if none of its bars is drawn. A
  // chart coloured by something other than the variant has to replace the legend after this call,
  // as fraction_of_limit_chart does.
  for (const std::string &variant : variants) chart.legend.push_back({variant, variant_colour(file, variant)});
  for (const std::string &program : program_order(file)) {
    // Bars follow the order of the variants given. A variant the program never ran is skipped,
    // whereas one that failed still reaches make, which decides whether it shows as a labelled gap
    // or is left out.
    BarGroup group{program, {}, false};
    for (const std::string &variant : variants)
      if (const ProgramResult *result = at_largest_team(file, program, variant))
        if (std::optional<ChartBar> bar = make(*result)) group.bars.push_back(*bar);
    // A program without bars gets no group at all, so an empty list of groups tells the caller
    // that nothing can be drawn.
    if (!group.bars.empty()) chart.groups.push_back(group);
  }
}

// The integer programs at their largest team: the floating-point limits do
// not bound them, so the limit charts leave them out and say so here.
std::string integer_programs_note(const StoredResultsFile &file, const std::string &why) {
  // Entries are collected as unescaped text, since note escapes the finished sentence as a whole.
  std::vector<std::string> entries;
  for (const std::string &program : program_order(file))
    for (const std::string &variant : variant_order(file)) {
      const ProgramResult *result = is_reference_variant(variant) ? nullptr : at_largest_team(file, program, variant);
      // Only a program counted in integer operations that has a rate at its largest team is named.
      // One whose largest team failed and has no rate is not mentioned here, even if a smaller
      // team has one.
      if (result && result->work_unit == "intop" && result->rate)
        entries.push_back(result->program + " (" + result->variant + ", " + threads_text(result->threads) + ": " +
                          rate_text(*result) + ")");
    }
  // The empty string lets callers append the result without a test, and no paragraph appears.
  if (entries.empty()) return "";
  std::string list;
  // The separator is chosen before each entry: nothing before the first, " and " before the last,
  // a comma elsewhere. Three entries give "a, b and c", two give "a and b", and a single one
  // stands alone because the test for the first comes first.
  for (std::size_t index = 0; index < entries.size(); ++index)
    list += (index == 0 ? "" : index + 1 == entries.size() ? " and " : ", ") + entries[index];
  return note("Not shown: " + list + ". " + why);
}

// Filling the bars and collecting the medians happen in one pass, after which the medians decide
// the kind of axis. The axis in turn decides the wording above the chart, so the text has to be
// put together after the bars.
std::string time_per_program_chart(const StoredResultsFile &file) {
  if (file.results.empty()) return empty_state("No results in this file.");
  BarChart chart;
  chart.description = "Median time per program and variant, with every repetition";
  chart.axis.label = "time of one run, seconds (shorter is better)";
  std::vector<double> medians;
  int flagged = 0;
  bars_per_program(chart, file, variant_order(file), [&](const ProgramResult &result) {
    ChartBar bar;
    bar.colour = variant_colour(file, result.variant);
    // A failed result returns early, before its median is read, and carries a label in place of a
    // value. It is also kept out of the medians, so it has no say in the choice of axis.
    if (result.failed()) {
      bar.missing_label = result.variant + ": " + failure_label(result);
      // The optional is spelled out here and at the end because a lambda without a declared return
      // type must return the same type on each path, and bars_per_program expects an optional.
      return std::optional<ChartBar>(bar);
    }
    bar.value = *result.median;
    bar.samples = result.seconds;
    // The whisker needs both ends of the interval. A median without them is drawn bare and is then
    // judged for precision without an interval.
    if (result.median_low && result.median_high) bar.interval = {{*result.median_low, *result.median_high}};
    std::optional<std::string> warning = precision_warning(result, precision_of(file));
    bar.flagged = warning.has_value();
    bar.value_label =
        format_number(*result.median) + " s, " + team_words(result) + (warning ? "; " + *warning : "");
    // Adds one for a flagged bar and nothing otherwise. The count covers the bars of this chart,
    // that is the largest teams, so it can be smaller than the number of red rows in the table
    // below.
    flagged += bar.flagged;
    medians.push_back(*result.median);
    return std::optional<ChartBar>(bar);
  });
  // The scale is chosen from the medians alone, not from the single repetitions or the ends of the
  // intervals.
  chart.axis.scale = choose_scale(medians);
  // On a logarithmic axis there is no zero for a bar to start from, so its length would mean
  // nothing. Medians become dots there, and the explanation above the chart follows the same
  // switch.
  chart.dots = chart.axis.scale == AxisScale::logarithmic;
  std::string text =
      chart.dots ? "The times span more than a factor of 20, so the axis is logarithmic: each median is the large dot "
                   "(read its position, not a length), each repetition a small dot."
                 : "Linear axis: each median is the bar's length, each repetition a small dot.";
  text += " The whisker, where there is one, is the median's 95% interval. Each variant at its largest team.";
  if (flagged)
    text += " " + std::to_string(flagged) + (flagged == 1 ? " entry is" : " entries are") +
            " marked in red: not precise to " + format_setting(100 * precision_of(file)) +
            "% of the median (its 95% interval is wider, or, without an interval, its repetitions spread more); "
            "rerun with more repetitions or on a quieter machine.";
  return note(text) + render_bar_chart(chart);
}

// The reference variant is left out of the bars, as its speedup over itself is 1, and is shown as
// the line at 1 instead. Bars without a speedup stay in as labelled gaps, so the chart is judged
// empty by the collected speedups and not by its groups.
std::string speedup_over_reference_chart(const StoredResultsFile &file) {
  BarChart chart;
  chart.description = "Speedup over the reference variant per program";
  chart.axis.label = "speedup over the reference variant (longer is better)";
  chart.reference_line = 1;
  chart.reference_label = "1\u00d7 = reference";
  chart.axis.tick_format = factor_tick;
  std::vector<double> speedups;
  bars_per_program(chart, file, variant_order(file, false), [&](const ProgramResult &result) {
    ChartBar bar;
    bar.colour = variant_colour(file, result.variant);
    if (std::optional<double> speedup = result.speedup_over_reference) {
      bar.value = *speedup;
      bar.value_label = format_factor(*speedup) + ", " + team_words(result);
      speedups.push_back(*speedup);
    } else {
      // Tells two reasons for a gap apart: the variant itself failed, or it ran but has no
      // reference time to be divided into.
      bar.missing_label = result.variant + ": " + (result.failed() ? failure_label(result) : "no reference time");
    }
    return std::optional<ChartBar>(bar);
  });
  // This test has to run before the 1 is added below, or the list would never be empty. The
  // message then depends on whether the file holds a reference at all or merely no program with
  // both times.
  if (speedups.empty()) {
    bool has_reference = std::any_of(file.results.begin(), file.results.end(),
                                     [](const ProgramResult &result) { return result.variant == "reference"; });
    return empty_state(has_reference ? "No program has both a reference time and a time of another variant, so there "
                                       "is no speedup over reference to show."
                                     : "No reference run in these results, so there is no speedup over reference to show.");
  }
  // The reference line is part of what the axis must show, so its value takes part in choosing the
  // scale. Speedups that all lie near 30, say, are still weighed against 1.
  speedups.push_back(1);
  chart.axis.scale = choose_scale(speedups);
  // On a logarithmic axis the bars grow from the reference line, so a speedup of 2 and a slowdown
  // to 0.5 are equally long in opposite directions. A linear axis keeps the chart's default
  // origin.
  if (chart.axis.scale == AxisScale::logarithmic) chart.bar_origin = 1;
  return render_bar_chart(chart);
}

// The bands of parallel efficiency (speedup / team) the scaling charts'
// strips are coloured by, best first.
struct EfficiencyBand {
  // The lower bound belongs to the band: an efficiency of exactly 0.5 is in the middle one. The
  // names repeat the bounds as text for the legend, so a changed bound needs a changed name too.
  double least;
  const char *colour;
  const char *name;
};
// The bands must stay in descending order of their lower bound, because the lookup takes the first
// one that fits. With the last band first, any efficiency from 0 up would match it.
const EfficiencyBand efficiency_bands[] = {{0.8, "#bfe6d9", "efficiency \u2265 80%"},
                                           {0.5, "#f8e0a8", "50\u201380%"},
                                           {0.0, "#f3c3a5", "< 50%"}};
const char *efficiency_fill(double efficiency) {
  // An efficiency of 1.1, from a speedup above the team size, falls in the best band, as there is
  // no upper bound; 0.6 fails the first test and takes the second band.
  for (const EfficiencyBand &band : efficiency_bands)
    if (efficiency >= band.least) return band.colour;
  // Reached only by a value for which no comparison held, such as a negative number or a NaN. It
  // takes the colour of the lowest band so that the function always returns one.
  return efficiency_bands[std::size(efficiency_bands) - 1].colour;
}

// One program's scaling in one variant: its results with a speedup over one
// thread, by team, and the one-thread result they are measured against.
struct ScalingCurve {
  std::string program, subsystem, variant;
  // The position among the variants of the whole file, not among those with curves. It picks the
  // marker shape, so the legend must use the same index for the two to agree.
  std::size_t variant_index = 0;
  // Borrowed from the file's results, as are the teams. Copying a curve is therefore cheap and
  // leaves the pointers valid.
  const ProgramResult *one_thread = nullptr;
  std::vector<const ProgramResult *> teams;
};

// The speedup's 95% interval from the two medians' intervals (statistics.h);
// none on one thread, whose speedup over itself is 1 by definition.
std::optional<Interval> speedup_interval(const ScalingCurve &curve, const ProgramResult &result) {
  // The one-thread result is recognised by its address, not by its thread count. A curve without a
  // one-thread result has nothing to form a ratio with, so it gives no interval either, though its
  // speedups may still be plotted.
  if (&result == curve.one_thread || !curve.one_thread) return std::nullopt;
  // The one-thread times come first because the speedup is the one-thread time divided by the
  // team's time. Swapping them would give the interval of the inverse.
  return median_ratio_interval(curve.one_thread->seconds, result.seconds);
}

// Powers of two between the ends: the ticks of a log axis of teams and speedups.
std::vector<double> powers_of_two(double low, double high) {
  std::vector<double> ticks;
  // Rounds the lower end up to a power of two and doubles from there. The ends 0.87 and 18.4 give
  // 1, 2, 4, 8 and 16. The small tolerance keeps a top tick that rounding has put just above the
  // upper end. The lower end must be above 0, since a first tick of 0 would not grow by doubling.
  for (double tick = std::exp2(std::ceil(std::log2(low))); tick <= high * (1 + 1e-9); tick *= 2) ticks.push_back(tick);
  return ticks;
}

// Speedup over one thread against team size, one small chart per program
// on one shared pair of logarithmic axes, grouped by subsystem: every team a
// point with its interval, the ideal line and the 50% and 25% efficiency
// lines parallel to it, and a strip of each team's efficiency under the axis.
std::string scaling_charts(const StoredResultsFile &file) {
  // Works in two passes because all charts share their axes: the first collects the curves and the
  // extremes over all of them, the second draws. The charts are rendered only after that, once
  // each program has received the curves of all its variants.
  std::vector<std::string> variants = variant_order(file, false);
  std::vector<ScalingCurve> curves;
  std::set<int> teams;
  double lowest = 1, highest = 1;
  for (const std::string &program : program_order(file))
    for (std::size_t index = 0; index < variants.size(); ++index) {
      // One curve per program and variant. The subsystem is filled in from the results, so it
      // stays empty if none of them has a speedup over one thread.
      ScalingCurve curve{program, "", variants[index], index, nullptr, {}};
      for (const ProgramResult &result : file.results)
        if (result.program == program && result.variant == variants[index] && result.speedup_over_one_thread) {
          curve.subsystem = result.subsystem;
          curve.teams.push_back(&result);
          if (result.threads == 1) curve.one_thread = &result;
        }
      // A single point shows no scaling, so such a curve is dropped before it can affect the
      // shared axes.
      if (curve.teams.size() < 2) continue;
      // The line is drawn through the points in this order, so teams must ascend even if the file
      // lists them otherwise.
      std::sort(curve.teams.begin(), curve.teams.end(),
                [](const ProgramResult *a, const ProgramResult *b) { return a->threads < b->threads; });
      // Runs after the whole curve is gathered, since the intervals need the one-thread result,
      // which may come last in the file. The ends of the intervals count towards the extremes as
      // well, so that whiskers fit into the plot.
      for (const ProgramResult *result : curve.teams) {
        teams.insert(result->threads);
        double speedup = *result->speedup_over_one_thread;
        std::optional<Interval> interval = speedup_interval(curve, *result);
        lowest = std::min({lowest, speedup, interval ? interval->low : speedup});
        highest = std::max({highest, speedup, interval ? interval->high : speedup});
      }
      curves.push_back(curve);
    }
  if (curves.empty())
    return empty_state("No program was run at more than one team size (with a one-thread run), so there is no scaling to show.");

  // The axes every chart shares, a little wider than what they show so that
  // the points at their ends stay whole.
  const double smallest_team = *teams.begin(), largest_team = *teams.rbegin();
  // Raises the top to the largest team so that the ideal line, where the speedup equals the team,
  // stays inside the plot to its end. Poor scaling on 16 threads still gets an axis reaching 16.
  highest = std::max(highest, largest_team);
  // The margins are factors and not added amounts, because equal factors are equal distances on a
  // logarithmic axis. Teams of 1 to 15 give an axis from about 0.83 to 18. The ticks are the team
  // sizes themselves.
  ChartAxis x_axis{AxisScale::logarithmic, "threads", smallest_team / 1.2, largest_team * 1.2, {}, {}};
  for (int team : teams) x_axis.ticks.push_back(team);
  ChartAxis y_axis{AxisScale::logarithmic, "speedup over 1 thread", lowest / 1.15, highest * 1.15,
                   powers_of_two(lowest / 1.15, highest * 1.15), factor_tick};
  // Counted over the curves actually kept. With a single variant, the strips need no label to tell
  // them apart.
  const bool several_variants =
      first_seen(curves, [](const ScalingCurve &curve) { return curve.variant; }).size() > 1;

  std::string html;
  std::string subsystem, charts;
  std::set<std::string> variants_drawn;
  std::map<std::string, PlotChart> by_program;
  std::vector<std::string> chart_order;
  for (const ScalingCurve &curve : curves) {
    // The newline joins the two names into one key and is where the subsystem is split off again
    // below. Programs of the same name in different subsystems thus get charts of their own. The
    // map sorts its keys, so chart_order remembers the order of appearance.
    const std::string key = curve.subsystem + "\n" + curve.program;
    if (!by_program.count(key)) {
      PlotChart chart;
      chart.title = curve.program;
      chart.description = "Speedup over one thread against team size for " + curve.program;
      chart.x = x_axis;
      chart.y = y_axis;
      chart.width = 250;
      chart.height = 232;
      // The ideal line (speedup = team) and the lines of half and a quarter
      // of it, each from where it enters the plot.
      for (double efficiency : {1.0, 0.5, 0.25}) {
        // A line at a given efficiency has the height team times efficiency, so it reaches the
        // bottom of the plot at the minimum divided by the efficiency. With a minimum of 0.87, the
        // 25% line starts at a team of about 3.5, not at 1, where its height of 0.25 would lie
        // below the plot.
        double start = std::max(smallest_team, *y_axis.minimum / efficiency);
        // The line would enter the plot at or beyond its right end, so there is no piece of it to
        // draw.
        if (start >= largest_team) continue;
        LineSeries line{efficiency == 1 ? "ideal (linear)" : format_percent(efficiency) + " efficiency",
                        efficiency == 1 ? chart_colour::black : chart_colour::grey,
                        {{start, start * efficiency}, {largest_team, largest_team * efficiency}},
                        true,
                        MarkerShape::none,
                        ""};
        chart.series.push_back(line);
      }
      by_program[key] = chart;
      chart_order.push_back(key);
    }
    // The chart exists by now, made either just above or by an earlier variant of the same
    // program. Each further variant adds its line, its points and its strip to that chart.
    PlotChart &chart = by_program[key];
    variants_drawn.insert(curve.variant);
    const std::string colour = variant_colour(file, curve.variant);
    // The line itself carries no markers: each point is added separately below, with its own
    // marker, whisker and hover text.
    LineSeries series{curve.variant, colour, {}, false, MarkerShape::none, ""};
    PlotStrip strip{"eff.", {}};
    for (const ProgramResult *result : curve.teams) {
      // Efficiency is the speedup divided by the team: 13 on 16 threads is 0.8125, shown as 81% in
      // the best band.
      const double speedup = *result->speedup_over_one_thread, efficiency = speedup / result->threads;
      std::optional<Interval> interval = speedup_interval(curve, *result);
      series.points.emplace_back(result->threads, speedup);
      PlotPoint point;
      point.x = result->threads;
      point.y = speedup;
      point.colour = colour;
      point.marker = marker_shape_at(curve.variant_index);
      if (interval) point.interval = {{interval->low, interval->high}};
      // Separates three cases for the hover text: an interval to quote, the one-thread point,
      // which has none by definition and says nothing about it, and a team whose interval could
      // not be formed, where the reason is given.
      std::string interval_text = interval ? " (95% interval " + format_interval(interval->low, interval->high) + ")"
                                  : result == curve.one_thread ? ""
                                                                 : " (no 95% interval: too few times)";
      point.title = curve.program + " " + curve.variant + ", " + threads_text(result->threads) + ": " +
                    format_factor(speedup) + interval_text + ", efficiency " + format_percent(efficiency);
      chart.points.push_back(point);
      // The printed percentage is rounded but the colour is taken from the exact value. An
      // efficiency of 0.796 reads 80% and still has the colour of the middle band.
      strip.cells.push_back({static_cast<double>(result->threads), std::to_string(std::lround(efficiency * 100)) + "%",
                             efficiency_fill(efficiency),
                             threads_text(result->threads) + ": efficiency " + format_percent(efficiency) +
                                 " (speedup " + format_factor(speedup) + ")"});
    }
    // The first three letters and a full stop keep the label as narrow as the strip's margin
    // needs: "optimised" becomes "opt." and "unoptimised" becomes "uno.".
    if (several_variants) strip.label = curve.variant.substr(0, 3) + ".";
    chart.series.push_back(series);
    chart.strips.push_back(strip);
  }
  // Walks the charts in order and gathers those of one subsystem in a flexible row, writing the
  // row out when the subsystem changes. Subsystems are compared with the previous chart only, so
  // one that returns after another gets a second heading.
  for (const std::string &key : chart_order) {
    std::string chart_subsystem = key.substr(0, key.find('\n'));
    // The second condition lets the first chart in even when its subsystem is empty and so equals
    // the initial value. After that the charts are never empty at this point, and only a change of
    // subsystem opens a new row.
    if (chart_subsystem != subsystem || charts.empty()) {
      if (!charts.empty()) html += "<div class=\"small-multiples\">" + charts + "</div>\n";
      charts.clear();
      subsystem = chart_subsystem;
      if (!subsystem.empty()) html += "<h4>" + escape_markup(subsystem) + "</h4>\n";
    }
    charts += "<div class=\"small-chart\">" + render_plot(by_program[key]) + "</div>";
  }
  // Writes out the last row, which no change of subsystem follows. It cannot be empty, because the
  // function has returned earlier when there are no curves.
  html += "<div class=\"small-multiples\">" + charts + "</div>\n";

  std::vector<LegendEntry> legend;
  // Goes through all variants and skips those without a curve, rather than numbering the drawn
  // ones anew, so that the index still matches the marker shape used for the points.
  for (std::size_t index = 0; index < variants.size(); ++index)
    if (variants_drawn.count(variants[index]))
      legend.push_back({variants[index] + " (95% interval as a whisker)", variant_colour(file, variants[index]),
                        LegendEntry::Symbol::line, marker_shape_at(index)});
  legend.push_back({"ideal (linear)", chart_colour::black, LegendEntry::Symbol::dashed_line});
  legend.push_back({"50% and 25% efficiency", chart_colour::grey, LegendEntry::Symbol::dashed_line});
  for (const EfficiencyBand &band : efficiency_bands) legend.push_back({band.name, band.colour});
  return render_legend(legend, 1000) + html;
}

// Fraction of the machine's limit (peak or stream bandwidth), 0-100 %,
// coloured by what bounds the program.
std::string fraction_of_limit_chart(const StoredResultsFile &file) {
  // Without machine limits the function returns before the integer programs are named, since the
  // reason for the empty chart is then the missing measurement and not the kind of program.
  if (!file.machine)
    return empty_state("No machine limits in these results (the machine's peak and bandwidth were not measured), "
                       "so there is no fraction of the limit to show.");
  BarChart chart;
  chart.description = "Fraction of the machine's limit per program";
  chart.axis.label = "fraction of the machine's limit (longer is better)";
  chart.axis.minimum = 0;
  chart.axis.tick_format = percent_tick;
  bool other_bound = false;
  // Starts at 1 so that the axis reaches at least 100%, even when every program stays well below
  // its limit.
  double largest = 1;
  // The return type is stated because one path returns an empty optional and the other a bar. A
  // result without a fraction gives no bar, and a program with no bar at all disappears from the
  // chart.
  bars_per_program(chart, file, variant_order(file, false), [&](const ProgramResult &result) -> std::optional<ChartBar> {
    if (!result.fraction_of_limit) return std::nullopt;
    ChartBar bar;
    bar.value = *result.fraction_of_limit;
    // An infinite or undefined fraction must not set the end of the axis. The bar keeps its value
    // all the same.
    if (std::isfinite(*bar.value)) largest = std::max(largest, *bar.value);
    bool compute = result.bound == "compute", memory = result.bound == "memory";
    // Remembers whether any bar was drawn in grey, so that the legend explains the grey only when
    // it is on the chart.
    other_bound = other_bound || !(compute || memory);
    bar.colour = compute ? chart_colour::blue : memory ? chart_colour::vermillion : chart_colour::grey;
    bar.value_label = format_percent(*bar.value) + ", " + result.variant + ", " + team_words(result) +
                      (compute || memory ? "" : ", bound unknown");
    return bar;
  });
  const std::string integer_note = integer_programs_note(
      file, "They count integer operations (Gop/s), and the machine's limits are a floating-point peak and memory "
            "bandwidths: there is no limit to take them against.");
  if (chart.groups.empty())
    return empty_state("No result in this file has a fraction of the machine's limit.") + integer_note;
  // Coloured by what bounds the program, not by variant.
  chart.legend = {{"compute-bound: against the peak GFLOP/s without FMA", chart_colour::blue},
                  {"memory-bound: against stream read (kernels that only read) or triad", chart_colour::vermillion}};
  // By now the legend by variant, which bars_per_program filled in, has been replaced by one for
  // the bounds. An entry for the unknown bound may therefore only be added after the replacement.
  if (other_bound) chart.legend.push_back({"bound not given", chart_colour::grey});
  // Rounds the end of the axis up to the next tenth: 1.23 becomes 1.3 and exactly 1 stays 1. The
  // small subtraction keeps a value that rounding has placed just above a tenth from claiming a
  // whole further tenth.
  chart.axis.maximum = std::ceil(largest * 10 - 1e-9) / 10;
  return render_bar_chart(chart) + integer_note;
}

// The roof over arithmetic intensities from x_min to x_max: the bandwidth's
// slope up to the ridge point, then the peak; the slope starts where it
// enters the plot, at y_min.
std::vector<std::pair<double, double>> roof(double peak, double bandwidth, double x_min, double x_max, double y_min) {
  // Below this intensity the slope lies under the bottom of the plot. With a peak of 100, a
  // bandwidth of 50 and a bottom of 10, the roof enters at 0.2 instead of at a left end of 0.1.
  x_min = std::max(x_min, y_min / bandwidth);
  std::vector<std::pair<double, double>> points{{x_min, std::min(peak, x_min * bandwidth)}};
  double ridge = peak / bandwidth;
  // The corner is added only strictly inside the range. In the example it lies at 100 / 50 = 2,
  // giving the points (0.2, 10), (2, 100) and, for a right end of 8, (8, 100). A corner outside
  // leaves two points, which are all slope or all flat.
  if (ridge > x_min && ridge < x_max) points.emplace_back(ridge, peak);
  points.emplace_back(x_max, std::min(peak, x_max * bandwidth));
  return points;
}

// Achieved GFLOP/s against arithmetic intensity (work / bytes of the
// program table) on log-log axes, one point per program and team, under the
// roofs of the measured peak (without FMA) and stream bandwidths.
std::string roofline_chart(const StoredResultsFile &file) {
  // A null pointer stands for a file without limits, so the tests below must check it before
  // reading any figure.
  const MachineLimits *machine = file.machine ? &*file.machine : nullptr;
  // Treats a figure of zero, a negative one and a NaN like one that was never measured. Roofs are
  // divided by and drawn on logarithmic axes, so only positive figures can be used.
  auto measured = [](const MachineLimit &limit, bool one_core) {
    std::optional<double> figure = one_core ? limit.one_core : limit.all_cores;
    return figure && *figure > 0 ? figure : std::nullopt;
  };
  // The all-core ceilings, or the one-core ones alone where the all-core
  // figures could not be measured (one processor allowed).
  const bool all_cores = machine && measured(machine->peak_gflops_no_fma, false) &&
                         measured(machine->stream_triad_gbs, false);
  // Either the all-core pair or the one-core pair of peak and triad must be complete. Past this
  // point the matching pair can be read without further tests.
  if (!machine || (!all_cores && !(measured(machine->peak_gflops_no_fma, true) &&
                                   measured(machine->stream_triad_gbs, true))))
    return empty_state("No machine limits in these results (the machine's peak and bandwidth were not measured), "
                       "so there is no roofline to draw.");
  // The deliverable people tune when the file has it, else every variant but
  // the in-order references.
  bool has_optimised = std::any_of(file.results.begin(), file.results.end(),
                                   [](const ProgramResult &result) { return result.variant == "optimised"; });
  std::vector<const ProgramResult *> entries;
  std::set<int> teams;
  // Valid only for results with both figures and nonzero bytes. The filter in the loop below
  // checks this before the first call, and later calls are made for the entries that passed it.
  auto intensity = [](const ProgramResult &result) { return double(*result.work) / double(*result.bytes); };
  double peak = *measured(machine->peak_gflops_no_fma, !all_cores),
         bandwidth = *measured(machine->stream_triad_gbs, !all_cores);
  // The ranges start at the corner of the roof, not at the first point, so that the corner is in
  // the plot even if all programs lie far to one side of it.
  double x_low = peak / bandwidth, x_high = x_low, y_low = peak, y_high = peak;
  for (const ProgramResult &result : file.results) {
    // The choice is made for the whole file: one optimised result anywhere hides the other
    // variants of all programs, including programs that have no optimised result.
    if (is_reference_variant(result.variant) || (has_optimised && result.variant != "optimised")) continue;
    // A rate from a median too small for a double's division has no point on the axes.
    if (result.work_unit != "flop" || !result.rate || !std::isfinite(*result.rate) || *result.rate <= 0 ||
        result.work.value_or(0) == 0 || result.bytes.value_or(0) == 0)
      continue;
    // The entries point into the file's results. That is what later allows a comparison by address
    // with the answer of at_largest_team.
    entries.push_back(&result);
    teams.insert(result.threads);
    x_low = std::min(x_low, intensity(result));
    x_high = std::max(x_high, intensity(result));
    y_low = std::min(y_low, *result.rate);
    y_high = std::max(y_high, *result.rate);
  }
  const std::string integer_note =
      integer_programs_note(file, "They count integer operations, which the floating-point peak does not bound.");
  if (entries.empty())
    return empty_state("No floating-point result with a rate, so there is no roofline to draw.") + integer_note;

  PlotChart chart;
  chart.description = "Roofline: rate against arithmetic intensity per program and team, under the machine's ceilings";
  chart.width = 920;
  chart.height = 520;
  // Halving and doubling leave the same margin on both sides of a logarithmic axis. The roofs take
  // the same limits, so they start and end exactly at the edges of the plot.
  double x_min = x_low / 2, x_max = x_high * 2, y_min = y_low / 2;
  chart.x = {AxisScale::logarithmic, "arithmetic intensity, flop per byte of the arrays (log scale)", x_min, x_max, {}, {}};
  chart.y = {AxisScale::logarithmic, "GFLOP/s (log scale)", y_min, y_high * 2, {}, {}};
  // A roof with its label at the ridge point, and its entry in the legend.
  auto ceiling = [&](const std::string &name, const char *colour, double roof_peak, double roof_bandwidth, bool dashed,
                     const std::string &label, const std::string &legend) {
    chart.series.push_back(
        {name, colour, roof(roof_peak, roof_bandwidth, x_min, x_max, y_min), dashed, MarkerShape::none, label});
    chart.legend.push_back({legend, colour, dashed ? LegendEntry::Symbol::dashed_line : LegendEntry::Symbol::line});
  };
  // The label names peak and triad together, as the two figures determine the whole roof: the flat
  // part and the slope.
  auto roof_label = [](double roof_peak, double roof_bandwidth) {
    return format_rate(roof_peak, "flop") + ", triad " + format_number(roof_bandwidth) + " GB/s";
  };
  if (all_cores) {
    // When the file does not say how many threads the limits were measured with, the largest team
    // among the points is named. That set cannot be empty here, since the function returns early
    // without entries.
    ceiling("ceiling, all cores", chart_colour::black, peak, bandwidth, false,
            "all " + threads_text(machine->threads.value_or(*teams.rbegin())) + ": " + roof_label(peak, bandwidth),
            "ceiling, all cores: peak without FMA and stream triad");
    // Kernels that only read their arrays are bound by the read bandwidth.
    if (std::optional<double> read = measured(machine->stream_read_gbs, false))
      ceiling("ceiling, all cores, reading only", chart_colour::vermillion, peak, *read, true, "",
              "all cores, kernels that only read: stream read " + format_number(*read) + " GB/s");
  }
  // Drawn beneath the all-core roof when both are known. When the all-core figures are missing
  // this is the only roof, and the check at the start guarantees that both of its figures exist.
  std::optional<double> one_peak = measured(machine->peak_gflops_no_fma, true),
                        one_bandwidth = measured(machine->stream_triad_gbs, true);
  if (one_peak && one_bandwidth)
    ceiling("ceiling, one core", chart_colour::grey, *one_peak, *one_bandwidth, true,
            "one core: " + roof_label(*one_peak, *one_bandwidth), "ceiling, one core");
  // The set yields the teams in ascending order without duplicates. A team's place in this list
  // gives both its colour and its marker, in the legend and for the points, so the two loops must
  // use the same list.
  std::vector<int> team_list(teams.begin(), teams.end());
  for (std::size_t index = 0; index < team_list.size(); ++index)
    chart.legend.push_back(
        {threads_text(team_list[index]), palette_colour(index), LegendEntry::Symbol::marker, marker_shape_at(index)});
  for (const ProgramResult *result : entries) {
    std::size_t index = std::find(team_list.begin(), team_list.end(), result->threads) - team_list.begin();
    // Named at its largest team and on one thread: the two ends of its scaling
    // (the teams between are told apart by their marker, named on hovering).
    bool named = result->threads == 1 || at_largest_team(file, result->program, result->variant) == result;
    // The rate needs no test here, since results without a usable one never became entries. A
    // point without a name still has the full description as its hover text.
    chart.points.push_back({intensity(*result), *result->rate, palette_colour(index), marker_shape_at(index),
                            named ? result->program : "",
                            result->program + " " + result->variant + ", " + threads_text(result->threads) + ": " +
                                format_number(intensity(*result)) + " flop/byte, " + rate_text(*result)});
  }
  return render_plot(chart) + integer_note;
}

// What a comparison's columns and marks mean, in the words of `compare`.
std::string legend_paragraph() {
  // Escapes line by line and adds the breaks afterwards. Escaping the joined text would turn the
  // breaks themselves into visible characters.
  std::string html = "<p class=\"note\">";
  for (const std::string &line : comparison_legend()) html += escape_markup(line) + "<br/>";
  return html + "</p>\n";
}

// A time ratio and what it means: "0.500 (2.00× faster)".
std::string ratio_text(double ratio) { return format_number(ratio) + " (" + describe_ratio(ratio) + ")"; }

// Ratio candidate / baseline per program and variant (at the largest team
// both have) for every later file against the first, with their geometric
// means.
std::string comparison_chart(const std::vector<StoredResultsFile> &files,
                             const std::vector<Comparison> &comparisons) {
  // Expects comparisons to hold one entry per later file in the same order, so that position 0
  // belongs to files[1], which is B. The shift by one returns wherever a file's letter or colour
  // is taken.
  BarChart chart;
  chart.description = "Ratio of each later run's median time to the first run's";
  chart.axis.label = "time ratio to A: B median / A median";
  chart.left_hint = "\u2190 faster than A";
  chart.right_hint = "slower than A \u2192";
  chart.axis.scale = AxisScale::logarithmic;
  chart.bar_origin = 1;
  chart.reference_line = 1;
  chart.reference_label = "1 = same as A";
  for (std::size_t index = 1; index < files.size(); ++index)
    chart.legend.push_back({std::string(1, file_letter(index)) + ": " + files[index].path, palette_colour(index - 1)});

  // The least extent of the axis: runs that are nearly equal are drawn within about 1.44 either
  // way, so differences of a percent do not fill the chart.
  double widest = 1.25;
  // Collects the ratios of the bars shown, one list per later file, for the geometric mean at the
  // end.
  std::vector<std::vector<double>> ratios(comparisons.size());
  // Goes by the first file's programs and variants alone. What only a later file has appears in no
  // group here, but is listed under the comparison's own table.
  for (const std::string &program : program_order(files.front()))
    for (const std::string &variant : variant_order(files.front())) {
      BarGroup group{program + " " + variant, {}, false};
      for (std::size_t index = 0; index < comparisons.size(); ++index) {
        // The entry at the largest team both ran; a program and variant in
        // both with no ratio at all failed in one of them.
        const ComparedEntry *kept = nullptr;
        bool failed = false;
        // Scans the teams of this program and variant for the largest that has a ratio. A failure
        // at 16 threads therefore falls back to a ratio at 8 if there is one, and the failure is
        // remembered for the label.
        for (const ComparedEntry &entry : comparisons[index].entries) {
          if (entry.key.program != program || entry.key.variant != variant) continue;
          failed = failed || !entry.ratio;
          if (entry.ratio && (!kept || entry.key.threads > kept->key.threads)) kept = &entry;
        }
        ChartBar bar;
        bar.colour = palette_colour(index);
        // The label is set in any case and matters when no ratio was found. The index is raised by
        // one because comparison 0 concerns file B.
        bar.missing_label = (failed ? "failed in A or " : "not in ") + std::string(1, file_letter(index + 1));
        if (kept) {
          bar.value = *kept->ratio;
          if (kept->ratio_interval) bar.interval = {{kept->ratio_interval->low, kept->ratio_interval->high}};
          bar.value_label = (kept->significant ? "* " : "") + ratio_text(*kept->ratio) +
                            (kept->ratio_interval ? " " + interval_text(*kept) : "") + ", " +
                            threads_text(kept->key.threads);
          // Takes the ratio and its inverse, as the axis is symmetric: a ratio of 0.4 needs as
          // much room as 2.5. A zero or infinite ratio is skipped, since its inverse or itself
          // would make the axis endless.
          if (std::isfinite(*kept->ratio) && *kept->ratio > 0)
            widest = std::max({widest, *kept->ratio, 1 / *kept->ratio});
          // The whisker widens the axis up to a factor of 20 (beyond it is
          // drawn to the edge; its label gives the figures).
          if (kept->ratio_interval && kept->ratio_interval->low > 0)
            widest = std::max({widest, std::min(20.0, kept->ratio_interval->high),
                               std::min(20.0, 1 / kept->ratio_interval->low)});
          ratios[index].push_back(*kept->ratio);
        }
        // A bar goes in even without a value, so that each later file keeps its place and colour
        // within the group.
        group.bars.push_back(bar);
      }
      // A group in which no later file has a ratio is left out altogether, labels included.
      if (std::any_of(group.bars.begin(), group.bars.end(), [](const ChartBar &bar) { return bar.value.has_value(); }))
        chart.groups.push_back(group);
    }
  if (chart.groups.empty())
    return empty_state("No program and variant ran in the first file and a later one, so there is no ratio to show.");

  // Added after the test for an empty chart, which it would otherwise defeat. This mean covers one
  // ratio per bar, at the largest common team, whereas the figure in each comparison table covers
  // every team, so the two can differ.
  BarGroup mean{"geometric mean", {}, true};
  for (std::size_t index = 0; index < comparisons.size(); ++index) {
    ChartBar bar;
    bar.colour = palette_colour(index);
    bar.missing_label = "no ratio";
    if (!ratios[index].empty()) {
      bar.value = geometric_mean(ratios[index]);
      bar.value_label = ratio_text(*bar.value);
    }
    mean.bars.push_back(bar);
  }
  chart.groups.push_back(mean);

  // A symmetric axis around 1, with ticks at factors people read easily.
  double axis_end = widest * 1.15;
  // The lower end is the inverse of the upper, which puts 1 in the middle of the logarithmic axis.
  chart.axis.minimum = 1 / axis_end;
  chart.axis.maximum = axis_end;
  // A wider axis gets coarser factors, so that a few ticks remain readable. Factors beyond the end
  // are dropped in the loop below: an end of 1.44 selects 1.1, 1.25 and 1.5 and uses the first
  // two.
  const std::vector<double> factors = axis_end <= 1.3   ? std::vector<double>{1.05, 1.1, 1.2}
                                      : axis_end <= 1.6 ? std::vector<double>{1.1, 1.25, 1.5}
                                      : axis_end <= 2.2 ? std::vector<double>{1.25, 1.5, 2}
                                      : axis_end <= 6   ? std::vector<double>{1.5, 2, 3, 5}
                                      : axis_end <= 25  ? std::vector<double>{2, 5, 10, 20}
                                                        : std::vector<double>{10, 100, 1000, 10000};
  chart.axis.ticks.push_back(1);
  for (double factor : factors)
    if (factor <= axis_end) {
      // Adding the factor at the back and its inverse at the front keeps the ticks ascending,
      // provided the factors ascend. From 1, the factors 1.1 and 1.25 lead to 0.8, 0.909, 1, 1.1,
      // 1.25.
      chart.axis.ticks.push_back(factor);
      chart.axis.ticks.insert(chart.axis.ticks.begin(), 1 / factor);
    }
  // Inverses such as 0.909 are shortened to two digits, 0.91, while factors from 1 up keep three.
  chart.axis.tick_format = [](double value) { return format_significant(value, value < 1 ? 2 : 3); };
  return render_bar_chart(chart);
}

// One of the machine's limits on one core and on all cores, with the spread
// of its measurements.
std::string limit_text(const std::optional<MachineLimits> &machine, MachineLimit MachineLimits::*measured,
                       const std::string &unit) {
  // The member pointer lets one function serve all the limits of MachineLimits. The fixed text
  // appears only when both figures are missing; with one of them, the other shows as a dash. The
  // result is HTML, so callers must not escape it.
  if (!machine || (!((*machine).*measured).one_core && !((*machine).*measured).all_cores)) return "<i>not measured</i>";
  const MachineLimit &limit = (*machine).*measured;
  auto figure = [&unit](const std::optional<double> &value, const std::optional<double> &spread) {
    return format_optional(value, [&unit](double figure) { return format_number(figure) + " " + unit; }, missing) +
           (spread ? " (spread " + format_percent(*spread) + ")" : "");
  };
  return figure(limit.one_core, limit.one_core_spread) + " on one core, " +
         figure(limit.all_cores, limit.all_cores_spread) + " on all cores";
}

std::string settings_text(const RunSettings &settings) {
  std::vector<std::string> parts;
  // A fixed number of repetitions wins over a precision, as the two describe different ways to
  // decide when to stop. The precision is stored as a fraction and shown as a percentage: 0.05
  // reads 5%.
  if (settings.repetitions)
    parts.push_back(counted(*settings.repetitions, "repetition"));
  else if (settings.precision)
    parts.push_back("repetitions until each median's 95% interval is within " +
                    format_setting(100 * *settings.precision) + "% of it" +
                    (settings.max_time_seconds ? " or " + format_setting(*settings.max_time_seconds) + " s per entry"
                                               : ""));
  // Three states are told apart here: interleaved, not interleaved, and not recorded, which adds
  // nothing. The seed is mentioned only for interleaved rounds.
  if (settings.interleaved)
    parts.push_back(*settings.interleaved ? "interleaved rounds" + (settings.seed ? " (seed " + std::to_string(*settings.seed) + ")" : std::string())
                                          : "each entry's runs in a row");
  if (settings.warmup) parts.push_back(counted(*settings.warmup, "warm-up run"));
  if (settings.bind) {
    const std::map<std::string, std::string> how = {{"runner", " (OMP_PROC_BIND=close, OMP_PLACES=cores)"},
                                                    {"inherited", " (as the environment set it)"},
                                                    {"off", " (--no-bind)"}};
    // A missing or unlisted way of binding finds no entry, and the text then says whether threads
    // were bound without saying how.
    auto found = how.find(settings.binding.value_or(""));
    parts.push_back((*settings.bind ? "threads bound" : "threads not bound") +
                    (found == how.end() ? "" : escape_markup(found->second)));
  }
  if (settings.timeout_seconds) parts.push_back(format_setting(*settings.timeout_seconds) + " s timeout");
  std::string text;
  for (const std::string &part : parts) text += (text.empty() ? "" : ", ") + part;
  // Nothing recorded gives markup instead of an empty cell, so the return value is HTML
  // throughout.
  return text.empty() ? "<i>not recorded</i>" : text;
}

// One run's metadata, a row per field, with the flags of each of `variants`.
std::vector<std::pair<std::string, std::string>> metadata_rows(const StoredResultsFile &file,
                                                               const std::vector<std::string> &variants) {
  // Adds the same rows in the same order whatever the file lacks, writing a placeholder for a
  // missing value. The metadata_table function pairs the rows of several runs by position, so a
  // row added only under a condition would shift the ones after it.
  std::vector<std::pair<std::string, std::string>> rows;
  auto add = [&rows](const std::string &field, const std::string &html) { rows.emplace_back(field, html); };
  // For plain text fields: escapes a value and turns an empty one into a placeholder. It must not
  // be given HTML.
  auto known = [](const std::string &text) { return text.empty() ? "<i>unknown</i>" : escape_markup(text); };
  const MachineLimits *machine = file.machine ? &*file.machine : nullptr;
  add("File", code(file.path));
  add("Host", known(file.host));
  add("CPU", known(file.cpu_model));
  // The allowed processors are mentioned only when both counts are known and the run had fewer
  // than the machine has.
  add("Cores", (file.cores ? std::to_string(*file.cores) : "<i>unknown</i>") +
                  (file.allowed_processors && file.cores && *file.allowed_processors < *file.cores
                       ? ", " + std::to_string(*file.allowed_processors) + " allowed to the run"
                       : ""));
  add("Memory", format_optional(file.memory_bytes, format_bytes, "<i>unknown</i>"));
  add("Last-level cache",
      file.last_level_cache_bytes ? format_bytes((double)*file.last_level_cache_bytes) : "<i>unknown</i>");
  add("Warm start", file.last_level_cache_bytes && !file.programs_starting_warm.empty()
                        ? escape_markup(warm_start_note(*file.last_level_cache_bytes, file.programs_starting_warm))
                        : "<i>none</i>");
  add("Compiler", known(file.compiler));
  // The variants come from all runs on the page, so this run may lack some of them. A variant
  // missing here and one with empty flags both read as not recorded.
  for (const std::string &variant : variants) {
    auto flags = std::find_if(file.variants.begin(), file.variants.end(), [&variant](const auto &entry) {
      return entry.first == variant && !entry.second.empty();
    });
    add("Flags, " + variant, flags == file.variants.end() ? "<i>not recorded</i>" : code(flags->second));
  }
  const OpenMPDescription &openmp = file.openmp;
  add("OpenMP", openmp.runtime.empty() && openmp.version.empty()
                    ? "<i>not recorded</i>"
                    : escape_markup(openmp.runtime) +
                          (openmp.version.empty() ? "" : ", version " + escape_markup(openmp.version)));
  std::string environment;
  for (const auto &[name, value] : openmp.environment)
    environment += (environment.empty() ? "" : " ") + code(name + "=" + value);
  add("OpenMP environment", environment.empty() ? "<i>none set</i>" : environment);
  add("Settings", settings_text(file.settings));
  add("Peak without FMA", limit_text(file.machine, &MachineLimits::peak_gflops_no_fma, "GFLOP/s"));
  add("Peak with FMA", limit_text(file.machine, &MachineLimits::peak_gflops_fma, "GFLOP/s"));
  add("Stream read", limit_text(file.machine, &MachineLimits::stream_read_gbs, "GB/s"));
  add("Stream copy", limit_text(file.machine, &MachineLimits::stream_copy_gbs, "GB/s"));
  add("Stream triad", limit_text(file.machine, &MachineLimits::stream_triad_gbs, "GB/s"));
  add("Peak vectors", !machine || machine->instruction_set.empty()
                          ? "<i>not recorded</i>"
                          : escape_markup(machine->instruction_set) +
                                (machine->vector_bits ? ", " + std::to_string(*machine->vector_bits) + " bits" : ""));
  // Comparing an optional with a number is false when it is empty, so the count of measurements is
  // read only if it is present and above one.
  add("Limits measured with",
      !machine || !machine->threads
          ? "<i>not measured</i>"
          : threads_text(*machine->threads) +
                (machine->measurements > 1 ? ", median of " + std::to_string(*machine->measurements) + " measurements"
                                           : ""));
  add("Date", known(file.date));
  // The comparison with true covers the case in which the state of the working copy is unknown: it
  // then says nothing, just as for a clean one.
  add("Commit", (file.git_commit ? code(*file.git_commit) : "<i>none</i>") +
                    (file.git_dirty == true ? " with uncommitted changes" : ""));
  add("Run", file.interrupted ? "<span class=\"failed\">interrupted" +
                                    (file.interrupted_by ? " by " + escape_markup(*file.interrupted_by) : "") +
                                    ": the results are those measured until then</span>"
                              : "complete");
  add("Suite version", known(file.suite_version));
  return rows;
}

// The runs' metadata side by side: a row per field, a column per run (the
// files A, B, ... or the fleet's hosts).
std::string metadata_table(const std::vector<StoredResultsFile> &runs, const std::vector<std::string> &names) {
  // The variants of all runs are united first, in order of appearance, so that each column gets a
  // row of flags for the same variants.
  std::vector<std::string> variants;
  for (const StoredResultsFile &run : runs)
    for (const auto &[variant, flags] : run.variants)
      if (std::find(variants.begin(), variants.end(), variant) == variants.end()) variants.push_back(variant);
  std::vector<std::vector<std::pair<std::string, std::string>>> columns;
  for (const StoredResultsFile &run : runs) columns.push_back(metadata_rows(run, variants));
  std::string lines;
  // The first column supplies the number of rows and their names for all. The test for emptiness
  // comes first because without runs there is no front to ask.
  for (std::size_t row = 0; !columns.empty() && row < columns.front().size(); ++row) {
    lines += "<tr><th scope=\"row\">" + escape_markup(columns.front()[row].first) + "</th>";
    for (const auto &column : columns) lines += td(column[row].second);
    lines += "</tr>\n";
  }
  return table("metadata", "<th></th>" + header(names), lines);
}

std::string status_cell(const ProgramResult &result) {
  if (result.failures.empty()) return "ok";
  // The times hold the successful repetitions only, so both counts together give the total: 9
  // times and 1 failure read "1 of 10 failed".
  std::size_t repetitions = result.seconds.size() + result.failures.size();
  // The details are folded under the short text, which keeps the table's rows low even when a
  // program wrote a long error output.
  std::string html = "<details><summary><span class=\"failed\">" +
                     (result.failed() ? "failed" : std::to_string(result.failures.size()) + " of " +
                                                       std::to_string(repetitions) + " failed") +
                     "</span></summary>";
  for (const RepetitionFailure &failure : result.failures) {
    std::string text = "repetition " + (failure.repetition ? std::to_string(*failure.repetition) : std::string("?"));
    // The reasons are independent and may be combined, so a repetition that timed out and was then
    // killed by a signal names both.
    if (failure.timed_out) text += ": timed out";
    if (failure.signal) text += ": killed by signal " + std::to_string(*failure.signal);
    if (failure.exit_status) text += ": exit status " + std::to_string(*failure.exit_status);
    html += escape_markup(text) +
            (failure.stderr_text.empty() ? "<br/>" : "<pre>" + escape_markup(failure.stderr_text) + "</pre>");
  }
  return html + "</details>";
}

std::string summary_table(const StoredResultsFile &file) {
  if (file.results.empty()) return "<p class=\"empty\">No results in this file.</p>\n";
  std::string rows;
  // Each flag records that a mark was used somewhere in the table, and the notes below the table
  // explain only the marks that appear.
  bool coarse = false, imprecise = false, above_limit = false, busy = false, unconverged = false;
  for (const ProgramResult &result : file.results) {
    // Converged has three states, and only a definite false counts: a run without a precision goal
    // leaves it empty and gets no mark.
    unconverged = unconverged || result.converged == false;
    const bool above = result.fraction_of_limit && *result.fraction_of_limit > 1.0;
    above_limit = above_limit || above;
    std::optional<std::string> warning = precision_warning(result, precision_of(file));
    coarse = coarse || result.below_clock_resolution;
    imprecise = imprecise || warning;
    // This piece ends the class attribute and opens a title, and leaves the title's closing quote
    // to the text that follows in the cell. It fits only directly after the class name. When
    // empty, the same following text closes the class attribute instead.
    std::string flag = warning ? " flagged\" title=\"" + escape_markup(*warning) : std::string();
    std::string interval = result.median_low && result.median_high
                               ? format_interval(*result.median_low, *result.median_high)
                               : missing;
    // The interval's width relative to the median, as the terminal shows it
    // (~: not converged within the time budget).
    std::string width = format_optional(result.interval_width(), format_percent, missing) +
                        (result.converged == false ? " ~" : "");
    std::string limit = format_optional(result.fraction_of_limit, format_percent, missing) +
                        (result.fraction_of_limit && !result.limit.empty() ? " (" + escape_markup(result.limit) + ")" : "") +
                        (above ? " <span title=\"" + escape_markup(above_limit_explanation) + "\">+</span>" : "");
    busy = busy || result.ran_busy();
    std::string busy_cell =
        result.ran_busy() ? "<td class=\"number flagged\" title=\"" + escape_markup(busy_column_explanation) + "\">" +
                                format_percent(*result.busy_share) + "</td>"
                          : number_td(missing);
    // The interval's cell is marked red only when there is an interval, so a dash is not coloured.
    // The width's cell always carries the warning and so marks results without an interval. The
    // times column counts the successful repetitions.
    rows += std::string(result.failed() ? "<tr class=\"failed\">" : "<tr>") + td(escape_markup(result.program)) +
            td(escape_markup(result.variant)) + number_td(escape_markup(team_label(result))) +
            number_td(std::to_string(result.seconds.size())) +
            number_td((result.failed() ? "<span class=\"failed\">failed</span>" : format_number(*result.median)) +
                      (result.below_clock_resolution ? " <span title=\"under 1 ms\">!</span>" : "")) +
            "<td class=\"number" + (result.median_low ? flag : "") + "\">" + interval + "</td>" +
            "<td class=\"number" + flag + "\">" + width + "</td>" + number_td(escape_markup(rate_text(result))) +
            number_td(format_optional(result.speedup_over_reference, format_factor, missing)) +
            number_td(format_optional(result.speedup_over_one_thread, format_factor, missing)) + number_td(limit) +
            busy_cell + "<td class=\"status\">" + status_cell(result) + "</td></tr>\n";
  }
  // The columns of the terminal's table, with the same names, and the status.
  std::string html = table("summary",
                           header({"Program", "Variant", "Team", "Times", "Median s", "95% interval s", "Width",
                                   "Rate", "vs reference", "vs 1 thread", "Of limit", "Busy", "Status"}),
                           rows);
  if (coarse)
    html += "<p class=\"note\">! median under 1 ms, fewer than 1000 ticks of the programs' microsecond clock: a "
            "coarse time.</p>\n";
  if (unconverged) html += note("~ the interval did not reach the precision within the time budget.");
  if (above_limit) html += note(std::string("+ ") + above_limit_explanation + ".");
  if (busy) html += note(std::string("Busy: ") + busy_column_explanation + ".");
  if (imprecise)
    html += note("In red: a median not precise to " + format_setting(100 * precision_of(file)) +
                 "% of it (its 95% interval is wider, or, without an interval, the repetitions spread more).");
  return html;
}

// Where two runs differ in what they ran: a warning that names `baseline`
// and `candidate` in each line.
std::string difference_text(const MetadataDifference &difference, const std::string &baseline,
                            const std::string &candidate) {
  // The two names are inserted as HTML, so the caller escapes them: the fleet page passes escaped
  // host names, the comparison passes single letters. The field and both values are escaped here.
  return escape_markup(difference.field) + ": " + baseline + " " + code(difference.baseline) + ", " + candidate + " " +
         code(difference.candidate);
}

// The heading is HTML as well, since both callers put bold text into it.
std::string differences_block(const std::string &heading, const std::vector<MetadataDifference> &differences,
                              const std::string &baseline, const std::string &candidate) {
  std::string html = "<div class=\"warning\"><p>" + heading + "</p>\n<ul>\n";
  for (const MetadataDifference &difference : differences)
    html += "<li>" + difference_text(difference, baseline, candidate) + "</li>\n";
  return html + "</ul></div>\n";
}

std::string comparison_table(const StoredResultsFile &baseline, const StoredResultsFile &candidate,
                             const Comparison &comparison, char letter) {
  const std::string name(1, letter);
  std::string html = "<h3>" + name + " against A: " + code(candidate.path) + "</h3>\n";
  Comparability comparability = check_comparability(baseline, candidate);
  // Differences that cast doubt on the comparison go into a warning block, and the expected ones
  // follow as plain notes. The table is shown in either case.
  if (!comparability.comparable())
    html += differences_block("<b>These runs may not be comparable.</b> A and " + name + " differ in:",
                              comparability.differences, "A", name);
  for (const MetadataDifference &difference : comparability.expected_differences)
    html += "<p class=\"note\">" + difference_text(difference, "A", name) + "</p>\n";
  // Absent when there was no ratio to average, and the paragraph is then omitted.
  if (comparison.geometric_mean)
    html += "<p>Geometric mean of " +
            (comparison.ratio_count == 1 ? "the only ratio" : "all " + std::to_string(comparison.ratio_count) + " ratios") +
            " (every program, variant and team in both): <b>" + format_number(*comparison.geometric_mean) + "</b> (" +
            describe_ratio(*comparison.geometric_mean) + ").</p>\n";
  std::string rows;
  for (const ComparedEntry &entry : comparison.entries) {
    rows += "<tr>" + key_cells(entry.key) + number_td(median_text(*entry.baseline)) +
            number_td(median_text(*entry.candidate));
    // An entry without a ratio still has to fill the ten columns: three for the key, two medians,
    // four dashes and the remark. The loop then moves on before any figure of the ratio is read.
    if (!entry.ratio) {
      rows += number_td(missing) + number_td(missing) + number_td(missing) + number_td(missing) +
              td("<span class=\"failed\">not compared: a run failed</span>") + "</tr>\n";
      continue;
    }
    // The same test, interval and words as `sorvantel compare` and the gate.
    std::string p = entry.rank_test ? p_value_text(entry) : missing;
    std::string interval = entry.ratio_interval ? interval_text(entry) : missing;
    // Requires the verdict to begin with two characters for its mark. The star is put back by hand
    // for significant changes, together with the bold style.
    std::string change = verdict_text(entry).substr(2);  // without the mark's column
    rows += number_td(format_number(*entry.ratio)) + number_td(interval) +
            number_td(format_percent(entry.combined_spread)) + number_td(escape_markup(p)) +
            td(entry.significant ? "<span class=\"beyond\">* " + escape_markup(change) + "</span>"
                                 : escape_markup(change)) +
            "</tr>\n";
  }
  html += table("comparison",
                header({"Program", "Variant", "Threads", "A median, s", name + " median, s", "Ratio",
                        "95% interval of the ratio", "Spread", "p", "Change"}),
                rows);
  // A long list stays folded: it is there to be looked up, not read.
  auto only_list = [&html](const std::string &heading, const std::vector<ResultKey> &keys) {
    // Nothing to list means no line at all. Up to six entries are written out, and from seven on
    // the heading gives their number and the list is folded.
    if (keys.empty()) return;
    std::string items;
    for (std::size_t index = 0; index < keys.size(); ++index)
      items += (index ? "; " : "") + escape_markup(keys[index].program + " " + keys[index].variant + " " +
                                                   threads_text(keys[index].threads));
    if (keys.size() <= 6)
      html += "<p class=\"note\">" + escape_markup(heading) + ": " + items + "</p>\n";
    else
      html += "<details class=\"note\"><summary>" + escape_markup(heading) + ": " + std::to_string(keys.size()) +
              " entries</summary>" + items + "</details>\n";
  };
  only_list("Only in A", comparison.only_in_baseline);
  only_list("Only in " + name, comparison.only_in_candidate);
  return html;
}

// Counts and the headline figure of a run, above its details.
std::string at_a_glance(const StoredResultsFile &file) {
  std::vector<std::string> programs = program_order(file);
  // The two counts exclude each other: a result with no usable time is failed, and one that lost
  // some repetitions but still has a median counts in the second.
  std::size_t failed = 0, with_failures = 0;
  for (const ProgramResult &result : file.results) {
    if (result.failed())
      ++failed;
    else if (!result.failures.empty())
      ++with_failures;
  }
  std::string html = "<p class=\"glance\">" + plural(programs.size(), "program") + ", " +
                     plural(file.results.size(), "result");
  if (failed) html += ", <span class=\"failed\">" + std::to_string(failed) + " failed</span>";
  if (with_failures) html += ", " + std::to_string(with_failures) + " with failed repetitions";
  // The precision counted and said as the terminal says it under the table.
  PrecisionCount count = count_precision(file.results, precision_of(file), file.settings.repetitions);
  // Red as soon as one result with an interval misses the precision. An empty headline means there
  // is nothing to say about precision, and the phrase is left out.
  if (!count.headline().empty())
    html += "; precision: " + std::string(count.within < count.with_interval ? "<span class=\"flagged\">" : "<span>") +
            escape_markup(count.headline()) + "</span>";
  if (count.references) html += " (" + escape_markup(count.references_text()) + ")";
  // Whether other processes were using the processors, and what that did to
  // the precision: as the terminal says it.
  BusySummary busy = summarise_busy(file.results, precision_of(file));
  if (!busy.headline().empty())
    html += "; " + std::string(busy.busy.empty() ? "<span>" : "<span class=\"flagged\">") +
            escape_markup(busy.headline()) + "</span>";
  if (!busy.noise_text().empty()) html += " (" + escape_markup(busy.noise_text()) + ")";
  // The optimised build at its largest team against the reference, as one
  // figure: the geometric mean over programs.
  std::vector<double> speedups;
  // One speedup per program, so that a program run at many teams weighs no more than the others. A
  // program whose largest optimised team has no speedup is left out and not replaced by a smaller
  // team.
  for (const std::string &program : programs) {
    const ProgramResult *largest = at_largest_team(file, program, "optimised");
    // A geometric mean takes logarithms, so a speedup of zero must not enter it.
    if (largest && largest->speedup_over_reference && *largest->speedup_over_reference > 0)
      speedups.push_back(*largest->speedup_over_reference);
  }
  if (!speedups.empty())
    html += "; optimised over reference: <b>" + format_factor(geometric_mean(speedups)) + "</b> (geometric mean of " +
            plural(speedups.size(), "program") + ")";
  return html + ".</p>\n";
}

// One run's section: its figures at a glance, its charts and its table.
std::string run_section(const StoredResultsFile &file) {
  // The parts do not depend on each other and each handles missing data itself, so a heading may
  // be followed by a chart or by a sentence saying why there is none. Keep each explanation next
  // to the chart function it describes.
  return at_a_glance(file) + "<h3>Time per program</h3>\n" + time_per_program_chart(file) + "<h3>Speedup over reference</h3>\n" +
         note("Reference time divided by the variant's time, each variant at its largest team; the reference runs "
              "its defining loop nest on one thread.") +
         speedup_over_reference_chart(file) + "<h3>Scaling with team size</h3>\n" +
         note("Speedup over the same variant on one thread against the team, both axes logarithmic and shared by "
              "every chart, so that equal steps are equal ratios: perfect scaling is the black dashed diagonal, "
              "and the grey lines parallel to it are half and a quarter of it. The whisker is the speedup's 95% "
              "interval, from the two medians' intervals (one-thread median's low end over the team's high end, "
              "and high over low), each taken at a level such that their misses add up to at most 5% (97.5% "
              "each, or 96.9% for a median of 6 times and the rest for the other): none where both medians have "
              "only 6 times. The strip under each chart is the parallel efficiency, speedup / team, at each team.") +
         scaling_charts(file) + "<h3>Roofline</h3>\n" +
         note("Each program's rate against its arithmetic intensity (the loop nest's floating-point work over the "
              "bytes of its arrays, each array counted once), one point per team; under the slope a program is bound "
              "by memory bandwidth (stream triad), under the flat part by the peak without FMA. Both axes are "
              "logarithmic.") +
         roofline_chart(file) + "<h3>Fraction of the machine's limit</h3>\n" +
         note("Achieved rate against the measured limit of what bounds the program, each variant at its largest "
              "team.") +
         fraction_of_limit_chart(file) + "<h3>All results</h3>\n" + summary_table(file);
}

// A section of the page: its anchor, its heading and its HTML.
struct Section {
  // The anchor is written into the page without escaping, so it must be a plain identifier and
  // unique on the page. The heading is escaped by page, and the HTML is inserted as it is.
  std::string anchor, heading, html;
  // The default lets a section be written with three values, in which case the contents show the
  // heading.
  std::string name = "";  // in the contents, when that is not the heading
};

std::string page(const std::string &title, const std::vector<Section> &sections) {
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n<title>" +
                     escape_markup(title) + "</title>\n<style>" + page_style + "</style>\n</head>\n<body>\n<h1>" +
                     escape_markup(title) + "</h1>\n<nav><ul>\n";
  // The sections are walked twice, first for the contents and then for the bodies, so the links
  // and their targets come from the same anchors in the same order.
  for (const Section &section : sections)
    html += "<li><a href=\"#" + section.anchor + "\">" +
            escape_markup(section.name.empty() ? section.heading : section.name) + "</a></li>\n";
  html += "</ul></nav>\n";
  for (const Section &section : sections)
    html += "<section id=\"" + section.anchor + "\">\n<h2>" + escape_markup(section.heading) + "</h2>\n" + section.html +
            "</section>\n";
  return html + "</body>\n</html>\n";
}

}  // namespace

// The first file is the baseline A for all others. A single file gives no comparison section, and
// an empty list gives a page with a title and no sections.
std::string render_report(const std::vector<StoredResultsFile> &files) {
  std::vector<Section> sections;
  std::vector<std::string> letters;
  for (std::size_t index = 0; index < files.size(); ++index) letters.push_back(std::string(1, file_letter(index)));
  if (files.size() > 1) {
    std::vector<Comparison> comparisons;
    // Starts at the second file, so the comparison at position 0 belongs to files[1]. The loop
    // over the tables below undoes this shift with index - 1.
    for (std::size_t index = 1; index < files.size(); ++index)
      comparisons.push_back(compare_results(files.front(), files[index]));
    std::string comparison =
        "<p class=\"lead\">Median time of each later run divided by A's, per program and variant at the largest "
        "team both ran, with the 95% interval of the ratio as a whisker; below 1 is faster than A. The geometric "
        "mean is of the bars shown.</p>\n" +
        legend_paragraph() + comparison_chart(files, comparisons);
    for (std::size_t index = 1; index < files.size(); ++index)
      comparison += comparison_table(files.front(), files[index], comparisons[index - 1], file_letter(index));
    sections.push_back({"comparison", "Comparison with A", comparison});
  }
  if (!files.empty())
    sections.push_back({"runs", files.size() == 1 ? "The run" : "The runs", metadata_table(files, letters)});
  for (std::size_t index = 0; index < files.size(); ++index) {
    const StoredResultsFile &file = files[index];
    std::string heading = letters[index] + ": " + (file.host.empty() ? "unknown host" : file.host) + ", " +
                          (file.date.empty() ? "unknown date" : file.date);
    // The contents also show the path, because two runs of the same host and date would otherwise
    // differ there by their letter alone. Anchors count from 1.
    sections.push_back(
        {"run-" + std::to_string(index + 1), heading, run_section(file), heading + " (" + file.path + ")"});
  }
  return page("Sorvantel results", sections);
}

// Takes the runs and the tasks as separate lists and never pairs them by position. A task without
// results thus still shows in the table of tasks, although it has no column and no section.
std::string render_fleet_report(const std::vector<StoredResultsFile> &runs, const std::vector<TaskOutcome> &tasks) {
  // A name for each run: its host, numbered when one host ran several tasks.
  std::map<std::string, int> per_host, seen;
  // The hosts have to be counted in full before any name is made, because the first run of a host
  // must already know whether another follows.
  for (const auto &run : runs) per_host[run.host]++;
  // Runs on hosts a, b, a become "a #1", "b", "a #2". The names are kept as plain text and are
  // escaped wherever they enter the HTML.
  std::vector<std::string> names;
  for (const auto &run : runs)
    names.push_back((run.host.empty() ? "(unknown host)" : run.host) +
                    (per_host[run.host] > 1 ? " #" + std::to_string(++seen[run.host]) : ""));

  // The set removes repeats and sorts, so tasks of one job name it once.
  std::set<std::string> jobs;
  for (const auto &task : tasks) jobs.insert(task.job);
  std::string job_list;
  for (const auto &job : jobs) job_list += (job_list.empty() ? "" : ", ") + escape_markup(job);
  auto complete = std::count_if(tasks.begin(), tasks.end(), [](const TaskOutcome &task) { return task.complete; });
  std::string task_html = "<p>Job" + std::string(jobs.size() == 1 ? " " : "s ") + job_list + ": " +
                          plural(tasks.size(), "task") + ", " + std::to_string(complete) + " complete.</p>\n";
  std::string task_rows;
  for (const auto &task : tasks)
    task_rows += std::string(task.complete ? "<tr>" : "<tr class=\"failed\">") + td(escape_markup(task.job)) +
                 td(std::to_string(task.task)) + td(escape_markup(task.host.empty() ? "(unknown)" : task.host)) +
                 td(escape_markup(task.state)) + td(code(task.results_path)) + "</tr>\n";
  task_html += table("tasks", header({"Job", "Task", "Host", "State", "Results"}), task_rows);

  // Whether the hosts ran the same thing: different machines are the point
  // of a fleet; a different build, OpenMP setting or suite commit is not.
  std::string hosts_html;
  // Each run is compared with the first only, so two later runs that differ from it in the same
  // way are each reported, but not as equal to one another.
  for (std::size_t index = 1; index < runs.size(); ++index) {
    Comparability comparability = check_comparability(runs[0], runs[index], true);
    // A differing commit is counted among the expected differences, which suits a comparison over
    // time but not one fleet run, so it is moved to the real ones here.
    for (const auto &difference : comparability.expected_differences)
      if (difference.field == "commit") comparability.differences.push_back(difference);
    if (!comparability.differences.empty())
      hosts_html += differences_block("<b>" + escape_markup(names[index]) + "</b> ran something else than <b>" +
                                          escape_markup(names[0]) + "</b>:",
                                      comparability.differences, escape_markup(names[0]), escape_markup(names[index]));
  }
  // Relies on the loop above having written nothing. With fewer than two runs there is nothing to
  // compare, and the sentence is left out.
  if (hosts_html.empty() && runs.size() > 1)
    hosts_html = "<p>Every host ran the same build (compiler, flags, suite commit) with the same OpenMP settings and "
                 "repetitions.</p>\n";
  // Every program, variant and team as a row, a median and a rate column per host.
  std::vector<ResultKey> keys;
  // Unites the keys of all runs in order of appearance, so a result that only one host has still
  // gets a row.
  for (const auto &run : runs)
    for (const auto &result : run.results)
      if (std::find(keys.begin(), keys.end(), result.key()) == keys.end()) keys.push_back(result.key());
  std::string rows;
  for (const ResultKey &key : keys) {
    rows += "<tr>" + key_cells(key);
    for (const auto &run : runs) {
      auto found = std::find_if(run.results.begin(), run.results.end(),
                                [&key](const ProgramResult &result) { return result.key() == key; });
      // Checked before the iterator is read: an absent result gives dashes in both cells, and the
      // conditional leaves the other branch unevaluated. Each host must fill exactly two cells to
      // stay under its two headers.
      bool absent = found == run.results.end();
      rows += number_td(absent ? missing : median_text(*found)) +
              number_td(absent ? missing : escape_markup(rate_text(*found)));
    }
    rows += "</tr>\n";
  }
  std::string host_header;
  // The names are escaped by hand because these cells bypass the header function, and they are
  // appended to its output for the three key columns.
  for (const auto &name : names) host_header += "<th>" + escape_markup(name) + ", s</th><th>rate</th>";
  hosts_html += metadata_table(runs, names) +
                "<h3>Time and rate per program</h3>\n" +
                note("Median seconds over the repetitions, and the rate (GFLOP/s or Gop/s of the loop nest's work), "
                     "on every host.") +
                table("hosts", header({"Program", "Variant", "Threads"}) + host_header, rows);

  std::vector<Section> sections = {{"tasks", "Tasks", task_html}, {"hosts", "Hosts side by side", hosts_html}};
  // The same section builder serves both pages, so a run looks alike in either. The contents use
  // the heading here, as the numbered names already tell the runs apart.
  for (std::size_t index = 0; index < runs.size(); ++index) {
    std::string heading = names[index] + ": " + (runs[index].date.empty() ? "unknown date" : runs[index].date);
    sections.push_back({"host-" + std::to_string(index + 1), heading, run_section(runs[index])});
  }
  return page("Sorvantel fleet report", sections);
}

}  // namespace sorvantel
