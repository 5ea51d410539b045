// The separator of a delimited text file, chosen by a vote over its first
// line: the candidate that occurs most often outside quotes wins; a tie,
// and a line where none occurs, go to the earlier candidate.
//
// Contract
// - Candidates are at most kMaxCandidates distinct ASCII bytes other than
//   '"', CR and LF, in the order that breaks a tie.
// - CR is ignored wherever it stands. The first line ends at an LF outside
//   quotes (or where the text ends); done() tells when every candidate's
//   reading has reached it.
// - Quotes (CsvQuotes):
//   AtFieldStart: RFC 4180 as each candidate reads the line: a quote opens
//     only as the first byte of a field, "" inside is one quote, and what
//     the quotes enclose (a separator, an LF) belongs to the value.
//   Anywhere: every quote opens or closes, wherever it stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace text {

enum class CsvQuotes : std::uint8_t { AtFieldStart, Anywhere };

class SeparatorVote {
public:
    static constexpr std::size_t kMaxCandidates = 4;

    SeparatorVote(std::string_view candidates, CsvQuotes quotes);
    void feed(char c);
    bool done() const;
    char winner() const;

private:
    // One candidate's reading of the line.
    struct Reading {
        enum State : std::uint8_t { FieldStart, Unquoted, Quoted, QuoteInQuoted, Done };
        char separator = 0;
        State state = FieldStart;
        long count = 0;   // separators outside quotes
    };
    void feed(Reading& r, char c) const;
    void unquoted(Reading& r, char c) const;

    std::array<Reading, kMaxCandidates> readings_{};
    std::size_t count_ = 0;
    CsvQuotes quotes_;
};

// The vote over text (fed until done or its end).
char voteSeparator(std::string_view text, std::string_view candidates, CsvQuotes quotes);

}  // namespace text
