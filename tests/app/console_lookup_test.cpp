// The program entry and the console lookup, end to end: a copy of the real
// velmor binary runs in a temporary directory on a store built here, and its
// standard output is compared byte for byte. The copy matters: the program
// appends its settings block to the file it runs from.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "book/address.h"
#include "book/settings.h"
#include "store/bt.h"
#include "tests/support/address_store.h"
#include "tests/support/test_support.h"
#include "text/cp437.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string kPrompt = "\n\nBitte drücken Sie eine Taste ...";
const std::string kNothingFound = "Keine Adresse gefunden.\n";

// A pseudo-terminal for the lookup's standard input and output. Its output
// is not translated (no CR before LF) and it does not echo, so what the
// program writes reads back byte for byte.
class Terminal {
public:
    Terminal() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        termios mode{};
        ::tcgetattr(slave_, &mode);
        mode.c_oflag &= tcflag_t(~OPOST);
        mode.c_lflag &= tcflag_t(~ECHO);
        ::tcsetattr(slave_, TCSANOW, &mode);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool opened() const { return slave_ >= 0; }
    int program() const { return slave_; }
    void type(char key) { EXPECT_EQ(::write(master_, &key, 1), 1); }
    // What the program has written since the last call; waits up to 50 ms
    // for the first byte.
    std::string take() {
        pollfd ready{master_, POLLIN, 0};
        std::string out;
        if (::poll(&ready, 1, 50) <= 0) return out;
        char buffer[4096];
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
        return out;
    }
    // The terminal reads line by line and echoes nothing, as set up above.
    bool modeAsBefore() const {
        termios mode{};
        return ::tcgetattr(slave_, &mode) == 0 && (mode.c_lflag & ICANON) && !(mode.c_lflag & ECHO);
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct Person {
    const char* name;
    const char* vorname = "";
    const char* matchcode = "";
    const char* geburtstag = "";
};

AddressRecord record(const Person& p) {
    AddressRecord r{};
    std::strcpy(r.name, p.name);
    std::strcpy(r.vorname, p.vorname);
    std::strcpy(r.matchcode, p.matchcode);
    std::strcpy(r.geburtstag, p.geburtstag);
    buildNameKey(r);
    return r;
}

class ConsoleLookup : public ProgramCopyTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
        programSize_ = fs::file_size(program_);
    }

    // The store in the work directory, built through the store itself.
    void storeRecords(const std::vector<AddressRecord>& records) {
        ASSERT_TRUE(velmor::testing::createAddressStore((work_ / "adrdat").string(), records));
    }

    // The field selection, saved into the program copy.
    void selectFields(std::uint32_t mask) {
        SettingsBlock block{};
        setDefaultSettings(block);
        block.copyFieldMask = mask;
        ASSERT_EQ(saveSettings(program_.c_str(), block), 1);
    }

    RunResult lookup(const std::vector<std::string>& words, const std::string& input = "",
                     const std::string& locale = "C.UTF-8") {
        return runProgram(program_, words, work_.string(), input, locale);
    }

    // The lookup's standard output; it must end with 0 and say nothing else.
    std::string output(const std::vector<std::string>& words, const std::string& input = "") {
        const RunResult r = lookup(words, input);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        return r.out;
    }

    // The lookup with standard input and output on a terminal. Each time a
    // further prompt has appeared, the next of keys is typed (one key per
    // pause, never typed ahead).
    RunResult onTerminal(const std::vector<std::string>& words, const std::string& keys) {
        RunResult result;
        Terminal terminal;
        EXPECT_TRUE(terminal.opened());
        TempDir io;
        const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const pid_t pid =
            spawnProgram(program_, words, work_.string(), "C.UTF-8", terminal.program(), terminal.program(), err);
        ::close(err);
        std::size_t typed = 0;
        for (bool ended = false; !ended;) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                ended = true;
                result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            result.out += terminal.take();
            for (; typed < keys.size() && typed < countOf(result.out, kPrompt); ++typed) terminal.type(keys[typed]);
        }
        EXPECT_TRUE(terminal.modeAsBefore()) << "the terminal's mode is not restored";
        result.err = readText(io.path() / "err");
        return result;
    }

    // A lookup that finds no address: nothing on standard output, exit code
    // 0, and the one line on standard error.
    void expectNothingFound(const std::vector<std::string>& words, const std::string& why = "") {
        const RunResult r = lookup(words);
        EXPECT_EQ(r.exitCode, 0) << why;
        EXPECT_EQ(r.out, "") << why;
        EXPECT_EQ(r.err, kNothingFound) << why;
    }

    std::uintmax_t programSize_ = 0;
};

TEST_F(ConsoleLookup, DefaultSelectionPrintsMatchcodeNameVornameGeburtstag) {
    AddressRecord full = record({"Meier", "Hans", "Kunde1", "01.02.1970"});
    std::strcpy(full.strasse, "Hauptstr. 1");
    std::strcpy(full.plz, "28195");
    std::strcpy(full.ort, "Bremen");
    std::strcpy(full.telefon1, "0421 12345");
    std::strcpy(full.anrede, "Herrn");
    storeRecords({full, record({"Meiners"})});
    EXPECT_EQ(output({"Mei"}), "Kunde1\nMeier\nHans\n01.02.1970\n\nMeiners\n\n");
}

TEST_F(ConsoleLookup, PrefixMatchesInNameKeyOrderWithUmlautsTypedInUtf8) {
    storeRecords({
        record({"M\x81ller", "Hans"}),
        record({"Mueller", "Karl"}),
        record({"M\x81llersch\x94n", "Eva"}),
        record({"M\x81ller", "Anna"}),
        record({"M\x81hl", "Otto"}),
        record({"Nagel", "Ida"}),
    });
    EXPECT_EQ(output({"Müller"}), "Müller\nAnna\n\nMüller\nHans\n\nMüllerschön\nEva\n\n");
    EXPECT_EQ(output({"M"}),
              "Mueller\nKarl\n\nMühl\nOtto\n\nMüller\nAnna\n\nMüller\nHans\n\nMüllerschön\nEva\n\n");
    EXPECT_EQ(output({"müller"}), "Müller\nAnna\n\nMüller\nHans\n\nMüllerschön\nEva\n\n")
        << "no small müller is stored: the forgiving pass ignores case";
}

TEST_F(ConsoleLookup, WordsAreJoinedWithOneBlank) {
    storeRecords({record({"de Vries", "Anna"}), record({"Meier", "Hans"}), record({"Meier", "Karl"})});
    EXPECT_EQ(output({"de", "Vries"}), "de Vries\nAnna\n\n");
    EXPECT_EQ(output({"Meier"}), "Meier\nHans\n\nMeier\nKarl\n\n");
    // The name key pads the surname to 20 characters, so the exact lookup
    // finds no "Meier Hans"; the forgiving pass reads surname and first name.
    EXPECT_EQ(output({"Meier", "Hans"}), "Meier\nHans\n\n");
    EXPECT_EQ(output({"Meier               Karl"}), "Meier\nKarl\n\n") << "the whole name key can be typed";
}

TEST_F(ConsoleLookup, TheEndOfTheStore) {
    storeRecords({record({"Adam"}), record({"Zander", "Max"}), record({"Zander", "Eva"})});
    EXPECT_EQ(output({"Zander"}), "Zander\nEva\n\nZander\nMax\n\n") << "the last one printed once";
    expectNothingFound({"Zz"}, "the last record is delivered and does not match");
    EXPECT_EQ(output({"Adam"}), "Adam\n\n");
    expectNothingFound({std::string(41, 'A')}, "a search text over 40 characters never matches");
    expectNothingFound({std::string(300, 'Z')});
}

// Matchcode list records are no addresses: they would print as empty lines.
TEST_F(ConsoleLookup, MatchcodeListRecordsAreNeverPrinted) {
    AddressRecord kunde{}, lieferant{};
    makeMatchcodeListRecord(kunde, "Kunde");
    makeMatchcodeListRecord(lieferant, "Lieferant");
    storeRecords({record({"Meier", "Hans", "Kunde"}), kunde, lieferant, record({"123er Club"})});
    expectNothingFound({"?"});
    expectNothingFound({"?L"});
    expectNothingFound({"?l"}, "nor in the forgiving pass");
    EXPECT_EQ(output({"1"}), "123er Club\n\n") << "the list records lie behind it in the name index";
}

TEST_F(ConsoleLookup, EmptyStorePrintsNothing) {
    storeRecords({});
    expectNothingFound({"Meier"});
    expectNothingFound({"meier"});
}

// Where the exact lookup finds an address, its output is all there is; only
// where it finds none, a second pass ignores case and also reads the words
// as surname and first name.
TEST_F(ConsoleLookup, TheForgivingPassOnlyWhereTheExactOneFindsNothing) {
    storeRecords({
        record({"M\x81ller", "Hans"}),
        record({"m\x81ller", "Eva"}),
        record({"Bauer", "Klaus"}),
        record({"Bauer", "Klaus-Dieter"}),
        record({"Bauer", "Anna"}),
        record({"Bauermann", "Klaus"}),
        record({"de Vries", "Anna"}),
        record({"\x99zdemir", "Ali"}),
        record({"Stra\xE1mann", "Ida"}),
        record({"Klaus", "Peter"}),
        record({"Peter", "Klaus"}),
    });
    struct Case {
        std::vector<std::string> words;
        std::string out;   // "" : nothing found
    };
    const Case cases[] = {
        // Found by the exact lookup: as before, byte for byte.
        {{"müller"}, "müller\nEva\n\n"},
        {{"Müller"}, "Müller\nHans\n\n"},
        {{"Bau"}, "Bauer\nAnna\n\nBauer\nKlaus\n\nBauer\nKlaus-Dieter\n\nBauermann\nKlaus\n\n"},
        {{"Bauer               Klaus"}, "Bauer\nKlaus\n\nBauer\nKlaus-Dieter\n\n"},
        // Only by the forgiving pass, in name-key order.
        {{"MÜLLER"}, "Müller\nHans\n\nmüller\nEva\n\n"},
        {{"bauer"}, "Bauer\nAnna\n\nBauer\nKlaus\n\nBauer\nKlaus-Dieter\n\nBauermann\nKlaus\n\n"},
        {{"Bauer", "Klaus"}, "Bauer\nKlaus\n\nBauer\nKlaus-Dieter\n\n"},
        {{"bauer", "klaus-d"}, "Bauer\nKlaus-Dieter\n\n"},
        {{"Bauermann", "k"}, "Bauermann\nKlaus\n\n"},
        {{"de", "Vries", "anna"}, "de Vries\nAnna\n\n"},
        {{"DE VRIES"}, "de Vries\nAnna\n\n"},
        {{"özdemir"}, "Özdemir\nAli\n\n"},
        {{"straßmann", "ida"}, "Straßmann\nIda\n\n"},
        // Surname first wins where it finds an address: no first-name pass.
        {{"Klaus", "Peter"}, "Klaus\nPeter\n\n"},
        {{"peter", "klaus"}, "Peter\nKlaus\n\n"},
        // Only by the first-name pass: the whole first name, then the
        // beginning of the surname.
        {{"Klaus", "Bauer"}, "Bauer\nKlaus\n\nBauermann\nKlaus\n\n"},
        {{"anna", "müller"}, ""},
        {{"Anna", "de", "Vr"}, "de Vries\nAnna\n\n"},
        {{"hans", "MÜ"}, "Müller\nHans\n\n"},
        {{"Klaus-Dieter", "Bauer"}, "Bauer\nKlaus-Dieter\n\n"},
        // Found by none.
        {{"Klaus-D", "Bauer"}, ""},
        {{"Bau", "Klaus"}, ""},
        {{"Bauer", "Eva"}, ""},
        {{"Mueller"}, ""},
        {{"STRASSMANN"}, ""},
    };
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& w : c.words) words += "[" + w + "]";
        if (c.out.empty()) {
            expectNothingFound(c.words, words);
        } else {
            EXPECT_EQ(output(c.words), c.out) << words;
        }
    }
}

// "velmor Anna Müller" finds Anna Müller: the words as first name and
// surname, once surname first has found nothing.
TEST_F(ConsoleLookup, FirstNameFirstFindsWhatSurnameFirstDoesNot) {
    storeRecords({record({"M\x81ller", "Anna"}), record({"M\x81ller", "Hans"}), record({"Anna", "Berg"})});
    EXPECT_EQ(output({"Anna", "Müller"}), "Müller\nAnna\n\n");
    EXPECT_EQ(output({"anna", "mü"}), "Müller\nAnna\n\n");
    EXPECT_EQ(output({"Anna", "Berg"}), "Anna\nBerg\n\n") << "surname first still wins";
    expectNothingFound({"Eva", "Müller"});
}

TEST_F(ConsoleLookup, TheForgivingPassPausesAsTheExactOne) {
    std::vector<AddressRecord> many;
    std::string expected;
    for (int i = 10; i < 35; ++i) {
        const std::string n = std::to_string(i);
        many.push_back(record({("P" + n).c_str()}));
        expected += "P" + n + "\n" + (i == 30 ? kPrompt : "") + "\n";
    }
    storeRecords(many);
    selectFields(kCopyName);
    const RunResult r = onTerminal({"p"}, "k");
    EXPECT_EQ(r.out, expected) << "the pause after 21 lines";
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// "--help", "-h" and "--version" answer before the store is created and the
// settings are loaded: no file is made or changed, not even the program's.
TEST_F(ConsoleLookup, HelpAndVersionTouchNoFile) {
    const std::string program = readText(program_);
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"Meier", "--help"}}) {
        const RunResult r = lookup(words);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        for (const char* part : {"Aufruf: velmor", "Adresskarte", "adrdat.dt", "Programmdatei", "velmor-check",
                                 "--version", "Keine Adresse gefunden."})
            EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
        EXPECT_NE(r.out.find(fs::canonical(program_).string()), std::string::npos) << "where the settings are";
    }
    const RunResult version = lookup({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "velmor 2.0\n");
    EXPECT_EQ(version.err, "");

    EXPECT_TRUE(fs::is_empty(work_)) << "no store files";
    EXPECT_EQ(readText(program_), program) << "no settings block appended";
}

TEST_F(ConsoleLookup, TwoDashesEndTheOptions) {
    storeRecords({record({"-h"}), record({"--version"}), record({"-x"}), record({"--bogus"}), record({"de", "-x"})});
    EXPECT_EQ(output({"--", "-h"}), "-h\n\n");
    EXPECT_EQ(output({"--", "--version"}), "--version\n\n");
    EXPECT_EQ(output({"--", "-x"}), "-x\n\n");
    EXPECT_EQ(output({"--", "--bogus"}), "--bogus\n\n");
    EXPECT_EQ(output({"de", "--", "-x"}), "de\n-x\n\n") << "the words before \"--\" count as well";
    EXPECT_EQ(output({"-"}), "--bogus\n\n--version\n\n-h\n\n-x\n\n") << "a lone dash is a word";
    expectNothingFound({"--", "--help"});
}

// A word that looks like an option and is none is refused before anything
// is looked up or any file is made: exit code 2 and a pointer to --help.
TEST_F(ConsoleLookup, AnUnknownOptionIsRefused) {
    const std::string program = readText(program_);
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"-x"}, {"Meier", "--bogus"}, {"--bogus", "--help"}, {"-v", "--", "Meier"}}) {
        const RunResult r = lookup(words);
        EXPECT_EQ(r.exitCode, 2) << words.front();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("velmor: unbekannte Option "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("velmor --help"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Keine Adresse gefunden."), std::string::npos) << r.err;
    }
    EXPECT_EQ(lookup({"--bogus"}).err, "velmor: unbekannte Option --bogus (Hilfe: velmor --help)\n");
    EXPECT_TRUE(fs::is_empty(work_)) << "no store files";
    EXPECT_EQ(readText(program_), program) << "no settings block appended";
}

TEST_F(ConsoleLookup, PauseAfterMoreThanTwentyLines) {
    std::vector<AddressRecord> six;
    std::string expected;
    for (int i = 1; i <= 6; ++i) {
        const std::string n = std::to_string(i);
        six.push_back(record({("P" + n).c_str(), ("V" + n).c_str(), ("M" + n).c_str(), "01.01.2000"}));
        expected += "M" + n + "\n";
        if (i == 6) expected += kPrompt;  // line 21
        expected += "P" + n + "\nV" + n + "\n01.01.2000\n\n";
    }
    storeRecords(six);
    const RunResult r = onTerminal({"P"}, "k");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(ConsoleLookup, ThePlzLineCountsTwiceWithoutPauseTest) {
    std::vector<AddressRecord> nine;
    std::string expected;
    for (int i = 1; i <= 9; ++i) {
        const std::string n = std::to_string(i);
        AddressRecord r = record({("Name" + n).c_str()});
        std::strcpy(r.plz, ("1000" + n).c_str());
        if (i != 9) std::strcpy(r.ort, "Ort");
        nine.push_back(r);
        // Three counted lines each: seven records reach 21 on a Plz line,
        // which is not tested; the next Name line (22) pauses.
        expected += "Name" + n + "\n";
        if (i == 8) expected += kPrompt;
        expected += "1000" + n + (i != 9 ? " Ort\n" : " \n") + "\n";
    }
    storeRecords(nine);
    selectFields(kCopyName | kCopyPlzOrt);
    EXPECT_EQ(onTerminal({"Name"}, "x").out, expected);
}

// The pause is for a person reading a terminal: with standard output in a
// file or a pipe, or standard input not a terminal, every address is
// printed without a prompt and no input is read.
TEST_F(ConsoleLookup, RedirectedOutputOrInputNeverPauses) {
    std::vector<AddressRecord> many;
    std::string all;
    for (int i = 10; i < 60; ++i) {
        many.push_back(record({("P" + std::to_string(i)).c_str()}));
        all += "P" + std::to_string(i) + "\n\n";
    }
    storeRecords(many);  // 50 one-line records: a terminal would pause twice
    selectFields(kCopyName);
    EXPECT_EQ(countOf(onTerminal({"P"}, "ab").out, kPrompt), 2u) << "on a terminal it pauses";

    enum class Out { File, Pipe, Terminal };
    struct Case {
        const char* what;
        bool inputFromTerminal;
        Out out;
    } cases[] = {
        {"velmor P > file", true, Out::File},
        {"velmor P | reader", true, Out::Pipe},
        {"velmor P < file", false, Out::Terminal},
        {"velmor P < file > file", false, Out::File},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal terminal;
        ASSERT_TRUE(terminal.opened());
        TempDir io;
        writeText(io.path() / "in", "abcdef");
        const int file = ::open((io / "in").c_str(), O_RDONLY | O_CLOEXEC);
        const int in = c.inputFromTerminal ? terminal.program() : file;
        int pipeEnds[2] = {-1, -1};
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        const int outFile = ::open((io / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const int out = c.out == Out::File ? outFile : c.out == Out::Pipe ? pipeEnds[1] : terminal.program();
        const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const pid_t pid = spawnProgram(program_, {"P"}, work_.string(), "C.UTF-8", in, out, err);
        ::close(pipeEnds[1]);
        std::string text;
        char buffer[4096];
        if (c.out == Out::Pipe)
            for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
        EXPECT_EQ(waitForExit(pid), 0) << "it waited for a key nobody types";
        if (c.out == Out::File) text = readText(io.path() / "out");
        if (c.out == Out::Terminal) text = terminal.take();
        EXPECT_EQ(text, all);
        EXPECT_EQ(::lseek(file, 0, SEEK_CUR), 0) << "input was read";
        ::close(pipeEnds[0]);
        ::close(file);
        ::close(outFile);
        ::close(err);
    }
}

TEST_F(ConsoleLookup, PauseOnATerminalTakesOneKeyWithoutEnter) {
    std::vector<AddressRecord> many;
    for (int i = 10; i < 35; ++i) many.push_back(record({("P" + std::to_string(i)).c_str()}));
    storeRecords(many);
    const RunResult r = onTerminal({"P"}, "k");   // one key, no Enter
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(countOf(r.out, kPrompt), 1u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 5), "P34\n\n");
}

// A signal that ends the program while the pause waits for its key: the
// terminal gets its mode back, then the signal ends the program as it would
// have.
TEST_F(ConsoleLookup, ASignalDuringThePauseRestoresTheTerminal) {
    std::vector<AddressRecord> many;
    for (int i = 10; i < 35; ++i) many.push_back(record({("P" + std::to_string(i)).c_str()}));
    storeRecords(many);
    // SIGQUIT would leave a core file: none for the program started here.
    rlimit cores{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &cores), 0);
    const rlimit noCores{0, cores.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCores), 0);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        Terminal terminal;
        ASSERT_TRUE(terminal.opened());
        const int slave = terminal.program();
        TempDir io;
        const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const pid_t pid = spawnProgram(program_, {"P"}, work_.string(), "C.UTF-8", slave, slave, err);
        // The pause has begun once the terminal reads without Enter; nothing
        // is typed, so it stays there until the signal comes.
        bool paused = false;
        for (int tries = 0; tries < 3000 && !paused; ++tries) {
            termios mode{};
            paused = ::tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
            if (!paused) ::usleep(10 * 1000);
        }
        EXPECT_TRUE(paused) << "the lookup never paused";
        ASSERT_EQ(::kill(pid, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_TRUE(terminal.modeAsBefore()) << "the terminal's mode is not restored";
        ::close(err);
        EXPECT_NE(terminal.take().find(kPrompt), std::string::npos);
    }
    ::setrlimit(RLIMIT_CORE, &cores);
}

TEST_F(ConsoleLookup, OtherCharacterSetsGoThroughIconv) {
    storeRecords({record({"M\x81ller", "J\x94rg"})});
    const RunResult ascii = lookup({"M"}, "", "C");
    EXPECT_EQ(ascii.exitCode, 0);
    EXPECT_EQ(ascii.out, "M?ller\nJ?rg\n\n") << "a character the locale lacks prints as ?";
    const RunResult unreadable = lookup({"Müller"}, "", "C");
    EXPECT_EQ(unreadable.out, "") << "bytes outside ASCII are no characters in C";
    EXPECT_EQ(unreadable.err, kNothingFound);
}

TEST_F(ConsoleLookup, AWordWithACharacterCp437LacksMatchesNothing) {
    storeRecords({record({"Euro"}), record({"E"})});
    expectNothingFound({"E€"});
    expectNothingFound({"E\xff"}, "malformed UTF-8");
    EXPECT_EQ(output({"Euro"}), "Euro\n\n");
}

std::map<std::string, std::string> filesOf(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename()] = readText(e.path());
    return files;
}

TEST_F(ConsoleLookup, FirstStartCreatesTheFourFilesAndASecondStartNothing) {
    const RunResult first = lookup({"Meier"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err, kNothingFound) << "nothing else: the files are made silently";
    const std::map<std::string, std::string> created = filesOf(work_);
    ASSERT_EQ(created.size(), 4u);
    for (const char* name : {"adrdat.dt", "adrdat.nx0", "adrdat.nx1", "adrdat.nx2"})
        EXPECT_EQ(created.count(name), 1u) << name;

    const RunResult second = lookup({"Meier"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, kNothingFound);
    EXPECT_EQ(filesOf(work_), created) << "the second start changes no file";

    // Opened here (by another name, which the files record) the store is empty.
    const std::string base = (work_ / "adrdat").string();
    const int store = btOpen(base.c_str());
    ASSERT_GT(store, 0) << btErrorText();
    EXPECT_EQ(btCount(store), 0);
    btClose(store);
}

TEST_F(ConsoleLookup, WithoutWordsTheWindowedStartTakesOver) {
    // Here without a terminal: the windowed start cannot set up the screen.
    const RunResult r = lookup({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Kein Terminal"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(work_ / "adrdat.dt"));
}

TEST_F(ConsoleLookup, StoreMessagesGoToStandardError) {
    // A data file that cannot be created: a link to a missing directory.
    fs::create_symlink(dir_.path() / "missing" / "adrdat.dt", work_ / "adrdat.dt");
    // Without a store the program ends before any screen is set up.
    const RunResult uncreatable = lookup({"Meier"});
    EXPECT_EQ(uncreatable.exitCode, 1);
    EXPECT_EQ(uncreatable.out, "");
    EXPECT_NE(uncreatable.err.find("Adressendatei konnte nicht erstellt werden !\n"), std::string::npos)
        << uncreatable.err;
    EXPECT_EQ(uncreatable.err.find("Kein Terminal"), std::string::npos) << uncreatable.err;

    // A store whose index file cannot be opened.
    fs::remove(work_ / "adrdat.dt");
    for (const auto& e : fs::directory_iterator(work_)) fs::remove(e.path());
    storeRecords({record({"Meier"})});
    fs::remove(work_ / "adrdat.nx2");
    fs::create_directory(work_ / "adrdat.nx2");
    // A store that is there but does not open ends the program. A
    // directory in a file's place is named as such: no repair replaces it.
    const RunResult unopenable = lookup({"Meier"});
    EXPECT_EQ(unopenable.exitCode, 1);
    EXPECT_EQ(unopenable.out, "") << "the lookup does not run without a store";
    EXPECT_NE(unopenable.err.find("Datei konnte nicht geöffnet werden!\n"), std::string::npos)
        << unopenable.err;
    EXPECT_NE(unopenable.err.find("adrdat.nx2 ist keine Datei, sondern ein Verzeichnis.\n"), std::string::npos)
        << unopenable.err;
    EXPECT_EQ(unopenable.err.find("velmor-check --repair"), std::string::npos) << unopenable.err;
}

// ---- the settings block in the program file --------------------------------

std::string defaultBlock() {
    SettingsBlock block{};
    setDefaultSettings(block);
    unsigned char bytes[kSettingsBlockSize];
    encodeSettings(block, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST_F(ConsoleLookup, FirstRunAppendsTheSettingsBlockToTheProgram) {
    storeRecords({record({"Meier", "Hans", "K1", "01.01.1990"})});
    const std::string original = readText(program_);
    const fs::perms mode = fs::status(program_).permissions();
    EXPECT_EQ(output({"Meier"}), "K1\nMeier\nHans\n01.01.1990\n\n");
    const std::string once = readText(program_);
    ASSERT_EQ(once.size(), programSize_ + kSettingsBlockSize);
    EXPECT_EQ(once.substr(0, original.size()), original);
    EXPECT_EQ(once.substr(original.size()), defaultBlock());
    EXPECT_EQ(fs::status(program_).permissions(), mode);

    EXPECT_EQ(output({"Meier"}), "K1\nMeier\nHans\n01.01.1990\n\n") << "the program still runs";
    EXPECT_EQ(readText(program_), once) << "the second run finds its block";
}

TEST_F(ConsoleLookup, SettingsAreFoundFromAnyDirectory) {
    AddressRecord r = record({"Meier", "Hans"});
    std::strcpy(r.strasse, "Hauptstr. 1");
    storeRecords({r});
    selectFields(kCopyName | kCopyStrasse);
    EXPECT_EQ(output({"Meier"}), "Meier\nHauptstr. 1\n\n");

    // Started through a link elsewhere: the program file is still the binary.
    fs::create_symlink(program_, work_ / "link");
    const RunResult linked = runProgram((work_ / "link").string(), {"Meier"}, work_.string());
    EXPECT_EQ(linked.out, "Meier\nHauptstr. 1\n\n");
    EXPECT_EQ(fs::file_size(program_), programSize_ + kSettingsBlockSize);
}

TEST_F(ConsoleLookup, SavingWhileTheProgramRunsFromItsFile) {
    std::vector<AddressRecord> six;
    for (int i = 1; i <= 6; ++i) six.push_back(record({("P" + std::to_string(i)).c_str(), "V", "M", "D"}));
    storeRecords(six);
    selectFields(kDefaultCopyFieldMask);

    Terminal terminal;
    ASSERT_TRUE(terminal.opened());
    TempDir io;
    const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const pid_t pid =
        spawnProgram(program_, {"P"}, work_.string(), "C.UTF-8", terminal.program(), terminal.program(), err);
    ::close(err);

    std::string seen;
    for (int tries = 0; tries < 600 && seen.find(kPrompt) == std::string::npos; ++tries) seen += terminal.take();
    ASSERT_NE(seen.find(kPrompt), std::string::npos) << "the program never paused: " << seen;
    // The program now waits at its pause, running from the file.
    SettingsBlock changed{};
    ASSERT_EQ(loadSettings(program_.c_str(), changed), 1);
    changed.copyFieldMask = kCopyName;
    EXPECT_EQ(saveSettings(program_.c_str(), changed), 1);

    terminal.type('k');
    EXPECT_EQ(waitForExit(pid), 0);
    seen += terminal.take();
    std::string expected;
    for (int i = 1; i <= 6; ++i) expected += std::string("M\n") + (i == 6 ? kPrompt : "") + "P" + std::to_string(i) + "\nV\nD\n\n";
    EXPECT_EQ(seen, expected) << "the running program keeps the block it loaded";

    EXPECT_EQ(output({"P"}), "P1\n\nP2\n\nP3\n\nP4\n\nP5\n\nP6\n\n") << "the new block is used";
    EXPECT_EQ(fs::file_size(program_), programSize_ + kSettingsBlockSize);
}

}  // namespace
