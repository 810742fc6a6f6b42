// The program table's rows for stencils/.
#include "program_rows.h"

namespace sorvantel {

void add_stencil_programs(std::vector<ProgramDefinition> &table) {
  (void)table;
}

}  // namespace sorvantel
