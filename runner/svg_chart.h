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

struct LineSeries {
  std::string name;
  std::string colour;
  std::vector<std::pair<double, double>> points;
  bool dashed = false;
  MarkerShape marker = MarkerShape::circle;
};

struct LineChart {
  std::string title;  // drawn above the plot
  std::string description;
  std::string x_label;
  std::string y_label;
  std::vector<double> x_ticks;
  std::vector<LineSeries> series;
  int width = 300;
  int height = 240;
};

// Linear axes from 0; the y axis reaches the largest value.
std::string render_line_chart(const LineChart &chart);

// A point of a scatter chart, with the text drawn beside it (may be empty)
// and the one shown on hovering.
struct ScatterPoint {
  double x = 0, y = 0;
  std::string colour;
  MarkerShape marker = MarkerShape::circle;
  std::string label;
  std::string title;
};

// A line through data coordinates (a roofline's ceiling), with its label
// drawn at its last corner, or at its right end when it is straight.
struct ScatterLine {
  std::vector<std::pair<double, double>> points;
  std::string colour;
  bool dashed = false;
  std::string label;
};

// Logarithmic x and y axes over the given ranges, decades as grid lines.
struct ScatterChart {
  std::string description;
  std::string x_label;
  std::string y_label;
  std::pair<double, double> x_range{0.01, 100};
  std::pair<double, double> y_range{0.01, 100};
  std::vector<ScatterLine> lines;
  std::vector<ScatterPoint> points;
  std::vector<LegendEntry> legend;
  int width = 920;
  int height = 520;
};

std::string render_scatter_chart(const ScatterChart &chart);

// A legend on its own (for a set of small charts that share one).
std::string render_legend(const std::vector<LegendEntry> &entries, int width);

}  // namespace sorvantel
