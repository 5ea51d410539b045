// The examples of the README and the manual page, run as written: every
// "velmor ..." command line is taken from README.md (code spans and
// indented code lines) and velmor.1 (bold text outside the synopsis), and
// run by /bin/sh against a copy of the real program in a directory of its
// own with a small store. A new example is run as soon as it is written;
// one that fails, or a document whose examples can no longer be found,
// fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "book/address.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif
#ifndef VELMOR_SOURCE_DIR
#error "VELMOR_SOURCE_DIR names the checkout that holds README.md and velmor.1"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string trimmed(std::string text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool isExample(const std::string& line) { return line.rfind("velmor ", 0) == 0; }

// A form with a placeholder (NAME, TEXT, DATEI, [TAGE], a | b) describes
// command lines instead of showing one.
bool isPlaceholderForm(const std::string& line) {
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        if (word.find_first_of("[|") != std::string::npos) return true;
        const bool capitals = word.size() > 1 && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
        if (capitals) return true;
    }
    return false;
}

// README.md: `velmor ...` code spans, and indented code lines that begin
// with "velmor " (a trailing "# comment" is no part of them).
std::vector<std::string> readmeExamples(const std::string& text) {
    std::vector<std::string> found;
    for (std::size_t at = text.find("`velmor "); at != std::string::npos; at = text.find("`velmor ", at + 1)) {
        const std::size_t end = text.find('`', at + 1);
        if (end == std::string::npos) break;
        std::string span = text.substr(at + 1, end - at - 1);
        for (char& c : span)
            if (c == '\n') c = ' ';
        found.push_back(span);
    }
    for (const std::string& line : linesOf(text)) {
        if (line.rfind("    ", 0) != 0) continue;
        std::string code = trimmed(line);
        const std::size_t comment = code.find(" #");
        if (comment != std::string::npos) code = trimmed(code.substr(0, comment));
        if (isExample(code)) found.push_back(code);
    }
    return found;
}

// The text of roff escapes as the manual shows it.
std::string unescaped(const std::string& roff) {
    static const std::pair<const char*, const char*> kEscapes[] = {
        {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\(oq", "'"}, {"\\(cq", "'"}, {"\\&", ""},
        {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""}, {"\\e", "\\"},
    };
    std::string text;
    for (std::size_t i = 0; i < roff.size();) {
        bool replaced = false;
        for (const auto& [escape, with] : kEscapes) {
            if (roff.compare(i, std::strlen(escape), escape) == 0) {
                text += with;
                i += std::strlen(escape);
                replaced = true;
                break;
            }
        }
        if (!replaced) text += roff[i++];
    }
    return text;
}

// The arguments of a roff request line: words, or "quoted words".
std::vector<std::string> requestArguments(const std::string& rest) {
    std::vector<std::string> args;
    for (std::size_t i = 0; i < rest.size();) {
        if (rest[i] == ' ') {
            ++i;
        } else if (rest[i] == '"') {
            const std::size_t end = rest.find('"', i + 1);
            args.push_back(rest.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
            i = end == std::string::npos ? rest.size() : end + 1;
        } else {
            const std::size_t end = rest.find(' ', i);
            args.push_back(rest.substr(i, end == std::string::npos ? std::string::npos : end - i));
            i = end == std::string::npos ? rest.size() : end;
        }
    }
    return args;
}

// velmor.1: bold text that begins with "velmor " (.B, and the bold parts of
// .BR, .RB, .BI, .IB), outside the synopsis, which shows forms.
std::vector<std::string> manualExamples(const std::string& text) {
    std::vector<std::string> found;
    bool synopsis = false;
    for (const std::string& line : linesOf(text)) {
        if (line.rfind(".SH", 0) == 0) synopsis = line.find("BERSICHT") != std::string::npos;
        if (synopsis || line.size() < 3 || line[0] != '.') continue;
        const std::size_t blank = line.find(' ');
        const std::string request = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
        if (blank == std::string::npos) continue;
        const std::vector<std::string> args = requestArguments(line.substr(blank + 1));
        std::vector<std::string> bold;
        if (request == "B") {
            std::string all;
            for (const std::string& arg : args) all += (all.empty() ? "" : " ") + arg;
            bold.push_back(all);
        } else if (request == "BR" || request == "BI" || request == "RB" || request == "IB") {
            for (std::size_t i = request[0] == 'B' ? 0 : 1; i < args.size(); i += 2) bold.push_back(args[i]);
        }
        for (const std::string& part : bold) {
            const std::string example = unescaped(part);
            if (isExample(example)) found.push_back(example);
        }
    }
    return found;
}

// What an example is documented to end with, where that is not 0.
struct Documented {
    int exitCode;
    std::string err;
};
const std::map<std::string, Documented> kDocumentedFailures = {
    {"velmor --bogus", {2, "velmor: unbekannte Option --bogus (Hilfe: velmor --help)\n"}},
};

// Code spans that name a mode in a sentence rather than show a command
// line ("`velmor --import` stores in the same batches").
const std::set<std::string> kMentions = {"velmor --import"};

// A birthday five days from today, so that every --birthdays example of
// 14 days or more lists it.
std::string birthdaySoon() {
    const std::time_t soon = std::time(nullptr) + 5 * 24 * 60 * 60;
    std::tm day{};
    ::localtime_r(&soon, &day);
    char text[16];
    std::strftime(text, sizeof text, "%d.%m.1990", &day);
    return text;
}

// The addresses the examples look for (CP437).
std::vector<AddressRecord> exampleStore() {
    AddressRecord mueller = velmor::testing::addressRecord("M\x81ller", "J\x81rgen");
    std::strcpy(mueller.matchcode, "MUELLER");
    std::strcpy(mueller.ort, "Hamburg");
    std::strcpy(mueller.telefon2, "0171 7654321");
    std::strcpy(mueller.notiz, "E-Mail: juergen@example.org");
    AddressRecord bauer = velmor::testing::addressRecord("Bauer", "Klaus");
    std::strcpy(bauer.geburtstag, birthdaySoon().c_str());
    AddressRecord dash = velmor::testing::addressRecord("-x", "");
    AddressRecord name = velmor::testing::addressRecord("Namenlos", "Nina");
    return {mueller, bauer, dash, name};
}

// The files an example reads: the words after --import (a folder when the
// word ends with "/").
std::vector<std::string> importedFiles(const std::string& example) {
    std::istringstream words(example);
    std::vector<std::string> files;
    bool after = false;
    for (std::string word; words >> word && word != "#";) {
        if (after && word[0] != '-') files.push_back(word);
        after = after || word == "--import";
    }
    return files;
}

// Every file of a directory with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
        if (!entry.is_directory()) files[fs::relative(entry.path(), dir).string()] = readText(entry.path());
    return files;
}

class DocumentedExamples : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        ::setenv("PATH", ((dir_.path() / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }

    // Runs the example in a directory of its own with the example store.
    void run(const std::string& example, int number) {
        SCOPED_TRACE(example);
        const fs::path dir = dir_.path() / ("example" + std::to_string(number));
        fs::create_directory(dir);
        ASSERT_TRUE(velmor::testing::createAddressStore((dir / "adrdat").string(), exampleStore()));
        int n = 0;
        for (const std::string& file : importedFiles(example)) {
            const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Neu" + std::to_string(++n) +
                                     ";Nina;;;\r\nTEL;TYPE=CELL:0171 1\r\nEND:VCARD\r\n";
            if (file.back() == '/') {
                fs::create_directory(dir / file);
                writeText(dir / file / "neu.vcf", card);
            } else {
                writeText(dir / file, card);
            }
        }
        const std::map<std::string, std::string> before = snapshot(dir);
        const RunResult r = runProgram("/bin/sh", {"-c", example}, dir.string());
        const auto documented = kDocumentedFailures.find(example);
        if (documented != kDocumentedFailures.end()) {
            EXPECT_EQ(r.exitCode, documented->second.exitCode) << r.err;
            EXPECT_EQ(r.err, documented->second.err);
            EXPECT_EQ(snapshot(dir), before) << "a refused command line touches no file";
            return;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("velmor:"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Keine"), std::string::npos) << "the example finds nothing: " << r.err;
        EXPECT_TRUE(r.out != "" || snapshot(dir) != before) << "neither output nor a file written";
    }

    std::string savedPath_;
};

TEST_F(DocumentedExamples, EveryCommandLineOfTheReadmeAndTheManualRunsAsDocumented) {
    const fs::path source = VELMOR_SOURCE_DIR;
    std::vector<std::string> readme = readmeExamples(readText(source / "README.md"));
    std::vector<std::string> manual = manualExamples(readText(source / "velmor.1"));
    ASSERT_FALSE(readme.empty()) << "no example found in README.md";
    ASSERT_FALSE(manual.empty()) << "no example found in velmor.1";

    std::set<std::string> examples;
    for (const std::vector<std::string>* list : {&readme, &manual})
        for (const std::string& example : *list)
            if (!isPlaceholderForm(example) && kMentions.count(example) == 0) examples.insert(example);
    // The documents show every mode and option; an extraction that misses
    // one has lost its way in a changed document.
    for (const char* shown : {"--search", "--birthdays", "--export vcard", "--export csv", "--separator",
                              "--import", "--help", "--version", "-- ", "--export vcard3", "--mutt-query", "--aerc-query"}) {
        bool found = false;
        for (const std::string& example : examples) found = found || example.find(shown) != std::string::npos;
        EXPECT_TRUE(found) << "no example shows " << shown;
    }
    for (const auto& [example, result] : kDocumentedFailures)
        EXPECT_EQ(examples.count(example), 1u) << "no longer in the documents: " << example;
    for (const std::string& mention : kMentions)
        EXPECT_NE(std::find(readme.begin(), readme.end(), mention), readme.end()) << "no longer in README.md: " << mention;

    int number = 0;
    for (const std::string& example : examples) {
        std::cout << "  " << example << "\n";
        run(example, ++number);
    }
    std::cout << examples.size() << " examples run (" << readme.size() << " in README.md, " << manual.size()
              << " in velmor.1)\n";
}

// The extraction itself, on a piece of each document's form.
TEST(DocumentedExampleExtraction, FindsCodeSpansCodeLinesAndBoldManualText) {
    const std::vector<std::string> readme = readmeExamples(
        "a lookup (`velmor Müller`) and `velmor-check` and `velmor`\n"
        "\n"
        "      velmor --export csv --separator ';' a.csv   # the comment\n"
        "    velmor-check --repair\n"
        "velmor --not-indented\n");
    EXPECT_EQ(readme, (std::vector<std::string>{"velmor Müller", "velmor --export csv --separator ';' a.csv"}));
    const std::vector<std::string> manual = manualExamples(
        ".SH ÜBERSICHT\n"
        ".B velmor \\-\\-search\n"
        ".SH BESCHREIBUNG\n"
        ".B velmor\n"
        ".B velmor \\-\\-export csv \\-\\-separator \\(aq;\\(aq adressen.csv\n"
        ".RB ( \"velmor \\-\\- \\-x\" ).\n"
        ".BR \"velmor Klaus Bauer\" ,\n"
        ".B velmor\\-check \\-\\-repair\n");
    EXPECT_EQ(manual, (std::vector<std::string>{"velmor --export csv --separator ';' adressen.csv", "velmor -- -x",
                                                "velmor Klaus Bauer"}));
    EXPECT_TRUE(isPlaceholderForm("velmor NAME"));
    EXPECT_TRUE(isPlaceholderForm("velmor --birthdays [TAGE]"));
    EXPECT_FALSE(isPlaceholderForm("velmor Müller"));
    EXPECT_FALSE(isPlaceholderForm("velmor --export csv --separator ';' adressen.csv"));
}

// The alternating font macros (.BR, .IR ...) join their arguments without
// a blank: two plain words side by side among them run together in the
// printed page ("Trenner.EinFeld").
TEST(Manual, NoAlternatingMacroRunsWordsTogether) {
    const std::string text = readText(fs::path(VELMOR_SOURCE_DIR) / "velmor.1");
    auto isWord = [](const std::string& arg) {
        auto letter = [](unsigned char c) { return std::isalpha(c) != 0 || c >= 0x80; };
        return !arg.empty() && letter(static_cast<unsigned char>(arg.front())) && letter(static_cast<unsigned char>(arg.back()));
    };
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        static const std::set<std::string> kAlternating = {".BR", ".RB", ".IR", ".RI", ".BI", ".IB"};
        if (kAlternating.count(line.substr(0, 3)) == 0 || line.size() < 4 || line[3] != ' ') continue;
        // Arguments as roff splits them: at blanks, outside double quotes.
        std::vector<std::pair<std::string, bool>> args;   // text, quoted
        for (std::size_t at = 4; at < line.size();) {
            if (line[at] == ' ') {
                ++at;
            } else if (line[at] == '"') {
                const std::size_t end = line.find('"', at + 1);
                args.emplace_back(line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1), true);
                at = end == std::string::npos ? line.size() : end + 1;
            } else {
                const std::size_t end = std::min(line.find(' ', at), line.size());
                args.emplace_back(line.substr(at, end - at), false);
                at = end;
            }
        }
        for (std::size_t k = 0; k + 1 < args.size(); ++k)
            EXPECT_FALSE(!args[k].second && !args[k + 1].second && isWord(args[k].first) && isWord(args[k + 1].first))
                << "velmor.1:" << number << " runs \"" << args[k].first << "\" and \"" << args[k + 1].first
                << "\" together: " << line;
    }
}

}  // namespace
