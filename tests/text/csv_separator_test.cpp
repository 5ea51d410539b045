// The separator vote under both quote rules, and where the two rules read a
// line differently.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/csv_separator.h"

namespace {

using text::CsvQuotes;
using text::voteSeparator;

TEST(SeparatorVote, Table) {
    struct Case {
        const char* text;
        const char* candidates;
        CsvQuotes quotes;
        char separator;
    };
    const Case cases[] = {
        {"Name;Vorname", ";,\t", CsvQuotes::AtFieldStart, ';'},
        {"Name,Vorname", ";,\t", CsvQuotes::AtFieldStart, ','},
        {"Name\tVorname", ";,\t", CsvQuotes::AtFieldStart, '\t'},
        {"Name", ";,\t", CsvQuotes::AtFieldStart, ';'},            // none: the first candidate
        {"", ",;\t|", CsvQuotes::Anywhere, ','},
        {"a;b,c", ";,\t", CsvQuotes::AtFieldStart, ';'},           // a tie: the earlier candidate
        {"a;b,c", ",;\t|", CsvQuotes::Anywhere, ','},
        {"a|b|c;d", ",;\t|", CsvQuotes::Anywhere, '|'},            // the most frequent
        {"\"Name;Zusatz\",Vorname", ";,\t", CsvQuotes::AtFieldStart, ','},
        {"\"Name;Zusatz\",Vorname", ",;\t|", CsvQuotes::Anywhere, ','},
        {"\"a\"\";b\",c", ";,\t", CsvQuotes::AtFieldStart, ','},   // "" stays inside the quotes
        {"Name\n,,,,", ";,\t", CsvQuotes::AtFieldStart, ';'},      // only the first line counts
        {"\"Name\nmit,\";Vorname\nx,y,z", ";,\t", CsvQuotes::AtFieldStart, ';'},   // a quoted LF
        {"x\r,\ry", ";,\t", CsvQuotes::AtFieldStart, ','},         // CR is ignored
        {"\"offen,", ";,\t", CsvQuotes::AtFieldStart, ';'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(voteSeparator(c.text, c.candidates, c.quotes), c.separator) << testing::PrintToString(c.text);
}

TEST(SeparatorVote, AQuoteInsideAFieldHidesOnlyUnderTheLooseRule) {
    // O"Brien: an ordinary byte at field start reading, an opening quote
    // under the loose one.
    const std::string_view line = "O\"Brien,Hans,x\";Ulm";
    EXPECT_EQ(voteSeparator(line, ",;", CsvQuotes::AtFieldStart), ',');
    EXPECT_EQ(voteSeparator(line, ",;", CsvQuotes::Anywhere), ';');
}

TEST(SeparatorVote, DoneAtTheFirstLineEndOutsideQuotes) {
    text::SeparatorVote vote(";,", CsvQuotes::AtFieldStart);
    for (char c : std::string_view("a;\"b\n")) vote.feed(c);
    EXPECT_FALSE(vote.done()) << "the LF stands inside quotes";
    for (char c : std::string_view("c\";d\n")) vote.feed(c);
    EXPECT_TRUE(vote.done());
    for (char c : std::string_view(",,,,\n")) vote.feed(c);
    EXPECT_EQ(vote.winner(), ';');
}

}  // namespace
