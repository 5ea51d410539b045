/*
 * Runs one small state machine per candidate over the same bytes, because where a quoted field
 * starts, and so where the line ends, can depend on the separator assumed. The constructor fixes
 * the candidates in tie order, feed() advances all their readings, done() reports when no reading
 * needs more, and winner() compares the counts. voteSeparator() drives that sequence and stops
 * early once the vote is done.
 */
#include "text/csv_separator.h"

namespace text {

namespace {
constexpr char kQuote = '"';
}

SeparatorVote::SeparatorVote(std::string_view candidates, CsvQuotes quotes) : quotes_(quotes) {
    for (char c : candidates) {
        if (count_ == kMaxCandidates) break;
        readings_[count_++].separator = c;
    }
}

void SeparatorVote::feed(char c) {
    if (c == '\r') return;
    for (std::size_t i = 0; i < count_; ++i) feed(readings_[i], c);
}

bool SeparatorVote::done() const {
    for (std::size_t i = 0; i < count_; ++i)
        if (readings_[i].state != Reading::Done) return false;
    return true;
}

char SeparatorVote::winner() const {
    if (count_ == 0) return 0;
    const Reading* best = &readings_[0];
    // Strictly greater, so on equal counts the earlier candidate stays.
    for (std::size_t i = 1; i < count_; ++i)
        if (readings_[i].count > best->count) best = &readings_[i];
    return best->count > 0 ? best->separator : readings_[0].separator;
}

void SeparatorVote::feed(Reading& r, char c) const {
    switch (r.state) {
    case Reading::Done: return;
    case Reading::FieldStart:
    case Reading::Unquoted:
        // With candidates ";," the line x,"a;b;c" gives ';' 2 and ',' 1 under AtFieldStart, since
        // for ';' the quote stands mid-field; under Anywhere it gives 0 and 1.
        if (c == kQuote && (r.state == Reading::FieldStart || quotes_ == CsvQuotes::Anywhere)) {
            r.state = Reading::Quoted;
            return;
        }
        unquoted(r, c);
        return;
    case Reading::Quoted:
        // Anywhere needs no QuoteInQuoted: a doubled quote closes and at once reopens.
        if (c == kQuote) r.state = quotes_ == CsvQuotes::Anywhere ? Reading::Unquoted : Reading::QuoteInQuoted;
        return;
    case Reading::QuoteInQuoted:
        // "" is a quote inside the value; anything else closed it.
        if (c == kQuote) {
            r.state = Reading::Quoted;
            return;
        }
        unquoted(r, c);
        return;
    }
}

void SeparatorVote::unquoted(Reading& r, char c) const {
    if (c == '\n') {
        r.state = Reading::Done;
    } else if (c == r.separator) {
        ++r.count;
        r.state = Reading::FieldStart;
    } else {
        r.state = Reading::Unquoted;
    }
}

char voteSeparator(std::string_view text, std::string_view candidates, CsvQuotes quotes) {
    SeparatorVote vote(candidates, quotes);
    for (std::size_t i = 0; i < text.size() && !vote.done(); ++i) vote.feed(text[i]);
    return vote.winner();
}

}  // namespace text
