// Inline SVG charts for the HTML report: horizontal bar charts (linear or
// logarithmic axis), line charts and legends. Every text given here is raw;
// the renderers escape it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvantel {

// The Okabe-Ito palette: distinguishable with the common colour vision
// deficiencies, and dark enough on white (its yellow is left out).
namespace chart_colour {
inline constexpr const char *blue = "#0072B2";
inline constexpr const char *orange = "#E69F00";
inline constexpr const char *green = "#009E73";
inline constexpr const char *vermillion = "#D55E00";
inline constexpr const char *purple = "#CC79A7";
inline constexpr const char *sky_blue = "#56B4E9";
inline constexpr const char *black = "#000000";
inline constexpr const char *grey = "#888888";
}  // namespace chart_colour

// The palette in order, for series without a fixed colour.
const std::vector<std::string> &palette();

enum class AxisScale { linear, logarithmic };

// Logarithmic when the values span more than `ratio_limit` (and are all
// positive), linear otherwise.
AxisScale choose_scale(const std::vector<double> &values, double ratio_limit = 20);

// Marker shapes for line series, so that series differ by more than colour.
enum class MarkerShape { none, circle, square, triangle, diamond };

MarkerShape marker_shape_at(std::size_t index);

struct LegendEntry {
  enum class Symbol { box, line, dashed_line, marker };
  std::string name;
  std::string colour;
  Symbol symbol = Symbol::box;
  MarkerShape marker = MarkerShape::none;
};

struct ChartBar {
  std::optional<double> value;
  std::string colour;
  // Drawn after the end of the bar ("0.0211 s").
  std::string value_label;
  // Drawn in place of the bar when there is no value ("failed").
  std::string missing_label;
  // The spread of the value: the repetitions as small dots, and an interval
  // (a confidence interval of the median) as a whisker.
  std::vector<double> samples;
  std::optional<std::pair<double, double>> interval;
  // The value is not to be trusted as it stands (too noisy): its label is
  // drawn as a warning.
  bool flagged = false;
};

struct BarGroup {
  std::string label;
  std::vector<ChartBar> bars;
  // Set apart by a rule above it and a bold label (a summary row).
  bool emphasised = false;
};

struct BarChart {
  std::string description;  // the chart's accessible name
  std::string axis_label;
  AxisScale scale = AxisScale::linear;
  // Fixed axis ends; otherwise chosen from the values.
  std::optional<double> axis_min;
  std::optional<double> axis_max;
  // Bars grow from here (1 for ratios, so they point left or right); the
  // axis minimum otherwise.
  std::optional<double> bar_origin;
  // A vertical rule across the plot with its label ("1×").
  std::optional<double> reference_line;
  std::string reference_label;
  // Words at the left and right ends of the axis ("← faster").
  std::string left_hint;
  std::string right_hint;
  std::function<std::string(double)> tick_format;
  // Tick values; chosen from the axis range when empty.
  std::vector<double> ticks;
  std::vector<BarGroup> groups;
  std::vector<LegendEntry> legend;
  // Each value as a dot on its row instead of a bar: on a logarithmic axis a
  // bar's length is not proportional to its value, a position is.
  bool dots = false;
};

std::string render_bar_chart(const BarChart &chart);

// One axis of a plot. A linear axis without fixed ends runs from 0 to the
// first tick past the largest value; a logarithmic one needs its ends.
struct PlotAxis {
  AxisScale scale = AxisScale::linear;
  std::string label;
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::vector<double> ticks;  // chosen from the range when empty
};

// A line through data coordinates, with a marker at each point and, when
// given, a label drawn at its last corner (a roof's ridge point) or, when it
// is straight, at its right end.
struct LineSeries {
  std::string name;
  std::string colour;
  std::vector<std::pair<double, double>> points;
  bool dashed = false;
  MarkerShape marker = MarkerShape::circle;
  std::string end_label;
};

// A point with the text drawn beside it (may be empty) and the one shown on
// hovering.
struct PlotPoint {
  double x = 0, y = 0;
  std::string colour;
  MarkerShape marker = MarkerShape::circle;
  std::string label;
  std::string title;
};

// Lines and points over two axes: the scaling charts (linear, from 0) and the
// roofline (logarithmic both ways).
struct PlotChart {
  std::string title;  // drawn above the plot
  std::string description;
  PlotAxis x;
  PlotAxis y;
  std::vector<LineSeries> series;
  std::vector<PlotPoint> points;
  std::vector<LegendEntry> legend;
  int width = 300;
  int height = 240;
};

std::string render_plot(const PlotChart &chart);

// A legend on its own (for a set of small charts that share one).
std::string render_legend(const std::vector<LegendEntry> &entries, int width);

}  // namespace sorvantel
