// "~Abgleichen": the card's store synced both ways with its CardDAV address
// book, by exchange's sync run as `velmor --sync` runs it.
//
// Contract
// - Without a server set up for this store, ABGLEICHEN asks for the
//   address book's URL and names the netrc file the user and password are
//   read from; the run remembers the URL as `--sync` does. A URL the run
//   refuses is told and asked again.
// - While the run goes on, ABGLEICH shows how far it is; Esc stops it
//   between two cards (what was done stays, as with `--sync`).
// - At the end a box sums up: sent, received, deleted here and there,
//   conflicts with the names of those addresses. A failure is told in
//   German instead; the run leaves the store and its sync state as they
//   were before the failing step.
// - Modal over the card (cardWindow()); reaches the card through
//   card/card.h only.
#pragma once

// True when a run reached the server (the store may have changed): the
// card then shows its address afresh. False when the user gave no URL.
bool runCardSync();
