/*
 * Turns SIGINT and SIGTERM into a stop request held by exchange, whose signal number later gives
 * the exit code.
 */
#include "app/stop_signals.h"

#include "exchange/stop.h"

namespace {

extern "C" void askRunToStop(int signal) { exchange::askToStop(signal); }

void take(int signal, struct sigaction& previous) {
    ::sigaction(signal, nullptr, &previous);
    // previous is already filled, so the destructor can restore it even after this return.
    if (previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = askRunToStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no SA_RESTART: a blocked write comes back
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

// The handlers go in before the unblocking, or a pending signal would meet the old action.
StopSignals::StopSignals() {
    take(SIGINT, previousInt_);
    take(SIGTERM, previousTerm_);
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    ::sigprocmask(SIG_UNBLOCK, &both, &previousMask_);
}

// With the mask back first, a signal the caller had blocked stays pending while the old actions
// return.
StopSignals::~StopSignals() {
    ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    ::sigaction(SIGINT, &previousInt_, nullptr);
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
}

int stoppedExitCode() {
    const int signal = exchange::stopAsked();
    return signal == 0 ? 0 : 128 + signal;
}
