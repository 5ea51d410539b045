// velmor --sync [URL]: the store both ways with a CardDAV address book
// (exchange/sync.h does the work; this prints).
//
// Contract
// - What became of each address goes to standard output, one line each;
//   warnings, the fault and the summary line ("Abgleich: n gesendet, ...")
//   to standard error; progress on a terminal ("\r<n> von <m> ...").
// - Exit 0 done, 1 failed (a fault, anything refused); SIGINT and SIGTERM
//   stop the run between two cards (130, 143), the store and the state as
//   the run leaves them.
// - The store is held as the card holds it (dbOpen): beside a running card
//   the sync is refused by the caller.
#pragma once

#include "app/command_line.h"
#include "text/locale_text.h"

// store: dbOpen'ed; closed here. The exit code.
int runSyncMode(int store, const CommandLine& command, const text::LocaleText& locale);
