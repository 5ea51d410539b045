/*
 * Collects the e-mail addresses of one record and formats them as lines for a mail program's
 * query. queryLines() gets the list from emailAddresses(), drops the record if the list is empty
 * or nothing matches, and otherwise writes one line for each address in the list.
 */
#include "exchange/mail_query.h"

#include <algorithm>
#include <string_view>

namespace exchange {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

bool looksLikeAddress(std::string_view text) {
    return !text.empty() && text.find('@') != std::string_view::npos && text.find_first_of(" \t") == std::string_view::npos;
}

void keep(std::vector<std::string>& out, std::string_view value) {
    value = trimmed(value);
    if (!looksLikeAddress(value)) return;
    // Compared byte for byte, so spellings that differ in case both stay; a repeated one keeps its
    // first place.
    if (std::find(out.begin(), out.end(), value) == out.end()) out.emplace_back(value);
}

// A column of a query line: no TAB and no line break inside.
std::string column(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return out;
}

}  // namespace

std::vector<std::string> emailAddresses(const AddressRecord& r, const std::array<FieldRole, 9>& roles) {
    std::vector<std::string> out;
    for (int i = 0; i < int(roles.size()); ++i)
        if (roles[std::size_t(i)].role == Role::Email) keep(out, fieldText(r, freeExchangeField(i)));
    const std::string_view note = fieldText(r, kFieldNotiz);
    for (std::size_t start = 0; start < note.size();) {
        std::size_t end = note.find('\n', start);
        // The last line may lack its LF; start then becomes size + 1 and the loop ends.
        if (end == std::string_view::npos) end = note.size();
        const std::string_view line = note.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (roleOfLabel(trimmed(line.substr(0, colon))).role == Role::Email) keep(out, line.substr(colon + 1));
    }
    return out;
}

std::string queryLines(const AddressRecord& r, const std::array<FieldRole, 9>& roles, const SearchPattern& pattern) {
    const std::vector<std::string> mails = emailAddresses(r, roles);
    if (mails.empty()) return {};
    bool found = pattern.matches(fieldText(r, kFieldName)) || pattern.matches(fieldText(r, kFieldVorname)) ||
                 pattern.matches(fieldText(r, kFieldMatchcode));
    // One matching address is enough, and then all of the record's addresses are listed, not just
    // that one.
    for (const std::string& mail : mails) found = found || pattern.matches(std::string_view(mail));
    if (!found) return {};
    std::string name(fieldText(r, kFieldVorname));
    const std::string_view surname = fieldText(r, kFieldName);
    // The blank goes in only between two names, so a single name has none at its edge.
    if (!name.empty() && !surname.empty()) name += ' ';
    name += surname;
    if (name.empty()) name = fieldText(r, kFieldMatchcode);
    std::string lines;
    // Each column is cleaned before the TABs are put in, so that the separators themselves
    // survive.
    for (const std::string& mail : mails)
        lines += column(mail) + "\t" + column(name) + "\t" + column(fieldText(r, kFieldMatchcode)) + "\n";
    return lines;
}

}  // namespace exchange
