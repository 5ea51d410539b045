#include "app/lookup.h"

#include <cstring>

#include "app/address.h"
#include "app/copy_fields.h"
#include "app/db.h"
#include "store/bt.h"
#include "ui/cp437.h"

namespace {

class RecordPrinter {
public:
    RecordPrinter(std::uint32_t mask, Console& console) : mask_(mask), console_(console) {}

    void print(const AddressRecord& r) {
        forEachCopyLine(r, mask_, [this](std::string_view text, CopyLineKind kind) {
            std::string line(text);
            line += '\n';
            console_.write(line);
            if (kind == CopyLineKind::PlzOrt) {
                lines_ += 2;
            } else {
                ++lines_;
                pauseTest();
            }
        });
        console_.write("\n");
    }

private:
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
