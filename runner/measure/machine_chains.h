// The chain kernels that measure the machine's peak: independent chains of
// vector multiplies and adds (or fused multiply-adds) that keep every
// floating-point pipe busy. There is one set per vector width, each compiled
// in a file of its own for that width's instructions (machine_chains_*.cpp,
// sharing machine_chains.inc), so a portable build has them all; the runner
// calls a width only where the processor has it. This header is included by
// those files too and must stay free of library headers: anything inline
// they instantiate would be compiled for their instruction set and could be
// shared with code that runs everywhere.
#ifndef SORVANTEL_RUNNER_MACHINE_CHAINS_H
#define SORVANTEL_RUNNER_MACHINE_CHAINS_H

namespace sorvantel {

// `iterations` rounds; every round advances each chain once: a product chain
// p = p * multiplier, a sum chain s = s + addend, a fused chain
// x = x * multiplier + addend. Product and fused chains start near 1, sum
// chains near 0; the result is the sum of every lane of every chain, so that
// nothing can be left out, and so that the operations a round does can be
// counted from it (see the tests).
struct ChainKernel {
  double (*run)(long iterations, double multiplier, double addend);
  int flops_per_iteration;  // lanes x chains x (1 per multiply or add, 2 per fused multiply-add)
};

extern const ChainKernel mul_add_chains_128;  // SSE2
extern const ChainKernel mul_add_chains_256;  // AVX
extern const ChainKernel fma_chains_128;      // FMA (VEX-encoded 128-bit)
extern const ChainKernel fma_chains_256;      // AVX with FMA
extern const ChainKernel mul_add_chains_512;  // AVX-512F
extern const ChainKernel fma_chains_512;      // AVX-512F

}  // namespace sorvantel

#endif
