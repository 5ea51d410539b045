// A request to stop a long run of the command line (the import, an export,
// the sync) between two of its steps: a signal handler the program installs
// (app/stop_signals.h) asks, the run polls stopAsked() between two entries
// and ends as it would at the end of its input, settled.
//
// Contract
// - askToStop is async-signal-safe: one store to a volatile sig_atomic_t.
//   The first signal that asks is kept; later ones change nothing.
// - stopAsked() is that signal's number, 0 while none asked.
// - clearStop() forgets it (a program that runs a second long step, tests).
// - stopFlag() is the flag itself, for a run that is handed the flag to
//   poll (SyncOptions::stop).
#pragma once

#include <csignal>

namespace exchange {

void askToStop(int signal) noexcept;
int stopAsked() noexcept;
void clearStop() noexcept;
const volatile std::sig_atomic_t* stopFlag() noexcept;

}  // namespace exchange
