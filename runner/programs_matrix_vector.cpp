// The program table's rows for matrix-vector/.
#include "program_rows.h"

namespace sorvantel {

void add_matrix_vector_programs(std::vector<ProgramDefinition> &table) {
  (void)table;
}

}  // namespace sorvantel
