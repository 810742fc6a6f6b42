/*
 * Draws bar charts, line and point plots and stand-alone legends as SVG text, appended to a string
 * stream in painting order, so later shapes cover earlier ones. Each chart renderer first reserves
 * room for labels and legend from estimated text widths, then settles the axis ends and ticks, and
 * only then draws, turning values into pixels through Axis. The room kept for a legend and its
 * drawing rest on the same wrapping rule, written twice, so legend_rows and draw_legend must
 * change together. Chart text and colours pass through escape_markup on their way into the output.
 * No state survives between calls.
 */
#include "svg_chart.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "markup.h"
#include "text_format.h"

namespace sorvantel {

namespace {

// Width of a text in pixels, estimated: the report does not measure text, and
// the sans-serif fonts it meets are close to this per character at 12 px.
double text_width(const std::string &text, double pixels_per_character = 7.0) {
  std::size_t characters = 0;
  for (unsigned char byte : text)
    if ((byte & 0xc0) != 0x80) ++characters;  // count UTF-8 sequences, not bytes
  return characters * pixels_per_character;
}

// Computed coordinates are formatted here, so their precision is set in one place.
std::string number(double value) { return format_fixed(value, 1); }

// Rounds a step up to 1, 2, 2.5, 5 or 10 times a power of ten: 7.8 becomes 10, and 0.23 (2.3 times
// 0.1) becomes 0.25. The result is less than twice the input, which bounds how few ticks an axis
// can get. The step must be positive, since its logarithm is taken.
double nice_step(double rough_step) {
  double magnitude = std::pow(10, std::floor(std::log10(rough_step)));
  double fraction = rough_step / magnitude;
  double nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 2.5 ? 2.5 : fraction <= 5 ? 5 : 10;
  return nice * magnitude;
}

// Places ticks on multiples of the step inside the range, so the first may lie above the minimum
// and the last below the maximum; `wanted` is a target, not a count. From 0 to 47 with 6 wanted,
// the rough step 7.83 becomes 10 and the ticks are 0, 10, 20, 30 and 40.
std::vector<double> linear_ticks(double minimum, double maximum, int wanted) {
  std::vector<double> ticks;
  double step = nice_step((maximum - minimum) / wanted);
  // Repeated addition drifts, so the end test allows a billionth of a step; otherwise a tick meant
  // to fall on the maximum could be lost. The same margin turns a near-zero tick into a plain 0
  // for its label.
  for (double tick = std::ceil(minimum / step) * step; tick <= maximum + step * 1e-9; tick += step)
    ticks.push_back(std::fabs(tick) < step * 1e-9 ? 0 : tick);
  return ticks;
}

// The nearest of 1, 2, 5 times a power of ten, above or below `value`: the
// ends of a logarithmic axis that hug the values.
double round_to_one_two_five(double value, bool upwards) {
  // The value must be positive. For 30 the decade is 10, so rounding up gives 50 and rounding down
  // gives 20; 70 rounds up to 100 through the last step. The tolerance keeps a value a hair past 5
  // from jumping to the next step.
  double decade = std::pow(10, std::floor(std::log10(value)));
  const double steps[] = {1, 2, 5, 10};
  if (upwards) {
    for (double step : steps)
      if (step * decade >= value * (1 - 1e-9)) return step * decade;
  }
  for (int index = 2; index >= 0; --index)
    if (steps[index] * decade <= value * (1 + 1e-9)) return steps[index] * decade;
  return decade;
}

// Thins the ticks as the range grows: powers of ten alone above four decades, 1-2-5 steps above
// one and a half, finer steps below that. Both ends must be positive. From 1 to 100 is two
// decades, giving 1, 2, 5, 10, 20, 50 and 100.
std::vector<double> logarithmic_ticks(double minimum, double maximum) {
  double decades = std::log10(maximum / minimum);
  std::vector<double> mantissas = decades > 4 ? std::vector<double>{1}
                                  : decades > 1.5 ? std::vector<double>{1, 2, 5}
                                                  : std::vector<double>{1, 1.5, 2, 3, 5, 7};
  std::vector<double> ticks;
  // The exponents run from the decade at or below the minimum to the one at or above the maximum,
  // so candidates overshoot at both ends; the range test inside drops them, such as 200 and 500
  // for a maximum of 100.
  for (int exponent = static_cast<int>(std::floor(std::log10(minimum)));
       exponent <= static_cast<int>(std::ceil(std::log10(maximum))); ++exponent)
    for (double mantissa : mantissas) {
      double tick = mantissa * std::pow(10, exponent);
      if (tick >= minimum * (1 - 1e-9) && tick <= maximum * (1 + 1e-9)) ticks.push_back(tick);
    }
  return ticks;
}

// Maps a value to a pixel coordinate along one direction. `left` and `right` are merely the pixels
// for the minimum and the maximum: render_plot passes the bottom and the top, so that larger
// values are drawn higher. The two ends must differ, and a logarithmic axis needs both positive.
class Axis {
 public:
  Axis(AxisScale scale, double minimum, double maximum, double left, double right)
      : scale_(scale), minimum_(minimum), maximum_(maximum), left_(left), right_(right) {}

  // On a logarithmic axis from 1 to 100 across pixels 80 to 880, the value 10 has fraction 0.5 and
  // lands at 480.
  double position(double value) const {
    double fraction;
    if (scale_ == AxisScale::logarithmic) {
      // Raising the value to the minimum first keeps zero and negative values out of the
      // logarithm; they land on the start of the axis.
      value = std::max(value, minimum_);
      fraction = std::log(value / minimum_) / std::log(maximum_ / minimum_);
    } else {
      fraction = (value - minimum_) / (maximum_ - minimum_);
    }
    // Values outside the range are pinned to the nearer end instead of being drawn beyond the
    // plot.
    return left_ + std::clamp(fraction, 0.0, 1.0) * (right_ - left_);
  }

 private:
  AxisScale scale_;
  double minimum_, maximum_, left_, right_;
};

// Takes the colour unescaped and escapes it here, so callers must not pass an already escaped one.
// The shape is centred on (x, y).
void draw_marker(std::ostringstream &svg, MarkerShape shape, double x, double y, const std::string &colour) {
  std::string fill = escape_markup(colour);
  switch (shape) {
    case MarkerShape::none: break;
    case MarkerShape::circle:
      svg << "<circle cx=\"" << number(x) << "\" cy=\"" << number(y) << "\" r=\"3.5\" fill=\"" << fill << "\"/>";
      break;
    case MarkerShape::square:
      svg << "<rect x=\"" << number(x - 3.5) << "\" y=\"" << number(y - 3.5) << "\" width=\"7\" height=\"7\" fill=\""
          << fill << "\"/>";
      break;
    case MarkerShape::triangle:
      svg << "<polygon points=\"" << number(x) << "," << number(y - 4.5) << " " << number(x - 4.5) << ","
          << number(y + 3.5) << " " << number(x + 4.5) << "," << number(y + 3.5) << "\" fill=\"" << fill << "\"/>";
      break;
    case MarkerShape::diamond:
      svg << "<polygon points=\"" << number(x) << "," << number(y - 4.5) << " " << number(x + 4.5) << ","
          << number(y) << " " << number(x) << "," << number(y + 4.5) << " " << number(x - 4.5) << ","
          << number(y) << "\" fill=\"" << fill << "\"/>";
      break;
  }
}

// One row holds a symbol centred 8 px down and its text baseline 12 px down; the room reserved for
// a legend and the row advance while drawing both use this height.
constexpr double legend_row_height = 20;

// Room for the symbol, the name and a gap of 18 px before the next item. A box with a
// ten-character name takes 20 + 70 + 18 = 108 px. The line symbols need 10 px more.
double legend_item_width(const LegendEntry &entry) {
  bool narrow = entry.symbol == LegendEntry::Symbol::box || entry.symbol == LegendEntry::Symbol::marker;
  return (narrow ? 20 : 30) + text_width(entry.name) + 18;
}

// Replays the wrapping of draw_legend without drawing, so that the layout knows the height
// beforehand. Three items of 108 px in a width of 250 fill 216 px of the first row and wrap once,
// giving 2 rows. An empty legend takes no room.
int legend_rows(const std::vector<LegendEntry> &entries, double width) {
  if (entries.empty()) return 0;
  int rows = 1;
  double x = 0;
  for (const LegendEntry &entry : entries) {
    double item = legend_item_width(entry);
    // The test for x > 0 gives an item wider than the whole legend a row to itself without leaving
    // an empty row before it.
    if (x > 0 && x + item > width) {
      ++rows;
      x = 0;
    }
    x += item;
  }
  return rows;
}

// Draws the legend with its top-left corner at (left, top).
void draw_legend(std::ostringstream &svg, const std::vector<LegendEntry> &entries, double left, double top,
                 double width) {
  double x = 0, y = top;
  for (const LegendEntry &entry : entries) {
    double item = legend_item_width(entry);
    if (x > 0 && x + item > width) {
      x = 0;
      y += legend_row_height;
    }
    double symbol_left = left + x, middle = y + 8;
    std::string colour = escape_markup(entry.colour);
    if (entry.symbol == LegendEntry::Symbol::box) {
      svg << "<rect x=\"" << number(symbol_left) << "\" y=\"" << number(middle - 6)
          << "\" width=\"12\" height=\"12\" fill=\"" << colour << "\"/>";
      symbol_left += 18;
    } else if (entry.symbol == LegendEntry::Symbol::marker) {
      // Passes the raw colour, not the escaped copy, because draw_marker escapes it itself.
      draw_marker(svg, entry.marker, symbol_left + 6, middle, entry.colour);
      symbol_left += 18;
    } else {
      svg << "<line x1=\"" << number(symbol_left) << "\" y1=\"" << number(middle) << "\" x2=\""
          << number(symbol_left + 24) << "\" y2=\"" << number(middle) << "\" stroke=\"" << colour
          << "\" stroke-width=\"2\""
          << (entry.symbol == LegendEntry::Symbol::dashed_line ? " stroke-dasharray=\"5 4\"" : "") << "/>";
      draw_marker(svg, entry.marker, symbol_left + 12, middle, entry.colour);
      symbol_left += 28;
    }
    svg << "<text x=\"" << number(symbol_left) << "\" y=\"" << number(middle + 4) << "\" class=\"legend\">"
        << escape_markup(entry.name) << "</text>";
    x += item;
  }
}

// Leaves the svg element open; each caller appends its closing tag. The view box equals the pixel
// size, so one coordinate unit is one pixel at the natural size. The description serves both as
// accessible label and as title.
void open_svg(std::ostringstream &svg, double width, double height, const std::string &description) {
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"" << number(width) << "\" height=\""
      << number(height) << "\" viewBox=\"0 0 " << number(width) << " " << number(height)
      << "\" role=\"img\" aria-label=\"" << escape_markup(description) << "\"><title>" << escape_markup(description)
      << "</title>";
}

}  // namespace

// The list is built once, and the returned reference stays valid between calls.
const std::vector<std::string> &palette() {
  static const std::vector<std::string> colours = {chart_colour::blue,   chart_colour::orange, chart_colour::green,
                                                   chart_colour::purple, chart_colour::vermillion,
                                                   chart_colour::sky_blue, chart_colour::black};
  return colours;
}

// Picks a logarithmic scale only when the largest value exceeds the smallest by more than the
// given ratio: 2 and 50 are 25 apart, so a limit of 20 chooses it and a limit of 30 does not. One
// value at or below zero forces a linear scale, as it has no logarithm.
AxisScale choose_scale(const std::vector<double> &values, double ratio_limit) {
  if (values.empty()) return AxisScale::linear;
  auto [smallest, largest] = std::minmax_element(values.begin(), values.end());
  if (*smallest <= 0) return AxisScale::linear;
  return *largest / *smallest > ratio_limit ? AxisScale::logarithmic : AxisScale::linear;
}

// The shapes repeat after four, so index 5 is a square again.
MarkerShape marker_shape_at(std::size_t index) {
  static const MarkerShape shapes[] = {MarkerShape::circle, MarkerShape::square, MarkerShape::triangle,
                                       MarkerShape::diamond};
  return shapes[index % 4];
}

std::string render_bar_chart(const BarChart &chart) {
  constexpr double width = 920, bar_height = 16, bar_gap = 3, group_gap = 12, axis_height = 54;

  std::vector<double> values;
  double label_width = 80, value_label_width = 40;
  for (const BarGroup &group : chart.groups) {
    label_width = std::max(label_width, text_width(group.label) + 16);
    for (const ChartBar &bar : group.bars) {
      // Samples and interval ends count towards the range as well as the value, so the axis
      // reaches the widest thing drawn for the bar. Non-finite numbers are left out, and on a
      // logarithmic scale those at or below zero, which would spoil the rounding of the ends.
      std::vector<double> drawn = bar.samples;
      if (bar.value) drawn.push_back(*bar.value);
      if (bar.interval) drawn.insert(drawn.end(), {bar.interval->first, bar.interval->second});
      for (double value : drawn)
        if (std::isfinite(value) && (chart.scale == AxisScale::linear || value > 0)) values.push_back(value);
      value_label_width = std::max(value_label_width, text_width(bar.value_label, 6.5) + 12);
    }
  }
  // With both margins capped at 300 px, at least 320 of the 920 px remain for the plot however
  // long the labels are.
  label_width = std::min(label_width, 300.0);
  value_label_width = std::min(value_label_width, 300.0);
  // The reference line and the origin widen the range so that both fall inside it. They bypass the
  // filter above, so on a logarithmic scale they must be positive.
  if (chart.reference_line) values.push_back(*chart.reference_line);
  if (chart.bar_origin) values.push_back(*chart.bar_origin);
  // Keeps the minimum and maximum below from dereferencing the end of an empty list. Without fixed
  // ends, the axis then runs from 0 to 1, or from 1 to 10 on a logarithmic scale.
  if (values.empty()) values.push_back(1);

  double smallest = *std::min_element(values.begin(), values.end());
  double largest = *std::max_element(values.begin(), values.end());
  double minimum, maximum;
  std::vector<double> ticks;
  if (chart.scale == AxisScale::logarithmic) {
    // Values from 3 to 70 give an axis from 2 to 100.
    minimum = chart.axis_min.value_or(round_to_one_two_five(smallest, false));
    maximum = chart.axis_max.value_or(round_to_one_two_five(largest, true));
    // A lone value of 5 rounds to 5 both ways; the axis then runs from 5 to 50, as equal ends
    // would divide by zero in Axis.
    if (maximum <= minimum) maximum = minimum * 10;
    ticks = logarithmic_ticks(minimum, maximum);
  } else {
    // A linear axis includes zero unless the chart fixes its minimum, so that bar lengths can be
    // compared.
    minimum = chart.axis_min.value_or(std::min(0.0, smallest));
    maximum = chart.axis_max.value_or(largest);
    if (maximum <= minimum) maximum = minimum + 1;
    ticks = linear_ticks(minimum, maximum, 6);
    // Without a fixed end the axis ends on the first tick past the values.
    if (!chart.axis_max) {
      // With values up to 47 the ticks stop at 40, so 50 is added and becomes the end of the axis.
      if (ticks.back() < largest) ticks.push_back(ticks.back() + (ticks.size() > 1 ? ticks[1] - ticks[0] : 1));
      maximum = ticks.back();
    }
  }

  double plot_left = label_width, plot_right = width - value_label_width;
  // The width must match the one given to draw_legend below, or the rows counted here would differ
  // from those drawn.
  double legend_height = legend_rows(chart.legend, width - plot_left) * legend_row_height;
  // The larger margin holds the reference label, whose baseline is 8 px above the plot.
  double plot_top = legend_height + (chart.reference_line && !chart.reference_label.empty() ? 22 : 8);
  // Call only for a group with bars: the size is unsigned, so subtracting 1 from zero would wrap
  // to a huge number.
  auto group_height = [](const BarGroup &group) {
    return group.bars.size() * bar_height + (group.bars.size() - 1) * bar_gap;
  };
  double plot_height = 0;
  for (const BarGroup &group : chart.groups)
    if (!group.bars.empty()) plot_height += group_height(group) + group_gap;
  double plot_bottom = plot_top + plot_height;
  double height = plot_bottom + axis_height;
  // The chart's own ticks replace the computed ones only after those have set the axis end, so
  // they never move it; one outside the range is drawn at the nearer edge.
  if (!chart.ticks.empty()) ticks = chart.ticks;
  Axis axis(chart.scale, minimum, maximum, plot_left, plot_right);
  auto format_tick = chart.tick_format ? chart.tick_format : [](double value) { return format_significant(value, 3); };

  std::ostringstream svg;
  open_svg(svg, width, height, chart.description);
  draw_legend(svg, chart.legend, plot_left, 4, width - plot_left);

  // Grid lines come before the bars so that the bars cover them.
  for (double tick : ticks) {
    double x = axis.position(tick);
    svg << "<line x1=\"" << number(x) << "\" y1=\"" << number(plot_top) << "\" x2=\"" << number(x) << "\" y2=\""
        << number(plot_bottom) << "\" class=\"grid\"/>"
        << "<text x=\"" << number(x) << "\" y=\"" << number(plot_bottom + 16) << "\" class=\"tick\">"
        << escape_markup(format_tick(tick)) << "</text>";
  }
  svg << "<line x1=\"" << number(plot_left) << "\" y1=\"" << number(plot_bottom) << "\" x2=\"" << number(plot_right)
      << "\" y2=\"" << number(plot_bottom) << "\" class=\"axis\"/>";
  std::string axis_label = chart.axis_label + (chart.scale == AxisScale::logarithmic ? " (log scale)" : "");
  svg << "<text x=\"" << number((plot_left + plot_right) / 2) << "\" y=\"" << number(plot_bottom + 38)
      << "\" class=\"axis-label\">" << escape_markup(axis_label) << "</text>";
  if (!chart.left_hint.empty())
    svg << "<text x=\"" << number(plot_left) << "\" y=\"" << number(plot_bottom + 38)
        << "\" class=\"hint\" text-anchor=\"start\">" << escape_markup(chart.left_hint) << "</text>";
  if (!chart.right_hint.empty())
    svg << "<text x=\"" << number(plot_right) << "\" y=\"" << number(plot_bottom + 38)
        << "\" class=\"hint\" text-anchor=\"end\">" << escape_markup(chart.right_hint) << "</text>";

  // Bars grow from this pixel. With an origin of 1, a value of 0.8 gives a bar pointing left and
  // 1.3 one pointing right; without an origin, bars start at the axis minimum.
  double origin = axis.position(chart.bar_origin.value_or(minimum));
  // Half a gap goes above the first group. Each group then advances by its height plus a whole
  // gap, matching the sum in plot_height: two bars take 2 * 19 + 9 = 47, the same as 35 + 12.
  double y = plot_top + group_gap / 2;
  for (const BarGroup &group : chart.groups) {
    if (group.bars.empty()) continue;
    if (group.emphasised)
      svg << "<line x1=\"4\" y1=\"" << number(y - group_gap / 2) << "\" x2=\"" << number(width - 4) << "\" y2=\""
          << number(y - group_gap / 2) << "\" class=\"axis\"/>";
    svg << "<text x=\"" << number(plot_left - 8) << "\" y=\"" << number(y + group_height(group) / 2 + 4)
        << "\" class=\"bar-label" << (group.emphasised ? " emphasised" : "") << "\">" << escape_markup(group.label)
        << "</text>";
    for (const ChartBar &bar : group.bars) {
      double middle = y + bar_height / 2;
      // Applies the same test as the range scan above; a value that fails it gets the missing
      // label instead of a bar.
      if (bar.value && std::isfinite(*bar.value) && (chart.scale == AxisScale::linear || *bar.value > 0)) {
        double end = axis.position(*bar.value);
        std::string title = "<title>" + escape_markup(group.label + ": " + bar.value_label) + "</title>";
        if (chart.dots) {
          svg << "<line x1=\"" << number(plot_left) << "\" y1=\"" << number(middle) << "\" x2=\"" << number(plot_right)
              << "\" y2=\"" << number(middle) << "\" class=\"row\"/>";
        } else {
          // A value equal to the origin would have no width, so at least 1.5 px is drawn. Taking
          // the smaller end as the left edge serves bars pointing either way, since a rectangle
          // cannot have a negative width.
          double left = std::min(origin, end), bar_width = std::max(std::fabs(end - origin), 1.5);
          // The fill turns translucent when samples or an interval are to be drawn over the bar,
          // so that the grid and the marks stay visible.
          svg << "<rect x=\"" << number(left) << "\" y=\"" << number(y) << "\" width=\"" << number(bar_width)
              << "\" height=\"" << number(bar_height) << "\" fill=\"" << escape_markup(bar.colour) << "\""
              << (bar.samples.empty() && !bar.interval ? "" : " fill-opacity=\"0.55\"") << ">" << title << "</rect>";
        }
        // Follows the rightmost pixel drawn for this bar, so that the value label starts beyond
        // the interval and the samples too.
        double rightmost = std::max(end, origin);
        if (bar.interval) {
          double low = axis.position(bar.interval->first), high = axis.position(bar.interval->second);
          // One path draws a 10 px cap at the low end, the line between the ends and a second cap
          // at the high end.
          svg << "<path d=\"M" << number(low) << " " << number(middle - 5) << "v10M" << number(low) << " "
              << number(middle) << "H" << number(high) << "M" << number(high) << " " << number(middle - 5)
              << "v10\" class=\"interval\"/>";
          rightmost = std::max(rightmost, high);
        }
        for (double sample : bar.samples) {
          if (!std::isfinite(sample) || (chart.scale == AxisScale::logarithmic && sample <= 0)) continue;
          double x = axis.position(sample);
          svg << "<circle cx=\"" << number(x) << "\" cy=\"" << number(middle) << "\" r=\"2.2\" class=\"sample\"/>";
          rightmost = std::max(rightmost, x);
        }
        // The dot is painted after the interval and the samples so that it lies on top, and it
        // carries the title that the rectangle has in the other style.
        if (chart.dots)
          svg << "<circle cx=\"" << number(end) << "\" cy=\"" << number(middle) << "\" r=\"5\" fill=\""
              << escape_markup(bar.colour) << "\">" << title << "</circle>";
        // After the bar's right end (or its spread's): for a bar pointing
        // left that is just right of its origin, clear of the group labels.
        svg << "<text x=\"" << number(rightmost + 6) << "\" y=\"" << number(middle + 4) << "\" class=\"value"
            << (bar.flagged ? " flagged" : "") << "\">" << escape_markup(bar.value_label) << "</text>";
      } else {
        svg << "<text x=\"" << number(origin + 4) << "\" y=\"" << number(middle + 4) << "\" class=\"missing\">"
            << escape_markup(bar.missing_label.empty() ? "no value" : bar.missing_label) << "</text>";
      }
      y += bar_height + bar_gap;
    }
    // The last bar already added a bar gap, so only the rest of the group gap is due.
    y += group_gap - bar_gap;
  }

  // Painted last, so the reference line stays visible across the bars.
  if (chart.reference_line) {
    double x = axis.position(*chart.reference_line);
    svg << "<line x1=\"" << number(x) << "\" y1=\"" << number(plot_top - 4) << "\" x2=\"" << number(x) << "\" y2=\""
        << number(plot_bottom) << "\" class=\"reference\"/>";
    if (!chart.reference_label.empty())
      svg << "<text x=\"" << number(x) << "\" y=\"" << number(plot_top - 8) << "\" class=\"tick\">"
          << escape_markup(chart.reference_label) << "</text>";
  }
  svg << "</svg>";
  return svg.str();
}

namespace {

// An axis's ends and ticks, from its settings and the values drawn on it.
std::pair<Axis, std::vector<double>> resolve_axis(const PlotAxis &axis, const std::vector<double> &values, double from,
                                                  double to) {
  std::vector<double> ticks = axis.ticks;
  // The ends of a logarithmic axis come from the settings alone, 1 and 10 by default. The values
  // are not consulted, so points outside those ends are pinned to the edge.
  if (axis.scale == AxisScale::logarithmic) {
    double minimum = axis.minimum.value_or(1), maximum = axis.maximum.value_or(10);
    if (ticks.empty()) ticks = logarithmic_ticks(minimum, maximum);
    return {Axis(axis.scale, minimum, maximum, from, to), ticks};
  }
  double minimum = axis.minimum.value_or(0), maximum = axis.maximum.value_or(1);
  // An open maximum starts at 1 and grows to cover the finite values and the given ticks. The
  // minimum does not follow the values: lower ones are drawn at the edge.
  if (!axis.maximum) {
    for (double value : values)
      if (std::isfinite(value)) maximum = std::max(maximum, value);
    for (double tick : ticks) maximum = std::max(maximum, tick);
  }
  if (ticks.empty()) {
    ticks = linear_ticks(minimum, maximum, 4);
    // Values up to 1.3 from 0 give ticks 0, 0.5 and 1, so 1.5 is added and ends the axis. Reading
    // ticks[1] relies on nice_step less than doubling the step: with 4 wanted, a range above its
    // minimum yields at least two ticks.
    if (!axis.maximum && ticks.back() < maximum) ticks.push_back(ticks.back() + (ticks[1] - ticks[0]));
    if (!axis.maximum) maximum = ticks.back();
  }
  return {Axis(axis.scale, minimum, maximum, from, to), ticks};
}

}  // namespace

std::string render_plot(const PlotChart &chart) {
  const double width = chart.width, height = chart.height;
  // Narrow charts get smaller margins, leaving more of their width to the plot.
  const double plot_left = width >= 600 ? 64 : 46, plot_right = width - (width >= 600 ? 24 : 12);
  // The title, if present, and the legend rows are stacked above the plot, so each extra row
  // lowers its top by 20 px.
  const double plot_top =
      (chart.title.empty() ? 12 : 30) + legend_rows(chart.legend, width - plot_left) * legend_row_height;
  const double plot_bottom = height - 44;
  std::vector<double> xs, ys;
  for (const LineSeries &series : chart.series)
    for (const auto &[x, y] : series.points) xs.push_back(x), ys.push_back(y);
  for (const PlotPoint &point : chart.points) xs.push_back(point.x), ys.push_back(point.y);
  auto [x_axis, x_ticks] = resolve_axis(chart.x, xs, plot_left, plot_right);
  // The bottom is passed as the start because SVG's y grows downwards; larger values thus come out
  // higher.
  auto [y_axis, y_ticks] = resolve_axis(chart.y, ys, plot_bottom, plot_top);

  std::ostringstream svg;
  open_svg(svg, width, height, chart.description);
  if (!chart.title.empty())
    svg << "<text x=\"" << number(width / 2) << "\" y=\"18\" class=\"chart-title\">" << escape_markup(chart.title)
        << "</text>";
  // Undoes the legend's share of plot_top to find where its rows begin: 22 px down under a title,
  // 4 px without one.
  draw_legend(svg, chart.legend, plot_left, plot_top - legend_rows(chart.legend, width - plot_left) * legend_row_height - 8,
              width - plot_left);
  for (double tick : y_ticks) {
    double y = y_axis.position(tick);
    svg << "<line x1=\"" << number(plot_left) << "\" y1=\"" << number(y) << "\" x2=\"" << number(plot_right)
        << "\" y2=\"" << number(y) << "\" class=\"grid\"/><text x=\"" << number(plot_left - 6) << "\" y=\""
        << number(y + 4) << "\" class=\"tick\" text-anchor=\"end\">" << escape_markup(format_significant(tick, 3))
        << "</text>";
  }
  // Ticks can crowd at the left (teams 1, 2, 4): a label needs about 14 px.
  double last_label_x = -1e9;
  for (double tick : x_ticks) {
    double x = x_axis.position(tick);
    // A logarithmic x axis gets grid lines over the full height, a linear one just 4 px marks
    // below the plot.
    svg << "<line x1=\"" << number(x) << "\" y1=\""
        << number(chart.x.scale == AxisScale::logarithmic ? plot_top : plot_bottom) << "\" x2=\"" << number(x)
        << "\" y2=\"" << number(plot_bottom + 4) << "\" class=\""
        << (chart.x.scale == AxisScale::logarithmic ? "grid" : "axis") << "\"/>";
    // The distance is measured from the last label drawn, not the last tick: ticks at 46, 55 and
    // 62 px label the first and third. This expects ascending ticks; the unlabelled ones keep
    // their lines.
    if (x - last_label_x >= 14) {
      svg << "<text x=\"" << number(x) << "\" y=\"" << number(plot_bottom + 16) << "\" class=\"tick\">"
          << escape_markup(format_significant(tick, 3)) << "</text>";
      last_label_x = x;
    }
  }
  svg << "<polyline points=\"" << number(plot_left) << "," << number(plot_top) << " " << number(plot_left) << ","
      << number(plot_bottom) << " " << number(plot_right) << "," << number(plot_bottom)
      << "\" class=\"axis\" fill=\"none\"/>";
  svg << "<text x=\"" << number((plot_left + plot_right) / 2) << "\" y=\"" << number(height - 8)
      << "\" class=\"axis-label\">" << escape_markup(chart.x.label) << "</text>";
  svg << "<text transform=\"translate(12 " << number((plot_top + plot_bottom) / 2)
      << ") rotate(-90)\" class=\"axis-label\">" << escape_markup(chart.y.label) << "</text>";

  for (const LineSeries &series : chart.series) {
    // Also guards back() below, which needs a point.
    if (series.points.empty()) continue;
    svg << "<polyline points=\"";
    for (const auto &[x, y] : series.points) svg << number(x_axis.position(x)) << "," << number(y_axis.position(y)) << " ";
    svg << "\" fill=\"none\" stroke=\"" << escape_markup(series.colour) << "\" stroke-width=\"2\""
        << (series.dashed ? " stroke-dasharray=\"5 4\"" : "") << "><title>" << escape_markup(series.name)
        << "</title></polyline>";
    for (const auto &[x, y] : series.points)
      draw_marker(svg, series.marker, x_axis.position(x), y_axis.position(y), series.colour);
    if (series.end_label.empty()) continue;
    // With three or more points the label starts to the right of the last but one; with fewer it
    // ends just left of the last point, so it does not run over the right edge.
    bool corner = series.points.size() >= 3;
    const auto &[x, y] = corner ? series.points[series.points.size() - 2] : series.points.back();
    svg << "<text x=\"" << number(x_axis.position(x) + (corner ? 6 : -4)) << "\" y=\"" << number(y_axis.position(y) - 6)
        << "\" class=\"line-label\" text-anchor=\"" << (corner ? "start" : "end") << "\">"
        << escape_markup(series.end_label) << "</text>";
  }
  // Labels of nearby points would overlap: each moves up or down by a line
  // until it is clear of those already placed.
  struct Box {
    double left, right, top, bottom;
  };
  // Holds the labels of points placed so far. Markers and line labels are not in it, so a point
  // label may still cross those.
  std::vector<Box> placed;
  for (const PlotPoint &point : chart.points) {
    double x = x_axis.position(point.x), y = y_axis.position(point.y);
    svg << "<g><title>" << escape_markup(point.title) << "</title>";
    draw_marker(svg, point.marker, x, y, point.colour);
    svg << "</g>";
    if (point.label.empty()) continue;
    double label_width = text_width(point.label, 6), baseline = y + 4;
    // Tries the smallest shifts first, up before down. If all seven collide, the label keeps its
    // unshifted baseline and is not recorded.
    for (double shift : {0.0, -11.0, 11.0, -22.0, 22.0, -33.0, 33.0}) {
      // The box is 11 px high, the same as one shift, and the comparisons are strict, so boxes may
      // touch. For two points at the same place the first label spans y - 6 to y + 5 and the
      // second, moved by -11, y - 17 to y - 6.
      Box box{x + 7, x + 7 + label_width, y + shift - 6, y + shift + 5};
      bool clear = std::none_of(placed.begin(), placed.end(), [&box](const Box &other) {
        return box.left < other.right && other.left < box.right && box.top < other.bottom && other.top < box.bottom;
      });
      if (clear) {
        baseline = y + shift + 4;
        placed.push_back(box);
        break;
      }
    }
    svg << "<text x=\"" << number(x + 7) << "\" y=\"" << number(baseline) << "\" class=\"point-label\">"
        << escape_markup(point.label) << "</text>";
  }
  svg << "</svg>";
  return svg.str();
}

// Draws a legend as an image of its own, for use apart from a chart. The 4 px added to the rows
// leave 2 px above and 2 below, matching the top passed to draw_legend.
std::string render_legend(const std::vector<LegendEntry> &entries, int width) {
  std::ostringstream svg;
  double height = legend_rows(entries, width) * legend_row_height + 4;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"legend-strip\" width=\"" << width << "\" height=\""
      << number(height) << "\" viewBox=\"0 0 " << width << " " << number(height) << "\">";
  draw_legend(svg, entries, 0, 2, width);
  svg << "</svg>";
  return svg.str();
}

}  // namespace sorvantel
