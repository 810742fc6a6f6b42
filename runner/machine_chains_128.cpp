// The 128-bit multiply and add chains, compiled for SSE2 only (every x86-64
// processor has it): the vectors of a portable build.
#include <immintrin.h>

#include "machine_chains.h"

namespace sorvantel {
namespace {

typedef __m128d V;
constexpr int LANES = 2;
// Six product and six sum chains: 12 of the 16 registers, the operands in two more.
constexpr int MUL_ADD_CHAINS = 6;
inline V vset(double x) { return _mm_set1_pd(x); }
inline V vmul(V x, V y) { return _mm_mul_pd(x, y); }
inline V vadd(V x, V y) { return _mm_add_pd(x, y); }
inline double vsum(V x) {
  double lanes[LANES];
  _mm_storeu_pd(lanes, x);
  return lanes[0] + lanes[1];
}

}  // namespace

#include "machine_chains.inc"

const ChainKernel mul_add_chains_128 = {mul_add_chains, 2 * MUL_ADD_CHAINS * LANES};

}  // namespace sorvantel
