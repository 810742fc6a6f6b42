// The 256-bit multiply and add chains, compiled for AVX. Seven product and
// seven sum chains: a core with two multiply and two add pipes of latency 3
// needs six of each; the seventh absorbs scheduling slack (7+7 measured best
// of 5+5 ... 8+8 on an Intel Xeon; 8+8 spills, as 16 chains and the two
// operands do not fit the 16 registers).
#include <immintrin.h>

#include "machine_chains.h"

#define LANES 4
#define MUL_ADD_CHAINS 7

namespace sorvantel {
#include "machine_chains.inc"
const ChainKernel mul_add_chains_256 = {mul_add_chains, 2 * MUL_ADD_CHAINS* LANES};
}  // namespace sorvantel
