// The kernels' waits (utilities/sorvantel_team_barrier.h). The barrier: no
// thread leaves it before every thread has arrived, and what a thread wrote
// before it is seen by all after it. The counter: every waiter is woken
// once the value it waits for is published, sees what the writer wrote
// before publishing, and sleeps rather than spins once its spin is over.
// Both when the waiters catch the writer while spinning and when they have
// gone to sleep, at the usual team sizes, including more threads than
// processors.
#include "sorvantel_team_barrier.h"

#include <time.h>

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

// Thread 0 writes a round's data, then publishes the round; every other
// thread waits for it and checks the data. Every third round the writer is
// late (2 ms, past the spin), so the waiters are asleep when it publishes.
// Half the rounds publish with store, half with add.
TEST(TeamCounter, WakesEveryWaiterAndShowsItTheWritersDataAtEveryTeamSize) {
  kernel_test::for_each_team([](int) {
    constexpr int rounds = 40;
    TeamCounter counter, acknowledged;
    std::vector<int> data(rounds + 1, -1);
    std::atomic<int> wrong{0};
#pragma omp parallel
    {
      const int team = omp_get_num_threads(), thread = omp_get_thread_num();
      for (int round = 1; round <= rounds; round++) {
        if (thread == 0) {
          if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          data[round] = round * 7;
          if (round % 2 == 0)
            counter.store(round);
          else
            counter.add(1);
          acknowledged.wait_at_least((team - 1) * round);
        } else {
          counter.wait_at_least(round);
          if (data[round] != round * 7) wrong.fetch_add(1);
          acknowledged.add(1);
        }
      }
    }
    EXPECT_EQ(counter.load(), rounds);
    EXPECT_EQ(wrong.load(), 0);
  });
}

double thread_cpu_seconds() {
  timespec reading{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &reading);
  return (double)reading.tv_sec + (double)reading.tv_nsec * 1e-9;
}

// A waiter whose writer comes half a second later sleeps after its spin:
// its own processor time over the wait is a small part of the wait (a
// waiter that spins or yields throughout uses nearly all of it).
TEST(TeamCounter, AWaiterSleepsAfterItsSpin) {
  TeamCounter counter;
  double waited = 0.0, used = 0.0;
  std::thread waiter([&] {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    counter.wait_at_least(1);
    used = thread_cpu_seconds() - cpu_start;
    waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  counter.store(1);
  waiter.join();
  EXPECT_GE(waited, 0.4);
  EXPECT_LT(used, waited / 4) << "the waiter used " << used << " s of processor time in a wait of " << waited << " s";
}

}  // namespace
