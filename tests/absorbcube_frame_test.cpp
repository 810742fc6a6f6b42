// absorbcube's main fills Aux with zeros right after allocating it: the
// kernel reads every Aux element of planes 0 .. nz-1 before it writes it and
// nothing writes plane nz, so without that fill the dump would show whatever
// the allocator handed out. The allocator is wrapped at link time
// (-Wl,--wrap=posix_memalign,--wrap=free) to hand out blocks full of NaN
// bits, and the Aux block is examined when main releases it.
#define main absorbcube_main
#include "absorbcube.cpp"
#undef main

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "kernel_test_support.h"

namespace {

const std::size_t field_bytes = sizeof(double) * extent * extent * extent;

// What the wrapped free saw of the Aux block (the first block of a field's
// size that main allocates).
struct AuxBlock {
  void *address = nullptr;
  bool examined = false;
  std::size_t nan_elements = 0;
  std::size_t nonzero_elements_of_last_plane = 0;
  double first_element = 0.0;
};
AuxBlock aux_block;
bool poison_blocks = false;

}  // namespace

extern "C" {
int __real_posix_memalign(void **block, std::size_t alignment, std::size_t bytes);
void __real_free(void *block);

int __wrap_posix_memalign(void **block, std::size_t alignment, std::size_t bytes) {
  int status = __real_posix_memalign(block, alignment, bytes);
  if (status == 0 && poison_blocks) {
    std::memset(*block, 0xff, bytes);  // every double a NaN
    if (bytes == field_bytes && aux_block.address == nullptr) aux_block.address = *block;
  }
  return status;
}

void __wrap_free(void *block) {
  if (block != nullptr && block == aux_block.address && !aux_block.examined) {
    const double *values = static_cast<const double *>(block);
    const std::size_t count = field_bytes / sizeof(double), plane = (std::size_t)extent * extent;
    for (std::size_t i = 0; i < count; i++) {
      if (std::isnan(values[i])) aux_block.nan_elements++;
      if (i >= count - plane && values[i] != 0.0) aux_block.nonzero_elements_of_last_plane++;
    }
    aux_block.first_element = values[0];
    aux_block.examined = true;
  }
  __real_free(block);
}
}

namespace {

TEST(AbsorbcubeFrame, MainStartsAuxFromZerosWhateverTheAllocatorHandsOut) {
  poison_blocks = true;
  char name[] = "absorbcube";
  char *argv[] = {name, nullptr};
  ASSERT_EQ(absorbcube_main(1, argv), 0);
  poison_blocks = false;

  ASSERT_TRUE(aux_block.examined) << "main released no block of Aux's size";
  EXPECT_EQ(aux_block.nan_elements, 0u);
  EXPECT_EQ(aux_block.nonzero_elements_of_last_plane, 0u) << "plane nz of Aux, which the kernel never touches";
  // Aux[0][0][0] after the kernel, written once, from zero: the auxiliary
  // update with curl = E1[0][0][0] - E1[0][1][0] + E2[0][0][1] - E2[0][0][0].
  const double ky1 = (0.0 + 5.0) / 256.0, ky2 = (0.0 + 6.0) / 256.0;
  const double curl = 1.0 / 256.0 - 1.0 / 256.0 + 3.0 / 256.0 - 2.0 / 256.0;
  EXPECT_EQ(aux_block.first_element, (ky1 / ky2) * 0.0 - (42.0 / ky2) * curl);
}

}  // namespace
