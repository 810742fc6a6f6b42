/*
 * Builds bar charts, line and point plots and legend strips as strings of SVG markup. The two
 * chart functions share one course: collect the values to be drawn, draw the legend early because
 * its row count decides where the plot begins, let an Axis turn values into pixels, then append
 * elements in painting order, so that later ones lie on top. Words are escaped once, in the small
 * helpers at the bottom of the stack, so callers pass plain text there and finished markup only as
 * an element's content. Nothing is kept between calls.
 */
#include "svg_chart.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "text_format.h"

namespace sorvantel {

namespace {

// The box a label takes on the chart, in pixels.
struct LabelBox {
  // SVG's y grows downwards, so top is the smaller number of top and bottom.
  double left, right, top, bottom;
  bool overlaps(const LabelBox &other) const {
    // Strict comparisons: boxes that merely share an edge do not overlap. The label search in
    // render_plot needs this, as its boxes are 11 px high and move in steps of 11 px.
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
};

// Width of a text in pixels, estimated: the report does not measure text, and
// the sans-serif fonts it meets are close to this per character at 12 px.
double text_width(const std::string &text, double pixels_per_character = 7.0) {
  return display_columns(text) * pixels_per_character;
}

std::string number(double value) { return format_fixed(value, 1); }

// An attribute of an element: positions to a tenth of a pixel, texts escaped.
struct Attribute {
  // The overloads choose the formatting: a double goes through number(), an int is written whole,
  // and text is escaped here, so it must not arrive escaped already. The name is kept as a bare
  // pointer and is meant to be a string literal.
  Attribute(const char *name, double value) : name(name), value(number(value)) {}
  Attribute(const char *name, int value) : name(name), value(std::to_string(value)) {}
  Attribute(const char *name, const std::string &value) : name(name), value(escape_markup(value)) {}
  const char *name;
  std::string value;
};

// <name attributes/>, or with content (markup) <name attributes>content</name>.
std::string element(const std::string &name, const std::vector<Attribute> &attributes,
                    const std::optional<std::string> &content = std::nullopt) {
  // Neither the element's name nor its content is escaped here; content has to be markup already,
  // or words that went through escape_markup.
  std::string markup = "<" + name;
  for (const Attribute &attribute : attributes) markup += std::string(" ") + attribute.name + "=\"" + attribute.value + "\"";
  return content ? markup + ">" + *content + "</" + name + ">" : markup + "/>";
}

std::string text(double x, double y, const std::string &kind, const std::string &words, const std::string &anchor = "") {
  std::vector<Attribute> attributes{{"x", x}, {"y", y}, {"class", kind}};
  // An empty anchor leaves the attribute out, so the alignment is left to the style of the class
  // or to SVG's default.
  if (!anchor.empty()) attributes.emplace_back("text-anchor", anchor);
  return element("text", attributes, escape_markup(words));
}

std::string line(double x1, double y1, double x2, double y2, const std::string &kind) {
  return element("line", {{"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}, {"class", kind}});
}

std::string title(const std::string &words) { return "<title>" + escape_markup(words) + "</title>"; }

std::string svg(double width, double height, const std::string &description, const std::string &content) {
  // The viewBox has the size of the drawing, so one unit is one pixel at the natural size and the
  // chart can still be scaled as a whole. The title comes first in the content and names the whole
  // drawing; elements with a title of their own show that one instead.
  return element("svg",
                 {{"xmlns", "http://www.w3.org/2000/svg"}, {"class", "chart"}, {"width", width}, {"height", height},
                  {"viewBox", "0 0 " + number(width) + " " + number(height)}, {"role", "img"},
                  {"aria-label", description}},
                 title(description) + content);
}

std::string marker(MarkerShape shape, double x, double y, const std::string &colour) {
  // Corners are offsets from the marker's centre; a negative dy points up.
  auto polygon = [&](const std::vector<std::pair<double, double>> &corners) {
    std::string points;
    for (const auto &[dx, dy] : corners) points += (points.empty() ? "" : " ") + number(x + dx) + "," + number(y + dy);
    return element("polygon", {{"points", points}, {"fill", colour}});
  };
  switch (shape) {
    case MarkerShape::none: return "";
    case MarkerShape::circle: return element("circle", {{"cx", x}, {"cy", y}, {"r", 3.5}, {"fill", colour}});
    case MarkerShape::square:
      return element("rect", {{"x", x - 3.5}, {"y", y - 3.5}, {"width", 7}, {"height", 7}, {"fill", colour}});
    case MarkerShape::triangle: return polygon({{0, -4.5}, {-4.5, 3.5}, {4.5, 3.5}});
    case MarkerShape::diamond: return polygon({{0, -4.5}, {4.5, 0}, {0, 4.5}, {-4.5, 0}});
  }
  // Reached only by a value outside the enumerators; it draws nothing, like MarkerShape::none.
  return "";
}

constexpr double legend_row_height = 20;

// Draws the legend into `out` with its top-left corner at (left, top),
// wrapping rows at `width`; returns the number of rows.
int legend(std::string &out, const std::vector<LegendEntry> &entries, double left, double top, double width) {
  // No entries give 0 rows, so a chart without a legend reserves no height for it. Callers
  // multiply the result by legend_row_height.
  int rows = entries.empty() ? 0 : 1;
  double x = 0;
  for (const LegendEntry &entry : entries) {
    bool narrow = entry.symbol == LegendEntry::Symbol::box || entry.symbol == LegendEntry::Symbol::marker;
    // Symbol with its gap, the estimated text, then 18 px before the next entry. A box entry of 10
    // columns takes 20 + 70 + 18 = 108 px, so two of them need 216 px and wrap at a width of 200.
    double item = (narrow ? 20 : 30) + text_width(entry.name) + 18;
    // The test for x > 0 keeps an entry wider than the whole row on the row it starts, instead of
    // leaving an empty row before it.
    if (x > 0 && x + item > width) {
      x = 0;
      ++rows;
    }
    double symbol_left = left + x, middle = top + (rows - 1) * legend_row_height + 8;
    if (entry.symbol == LegendEntry::Symbol::box) {
      out += element("rect", {{"x", symbol_left}, {"y", middle - 6}, {"width", 12}, {"height", 12}, {"fill", entry.colour}});
    } else if (entry.symbol == LegendEntry::Symbol::marker) {
      out += marker(entry.marker, symbol_left + 6, middle, entry.colour);
    } else {
      // A line sample is 24 px long with the marker at its middle; MarkerShape::none adds nothing
      // to it.
      std::vector<Attribute> stroke{{"x1", symbol_left}, {"y1", middle},          {"x2", symbol_left + 24},
                                    {"y2", middle},      {"stroke", entry.colour}, {"stroke-width", 2}};
      if (entry.symbol == LegendEntry::Symbol::dashed_line) stroke.emplace_back("stroke-dasharray", "5 4");
      out += element("line", stroke) + marker(entry.marker, symbol_left + 12, middle, entry.colour);
    }
    out += text(symbol_left + (narrow ? 18 : 28), middle + 4, "legend", entry.name);
    x += item;
  }
  return rows;
}

double nice_step(double rough_step) {
  // Splits the step into a power of ten and a fraction from 1 up to 10, then rounds the fraction
  // up, so the axis gets no more intervals than asked for, apart from rounding. 0.18 is 1.8 times
  // 0.1 and becomes 0.2; 6.17 becomes 10.
  double magnitude = std::pow(10, std::floor(std::log10(rough_step)));
  double fraction = rough_step / magnitude;
  double nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 2.5 ? 2.5 : fraction <= 5 ? 5 : 10;
  return nice * magnitude;
}

// More ticks than an axis could ever show: the loops that make them stop
// here whatever the ends (a step below the ends' precision adds nothing).
constexpr int most_ticks = 200;

// Ticks from minimum to maximum, a finite range with minimum < maximum; the
// two ends when no step of 1, 2, 2.5 or 5 times a power of ten fits.
std::vector<double> linear_ticks(double minimum, double maximum, int wanted) {
  std::vector<double> ticks;
  double step = nice_step((maximum - minimum) / wanted);
  // The step can overflow, vanish or become NaN for extreme ranges; the negated test catches all
  // three.
  if (!(std::isfinite(step) && step > 0)) return {minimum, maximum};
  // Starts at the first multiple of the step that is not below the minimum, so ticks fall on round
  // numbers even when the minimum is not one.
  double tick = std::ceil(minimum / step) * step;
  // Repeated addition gathers rounding errors: the tolerance of a billionth of a step keeps a last
  // tick that lands a hair above the maximum, and the same tolerance turns a near-zero tick into
  // an exact 0 for its label.
  for (int count = 0; std::isfinite(tick) && tick - maximum <= step * 1e-9 && count < most_ticks; ++count, tick += step)
    ticks.push_back(std::fabs(tick) < step * 1e-9 ? 0 : tick);
  if (ticks.empty()) ticks = {minimum, maximum};
  return ticks;
}

// The nearest of 1, 2, 5 times a power of ten, above or below `value`: the
// ends of a logarithmic axis that hug the values.
double round_to_one_two_five(double value, bool upwards) {
  // For 37 the decade is 10: upwards 10 and 20 are too small and 50 is returned, downwards 50 is
  // too large and 20 is returned. The factors of 1e-9 let a value that already is such a number
  // stay where it is despite rounding.
  double decade = std::pow(10, std::floor(std::log10(value)));
  if (!(decade > 0 && std::isfinite(decade * 10))) return value;  // at a double's ends
  const double steps[] = {1, 2, 5, 10};
  if (upwards) {
    for (double step : steps)
      if (step * decade >= value * (1 - 1e-9)) return step * decade;
  }
  for (int index = 2; index >= 0; --index)
    if (steps[index] * decade <= value * (1 + 1e-9)) return steps[index] * decade;
  return decade;
}

std::vector<double> logarithmic_ticks(double minimum, double maximum) {
  double decades = std::log10(maximum / minimum);
  // The wider the range, the fewer ticks per decade, so that labels do not crowd. From 10 to 50 is
  // about 0.7 decades and gives 10, 15, 20, 30 and 50.
  std::vector<double> mantissas = decades > 4     ? std::vector<double>{1}
                                  : decades > 1.5 ? std::vector<double>{1, 2, 5}
                                                  : std::vector<double>{1, 1.5, 2, 3, 5, 7};
  std::vector<double> ticks;
  // Finite positive ends (Axis makes them so): the exponents lie within a
  // double's, -324 to 308.
  for (int exponent = static_cast<int>(std::floor(std::log10(minimum)));
       exponent <= static_cast<int>(std::ceil(std::log10(maximum))) && ticks.size() < (size_t)most_ticks; ++exponent)
    for (double mantissa : mantissas) {
      double tick = mantissa * std::pow(10, exponent);
      // The exponents run over whole decades and so reach past both ends; this keeps the ticks
      // within them, with a little room for the rounding of pow.
      if (std::isfinite(tick) && tick >= minimum * (1 - 1e-9) && tick <= maximum * (1 + 1e-9)) ticks.push_back(tick);
    }
  return ticks;
}

// An axis laid out from `from` to `to` (pixels), its ends and ticks resolved
// from its settings and the values drawn on it (`wanted` linear ticks).
struct Axis {
  // The values are filtered first, since a NaN would upset the search for the smallest and largest
  // and a zero has no logarithm. With nothing left, a 1 stands in, which gives 0-1 on a linear
  // axis and 1-10 on a logarithmic one, unless the settings say otherwise.
  Axis(const ChartAxis &settings, const std::vector<double> &all_values, int wanted, double from, double to)
      : settings(settings), from(from), to(to) {
    std::vector<double> values;
    for (double value : all_values)
      if (shows(value)) values.push_back(value);
    if (values.empty()) values.push_back(1);
    auto [smallest, largest] = std::minmax_element(values.begin(), values.end());
    for (double tick : settings.ticks)
      if (shows(tick)) ticks.push_back(tick);
    // A fixed end that no axis of this scale can have (not finite, or not
    // positive on a logarithmic axis) is taken from the values instead; ends
    // that still give no finite range fall back to one decade (1-10) or 0-1.
    auto fixed = [this](const std::optional<double> &end) { return end && shows(*end) ? end : std::nullopt; };
    if (settings.scale == AxisScale::logarithmic) {
      minimum = fixed(settings.minimum).value_or(round_to_one_two_five(*smallest, false));
      maximum = fixed(settings.maximum).value_or(round_to_one_two_five(*largest, true));
      // A single value that is a round number gives equal ends: 10 alone rounds to 10 both ways,
      // and the axis becomes 10 to 100.
      if (maximum <= minimum) maximum = minimum * 10;
      if (!(minimum > 0 && std::isfinite(maximum) && maximum > minimum)) minimum = 1, maximum = 10;
      if (ticks.empty()) ticks = logarithmic_ticks(minimum, maximum);
      return;
    }
    // Without a fixed minimum a linear axis includes zero. The last of the given ticks is taken as
    // their largest, so they should come in ascending order.
    minimum = fixed(settings.minimum).value_or(std::min(0.0, *smallest));
    maximum = fixed(settings.maximum).value_or(std::max(*largest, ticks.empty() ? *largest : ticks.back()));
    // Equal ends would make position() divide by zero. All values 0, for instance, give the range
    // 0 to 1.
    if (maximum <= minimum) maximum = minimum + 1;
    if (maximum <= minimum) maximum = minimum + std::fabs(minimum);  // 1 is below the ends' precision
    if (!(std::isfinite(maximum - minimum) && maximum > minimum)) minimum = 0, maximum = 1;
    // Given ticks are kept as they are; the maximum above already reaches the last of them unless
    // it is fixed.
    if (!ticks.empty()) return;
    ticks = linear_ticks(minimum, maximum, wanted);
    // Without a fixed end the axis ends on the first tick past the values.
    if (fixed(settings.maximum)) return;
    // Values up to 37 with six wanted ticks have a step of 10 and ticks 0 to 30; 40 is added here
    // and becomes the maximum, so the largest value lies between two grid lines. A lone tick has
    // no spacing to copy and uses 1.
    double next = ticks.back() + (ticks.size() > 1 ? ticks[1] - ticks[0] : 1);
    if (ticks.back() < maximum && std::isfinite(next)) ticks.push_back(next);
    maximum = std::max(maximum, ticks.back());
  }

  // The one test of whether a value has a place on this axis. The drawing code asks it before it
  // places bars, samples and points, because position() gives a pixel even for a value that has
  // none.
  bool shows(double value) const {
    return std::isfinite(value) && (settings.scale == AxisScale::linear || value > 0);
  }

  // Values beyond the ends are held at the nearer end, so nothing is drawn outside the plot. On a
  // logarithmic axis from 1 to 100 the value 10 sits halfway, and 0 is raised to the minimum
  // before its logarithm is taken. `from` may be greater than `to`, as for the y axis of
  // render_plot.
  double position(double value) const {
    double fraction = settings.scale == AxisScale::logarithmic
                          ? (std::log(std::max(value, minimum)) - std::log(minimum)) /
                                (std::log(maximum) - std::log(minimum))
                          : (value - minimum) / (maximum - minimum);
    return from + (fraction >= 0 ? std::min(fraction, 1.0) : 0.0) * (to - from);  // NaN at the start
  }

  std::string tick_text(double tick) const {
    return settings.tick_format ? settings.tick_format(tick) : format_significant(tick, 3);
  }

  // A reference, not a copy: the chart whose settings these are must outlive the Axis.
  const ChartAxis &settings;
  double from, to, minimum = 0, maximum = 1;
  std::vector<double> ticks;
};

}  // namespace

// Past the seventh colour the palette starts again. Marker shapes repeat after four, so one index
// used for both gives 28 distinct pairs before the first comes back.
const char *palette_colour(std::size_t index) {
  const char *colours[] = {chart_colour::blue,       chart_colour::orange,   chart_colour::green, chart_colour::purple,
                           chart_colour::vermillion, chart_colour::sky_blue, chart_colour::black};
  return colours[index % std::size(colours)];
}

AxisScale choose_scale(const std::vector<double> &values) {
  if (values.empty()) return AxisScale::linear;
  auto [smallest, largest] = std::minmax_element(values.begin(), values.end());
  // Every value must be positive, and the ratio must exceed 20: 1 to 20 stays linear, 1 to 21
  // becomes logarithmic. The order of the tests keeps a zero from being divided by.
  return *smallest > 0 && *largest / *smallest > 20 ? AxisScale::logarithmic : AxisScale::linear;
}

MarkerShape marker_shape_at(std::size_t index) {
  const MarkerShape shapes[] = {MarkerShape::circle, MarkerShape::square, MarkerShape::triangle, MarkerShape::diamond};
  return shapes[index % 4];
}

std::string render_bar_chart(const BarChart &chart) {
  constexpr double width = 920, bar_height = 16, bar_gap = 3, group_gap = 12;
  std::vector<double> values;
  // These are least widths; the loop widens them to the longest label, and both are capped at 300
  // px below so that long names cannot use up the plot.
  double label_width = 80, value_label_width = 40;
  for (const BarGroup &group : chart.groups) {
    label_width = std::max(label_width, text_width(group.label) + 16);
    for (const ChartBar &bar : group.bars) {
      values.insert(values.end(), bar.samples.begin(), bar.samples.end());
      if (bar.value) values.push_back(*bar.value);
      if (bar.interval) values.insert(values.end(), {bar.interval->first, bar.interval->second});
      value_label_width = std::max(value_label_width, text_width(bar.value_label, 6.5) + 12);
    }
  }
  // The reference line and the bars' origin count as values, so that an axis without fixed ends
  // stretches to show them.
  if (chart.reference_line) values.push_back(*chart.reference_line);
  if (chart.bar_origin) values.push_back(*chart.bar_origin);
  double plot_left = std::min(label_width, 300.0), plot_right = width - std::min(value_label_width, 300.0);
  Axis axis(chart.axis, values, 6, plot_left, plot_right);

  std::string body;
  int legend_height = legend(body, chart.legend, plot_left, 4, width - plot_left) * legend_row_height;
  // The 22 px make room for the reference label, which is written above the plot's top edge.
  double plot_top = legend_height + (chart.reference_line && !chart.reference_label.empty() ? 22 : 8);
  // Three bars take 3 * 16 + 2 * 3 = 54 px. Not for an empty group: size() - 1 would wrap around,
  // which is why both loops over the groups pass over empty ones.
  auto group_height = [](const BarGroup &group) {
    return group.bars.size() * bar_height + (group.bars.size() - 1) * bar_gap;
  };
  double plot_bottom = plot_top;
  // Sums the heights before anything is drawn, as the grid lines need the bottom edge. The drawing
  // loop must advance y by the same amounts and skip the same groups, or bars and frame drift
  // apart.
  for (const BarGroup &group : chart.groups)
    if (!group.bars.empty()) plot_bottom += group_height(group) + group_gap;

  for (double tick : axis.ticks) {
    double x = axis.position(tick);
    body += line(x, plot_top, x, plot_bottom, "grid") + text(x, plot_bottom + 16, "tick", axis.tick_text(tick));
  }
  body += line(plot_left, plot_bottom, plot_right, plot_bottom, "axis");
  std::string axis_label = chart.axis.label + (chart.axis.scale == AxisScale::logarithmic ? " (log scale)" : "");
  body += text((plot_left + plot_right) / 2, plot_bottom + 38, "axis-label", axis_label);
  if (!chart.left_hint.empty()) body += text(plot_left, plot_bottom + 38, "hint", chart.left_hint, "start");
  if (!chart.right_hint.empty()) body += text(plot_right, plot_bottom + 38, "hint", chart.right_hint, "end");

  // Without a given origin bars grow from the axis's minimum, which is the only choice on a
  // logarithmic axis that has no zero.
  double origin = axis.position(chart.bar_origin.value_or(axis.minimum));
  double y = plot_top + group_gap / 2;
  for (const BarGroup &group : chart.groups) {
    if (group.bars.empty()) continue;
    if (group.emphasised) body += line(4, y - group_gap / 2, width - 4, y - group_gap / 2, "axis");
    body += text(plot_left - 8, y + group_height(group) / 2 + 4,
                 group.emphasised ? "bar-label emphasised" : "bar-label", group.label);
    for (const ChartBar &bar : group.bars) {
      double top = y, middle = y + bar_height / 2;
      // Advanced before the missing-value case below, so that a bar without a value still takes up
      // its row.
      y += bar_height + bar_gap;
      // A value can be present and still have no place, such as 0 on a logarithmic axis; it gets
      // the missing label too.
      if (!bar.value || !axis.shows(*bar.value)) {
        body += text(origin + 4, middle + 4, "missing", bar.missing_label.empty() ? "no value" : bar.missing_label);
        continue;
      }
      double end = axis.position(*bar.value);
      std::string hover = title(group.label + ": " + bar.value_label);
      if (chart.dots) {
        body += line(plot_left, middle, plot_right, middle, "row");
      } else {
        // Starting at the smaller of the two positions lets a bar point left of its origin. The
        // least width of 1.5 px keeps a bar visible when its value equals the origin.
        std::vector<Attribute> rect{{"x", std::min(origin, end)},
                                    {"y", top},
                                    {"width", std::max(std::fabs(end - origin), 1.5)},
                                    {"height", bar_height},
                                    {"fill", bar.colour}};
        // Lets the samples and the interval show against the bar. Given as text because number()
        // would round it to one decimal.
        if (!bar.samples.empty() || bar.interval) rect.emplace_back("fill-opacity", "0.55");
        body += element("rect", rect, hover);
      }
      double rightmost = std::max(end, origin);
      if (bar.interval) {
        double low = axis.position(bar.interval->first), high = axis.position(bar.interval->second);
        // One path for the whole interval: a 10 px cap at the low end, the line across at the
        // bar's middle, a cap at the high end.
        std::string path = "M" + number(low) + " " + number(middle - 5) + "v10M" + number(low) + " " + number(middle) +
                           "H" + number(high) + "M" + number(high) + " " + number(middle - 5) + "v10";
        body += element("path", {{"d", path}, {"class", "interval"}});
        rightmost = std::max(rightmost, high);
      }
      for (double sample : bar.samples) {
        if (!axis.shows(sample)) continue;
        double x = axis.position(sample);
        body += element("circle", {{"cx", x}, {"cy", middle}, {"r", 2.2}, {"class", "sample"}});
        rightmost = std::max(rightmost, x);
      }
      // Drawn after the interval and the samples, so that the dot lies on top of them and receives
      // the hover text.
      if (chart.dots) body += element("circle", {{"cx", end}, {"cy", middle}, {"r", 5}, {"fill", bar.colour}}, hover);
      // After the bar's right end (or its spread's): for a bar pointing
      // left that is just right of its origin, clear of the group labels.
      body += text(rightmost + 6, middle + 4, bar.flagged ? "value flagged" : "value", bar.value_label);
    }
    // Replaces the gap after the last bar with the gap between groups. With three bars y moves 3 *
    // 19 + 9 = 66 px, the 54 + 12 counted for plot_bottom.
    y += group_gap - bar_gap;
  }

  if (chart.reference_line) {
    double x = axis.position(*chart.reference_line);
    body += line(x, plot_top - 4, x, plot_bottom, "reference");
    if (!chart.reference_label.empty()) body += text(x, plot_top - 8, "tick", chart.reference_label);
  }
  return svg(width, plot_bottom + 54, chart.description, body);
}

std::string render_plot(const PlotChart &chart) {
  const double width = chart.width, height = chart.height;
  // Narrow plots get smaller margins, so that more of their width is left for the data.
  const double plot_left = width >= 600 ? 64 : 46, plot_right = width - (width >= 600 ? 24 : 12);
  std::string body;
  if (!chart.title.empty()) body += text(width / 2, 18, "chart-title", chart.title);
  const int legend_height =
      legend(body, chart.legend, plot_left, chart.title.empty() ? 4 : 22, width - plot_left) * legend_row_height;
  constexpr double strip_height = 16, strip_gap = 3;
  const double strips_height = chart.strips.size() * (strip_height + strip_gap);
  // The strips are taken off the plot's height, not added to the chart's: the total stays as set.
  // The 44 px hold the tick labels and the axis label.
  const double plot_top = (chart.title.empty() ? 12 : 30) + legend_height, plot_bottom = height - 44 - strips_height;
  std::vector<double> xs, ys;
  for (const LineSeries &series : chart.series)
    for (const auto &[x, y] : series.points) xs.push_back(x), ys.push_back(y);
  for (const PlotPoint &point : chart.points) {
    xs.push_back(point.x), ys.push_back(point.y);
    if (point.interval) ys.insert(ys.end(), {point.interval->first, point.interval->second});
  }
  // The y axis runs from the bottom edge to the top one, so larger values come out higher.
  // Interval ends were added to ys, so an axis without fixed ends covers them as well.
  Axis x_axis(chart.x, xs, 4, plot_left, plot_right), y_axis(chart.y, ys, 4, plot_bottom, plot_top);

  for (double tick : y_axis.ticks) {
    double y = y_axis.position(tick);
    body += line(plot_left, y, plot_right, y, "grid") + text(plot_left - 6, y + 4, "tick", y_axis.tick_text(tick), "end");
  }
  // Ticks can crowd at the left (teams 1, 2, 4): a label needs about 14 px.
  double last_label_x = -1e9;
  bool logarithmic = chart.x.scale == AxisScale::logarithmic;
  for (double tick : x_axis.ticks) {
    double x = x_axis.position(tick);
    body += line(x, logarithmic ? plot_top : plot_bottom, x, plot_bottom + 4, logarithmic ? "grid" : "axis");
    // Only the label is dropped; the tick's line is already drawn. The distance counts from the
    // last label written: ticks at 46, 54 and 70 px keep the labels at 46 and 70. This relies on
    // ticks in ascending order.
    if (x - last_label_x < 14) continue;
    body += text(x, plot_bottom + 16, "tick", x_axis.tick_text(tick));
    last_label_x = x;
  }
  // The strips' cells are as wide as the closest two of their positions allow.
  for (std::size_t row = 0; row < chart.strips.size(); ++row) {
    const PlotStrip &strip = chart.strips[row];
    std::vector<double> positions;
    for (const StripCell &cell : strip.cells) positions.push_back(x_axis.position(cell.x));
    // Sorted so that neighbours in the list are neighbours on the axis, whatever the order of the
    // cells.
    std::sort(positions.begin(), positions.end());
    // At most 40 px and 2 px less than the closest distance: positions 100, 130 and 190 give 28.
    // The floor of 12 px wins when cells are closer still, to leave room for their text.
    double cell_width = 40;
    for (std::size_t index = 1; index < positions.size(); ++index)
      cell_width = std::min(cell_width, positions[index] - positions[index - 1] - 2);
    cell_width = std::max(cell_width, 12.0);
    double top = plot_bottom + 22 + row * (strip_height + strip_gap);
    // The label ends clear of the first cell, which may reach into the margin.
    double label_right = std::min(plot_left, positions.empty() ? plot_left : positions.front() - cell_width / 2) - 3;
    if (!strip.label.empty()) body += text(label_right, top + 12, "strip-label", strip.label, "end");
    for (const StripCell &cell : strip.cells) {
      double x = x_axis.position(cell.x);
      std::string box = element("rect", {{"x", x - cell_width / 2},
                                         {"y", top},
                                         {"width", cell_width},
                                         {"height", strip_height},
                                         {"fill", cell.fill},
                                         {"class", "strip-cell"}});
      // The group makes the title the hover text of both the box and the words on it.
      body += element("g", {}, (cell.title.empty() ? "" : title(cell.title)) + box + text(x, top + 12, "strip-text", cell.text));
    }
  }
  std::string frame = number(plot_left) + "," + number(plot_top) + " " + number(plot_left) + "," + number(plot_bottom) +
                      " " + number(plot_right) + "," + number(plot_bottom);
  body += element("polyline", {{"points", frame}, {"class", "axis"}, {"fill", "none"}});
  body += text((plot_left + plot_right) / 2, height - 8, "axis-label", chart.x.label);
  // Not made with text(): an x and y there would be read in the turned coordinates, so the
  // transform alone places the label.
  body += element("text",
                  {{"transform", "translate(12 " + number((plot_top + plot_bottom) / 2) + ") rotate(-90)"},
                   {"class", "axis-label"}},
                  escape_markup(chart.y.label));

  // The places the lines' labels take, kept clear by the points' labels.
  std::vector<LabelBox> line_labels;
  for (const LineSeries &series : chart.series) {
    if (series.points.empty()) continue;
    std::string points, markers;
    for (const auto &[x, y] : series.points) {
      // A point without a place on an axis is left out, and the line joins its neighbours
      // directly.
      if (!x_axis.shows(x) || !y_axis.shows(y)) continue;
      points += number(x_axis.position(x)) + "," + number(y_axis.position(y)) + " ";
      markers += marker(series.marker, x_axis.position(x), y_axis.position(y), series.colour);
    }
    std::vector<Attribute> attributes{{"points", points}, {"fill", "none"}, {"stroke", series.colour}, {"stroke-width", 2}};
    if (series.dashed) attributes.emplace_back("stroke-dasharray", "5 4");
    body += element("polyline", attributes, title(series.name)) + markers;
    if (series.end_label.empty()) continue;
    // With three points or more the label sits to the right above the last but one, with the final
    // stretch of the line as room; a shorter line has its label end just left of its last point.
    bool corner = series.points.size() >= 3;
    const auto &[x, y] = corner ? series.points[series.points.size() - 2] : series.points.back();
    double label_x = x_axis.position(x) + (corner ? 6 : -4), label_y = y_axis.position(y) - 6,
           label_width = text_width(series.end_label, 6.5);
    body += text(label_x, label_y, "line-label", series.end_label, corner ? "start" : "end");
    // The box follows the anchor: it extends right from label_x for a label that starts there and
    // left for one that ends there. The y of a text is its baseline, so most of the box lies above
    // it.
    line_labels.push_back({corner ? label_x : label_x - label_width, corner ? label_x + label_width : label_x,
                           label_y - 11, label_y + 2});
  }
  // Labels of nearby points would overlap each other and the markers: each
  // label takes the first place clear of both, to the right of its point and
  // then to the left, a line further up or down at each try, joined to its
  // point by a thin line once it has moved off the point's own line. A label
  // that finds no clear place is left out (the point keeps its hover text).
  std::vector<LabelBox> taken = line_labels;
  // Every marker is entered before any label is placed, so that a label also keeps clear of points
  // that come later in the list.
  for (const PlotPoint &point : chart.points)
    if (x_axis.shows(point.x) && y_axis.shows(point.y)) {
      double x = x_axis.position(point.x), y = y_axis.position(point.y);
      taken.push_back({x - 4, x + 4, y - 4, y + 4});
    }
  std::string labels;
  // Points are served in the order given, so when room is short the earlier ones have the better
  // chance of a label.
  for (const PlotPoint &point : chart.points) {
    if (!x_axis.shows(point.x) || !y_axis.shows(point.y)) continue;  // no place on the axes
    double x = x_axis.position(point.x), y = y_axis.position(point.y);
    std::string whisker;
    if (point.interval) {
      double low = y_axis.position(point.interval->first), high = y_axis.position(point.interval->second);
      std::string path = "M" + number(x - 3) + " " + number(low) + "h6M" + number(x) + " " + number(low) + "V" +
                         number(high) + "M" + number(x - 3) + " " + number(high) + "h6";
      whisker = element("path", {{"d", path}, {"class", "point-interval"}, {"stroke", point.colour}});
    }
    body += element("g", {}, title(point.title) + whisker + marker(point.marker, x, y, point.colour));
    if (point.label.empty()) continue;
    const double label_width = text_width(point.label, 6);
    bool placed = false;
    // At most 22 places are tried, all 11 heights on the right before any on the left. The 7 px
    // distance keeps the box off the point's own marker, which reaches 4 px to each side.
    for (bool right : {true, false}) {
      for (double shift : {0.0, -11.0, 11.0, -22.0, 22.0, -33.0, 33.0, -44.0, 44.0, -55.0, 55.0}) {
        double left = right ? x + 7 : x - 7 - label_width;
        LabelBox box{left, left + label_width, y + shift - 6, y + shift + 5};
        if (box.left < plot_left || box.right > plot_right || box.top < plot_top || box.bottom > plot_bottom ||
            std::any_of(taken.begin(), taken.end(), [&box](const LabelBox &other) { return box.overlaps(other); }))
          continue;
        // Claims the place, so that the labels of later points avoid it.
        taken.push_back(box);
        if (shift != 0.0) labels += line(x, y, right ? box.left - 1 : box.right + 1, y + shift, "point-leader");
        labels += text(right ? box.left : box.right, y + shift + 4, "point-label", point.label, right ? "" : "end");
        placed = true;
        break;
      }
      if (placed) break;
    }
  }
  // Labels and their leader lines were collected apart so that they are painted over all the
  // markers and whiskers.
  body += labels;
  return svg(width, height, chart.description, body);
}

std::string render_legend(const std::vector<LegendEntry> &entries, int width) {
  std::string body;
  // Two pixels above the rows and two below; without entries only these 4 px remain.
  double height = legend(body, entries, 0, 2, width) * legend_row_height + 4;
  return element("svg",
                 {{"xmlns", "http://www.w3.org/2000/svg"}, {"class", "legend-strip"}, {"width", width},
                  {"height", height}, {"viewBox", "0 0 " + std::to_string(width) + " " + number(height)}},
                 body);
}

}  // namespace sorvantel
