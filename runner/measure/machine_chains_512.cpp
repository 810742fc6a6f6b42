// The 512-bit chains, compiled for AVX-512F (which has the fused multiply-add
// of its width). Eight product and eight sum chains: two pipes of latency 4
// that both multiply and add need eight operations in flight; a processor
// that runs a 512-bit operation as two 256-bit halves on separate multiply
// and add pipes (AMD Zen 4) needs fewer. Measured on a Zen 4: 4+4 to 12+12
// within 3% of each other (about 50 GFLOP/s on one core), 14+14 slower.
// Twelve fused chains: two FMA pipes of latency 4 need eight.
#include <immintrin.h>

#include "machine_chains.h"

#define LANES 8
#define MUL_ADD_CHAINS 8
#define FMA_CHAINS 12

namespace sorvantel {
#include "machine_chains.inc"
const ChainKernel mul_add_chains_512 = {mul_add_chains, 2 * MUL_ADD_CHAINS* LANES};
const ChainKernel fma_chains_512 = {fma_chains, 2 * FMA_CHAINS* LANES};
}  // namespace sorvantel
