/*
 * Keeps the first stop signal in one volatile flag, which a signal handler sets and a long run
 * polls between steps.
 */
#include "exchange/stop.h"

#include <csignal>

namespace exchange {

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

}  // namespace

void askToStop(int signal) noexcept {
    if (g_stopSignal == 0) g_stopSignal = signal;
}

int stopAsked() noexcept { return g_stopSignal; }

void clearStop() noexcept { g_stopSignal = 0; }

const volatile std::sig_atomic_t* stopFlag() noexcept { return &g_stopSignal; }

}  // namespace exchange
