// The stop signal: the first SIGINT or SIGTERM the runner received, which
// every loop that retries an interrupted system call asks for before it
// retries. The handlers that note it and kill the running children are
// process.h's install_stop_handlers.
#ifndef SORVANTEL_RUNNER_STOP_SIGNAL_H
#define SORVANTEL_RUNNER_STOP_SIGNAL_H

namespace sorvantel {

// The signal noted, 0 when none came.
int stop_requested();

// Notes `signal` unless one was noted before; safe in a signal handler.
void note_stop_signal(int signal);

}  // namespace sorvantel

#endif
