// The sync's cards: a server's card read into the address's fields, a new
// card for an address, and a server's card patched with a change of the
// store, all through the mapping of --export and --import (vcard.h).
//
// Contract
// 1. readCardFields reads one card as --import reads it (VcardReader): the
//    values of the fields, CP437.
// 2. newCard writes the card --export writes (appendVcard) with its UID,
//    as vCard 4.0 or 3.0.
// 3. patchCard changes a server's card only where the fields changed: a
//    line of the card belongs to the fields whose values change when the
//    line is left out of the reading; the lines that belong to a changed
//    field are replaced by the lines of newCard that belong to it (and to
//    every other field those lines held), FN follows Name, Vorname and
//    Matchcode. NOTE is the Notiz less the lines the kept properties give
//    it (CATEGORIES, a further EMAIL ...), which stay as they are. Every
//    other line (further TEL and EMAIL, PHOTO data, CATEGORIES, X-
//    properties, UID, REV) stays byte for byte, folding included. The card
//    keeps its VERSION; the new lines are written in it.
// 4. patchCard's result reads back (1) into the fields it was asked for;
//    where the mapping cannot say so (a value the reader places otherwise),
//    `exact` is false and `fields` tells what the card holds, so the caller
//    agrees on that.
#pragma once

#include <string>
#include <string_view>

#include "book/settings.h"
#include "exchange/sync_state.h"
#include "exchange/vcard.h"

namespace exchange {

// False when the text holds no card the reader takes (fields then empty).
bool readCardFields(std::string_view card, const SettingsBlock& settings, SyncFields& fields);
// The UID of a card ("" when it has none), unescaped as a text value.
std::string cardUid(std::string_view card);

std::string newCard(const AddressRecord& record, const VcardContext& context, std::string_view uid, bool vcard4);

struct PatchedCard {
    std::string card;
    SyncFields fields;   // what the card reads as
    bool exact = false;  // fields equal the target
};
PatchedCard patchCard(std::string_view serverCard, const SyncFields& target, const SettingsBlock& settings,
                      const VcardContext& context);

}  // namespace exchange
