// The kernels' team barrier (utilities/sorvantel_team_barrier.h): no thread leaves a barrier before every
// thread has arrived, and what a thread wrote before it is seen by all after
// it, both when the waiters catch the last arrival while spinning and when
// they have gone to sleep. Run at the usual team sizes, including more
// threads than processors.
#include "sorvantel_team_barrier.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kernel_test_support.h"

namespace {

// Each round every thread writes its mark, passes the barrier, checks every
// other thread's mark, and passes it again before the next round's writes.
// Every seventh round one thread arrives late (2 ms, well past the spin), so
// the others sleep.
TEST(TeamBarrier, EveryThreadSeesEveryMarkOfTheRoundAtEveryTeamSize) {
  kernel_test::for_each_team([](int) {
    constexpr int rounds = 60;
    TeamBarrier barrier;
    std::vector<int> marks(64, -1);
    std::atomic<int> wrong{0}, teams{0};
#pragma omp parallel
    {
      const int team = omp_get_num_threads(), thread = omp_get_thread_num();
      if (thread == 0) teams.store(team);
      for (int round = 0; round < rounds; round++) {
        if (round % 7 == 3 && thread == round % team) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        marks[thread] = round;
        barrier.wait(team);
        for (int other = 0; other < team; other++)
          if (marks[other] != round) wrong.fetch_add(1);
        barrier.wait(team);
      }
    }
    ASSERT_LE(teams.load(), 64);
    EXPECT_EQ(wrong.load(), 0);
  });
}

}  // namespace
