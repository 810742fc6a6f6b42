// Measuring the machine's limits (machine.h) in a few seconds, with OpenMP
// teams: only sorvantel-probe and the tests link this, never the runner
// (see openmp_environment.h).
#ifndef SORVANTEL_RUNNER_MACHINE_MEASUREMENT_H
#define SORVANTEL_RUNNER_MACHINE_MEASUREMENT_H

#include <cstddef>

#include "machine.h"
#include "machine_chains.h"

namespace sorvantel {

struct MachineOptions {
  // Short samples, many of them: on a shared (virtual) machine the best of
  // many short samples is the one least disturbed by the neighbours.
  double seconds_per_peak_sample = 0.04;
  int peak_samples = 8;  // the best is kept
  // Each of the three stream arrays; 0: sized from this machine's largest
  // cache (stream_array_bytes_for), so that every pass streams from memory.
  size_t stream_array_bytes = 0;
  int stream_passes = 5;  // the best is kept
  int threads = 0;        // 0: every processor
};

MachineLimits measure_machine(const MachineOptions &options = {});

// The vector instructions a processor has, as the peak kernels need them.
struct ProcessorVectors {
  bool avx = false, fma = false, avx512f = false;
  static ProcessorVectors of_this_processor();
};

// The widest vectors of the optimised build, in bits: 512 where it is
// compiled for AVX-512, 256 for AVX, else 128 (SSE2, the portable build).
// Read from the flags this file shares with the optimised build.
int optimised_build_vector_bits();

struct PeakKernels {
  int vector_bits = 0;
  const char *instruction_set = "";
  const ChainKernel *mul_add = nullptr;
  const ChainKernel *fma = nullptr;  // null where the processor has no FMA at this width
};

// The kernels at the widest width the build uses that the processor has.
PeakKernels peak_kernels_for(int build_vector_bits, const ProcessorVectors &processor);

// The sum of a[0 .. count-1], read `sweeps` times by `team` threads at once
// in one parallel region, each thread its contiguous block: the read-only
// bandwidth pass (its result depends on every element of every sweep, so no
// compiler can drop a read).
double read_pass(const double *a, size_t count, int team, int sweeps = 1);

}  // namespace sorvantel

#endif
