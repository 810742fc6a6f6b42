// The program table's rows for statistics/.
#include "program_rows.h"

namespace sorvantel {

void add_statistics_programs(std::vector<ProgramDefinition> &table) {
  (void)table;
}

}  // namespace sorvantel
