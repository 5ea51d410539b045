#include "app/lookup.h"

#include <cstring>

#include "app/address.h"
#include "app/db.h"
#include "store/bt.h"
#include "tools/settings.h"
#include "ui/cp437.h"

namespace {

// A record field's text, never read past the field's end.
template <std::size_t N>
std::string_view fieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

class RecordPrinter {
public:
    RecordPrinter(std::uint32_t mask, Console& console) : mask_(mask), console_(console) {}

    void print(const AddressRecord& r) {
        fieldLine(kCopyMatchcode, r.matchcode);
        fieldLine(kCopyAnrede, r.anrede);
        fieldLine(kCopyName, r.name);
        fieldLine(kCopyVorname, r.vorname);
        fieldLine(kCopyGeburtstag, r.geburtstag);
        fieldLine(kCopyStrasse, r.strasse);
        if ((mask_ & kCopyPlzOrt) && r.plz[0] != '\0') {
            std::string line(fieldText(r.plz));
            line += ' ';
            line += fieldText(r.ort);
            line += '\n';
            console_.write(line);
            lines_ += 2;
        }
        for (std::size_t i = 0; i < kFreeFields.size(); ++i)
            fieldLine(copyFreeFieldBit(int(i)), r.*kFreeFields[i]);
        console_.write("\n");
    }

private:
    template <std::size_t N>
    void fieldLine(std::uint32_t bit, const char (&field)[N]) {
        if (!(mask_ & bit) || field[0] == '\0') return;
        std::string line(fieldText(field));
        line += '\n';
        console_.write(line);
        ++lines_;
        pauseTest();
    }

    void pauseTest() {
        if (lines_ <= kPauseAfterLines) return;
        console_.write("\n\nBitte drücken Sie eine Taste ..."_cp);
        console_.waitForKey();
        lines_ = 0;
    }

    std::uint32_t mask_;
    Console& console_;
    int lines_ = 0;
};

bool nameKeyBeginsWith(const AddressRecord& r, std::string_view search) {
    return search.size() <= std::size_t(kNameKeyLength) &&
           std::memcmp(r.nameKey, search.data(), search.size()) == 0;
}

}  // namespace

void consoleLookup(int fd, std::string_view searchText, std::uint32_t copyFieldMask, Console& console) {
    AddressRecord record{};
    const std::size_t keyed = std::min(searchText.size(), std::size_t(42));
    std::memcpy(record.nameKey, searchText.data(), keyed);
    if (!dbFind(fd, record)) return;

    RecordPrinter printer(copyFieldMask, console);
    while (nameKeyBeginsWith(record, searchText)) {
        printer.print(record);
        const std::int32_t before = btCurrent(fd, nullptr);
        dbNext(fd, record);
        if (btStatus() == kBtEndReached || btCurrent(fd, nullptr) == before) break;
    }
}

std::string joinWords(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}
