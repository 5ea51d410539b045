// The scripted workload of the reliability tests and the model it is
// checked against.
//
// The store has the address book's layout (1191-byte records, keys name key
// 620/42, Plz 171/8, matchcode 0/39, equal keys allowed). The script, 68
// changes, each followed by btSync as the program does:
//   32 adds (8 surnames, 4 postcodes, matchcode list records among them, so
//      every index splits and holds long runs of equal keys),
//    8 rewrites (name key, Plz, matchcode or only the note changed),
//   14 deletes (leaves merge and borrow, the free lists fill),
//   12 adds (freed data records and freed nodes are reused),
//    btAddInx of a fourth key (Ort 180/20) and btDelInx of index 1 (the
//      files above it are renamed).
// A record is known by the id in its note; a rewrite keeps the id.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "book/address.h"

namespace reliability {

enum class OpKind { Add, Rewrite, Delete, AddIndex, DropIndex };

struct Key {
    int offset;
    int length;
};

struct Op {
    OpKind kind;
    int id = 0;                 // Add, Rewrite, Delete: the record
    AddressRecord record{};     // Add, Rewrite: the new content
    Key key{};                  // AddIndex
    int index = 0;              // DropIndex
};

const std::vector<Op>& script();

inline constexpr const char* kBase = "adrdat";

// The store's content after some prefix of the script.
struct Model {
    struct Entry {
        AddressRecord record;
        std::vector<long> sequence;  // per index: when its key went in (orders equal keys)
    };
    std::vector<Key> keys;
    std::map<int, Entry> records;  // by id
    long clock = 0;

    Model();  // the empty store
    void apply(const Op& op);
    // Ids in the order of index k: key text, then sequence.
    std::vector<int> order(int k) const;
};

// models()[i]: after the first i changes of the script.
const std::vector<Model>& models();

// A fresh, empty store of the address layout under kBase.
void createStore();
// Runs one change of the script on the open store: the store's result (1
// success). Rewrites and deletes first position on the record by its name
// key; a failed positioning is returned as well.
int runOp(int store, const Op& op);

// The id a record carries in its note, -1 when it carries none.
int recordId(const AddressRecord& r);

// The key text of record as index key compares it: at most key.length bytes,
// up to the first NUL.
std::string keyText(const AddressRecord& record, const Key& key);

// Walks every index of the open store and compares it with the model: the
// same records, byte for byte, keys ascending, no index more or less. With
// exactOrder, equal keys also stand in the model's order (the order the
// store keeps); a rebuilt index orders them by record number instead.
::testing::AssertionResult sameContent(int store, const Model& model, bool exactOrder);
// sameContent with whichever of the candidate models matches; the index of
// the matching one in `matched`.
::testing::AssertionResult matchesOneOf(int store, const std::vector<const Model*>& candidates, bool exactOrder,
                                        int* matched = nullptr);

}  // namespace reliability
