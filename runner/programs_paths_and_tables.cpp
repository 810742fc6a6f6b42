// The program table's rows for paths-and-tables/.
#include "program_rows.h"

namespace sorvantel {

void add_path_and_table_programs(std::vector<ProgramDefinition> &table) {
  (void)table;
}

}  // namespace sorvantel
