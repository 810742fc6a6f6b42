// The 128-bit multiply and add chains, compiled for SSE2 only (every x86-64
// processor has it): the vectors of a portable build. Six product and six
// sum chains: 12 of the 16 registers, the operands in two more.
#include <immintrin.h>

#include "machine_chains.h"

#define LANES 2
#define MUL_ADD_CHAINS 6

namespace sorvantel {
#include "machine_chains.inc"
const ChainKernel mul_add_chains_128 = {mul_add_chains, 2 * MUL_ADD_CHAINS* LANES};
}  // namespace sorvantel
