// What mail programs ask an address book: the e-mail addresses of the
// addresses that match a text (mutt's query_command, aerc's
// address-book-cmd).
//
// Contract
// - An address's e-mail addresses: the values of its free fields whose
//   label means e-mail (field_roles.h: "Mail", "E-Mail", "EMail" ...), then
//   those of its Notiz's "label: value" lines whose label names e-mail (the
//   import puts every address without a field there), in that order, each
//   once, trimmed; only values that hold an "@" and no blank.
// - An address matches when the pattern (the --search match: case and
//   accents ignored) is found in its Name, Vorname, Matchcode or one of its
//   e-mail addresses.
// - One line per e-mail address of a matching address: address, TAB, name
//   ("Vorname Name", the Matchcode without names), TAB, the Matchcode; CP437
//   like every text inside the program, and neither TAB nor line break in
//   any column (each becomes a blank).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "book/address.h"
#include "exchange/field_roles.h"
#include "exchange/search_match.h"

namespace exchange {

std::vector<std::string> emailAddresses(const AddressRecord& record, const std::array<FieldRole, 9>& roles);

// The query lines of one address ("" when it does not match or has no
// e-mail address), each ended by a LF.
std::string queryLines(const AddressRecord& record, const std::array<FieldRole, 9>& roles,
                       const SearchPattern& pattern);

}  // namespace exchange
