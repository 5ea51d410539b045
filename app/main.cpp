// The program entry: prepares the address store, then runs the console
// lookup (words on the command line) or the windowed start (no words).
#include <clocale>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/address.h"
#include "app/console.h"
#include "app/db.h"
#include "app/lookup.h"
#include "app/winmain.h"
#include "store/bt.h"
#include "tools/settings.h"
#include "ui/cp437.h"

namespace {

// Creates the store files unless they exist. btCreate gives 0 both for an
// existing store and for a data file that cannot be created; only the
// second is a failure worth telling.
void createAddressStore(const ui::LocaleText& locale) {
    const int created = btCreate(kAddressStore, kAddressRecordSize, kAddressKeys, kAddressDuplicates);
    const std::string dataFile = btDataFileName(kAddressStore);
    if (created == -1 || (created == 0 && ::access(dataFile.c_str(), F_OK) != 0))
        printError(locale, "Adressendatei konnte nicht erstellt werden !\n");
}

// A store whose files are there but do not open was damaged or not closed
// properly (a file left dirty): running on would fail every command.
bool storeFilesPresent() {
    const std::string dataFile = btDataFileName(kAddressStore);
    return ::access(dataFile.c_str(), F_OK) == 0;
}

// The store opens its files for reading and writing: a file the user may
// not write is no damage, and a repair would not help.
bool storeFilesWritable() {
    std::vector<std::string> files{btDataFileName(kAddressStore)};
    for (int i = 0; kAddressKeys[2 * i] >= 0; ++i) files.push_back(btIndexFileName(kAddressStore, i));
    for (const std::string& file : files) {
        if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), R_OK | W_OK) != 0) return false;
    }
    return true;
}

void tellUnopenableStore(const ui::LocaleText& locale) {
    if (!storeFilesWritable()) {
        printError(locale, "Die Adressendatei kann nicht geöffnet werden: Ihnen fehlt das Recht, sie zu "
                           "lesen und zu schreiben.\n"_cp);
        return;
    }
    printError(locale,
               "Die Adressendatei ist beschädigt oder wurde nicht ordnungsgemäß geschlossen.\n"
               "Reparieren Sie sie mit: velmor-check --repair\n"_cp);
}

void runConsoleLookup(int fd, const std::string& words, const ui::LocaleText& locale) {
    loadSettings(programFile());
    std::string searchText;
    // A word with a character that CP437 lacks matches no address.
    if (locale.toCp437(words, searchText)) {
        if (searchText.size() >= std::size_t(kSearchTextSize)) searchText.resize(kSearchTextSize - 1);
        TerminalConsole console(locale);
        consoleLookup(fd, searchText, settings().copyFieldMask, console);
    }
    dbClose(fd);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    resolveProgramFile(argc > 0 ? argv[0] : nullptr);
    const ui::LocaleText locale;

    const std::string words = joinWords(argc, argv);
    createAddressStore(locale);
    const int fd = dbOpen(kAddressStore);
    if (fd == 0 && storeFilesPresent()) {
        tellUnopenableStore(locale);
        return 1;
    }
    if (!words.empty() && fd != 0) {
        runConsoleLookup(fd, words, locale);
        return 0;
    }
    return windowedStart(fd, words.c_str());
}
