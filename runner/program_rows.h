// The rows of the runner's program table, one function per subsystem (the
// source folder), each in its own programs_<subsystem>.cpp.
#ifndef SORVANTEL_RUNNER_PROGRAM_ROWS_H
#define SORVANTEL_RUNNER_PROGRAM_ROWS_H

#include <vector>

#include "programs.h"

namespace sorvantel {

void add_matrix_product_programs(std::vector<ProgramDefinition> &table);
void add_matrix_vector_programs(std::vector<ProgramDefinition> &table);
void add_statistics_programs(std::vector<ProgramDefinition> &table);
void add_factorisation_programs(std::vector<ProgramDefinition> &table);
void add_stencil_programs(std::vector<ProgramDefinition> &table);
void add_path_and_table_programs(std::vector<ProgramDefinition> &table);

}  // namespace sorvantel

#endif
