/*
 * Keeps the first signal number noted in a static flag that nothing resets.
 */
#include "stop_signal.h"

#include <csignal>

namespace sorvantel {

namespace {

volatile sig_atomic_t stop_signal = 0;

}  // namespace

int stop_requested() { return stop_signal; }

void note_stop_signal(int signal) {
  if (stop_signal == 0) stop_signal = signal;
}

}  // namespace sorvantel
