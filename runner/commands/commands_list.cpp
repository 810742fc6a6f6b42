/*
 * Prints the runner's program table joined with what the build directory holds: sizes, footprint,
 * work and the variants built for each program. Programs that the build declares but the table
 * lacks follow as notes, and neither these nor unbuilt programs change the status of 0.
 */
#include "build_layout.h"
#include "command_options.h"
#include "commands.h"
#include "programs.h"
#include "text_format.h"

namespace sorvantel {

int list_command(const LayoutOptions &layout_options, std::ostream &out) {
  BuildLayout layout = locate_existing_build(layout_options.bin_directory, layout_options.expected_directory);
  TextTable table({"program", "subsystem", "sizes", "optimised sizes", "footprint", "work", "unit", "formula",
                   "bound", "built"});
  for (const auto &program : program_table()) {
    auto built = layout.built_variants(program.name);
    std::string built_text;
    for (const auto &variant : built) built_text += (built_text.empty() ? "" : ",") + variant;
    std::string optimised_sizes = program.optimised_sizes ? program.optimised_sizes->describe() : "same";
    std::string footprint = format_bytes((double)program.footprint_bytes(program.sizes));
    // A second figure appears only when the optimised variant has sizes of its own; a single
    // figure means that the same sizes serve both.
    if (program.optimised_sizes) footprint += " / " + format_bytes((double)program.bytes_for("optimised"));
    std::string work = std::to_string(program.work(program.sizes));
    if (program.optimised_sizes) work += " / " + std::to_string(program.work_for("optimised"));
    table.add_row({program.name, program.subsystem, program.sizes.describe(), optimised_sizes, footprint, work,
                   to_string(program.work_unit), program.work_formula, to_string(program.bound), built.empty() ? "NOT BUILT" : built_text});
  }
  table.print(out);
  // The rows above come from the program table, so a declared program missing there would
  // otherwise go unnoticed.
  for (const auto &declared : layout.declared_programs())
    if (!find_program(declared.name))
      out << "note: " << declared.name << " is built but not in the runner's program table\n";
  return 0;
}

}  // namespace sorvantel
