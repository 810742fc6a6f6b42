// The program table's rows for factorisations/.
#include "program_rows.h"

namespace sorvantel {

void add_factorisation_programs(std::vector<ProgramDefinition> &table) {
  (void)table;
}

}  // namespace sorvantel
