// The 512-bit chains, compiled for AVX-512F (which has the fused
// multiply-add of its width).
#include <immintrin.h>

#include "machine_chains.h"

// Twelve fused chains: two FMA pipes of latency 4 need eight.
#define FMA_CHAINS 12

namespace sorvantel {
namespace {

typedef __m512d V;
constexpr int LANES = 8;
// Eight product and eight sum chains: two pipes of latency 4 that both
// multiply and add need eight operations in flight; a processor that runs a
// 512-bit operation as two 256-bit halves on separate multiply and add pipes
// (AMD Zen 4) needs fewer. Measured on a Zen 4: 4+4 to 12+12 within 3% of
// each other (about 50 GFLOP/s on one core), 14+14 slower.
constexpr int MUL_ADD_CHAINS = 8;
inline V vset(double x) { return _mm512_set1_pd(x); }
inline V vmul(V x, V y) { return _mm512_mul_pd(x, y); }
inline V vadd(V x, V y) { return _mm512_add_pd(x, y); }
inline V vfma(V x, V y, V z) { return _mm512_fmadd_pd(x, y, z); }
inline double vsum(V x) {
  double lanes[LANES];
  _mm512_storeu_pd(lanes, x);
  return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

}  // namespace

#include "machine_chains.inc"

const ChainKernel mul_add_chains_512 = {mul_add_chains, 2 * MUL_ADD_CHAINS * LANES};
const ChainKernel fma_chains_512 = {fma_chains, 2 * FMA_CHAINS * LANES};

}  // namespace sorvantel
