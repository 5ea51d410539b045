// Seed inputs of the fuzz targets, made by the code they exercise: stores
// written by the store itself (clean, dirty in the middle of a change, with
// free lists and a stray index file), PCX files of every supported depth,
// program files with and without a settings block.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "book/address.h"
#include "book/settings.h"
#include "fuzz/memory_files.h"
#include "fuzz/targets.h"
#include "store/bt.h"

namespace fuzzing {

namespace {

// A small deterministic generator.
class Picker {
public:
    // The same seed gives the same picks, so the seed files come out alike on each run.
    explicit Picker(unsigned seed) : state_(seed) {}
    int pick(int n) {
        state_ = state_ * 1103515245u + 12345u;
        // Takes the upper half because the low bits of such a generator repeat after short
        // periods. n must be above zero.
        return static_cast<int>((state_ >> 16) % static_cast<unsigned>(n));
    }

private:
    unsigned state_;
};

// ---- stores ----------------------------------------------------------------

constexpr int kSmallSize = 32;
// Offset and length pairs closed by -1, matching what smallRecord fills: the name at 0, the code
// at 8 and the town at 12.
constexpr std::int16_t kSmallKeys[] = {0, 8, 8, 4, 12, 6, -1};
// One key over bytes 4 to 13, which runs across the zero bytes after the name, the code and the
// first two letters of the town.
constexpr std::int16_t kOneKey[] = {4, 10, -1};

// Draws from a few names, codes and towns so that equal keys turn up often, while the id at byte
// 20 tells the records apart.
Bytes smallRecord(Picker& p, int id) {
    static const char* const names[] = {"Anna", "Bernd", "Clara", "Dieter", "Emil"};
    static const char* const codes[] = {"1011", "2009", "5066"};
    static const char* const towns[] = {"Berlin", "Hamburg", "Essen"};
    Bytes r(kSmallSize, 0);
    // Four bytes whatever the name: "Bernd" is stored as "Bern".
    std::memcpy(r.data(), names[p.pick(5)], 4);
    std::memcpy(r.data() + 8, codes[p.pick(3)], 4);
    const char* town = towns[p.pick(3)];
    // At most the six bytes of the field: "Hamburg" becomes "Hambur", and "Essen" leaves one zero
    // byte.
    std::memcpy(r.data() + 12, town, std::min<std::size_t>(std::strlen(town), 6));
    std::memcpy(r.data() + 20, &id, sizeof id);
    return r;
}

Bytes addressRecord(int id) {
    // Zeroed first, since snprintf leaves the bytes behind its NUL alone and the whole struct is
    // copied out below.
    AddressRecord r{};
    std::snprintf(r.name, sizeof r.name, "Name%d", id);
    std::snprintf(r.vorname, sizeof r.vorname, "Vorname");
    std::snprintf(r.plz, sizeof r.plz, "%05d", 10000 + id);
    // Just M0 and M1 occur, so from the third record on match codes repeat.
    std::snprintf(r.matchcode, sizeof r.matchcode, "M%d", id % 2);
    // Each part is cut or padded with blanks to 20 characters: "Name1" gets 15 blanks before
    // "Vorname" follows.
    std::snprintf(r.nameKey, sizeof r.nameKey, "%-20.20s%-20.20s", r.name, r.vorname);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
    return Bytes(bytes, bytes + sizeof r);
}

Bytes packed(const MemoryFiles& files) {
    std::map<std::string, Bytes> parts;
    for (const std::string& path : files.paths()) {
        // Takes the files of store "f" and strips the "f.", which leaves the short names that
        // packStore looks up, such as "dt" and "nx0".
        if (path.rfind("f.", 0) != 0) continue;
        parts[path.substr(2)] = *files.get(path);
    }
    return packStore(parts);
}

// A store "f" after `adds` additions and `deletes` deletions; with `unsynced`
// further additions left unflushed (the files then are dirty).
Bytes smallStore(int dupFlag, int adds, int deletes, int unsynced, const std::int16_t* keys = kSmallKeys) {
    // Must stand before btCreate, so that the store's files are made in memory, and must live
    // until after btClose.
    MemoryFiles files;
    btCreate("f", kSmallSize, keys, dupFlag);
    const int store = btOpen("f");
    // Seeded from the counts, so stores of different shape get different records: 40 additions and
    // 12 deletions give 7 + 40 + 372 = 419.
    Picker p(static_cast<unsigned>(7 + adds + 31 * deletes));
    for (int i = 0; i < adds; ++i) {
        const Bytes r = smallRecord(p, i + 1);
        btAdd(store, r.data());
        btSync(store);
    }
    Bytes r(kSmallSize);
    // Each round starts again at the first record and steps up to four further, which spreads the
    // deletions a little. An emptied store ends the loop early.
    for (int i = 0; i < deletes && btStart(store, r.data()) == 1; ++i) {
        for (int s = p.pick(5); s > 0; --s) btNext(store, r.data());
        btDelete(store);
        btSync(store);
    }
    for (int i = 0; i < unsynced; ++i) {
        // Ids from 1000 keep these records distinct from the flushed ones. No btSync follows them.
        const Bytes extra = smallRecord(p, 1000 + i);
        btAdd(store, extra.data());
    }
    // Must be taken before btClose, while the additions are still unflushed.
    const Bytes image = packed(files);  // as a crash would leave the files
    btClose(store);
    return unsynced > 0 ? image : packed(files);
}

Bytes addressStore(int count) {
    MemoryFiles files;
    btCreate("f", kAddressRecordSize, kAddressKeys, kAddressDuplicates);
    const int store = btOpen("f");
    // The temporary record lives until btAdd has returned.
    for (int i = 0; i < count; ++i) btAdd(store, addressRecord(i + 1).data());
    btClose(store);
    return packed(files);
}

Bytes withStrayIndex() {
    MemoryFiles files;
    btCreate("f", kSmallSize, kSmallKeys, 1);
    const int store = btOpen("f");
    Picker p(3);
    for (int i = 0; i < 5; ++i) btAdd(store, smallRecord(p, i + 1).data());
    btClose(store);
    // kSmallKeys has three keys, nx0 to nx2, so nx3 belongs to none of them. As a copy of nx0 it
    // still holds real index contents.
    files.put("f.nx3", *files.get("f.nx0"));
    return packed(files);
}

// ---- PCX -------------------------------------------------------------------

void putU16(Bytes& b, std::size_t at, unsigned v) {
    // Low byte first, as PCX stores its numbers: 300 becomes 2C 01.
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A PCX file of the given depth whose scanlines (all planes) are `lines`.
Bytes pcx(int version, int bitsPerPixel, int planes, int width, int height, int bytesPerLine, bool vgaPalette,
          const std::vector<Bytes>& lines) {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = static_cast<std::uint8_t>(version);
    b[2] = 1;
    b[3] = static_cast<std::uint8_t>(bitsPerPixel);
    // The header holds the last coordinate, not the size: width 5 is stored as 4, with the left
    // edge at 0.
    putU16(b, 8, static_cast<unsigned>(width - 1));
    putU16(b, 10, static_cast<unsigned>(height - 1));
    // The header's 16 colours of three bytes; the largest value is 47 * 5 = 235, so none wraps.
    for (int i = 0; i < 48; ++i) b[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 5);
    b[65] = static_cast<std::uint8_t>(planes);
    putU16(b, 66, static_cast<unsigned>(bytesPerLine));
    for (const Bytes& line : lines) {
        // Runs are sought within one line, so none crosses a line end here. The i + run test keeps
        // the search inside the line, and 63 is the most that six bits can count.
        for (std::size_t i = 0; i < line.size();) {
            std::size_t run = 1;
            while (i + run < line.size() && line[i + run] == line[i] && run < 63) ++run;
            // A byte with both top bits set would read as a run count, so even a single one is
            // written as a run: 200 becomes C1 C8. Five nines become C5 09.
            if (run > 1 || line[i] >= 0xC0) {
                b.push_back(static_cast<std::uint8_t>(0xC0 | run));
                b.push_back(line[i]);
            } else {
                b.push_back(line[i]);
            }
            i += run;
        }
    }
    if (vgaPalette) {
        // The marker byte that announces the 256 colours of three bytes at the end of the file.
        b.push_back(0x0C);
        for (int i = 0; i < 768; ++i) b.push_back(static_cast<std::uint8_t>(i % 256));
    }
    return b;
}

// ---- settings --------------------------------------------------------------

Bytes programBytes(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0xFF);
    // Starts like an ELF program where there is room; the empty program is left alone.
    if (n >= 4) std::memcpy(b.data(), "\x7f" "ELF", 4);
    return b;
}

Bytes withBlock(Bytes program, const SettingsBlock& block) {
    unsigned char bytes[kSettingsBlockSize];
    encodeSettings(block, bytes);
    // The block goes at the very end, behind the program's own bytes.
    program.insert(program.end(), bytes, bytes + kSettingsBlockSize);
    return program;
}

}  // namespace

std::vector<Bytes> storeSeeds() {
    return {
        smallStore(1, 0, 0, 0),  smallStore(1, 3, 0, 0),  smallStore(1, 40, 12, 0), smallStore(0, 20, 4, 0),
        smallStore(1, 20, 0, 3), smallStore(1, 30, 25, 0), smallStore(1, 6, 0, 0, kOneKey),
        addressStore(3),         withStrayIndex(),
    };
}

std::vector<Bytes> pcxSeeds() {
    std::vector<Bytes> seeds;
    // Five pixels and one padding byte per line. The 200 and 201 exercise the escaped single
    // bytes.
    seeds.push_back(pcx(5, 8, 1, 5, 3, 6, true, {{1, 2, 3, 4, 5, 0}, {9, 9, 9, 9, 9, 0}, {200, 201, 0, 0, 7, 0}}));
    seeds.push_back(pcx(5, 1, 1, 10, 2, 2, false, {{0xAA, 0xC0}, {0x0F, 0xFF}}));
    seeds.push_back(pcx(5, 1, 4, 8, 2, 2, false, {{0xF0, 0, 0x0F, 0, 0xFF, 0, 0x00, 0}, {1, 0, 2, 0, 3, 0, 4, 0}}));
    // 0x1B holds the two-bit pixels 0, 1, 2, 3 and 0xE4 the same in reverse.
    seeds.push_back(pcx(5, 2, 1, 6, 2, 2, false, {{0x1B, 0xE4}, {0xFF, 0x00}}));
    seeds.push_back(pcx(5, 4, 1, 5, 2, 4, false, {{0x01, 0x23, 0x45, 0}, {0xFE, 0xDC, 0xBA, 0}}));
    // Each line holds the red, green and blue planes in turn, four bytes each with padding; the
    // first line gives one red, one green and one blue pixel.
    seeds.push_back(pcx(5, 8, 3, 3, 2, 4, false,
                        {{255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0}, {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0}}));
    seeds.push_back(pcx(3, 1, 1, 16, 1, 2, false, {{0x81, 0x7E}}));
    // A run that crosses the end of a line.
    Bytes crossing = pcx(5, 8, 1, 4, 2, 4, true, {});
    // A run of eight 0x33 bytes, put between header and palette, fills both four-byte lines at
    // once.
    crossing.insert(crossing.begin() + 128, {0xC8, 0x33});
    seeds.push_back(crossing);
    return seeds;
}

std::vector<Bytes> settingsSeeds() {
    SettingsBlock defaults;
    setDefaultSettings(defaults);
    SettingsBlock odd = defaults;
    odd.displayFlags = 0xFFFFFFFFu;
    odd.copyFieldMask = 0x8000;
    std::memset(odd.reserved, 0x5A, sizeof odd.reserved);
    Bytes unterminated = withBlock(programBytes(300), odd);
    std::memset(unterminated.data() + 300 + 204, 'X', 60);  // two labels without a NUL
    // Covers programs without a block, a block with nothing before it and an empty file.
    return {programBytes(200), withBlock(programBytes(1000), defaults), unterminated, programBytes(10), Bytes{},
            programBytes(713), withBlock(Bytes{}, defaults)};
}

}  // namespace fuzzing
