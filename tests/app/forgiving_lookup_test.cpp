// The console lookup against a model of its contract: on random stores of
// names in every case, with umlauts, blanks, names longer than the name key
// holds and matchcode list records, every search text prints exactly the
// addresses the contract chooses, in name-index order, however the lookup
// finds them in the index.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/lookup.h"
#include "book/address.h"
#include "book/settings.h"
#include "store/bt.h"
#include "tests/support/temp_dir.h"
#include "text/cp437.h"

namespace {

class Collect final : public Console {
public:
    void write(std::string_view text) override { out.append(text); }
    void waitForKey() override {}
    std::string out;
};

// The printed addresses: with only the matchcode selected, each is "#n".
std::vector<std::string> printedIds(const std::string& out) {
    std::vector<std::string> ids;
    for (std::size_t at = out.find('#'); at != std::string::npos; at = out.find('#', at + 1))
        ids.push_back(out.substr(at, out.find('\n', at) - at));
    return ids;
}

using cp437::sameLetters;

bool beginsWith(std::string_view text, std::string_view prefix, bool anyCase) {
    if (text.size() < prefix.size()) return false;
    return anyCase ? sameLetters(text.substr(0, prefix.size()), prefix) : text.substr(0, prefix.size()) == prefix;
}

std::string_view textOf(const char* field, std::size_t size) { return {field, strnlen(field, size)}; }

// The contract: the addresses whose name key begins with the text, byte for
// byte; only when there are none, those whose name key begins with it in
// any case, or whose surname is the text before a blank and whose first
// name begins with the text after it, both in any case; only when there are
// none either, those whose first name is the text before a blank and whose
// surname begins with the text after it, both in any case. List records
// never.
std::vector<std::string> expectedIds(int fd, std::string_view search) {
    std::vector<AddressRecord> inOrder;
    AddressRecord r{};
    if (btStart(fd, &r) == 1) {
        do inOrder.push_back(r);
        while (btNext(fd, &r) == 1 && btStatus() != kBtEndReached);
    }
    std::vector<std::string> exact, forgiving, firstNameFirst;
    for (const AddressRecord& a : inOrder) {
        if (isMatchcodeListRecord(a)) continue;
        const std::string_view key = textOf(a.nameKey, kNameKeyLength);
        if (search.size() <= std::size_t(kNameKeyLength) && beginsWith(key, search, false)) exact.push_back(a.matchcode);
        bool loose = beginsWith(key, search, true);
        for (std::size_t b = search.find(' '); !loose && b != std::string_view::npos; b = search.find(' ', b + 1))
            loose = b > 0 && b + 1 < search.size() && sameLetters(textOf(a.name, sizeof a.name), search.substr(0, b)) &&
                    beginsWith(textOf(a.vorname, sizeof a.vorname), search.substr(b + 1), true);
        if (loose) forgiving.push_back(a.matchcode);
        bool reversed = false;
        for (std::size_t b = search.find(' '); !reversed && b != std::string_view::npos; b = search.find(' ', b + 1))
            reversed = b > 0 && b + 1 < search.size() &&
                       sameLetters(textOf(a.vorname, sizeof a.vorname), search.substr(0, b)) &&
                       beginsWith(textOf(a.name, sizeof a.name), search.substr(b + 1), true);
        if (reversed) firstNameFirst.push_back(a.matchcode);
    }
    if (!exact.empty()) return exact;
    return forgiving.empty() ? firstNameFirst : forgiving;
}

const char* const kSurnames[] = {
    "Ab"_cp, "ab"_cp, "AB"_cp, "äb"_cp, "Äb"_cp, "Ab Cd"_cp, "ab cd"_cp, "Müller"_cp, "müller"_cp,
    "MÜLLER"_cp, "Mueller"_cp, "Öz"_cp, "öz"_cp, "Oz"_cp, "de Vries"_cp, "De Vries"_cp, "DE VRIES"_cp, "Zz"_cp,
    "zz"_cp, "Abcdefghijklmnopqrstuvw"_cp, "ABCDEFGHIJKLMNOPQRSTUVWXY"_cp, "A"_cp, "a"_cp, ""_cp,
};
const char* const kFirstNames[] = {
    "Anna"_cp, "anna"_cp, "ÄNNE"_cp, "Änne"_cp, "Bo"_cp, "bo"_cp, ""_cp, "Anna Lena"_cp, "Zoé"_cp,
    "Abcdefghijklmnopqrstuvw"_cp,
};
const char* const kTexts[] = {
    "ab"_cp, "AB"_cp, "äb"_cp, "ÄB"_cp, "ab cd"_cp, "AB CD anna"_cp, "ab anna"_cp, "ab  anna"_cp, "ab a"_cp,
    "müller"_cp, "MÜLLER bo"_cp, "mueller"_cp, "öz"_cp, "oz"_cp, "de vries"_cp, "de vries anna lena"_cp,
    "de vries ä"_cp, "zz"_cp, "ZZ BO"_cp, " ab"_cp, " "_cp, "a"_cp, "a anna"_cp, "q"_cp, "abcdefghijklmnopqrstuvw"_cp,
    "ABCDEFGHIJKLMNOPQRSTUVWXY ab"_cp, "abcdefghijklmnopqrstuvw abcdefghijklmnopqrstuvwxyz"_cp,
    "abcdefghijklmnopqrstuvw                     abc"_cp, "Ab                  anna"_cp, "ab "_cp, "?ab"_cp,
    "?"_cp, "é"_cp, "zoé"_cp, "anna ab"_cp, "BO MÜLLER"_cp, "anna lena de"_cp, "änne ab cd"_cp, "anna müll"_cp,
    "bo abcdefghijklmnopqrstuvw"_cp, "bo abcdefghijklmnopqrstuvwxyz"_cp, "zoé zz"_cp, "anna q"_cp, "anna  ab"_cp,
    "abcdefghijklmnopqrstuvw ab"_cp,
};

TEST(ForgivingLookup, PrintsWhatAWalkOverTheWholeIndexWouldChoose) {
    std::mt19937 random(20261220);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("store " + std::to_string(round));
        velmor::testing::TempDir dir("lookup");
        const std::string base = (dir.path() / "adrdat").string();
        ASSERT_EQ(btCreate(base.c_str(), kAddressRecordSize, kAddressKeys, kAddressDuplicates), 1) << btErrorText();
        const int fd = btOpen(base.c_str());
        ASSERT_GT(fd, 0) << btErrorText();
        const int count = 50 + 60 * round;
        for (int i = 0; i < count; ++i) {
            AddressRecord r{};
            if (random() % 25 == 0) {
                makeMatchcodeListRecord(r, random() % 2 ? "ab"_cp : "Zz"_cp);
            } else {
                std::strcpy(r.name, kSurnames[random() % std::size(kSurnames)]);
                std::strcpy(r.vorname, kFirstNames[random() % std::size(kFirstNames)]);
                buildNameKey(r);
            }
            std::snprintf(r.matchcode, sizeof r.matchcode, "#%d", i);
            ASSERT_EQ(btAdd(fd, &r), 1) << btErrorText();
        }
        for (const char* text : kTexts) {
            SCOPED_TRACE(std::string("text \"") + text + "\"");
            Collect console;
            const WalkOutcome outcome = consoleLookup(fd, text, kCopyMatchcode, console);
            const std::vector<std::string> expected = expectedIds(fd, text);
            EXPECT_EQ(printedIds(console.out), expected);
            EXPECT_EQ(outcome.printed, int(expected.size()));
            EXPECT_FALSE(outcome.damaged);
            btSelect(fd, kNameIndex);
        }
        ASSERT_EQ(btClose(fd), 1);
    }
}

}  // namespace
