// The 512-bit chains, compiled for AVX-512F (which has the fused
// multiply-add of its width).
#include <immintrin.h>

#include "machine_chains.h"

#ifndef FMA_CHAINS
#define FMA_CHAINS 16
#endif

namespace sorvantel {
namespace {

typedef __m512d V;
constexpr int LANES = 8;
// Twelve product and twelve sum chains in 24 of the 32 registers: enough for
// two pipes of each kind of latency 4, and for a processor that runs a
// 512-bit operation as two 256-bit halves.
#ifndef MUL_ADD_CHAINS_512
constexpr int MUL_ADD_CHAINS = 12;
#else
constexpr int MUL_ADD_CHAINS = MUL_ADD_CHAINS_512;
#endif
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
