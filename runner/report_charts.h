// The report's charts, built from results files. Each returns HTML: the
// chart's SVG, or a short sentence saying why there is nothing to draw.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "results.h"

namespace sorvantel {

// Programs in the order the file first lists them.
std::vector<std::string> program_order(const StoredResultsFile &file);

// The result of a program and variant at its largest team size, or null.
const ProgramResult *at_largest_team(const StoredResultsFile &file, const std::string &program,
                                     const std::string &variant);

// The precision a median is held to: the run's (--precision), or for files
// without one the run's default, 5 % of the median.
inline constexpr double default_precision = 0.05;
double precision_of(const StoredResultsFile &file);

// Why a result's median is not precise to `precision` ("95% interval 12.3%
// wide", relative to the median; "spread 53.0%"), or nothing: the run's converged flag and
// the width of the median's interval where the file has them, else the
// spread of the repetitions.
std::optional<std::string> precision_warning(const ProgramResult &result, double precision);

// Median time of each program, one bar (or, on a logarithmic axis, one dot)
// per variant at its largest team, with its repetitions as dots; noisy
// entries marked. Starts with a note on how to read it.
std::string time_per_program_chart(const StoredResultsFile &file);

// Speedup of each non-reference variant over the reference variant.
std::string speedup_over_reference_chart(const StoredResultsFile &file);

// Speedup over one thread against team size, one small chart per program,
// with the ideal (linear) line.
std::string scaling_charts(const StoredResultsFile &file);

// Fraction of the machine's limit (peak or stream bandwidth), 0-100 %,
// coloured by what bounds the program.
std::string fraction_of_limit_chart(const StoredResultsFile &file);

// Achieved GFLOP/s against arithmetic intensity (work / bytes of the
// program table) on log-log axes, one point per program and team, under the
// roofs of the measured peak (without FMA) and stream triad bandwidth, all
// cores and one core. Integer programs are listed below it.
std::string roofline_chart(const StoredResultsFile &file);

// Ratio candidate / baseline per program and variant (at the largest team
// both have) for every later file against the first, with their geometric
// means.
std::string comparison_chart(const std::vector<StoredResultsFile> &files);

// The colour of a variant in every chart of the report.
std::string variant_colour(const StoredResultsFile &file, const std::string &variant);

}  // namespace sorvantel
