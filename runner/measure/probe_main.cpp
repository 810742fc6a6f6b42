// sorvantel-probe: what the runner asks of the OpenMP runtime, in a child
// process of its own so that the runner never links the runtime (see
// openmp_environment.h). Started by the runner only:
//   sorvantel-probe team      the threads of a parallel region in this
//                             environment: the team a program started in it
//                             gets (OMP_NUM_THREADS, OMP_THREAD_LIMIT,
//                             OMP_DYNAMIC and the processors allowed included)
//   sorvantel-probe machine   the machine's limits measured once, as one JSON
//                             object (the results file's "machine")
#include <omp.h>

#include <cstring>
#include <exception>
#include <iostream>

#include "machine_measurement.h"

int main(int argc, char **argv) {
  const char *command = argc == 2 ? argv[1] : "";
  try {
    if (std::strcmp(command, "team") == 0) {
      int threads = 0;
#pragma omp parallel
      {
#pragma omp single
        threads = omp_get_num_threads();
      }
      std::cout << threads << std::endl;
      return std::cout ? 0 : 1;
    }
    if (std::strcmp(command, "machine") == 0) {
      std::cout << sorvantel::Json(sorvantel::measure_machine()).dump() << std::endl;
      return std::cout ? 0 : 1;
    }
  } catch (const std::exception &error) {
    std::cerr << "sorvantel-probe: " << error.what() << '\n';
    return 1;
  }
  std::cerr << "usage: sorvantel-probe team|machine (started by sorvantel)\n";
  return 2;
}
