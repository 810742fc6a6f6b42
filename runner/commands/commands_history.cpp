/*
 * Prints the stored results as one table per group, a row per run, and sets each result against
 * the nearest earlier run of its group that was not interrupted and is comparable. Status 1 means
 * that the history could not be read or that nothing matched; in the second case the number of
 * stored runs has already been printed.
 */
#include "commands.h"

#include "compare.h"
#include "history.h"
#include "programs.h"
#include "statistics.h"
#include "text_format.h"

namespace sorvantel {

int history_command(const HistoryOptions &options, std::ostream &out, std::ostream &diagnostics) {
  StoredResults found;
  try {
    found = stored_results(options, diagnostics);
  } catch (const HistoryError &error) {
    diagnostics << "sorvantel history: " << error.what() << "\n";
    return 1;
  }
  const std::int64_t stored = found.stored;
  const auto &groups = found.groups;
  out << "history " << options.history_path << ": " << stored << " run" << (stored == 1 ? "" : "s")
      << " stored\n";
  if (groups.empty()) {
    diagnostics << "sorvantel history: no stored result matches the programs, variants and teams asked for\n";
    return 1;
  }
  out << "change = this median / the previous comparable run's; p = two-sided Mann-Whitney U test of the\n"
         "repetition times; * = p < "
      << format_setting(significance_level) << ", a change the noise does not explain\n";
  for (const auto &list : groups) {
    // The heading comes from the first result alone, so a group must not be empty and has to share
    // program, variant and team.
    const ProgramResult &first = *list.front().second;
    out << "\n" << first.program << " " << first.variant << ", team "
        << (is_reference_variant(first.variant) ? team_label(first) : std::to_string(first.threads)) << "\n";
    TextTable table({"date", "commit", "host", "median s", "spread", "n", "change", "p", ""});
    for (size_t index = 0; index < list.size(); index++) {
      const auto &[run, result] = list[index];
      std::string change = "-", p_value = "-", verdict;
      // Testing before decrementing keeps the unsigned index from wrapping: row 3 tries 2, 1, 0,
      // and row 0 tries nothing and keeps its dashes.
      for (size_t earlier = index; earlier-- > 0;) {
        const auto &[previous_run, previous] = list[earlier];
        // An interrupted run is passed over as a baseline, yet still gets a row of its own, marked
        // at the end.
        if (previous_run->interrupted || !check_comparability(*previous_run, *run).comparable()) continue;
        ComparedEntry entry = compare_entry(*previous, *result);
        if (entry.ratio) {
          change = format_number(*entry.ratio);
          verdict = verdict_text(entry);
        }
        p_value = p_value_text(entry);
        // The search ends at the first comparable run even if it gave no ratio; the change then
        // stays "-" instead of reaching further back.
        break;
      }
      table.add_row({run->date, commit_text(run->git_commit, run->git_dirty, CommitForm::short_column, "-"), run->host,
                     format_optional(result->median, format_number, "failed"),
                     format_optional(result->spread, format_percent, "-"), std::to_string(result->seconds.size()),
                     change, p_value, verdict + (run->interrupted ? " (interrupted run)" : "")});
    }
    table.print(out);
  }
  return 0;
}

}  // namespace sorvantel
