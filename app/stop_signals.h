// SIGINT and SIGTERM during the long modes of the command line (--import,
// --export, --sync): while a StopSignals lives, either one asks the run to
// stop (exchange/stop.h) instead of ending the program at once. The run
// stops between two entries, commits and settles what it took, the mode
// prints what it prints at its end and exits with stoppedExitCode().
//
// Contract
// - The handler only calls exchange::askToStop. It is installed without
//   SA_RESTART, so a write blocked on a full pipe returns (EINTR) and the
//   writer can look at the flag; reads and writes of regular files are not
//   interrupted. Both signals are unblocked while it lives, so one sent
//   before (pending) is taken at once.
// - A signal whose action was "ignore" when the StopSignals was made stays
//   ignored (nohup, a shell's background job).
// - The destructor puts the earlier actions and mask back.
#pragma once

#include <csignal>

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
    sigset_t previousMask_ {};
};

// 128 + the signal that asked to stop (130 for SIGINT, 143 for SIGTERM), as
// a shell reports a program that a signal ended; 0 when none asked.
int stoppedExitCode();
