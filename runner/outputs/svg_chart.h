// Inline SVG charts for the HTML report: horizontal bar charts and plots of
// lines and points, over linear or logarithmic axes, and legends. Every text
// given here is raw; the renderers escape it.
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

// The colours above in turn, for series without a fixed one.
const char *palette_colour(std::size_t index);

enum class AxisScale { linear, logarithmic };

// Logarithmic when the values span more than a factor of 20 (and are all
// positive), linear otherwise.
AxisScale choose_scale(const std::vector<double> &values);

// Marker shapes, so that series differ by more than colour.
enum class MarkerShape { none, circle, square, triangle, diamond };
MarkerShape marker_shape_at(std::size_t index);  // the four shapes in turn

struct LegendEntry {
  enum class Symbol { box, line, dashed_line, marker };
  std::string name;
  std::string colour;
  Symbol symbol = Symbol::box;
  MarkerShape marker = MarkerShape::none;
};

// An axis. Without fixed ends a linear axis runs from 0 to the first tick
// past the largest value, a logarithmic one between the powers of ten times
// 1, 2 or 5 around the values. Ticks are chosen from the range when empty.
struct ChartAxis {
  AxisScale scale = AxisScale::linear;
  std::string label;
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::vector<double> ticks;
  std::function<std::string(double)> tick_format;  // three significant digits when unset
};

struct ChartBar {
  std::optional<double> value;
  std::string colour;
  std::string value_label;    // after the end of the bar ("0.0211 s")
  std::string missing_label;  // in place of the bar when there is no value ("failed")
  // The spread of the value: the repetitions as small dots, and an interval
  // (a confidence interval of the median) as a whisker.
  std::vector<double> samples;
  std::optional<std::pair<double, double>> interval;
  bool flagged = false;  // too noisy to be trusted as it stands: its label is a warning
};

struct BarGroup {
  std::string label;
  std::vector<ChartBar> bars;
  bool emphasised = false;  // a summary row: set apart by a rule and a bold label
};

struct BarChart {
  std::string description;  // the chart's accessible name
  ChartAxis axis;
  // Bars grow from here (1 for ratios, so they point left or right); the
  // axis minimum otherwise.
  std::optional<double> bar_origin;
  // A vertical rule across the plot with its label ("1×").
  std::optional<double> reference_line;
  std::string reference_label;
  // Words at the left and right ends of the axis ("← faster").
  std::string left_hint;
  std::string right_hint;
  std::vector<BarGroup> groups;
  std::vector<LegendEntry> legend;
  // Each value as a dot on its row instead of a bar: on a logarithmic axis a
  // bar's length is not proportional to its value, a position is.
  bool dots = false;
};

std::string render_bar_chart(const BarChart &chart);

// A line through data coordinates, with a marker at each point and, when
// given, a label at its last corner (a roof's ridge point) or, when it is
// straight, at its right end.
struct LineSeries {
  std::string name;
  std::string colour;
  std::vector<std::pair<double, double>> points;
  bool dashed = false;
  MarkerShape marker = MarkerShape::circle;
  std::string end_label;
};

struct PlotPoint {
  double x = 0, y = 0;
  std::string colour;
  MarkerShape marker = MarkerShape::circle;
  std::string label;  // drawn beside it; may be empty
  std::string title;  // shown on hovering
  // A confidence interval of y, drawn as a vertical whisker through the point.
  std::optional<std::pair<double, double>> interval = std::nullopt;
};

// A row of cells under the x axis, one at each of its x positions (the
// parallel efficiency at each team under a scaling chart): each cell filled
// with its colour and its text centred in it.
struct StripCell {
  double x = 0;
  std::string text;
  std::string fill;
  std::string title;  // shown on hovering
};
struct PlotStrip {
  std::string label;  // left of the row, in the margin
  std::vector<StripCell> cells;
};

// Lines and points over two axes: the scaling charts and the roofline
// (logarithmic both ways).
struct PlotChart {
  std::string title;  // drawn above the plot
  std::string description;
  ChartAxis x;
  ChartAxis y;
  std::vector<LineSeries> series;
  std::vector<PlotPoint> points;
  std::vector<PlotStrip> strips;  // under the x axis's tick labels, in order
  std::vector<LegendEntry> legend;
  int width = 300;
  int height = 240;
};

std::string render_plot(const PlotChart &chart);

// A legend on its own (for a set of small charts that share one).
std::string render_legend(const std::vector<LegendEntry> &entries, int width);

}  // namespace sorvantel
