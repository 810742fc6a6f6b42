// The 128- and 256-bit fused multiply-add chains, compiled for AVX with FMA
// (the multiply and add chains of these widths are SSE2's and AVX's). Ten
// chains of each: two FMA pipes of latency 4 need eight.
#include <immintrin.h>

#include "machine_chains.h"

#define FMA_CHAINS 10

namespace sorvantel {
namespace width_128 {
#define LANES 2
#include "machine_chains.inc"
#undef LANES
}  // namespace width_128
namespace width_256 {
#define LANES 4
#include "machine_chains.inc"
#undef LANES
}  // namespace width_256
const ChainKernel fma_chains_128 = {width_128::fma_chains, 2 * FMA_CHAINS * 2};
const ChainKernel fma_chains_256 = {width_256::fma_chains, 2 * FMA_CHAINS * 4};
}  // namespace sorvantel
