#include "book/db.h"

#include <cstring>

#include "store/bt.h"
#include "ui/cp437.h"
#include "ui/locale_text.h"

namespace {

void tellOnStandardError(const char* text) { ui::printMessageLine(nullptr, text); }

DbTeller gTeller = tellOnStandardError;

constexpr const char* kRewriteFailed = "Der Datensatz konnte nicht ueberschrieben werden!";

// Tells the user that an operation failed and returns 0 once the box is
// closed.
int fail(const char* message) {
    gTeller(message);
    return 0;
}

}  // namespace

void dbSetTeller(DbTeller teller) { gTeller = teller != nullptr ? teller : tellOnStandardError; }

int dbOpen(const char* base) {
    const int fd = btOpen(base);
    if (fd > 0) return fd;
    if (fd < 0) fail("Datei konnte nicht geöffnet werden!"_cp);
    return 0;
}

int dbOpenToRead(const char* base) {
    const int fd = btOpenToRead(base);
    if (fd > 0) return fd;
    if (fd < 0) fail("Datei konnte nicht geöffnet werden!"_cp);
    return 0;
}

void dbPause(int fd) { btPause(fd); }

int dbResume(int fd) { return btResume(fd); }

int dbClose(int fd) {
    return btClose(fd) == 1 ? 1 : fail("Datei konnte nicht geschlossen werden!"_cp);
}

int dbAdd(int fd, const AddressRecord& record) {
    const int result = btAdd(fd, &record);
    if (result != 1) return result;
    // An add that never reached the disk is not made: the caller reports -1.
    return btSync(fd) == 1 ? 1 : -1;
}

int dbWrite(int fd, const AddressRecord& record) {
    if (btWrite(fd, &record) != 1 || btSync(fd) != 1) return fail(kRewriteFailed);
    return 1;
}

int dbRewrite(int fd, std::int32_t found, const AddressRecord& record) {
    if (found <= 0 || btCurrent(fd, nullptr) != found) return fail(kRewriteFailed);
    return dbWrite(fd, record);
}

// Flushed like every other change: a deletion left unflushed would leave
// files that no later start can open.
int dbDelete(int fd) {
    if (btDelete(fd) != 1 || btSync(fd) != 1) return fail("Datensatz konnte nicht geloescht werden"_cp);
    return 1;
}

int dbFirst(int fd, AddressRecord& record) {
    return btStart(fd, &record) == 1 ? 1 : fail("Dateianfang ?"_cp);
}

int dbLast(int fd, AddressRecord& record) {
    return btEnd(fd, &record) == 1 ? 1 : fail("Dateiende ?"_cp);
}

int dbNext(int fd, AddressRecord& record) {
    if (btNext(fd, &record) == 1 || btStatus() != kBtEndReached) return 1;
    return fail("Dateiende!"_cp);
}

int dbPrev(int fd, AddressRecord& record) {
    if (btPrev(fd, &record) == 1 || btStatus() != kBtAtFirst) return 1;
    return fail("Dateianfang!"_cp);
}

int dbRead(int fd, AddressRecord& record) {
    return btRead(fd, &record) == 1 ? 1 : 0;
}

int dbFind(int fd, AddressRecord& record) {
    return btFind(fd, &record) == 1 ? 1 : 0;
}

bool dbStepOverListRecords(int fd, AddressRecord& r, bool forward) {
    const std::int32_t bound = btCount(fd) + 1;
    for (int pass = 0; pass < 2 && isMatchcodeListRecord(r); ++pass, forward = !forward) {
        for (std::int32_t step = 0; step < bound && isMatchcodeListRecord(r); ++step) {
            if (forward) {
                dbNext(fd, r);
                if (btStatus() == kBtEndReached) break;
            } else {
                dbPrev(fd, r);
                if (btStatus() == kBtAtFirst) break;
            }
        }
    }
    return !isMatchcodeListRecord(r);
}

void dbWalkOn(int fd, AddressRecord& record, DbVisit visit, void* context) {
    for (std::int64_t left = std::int64_t(btCount(fd)); left >= 0; --left) {
        if (!visit(record, context)) return;
        dbNext(fd, record);
        if (btStatus() == kBtEndReached) return;
    }
}

bool dbNameKeyStored(int fd, const char* nameKey, AddressRecord& found) {
    char key[sizeof found.nameKey];
    std::memcpy(key, nameKey, sizeof key);
    found = AddressRecord{};
    std::memcpy(found.nameKey, key, sizeof key);
    btSelect(fd, kNameIndex);
    return btCount(fd) > 0 && dbRead(fd, found) == 1;
}
