// The dialogs that find addresses anywhere in the store, opened from the
// card's menu "~Bearbeiten": SUCHEN ("Suchen in allen ~Feldern": the text
// in any field or the note, matched as `velmor --search` matches it) and
// GEBURTSTAGE ("~Geburtstage": the birthdays of the next days, as
// `velmor --birthdays` lists them, soonest first).
//
// Contract
// - Both are modal, with the card (cardWindow()) as owner, and reach the
//   card only through card/card.h and the question they are given.
// - The walk runs over the name index in slices between the dialog's
//   messages (no thread): after each slice the lines found so far are drawn
//   and the input waiting is taken, so typing, Tab and the mouse go on
//   working, and Esc stops the walk. Esc while no walk runs closes the
//   dialog, as "Zurück" does.
// - A walk that cannot read on (a damaged store) stops, keeps the lines
//   found before and says so in its status line and in a message box; it
//   never passes for the end of the store.
// - At most kMaxFoundLines lines: a search that finds more stops there and
//   says so; the birthdays keep the soonest.
// - Enter or a double click on a line, or "Anzeigen", first asks
//   `mayLeave` (the card's question about typed changes). When it gives
//   true the address is read again by its name key and shown on the card
//   (showInCard) and the dialog closes; the run function then gives true.
//   When it gives false the dialog stays as it was.
// - Neither dialog changes the store. Either leaves the store's current
//   record and index wherever its walk stopped unless an address was shown:
//   the caller puts back what the card needs.
#pragma once

inline constexpr int kMaxFoundLines = 1000;

// The card's question before its typed changes would be thrown away: true
// when the dialog may go on.
using MayLeaveCard = bool (*)();

// "Suchen in allen ~Feldern" (901). True when an address was shown.
bool runFieldSearchDialog(MayLeaveCard mayLeave);

// "~Geburtstage" (902). True when an address was shown.
bool runBirthdayDialog(MayLeaveCard mayLeave);
