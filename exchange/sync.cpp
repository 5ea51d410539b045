/*
 * Brings the address store and the cards of one CardDAV collection into agreement, with a state
 * file that holds what both sides agreed on last. runSync builds a Run, and its go() drives the
 * phases in a fixed order: state and server listing, addresses, a plan per agreed entry, the cards
 * needed, pairs and leftovers, then the store's writes, the server's, the store again and last the
 * state file. The phases share locals_, remotes_ and items_, where an item points into the other
 * two by index. A phase that fails records its fault in report_ and returns false.
 */
#include "exchange/sync.h"

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "book/db.h"
#include "book/uid_store.h"
#include "exchange/birthdays.h"
#include "exchange/sync_merge.h"
#include "exchange/sync_state.h"
#include "exchange/vcard_patch.h"
#include "text/cp437.h"

namespace exchange {

namespace {

// With 2500 adds in a row the store is committed at the 1000th and the 2000th; the last 500 wait
// for the next commit(), which rewrite, remove and settle call.
constexpr std::int64_t kCommitEvery = 1000;   // adds in the store between two commits

// ---- the store's side ----------------------------------------------------------

struct Local {
    std::int32_t number = 0;
    AddressRecord record{};
    SyncFields fields;
    // Given by the UID file in loadStore; for an address pulled in this run it is the card's UID,
    // which may be empty.
    std::string uid;
    bool claimed = false;   // an agreed entry or a pair took it
};

// Every address of the store, by the name index; false when the walk met a
// read that failed or ended before the last record (a damaged store): the
// sync does not run on it, as a shorter book would delete the missing cards.
bool loadLocal(int store, std::vector<Local>& out) {
    dbSelect(store, kNameIndex);
    const std::int32_t count = dbCount(store);
    AddressRecord r{};
    // The record numbers met so far. A number met twice means the walk runs in a circle, so this
    // set also guarantees that the loop ends.
    std::set<std::int32_t> seen;
    for (DbStep step = dbWalkFirst(store, r); step != DbStep::End; step = dbWalkNext(store, r)) {
        if (step == DbStep::Damaged) return false;
        const std::int32_t number = dbCurrent(store);
        if (number <= 0 || !seen.insert(number).second || std::int32_t(seen.size()) > count) return false;
        // Records of the matchcode list live in the same store and count towards dbCount, but they
        // are no addresses. With a count of 3 and one such record, out gets 2 addresses while seen
        // holds 3.
        if (!isMatchcodeListRecord(r)) {
            Local l;
            l.number = number;
            l.record = r;
            l.fields = syncFieldsOf(r);
            out.push_back(std::move(l));
        }
    }
    // Fewer records than dbCount promises is a failure too, although no single read went wrong:
    // each missing address would look like one deleted by the user.
    return std::int32_t(seen.size()) == count;
}

// Makes record `number`, stored under shown's name key, current.
bool placeOn(int store, std::int32_t number, const AddressRecord& shown) {
    AddressRecord probe{};
    if (!dbNameKeyStored(store, shown.nameKey, probe)) return false;
    for (std::int32_t left = dbCount(store); left > 0; --left) {
        if (dbCurrent(store) == number) return true;
        if (dbNext(store, probe) != 1 || dbAtLastRecord()) return false;
        if (std::memcmp(probe.nameKey, shown.nameKey, kNameKeyLength) != 0) return false;
    }
    return false;
}

// The store's writes of a run: adds without a flush, committed every
// kCommitEvery and at the end; rewrites and deletions flush themselves.
class StoreWriter {
public:
    explicit StoreWriter(int store) : store_(store) {}
    // The new record's number, 0 when the add failed.
    std::int32_t add(const AddressRecord& record) {
        if (failed_) return 0;
        const int added = dbAddUnsynced(store_, record);
        if (added != 1) {
            failed_ = true;
            noRoom_ = added == kDbNoRoom;
            return 0;
        }
        // Taken while the added record is still the current one, before the matchcode call works
        // on the store.
        const std::int32_t number = dbCurrent(store_);
        if (dbListMatchcode(store_, record.matchcode, DbFlush::WithRun) < 0) failed_ = true;
        if (++adds_ % kCommitEvery == 0 && dbCommit(store_) != 1) failed_ = true;
        return failed_ ? 0 : number;
    }
    // old must be the record as the store holds it now, since placeOn searches by its name key;
    // record may carry another key. Pending adds are committed first, because this write flushes
    // on its own. A refused rewrite returns false without setting failed_, so settle() can still
    // close the run.
    bool rewrite(std::int32_t number, const AddressRecord& old, const AddressRecord& record) {
        if (failed_ || !commit()) return false;
        if (!placeOn(store_, number, old) || dbRewrite(store_, number, record) != 1) {
            noRoom_ = btNoRoom();
            return false;
        }
        if (dbListMatchcode(store_, record.matchcode, DbFlush::Now) < 0) failed_ = true;
        return !failed_;
    }
    // dbDelete takes no number and deletes the current record, so placeOn has to succeed first;
    // the short-circuit keeps a wrong record from being deleted when it does not.
    bool remove(std::int32_t number, const AddressRecord& old) {
        if (failed_ || !commit()) return false;
        return placeOn(store_, number, old) && dbDelete(store_) == 1;
    }
    bool commit() {
        if (!failed_ && dbCommit(store_) != 1) failed_ = true;
        return !failed_;
    }
    // Commits the open adds before dbSettle. After any earlier failure it returns false without
    // calling dbSettle.
    bool settle() {
        if (!commit() || dbSettle(store_) != 1) failed_ = true;
        return !failed_;
    }
    bool failed() const { return failed_; }
    bool noRoom() const { return noRoom_ || btNoRoom(); }

private:
    int store_;
    std::int64_t adds_ = 0;
    bool failed_ = false;
    bool noRoom_ = false;   // the disk is full (or a size limit reached)
};

// ---- the server's side -------------------------------------------------------------

struct Remote {
    std::string href;
    std::string etag;
    bool fetched = false;
    std::string card;
    SyncFields fields;
    // The value of readCardFields for the card. While it is false, fields must not be used as a
    // target; cardUsable and decide check it.
    bool readable = false;   // the card reads as an address
    std::string uid;
    bool claimed = false;
};

// One agreed entry, or one address or card without one, and what it needs.
struct Item {
    // Chosen by plan or decide, but not final: cardUsable and writeDown turn it into None when
    // nothing can be taken over, and deleteItem turns it into PullNew when the card changed before
    // it could be deleted.
    SyncAction action = SyncAction::None;
    // Indexes instead of pointers, because the vectors behind them grow during the run: entryOf
    // adds entries, writeDown adds addresses and mergeAgain adds cards.
    std::optional<std::size_t> entry;   // into the state's entries
    std::optional<std::size_t> local;
    std::optional<std::size_t> remote;
    SyncFields target;                  // what both sides shall hold
    // Set once the item's entry is up to date or marked to go. writeServer then skips the item,
    // and fixStore rewrites an existing record only for items that have it set.
    bool done = false;
};

std::string nameOf(const SyncFields& fields) { return displayName(recordOf(fields)); }

// A server without sync-collection answers 501 (or 405) to the REPORT.
bool notImplemented(const carddav::Reply& r) {
    return r.fault == carddav::Fault::None && (r.status == 501 || r.status == 405);
}

// Tells trouble that ends the run from a refusal of one request. 503, 401 and a missing status are
// trouble; 404, 409 and 412 are not and are handled per card. 501 counts as trouble here, so a
// caller that can do without the method also asks notImplemented.
bool isServerTrouble(const carddav::Reply& r) {
    return r.fault != carddav::Fault::None || r.status >= 500 || r.status == 401 || r.status == 0;
}

// What the store's writes mean for the UID file (book/uid_store.h): a
// pulled card's UID goes with its new address, a pair takes the card's UID,
// a rename carries it, a deletion drops it.
struct UidChange {
    std::int32_t number;
    AddressRecord record;
    std::string take;     // the card's UID, "" none
    bool drop = false;
};

// Loads the UID file anew under its own lock and does not rely on what loadStore read, since the
// file was unlocked while the server was asked. It saves only when something changed; a failed
// save is a warning and does not undo the sync.
void applyUidChanges(UidStore& uids, const std::vector<UidChange>& changes, std::vector<std::string>& warnings) {
    if (changes.empty()) return;
    const UidLock lock(kAddressStore);
    if (uids.load(addressUidFile()) == UidLoad::Damaged) return;   // velmor-check rebuilds it
    for (const UidChange& c : changes) {
        if (c.drop) {
            uids.drop(c.number);
            continue;
        }
        // carry comes first, so that uidOf and take are asked about the number together with the
        // record given here. assign follows when there is no card UID to take, when the number
        // already has it, or when take refuses it; a successful take needs no assign.
        uids.carry(c.number, c.number, c.record);
        if (c.take.empty() || uids.uidOf(c.number, c.record) == c.take || !uids.take(c.number, c.record, c.take))
            uids.assign(c.number, c.record);
    }
    if (uids.changed() && uids.save(addressUidFile()) != OutputFault::None)
        warnings.push_back("Die UIDs konnten nicht in adrdat.uid gespeichert werden.");
}

class Run {
public:
    Run(int store, const SettingsBlock& settings, const SyncOptions& options)
        : store_(store), settings_(settings), options_(options), labels_(syncLabelsOf(settings)),
          context_(settings, options.workingDirectory), writer_(store) {}

    SyncReport go();

private:
    // Keeps the first fault, so a later failure that follows from it does not hide the cause. It
    // always returns false, which lets callers write "return fail(...)".
    bool fail(SyncFault fault, std::string detail = {}) {
        if (report_.fault == SyncFault::None) {
            report_.fault = fault;
            report_.detail = std::move(detail);
        }
        return false;
    }
    // Turns a reply into a fault: 401 becomes Unauthorized whichever way it is reported, a
    // transport fault gives its name and detail, and anything else gives its status, such as "HTTP
    // 503".
    bool failReply(const carddav::Reply& r) {
        if (r.fault == carddav::Fault::Unauthorized || r.status == 401) return fail(SyncFault::Unauthorized);
        if (r.fault != carddav::Fault::None)
            return fail(SyncFault::Server, std::string(carddav::faultName(r.fault)) + (r.detail.empty() ? "" : ": " + r.detail));
        return fail(SyncFault::Server, "HTTP " + std::to_string(r.status));
    }
    // Reads the flag through the pointer at each call, as a signal handler may set it at any time;
    // a null pointer means the run cannot be stopped.
    bool stopped() const { return options_.stop != nullptr && *options_.stop != 0; }
    void line(const char* what, const std::string& name, const std::string& more = {}) {
        report_.lines.push_back(std::string(what) + name + more);
    }

    bool prepare();
    bool serverChanges();
    bool takeListing(const carddav::Multistatus& m, bool full);
    bool loadStore();
    void plan();
    bool fetch(const std::vector<std::size_t>& remotes);
    bool fetchNeeded();
    void decide();
    bool cardUsable(Item& item);
    void setTarget(Item& item);
    void mergeItem(Item& item);
    bool writeDown(Item& item, std::vector<UidChange>& uidChanges);
    bool writeStore();
    bool writeServer();
    bool pushItem(Item& item);
    bool putCard(Item& item, std::string href, std::string card, const carddav::Precondition& condition);
    bool mergeAgain(Item& item, const std::string& href);
    bool deleteItem(Item& item);
    bool fixStore();
    void finishState();
    // Wraps every call to client_, so that report_.requests counts each request, including those
    // that fail. A new call has to go through it as well.
    carddav::Reply counted(carddav::Reply r) {
        ++report_.requests;
        return r;
    }
    void progress() {
        ++done_;
        if (options_.progress) options_.progress(done_, total_);
    }
    SyncEntry& entryOf(Item& item);

    int store_;
    const SettingsBlock& settings_;
    const SyncOptions& options_;
    SyncLabels labels_;
    VcardContext context_;
    StoreWriter writer_;
    SyncReport report_;

    std::string statePath_;
    SyncState state_;
    // The state as it was read, before prepare changes anything in it. finishState compares with
    // it to leave an unchanged file alone; it stays empty when no valid state was read.
    std::string oldStateText_;
    bool firstSync_ = false;
    // Built by prepare, once the URL and the login are known; nothing that asks the server may run
    // before it.
    std::unique_ptr<carddav::Client> client_;
    std::string newToken_;
    bool tokenKnown_ = false;     // the server gave a token for what we read
    // Turned off when a listed card could not be fetched. finishState then keeps the old token, so
    // the server reports the same changes again next time.
    bool complete_ = true;        // every change of the server was taken
    // Whether the listing named every card. It decides what a card missing from it means: deleted
    // after a full listing, unchanged after a list of changes.
    bool full_ = false;

    std::vector<Local> locals_;
    std::vector<Remote> remotes_;
    // From a card's href to its place in remotes_. Whoever appends a card has to enter it here, or
    // fetch cannot match the answer to it.
    std::unordered_map<std::string, std::size_t> remoteByHref_;
    std::set<std::string> deletedHrefs_;
    std::vector<Item> items_;
    std::int64_t done_ = 0, total_ = 0;
    UidStore uids_;
    int lastStatus_ = 0;                 // of the last PUT
    carddav::DavError lastError_;        // of the last 409
    // Marks by entry index, applied by finishState at the very end. Erasing an entry earlier would
    // shift the indexes the items hold.
    std::vector<bool> dropped_;          // entries that go
};

// ---- 1: state, URL, login -----------------------------------------------------------

bool Run::prepare() {
    statePath_ = options_.stateFile.empty() ? syncStateFileOf(kAddressStore) : options_.stateFile;
    const SyncStateRead read = readSyncState(statePath_, state_);
    if (read == SyncStateRead::Unreadable) return fail(SyncFault::State, "cannot read " + statePath_);
    // The text is CP437. The literal is split after \x84 because a hex escape swallows every hex
    // digit behind it: "\x84digt" would read the d as part of the number.
    if (read == SyncStateRead::Damaged)
        report_.warnings.push_back(statePath_ + " war besch\x84" "digt: alle Karten werden verglichen.");
    if (read == SyncStateRead::Read) oldStateText_ = syncStateText(state_);
    std::string url = options_.url.empty() ? state_.server : options_.url;
    if (url.empty()) return fail(SyncFault::NoServer);
    const carddav::UrlCheck check = carddav::parseCollectionUrl(url);
    if (check.fault != carddav::UrlFault::None) {
        // Indexed by UrlFault, so the order must follow that enum. syncFaultText compares the
        // detail with "plain-http" and "userinfo", so these words must stay the same in both
        // places.
        static constexpr const char* kWhy[] = {"", "malformed", "scheme", "userinfo", "plain-http"};
        return fail(SyncFault::BadUrl, kWhy[int(check.fault)]);
    }
    if (!state_.server.empty()) {
        const carddav::UrlCheck stored = carddav::parseCollectionUrl(state_.server);
        // Compares the parsed origin and path instead of the text, so two spellings that parse
        // alike count as the same server.
        const bool same = stored.fault == carddav::UrlFault::None && stored.url.origin() == check.url.origin() &&
                          stored.url.path == check.url.path;
        if (!same && !options_.newServer) return fail(SyncFault::OtherServer, state_.server);
        // The old entries and token belong to the other server. Kept, their cards would be missing
        // from the new listing and would look deleted there, and the addresses would follow them.
        if (!same) state_ = {};
    }
    // Has to stand before the next line, which fills state_.server and would make a reset state
    // look like a known one.
    if (read != SyncStateRead::Read || state_.server.empty()) firstSync_ = true;
    state_.server = url;
    const carddav::Netrc netrc = carddav::readNetrc(check.url.host);
    if (netrc.result == carddav::NetrcResult::Found && netrc.readableByOthers)
        report_.warnings.push_back("Andere Benutzer k\x94nnen " + netrc.file + " lesen (chmod 600).");
    client_ = std::make_unique<carddav::Client>(check.url, netrc.login, netrc.password, options_.http);
    return true;
}

// ---- 2: what the server changed ----------------------------------------------------------

bool Run::takeListing(const carddav::Multistatus& m, bool full) {
    // Sorts the answers into cards that are gone and cards with an ETag. Collections, answers
    // outside the collection and answers with neither an error nor an ETag are passed over, as
    // there is nothing to compare them by.
    for (const carddav::Response& r : m.responses) {
        if (r.outside || r.href.empty() || r.collection) continue;
        if (r.status == 404 || (!r.hasEtag && r.status >= 400)) {
            deletedHrefs_.insert(r.href);
            continue;
        }
        if (!r.hasEtag) continue;
        remoteByHref_[r.href] = remotes_.size();
        Remote remote;
        remote.href = r.href;
        remote.etag = r.etag;
        remotes_.push_back(std::move(remote));
    }
    full_ = full;
    tokenKnown_ = m.hasSyncToken;
    newToken_ = m.syncToken;
    return true;
}

// Tries up to three ways to learn the state of the server, from the cheapest on: the changes since
// the stored token, a sync-collection report without a token, and a plain listing. A refusal leads
// to the next way; server trouble ends the run.
bool Run::serverChanges() {
    if (firstSync_) {
        const carddav::Reply r = counted(client_->discover());
        if (isServerTrouble(r)) return failReply(r);
        const carddav::Multistatus m = carddav::readMultistatus(r, client_->collection());
        const carddav::Discovery d = carddav::discoveryOf(m);
        if (m.fault != carddav::ParseFault::None || !d.found || !d.addressbook) return fail(SyncFault::NoBook);
        // Kept in the state file, because discovery runs only on a first sync while pushItem needs
        // the answer in every run.
        state_.vcard4 = d.takesVcard4;
    }
    if (!state_.token.empty()) {
        const carddav::Reply r = counted(client_->syncCollection(state_.token));
        if (r.fault == carddav::Fault::None && r.status == 207) {
            const carddav::Multistatus m = carddav::readMultistatus(r, client_->collection());
            if (m.fault != carddav::ParseFault::None) return fail(SyncFault::Server, "multistatus: " + m.detail);
            return takeListing(m, false);
        }
        // 501 lies in the range isServerTrouble reports, yet here it only says that the method is
        // missing, so it is let through to the full comparison.
        if (isServerTrouble(r) && !notImplemented(r)) return failReply(r);
        // Any other refusal (400, 403 valid-sync-token, 404, 409, 501): compare everything.
        report_.warnings.push_back("Der Server nahm das Synchronisationszeichen nicht an: alle Karten werden verglichen.");
    }
    carddav::Reply r = counted(client_->syncCollection(""));
    if (r.fault == carddav::Fault::None && r.status == 207) {
        const carddav::Multistatus m = carddav::readMultistatus(r, client_->collection());
        if (m.fault != carddav::ParseFault::None) return fail(SyncFault::Server, "multistatus: " + m.detail);
        return takeListing(m, true);
    }
    if (isServerTrouble(r) && !notImplemented(r)) return failReply(r);
    r = counted(client_->listMembers());
    if (r.fault != carddav::Fault::None || r.status != 207) return failReply(r);
    const carddav::Multistatus m = carddav::readMultistatus(r, client_->collection());
    if (m.fault != carddav::ParseFault::None) return fail(SyncFault::Server, "multistatus: " + m.detail);
    takeListing(m, true);
    // Has to follow takeListing, which sets the flag from the answer. finishState then stores an
    // empty token, and the next run begins with a full listing.
    tokenKnown_ = false;   // a PROPFIND gives no token for what it listed
    return true;
}

// ---- 3: the store's side and the plan --------------------------------------------------

bool Run::loadStore() {
    if (!loadLocal(store_, locals_)) return fail(SyncFault::StoreDamaged, "walk");
    const UidLock lock(kAddressStore);
    if (uids_.load(addressUidFile()) == UidLoad::Damaged)
        report_.warnings.push_back("adrdat.uid ist besch\x84" "digt (velmor-check --repair): Adressen werden nach Namen zugeordnet.");
    for (Local& l : locals_) l.uid = uids_.assign(l.number, l.record);
    if (uids_.changed() && uids_.save(addressUidFile()) != OutputFault::None)
        report_.warnings.push_back("Die UIDs konnten nicht in adrdat.uid gespeichert werden.");
    return true;
}

// Finds for each agreed entry its address and its card and lets planEntry choose from whether each
// side exists and has changed. Addresses and cards that no entry claims are left to decide.
void Run::plan() {
    std::unordered_map<std::string, std::size_t> localByUid;
    std::unordered_map<std::int32_t, std::size_t> localByNumber;
    for (std::size_t i = 0; i < locals_.size(); ++i) {
        if (!locals_[i].uid.empty()) localByUid.emplace(locals_[i].uid, i);
        localByNumber.emplace(locals_[i].number, i);
    }
    for (std::size_t e = 0; e < state_.entries.size(); ++e) {
        const SyncEntry& entry = state_.entries[e];
        Item item;
        item.entry = e;
        auto l = localByUid.find(entry.uid);
        // The claimed check keeps two entries from taking the same address, which would give one
        // record two contradicting actions.
        if (l != localByUid.end() && !locals_[l->second].claimed) {
            item.local = l->second;
        } else {
            // The UID file lost it: the record it had, if it still carries the agreed name key.
            const auto n = localByNumber.find(entry.number);
            // A record number alone proves little, as another address may stand under it by now.
            // Only when the name key is still the agreed one is the record taken as the entry's
            // address.
            const AddressRecord agreed = recordOf(entry.agreed);
            if (n != localByNumber.end() && !locals_[n->second].claimed &&
                std::memcmp(locals_[n->second].record.nameKey, agreed.nameKey, kNameKeyLength) == 0 &&
                !localByUid.count(entry.uid))
                item.local = n->second;
        }
        if (item.local) locals_[*item.local].claimed = true;
        // Each side is described as a pair: does it exist, and does it differ from what was
        // agreed. An address counts as changed by its fields, a card by its ETag.
        SideState local{item.local.has_value(), item.local && locals_[*item.local].fields != entry.agreed};
        SideState server{};
        const auto r = remoteByHref_.find(entry.href);
        if (r != remoteByHref_.end()) {
            item.remote = r->second;
            remotes_[r->second].claimed = true;
            server = {true, remotes_[r->second].etag != entry.etag};
        } else {
            // Example: an href neither listed nor deleted is {true, false} after a list of
            // changes, so the card stands unchanged, but {false, false} after a full listing, so
            // it is gone.
            server = {!full_ && !deletedHrefs_.count(entry.href), false};
        }
        item.action = planEntry(true, local, server);
        // pushItem patches the card the server holds, so that data without a field here survives.
        // This placeholder makes fetchNeeded load it, and claimed keeps decide from treating it as
        // a new card.
        if (!item.remote && item.action == SyncAction::Push) {   // unchanged there: its card is fetched to patch it
            remoteByHref_[entry.href] = remotes_.size();
            item.remote = remotes_.size();
            Remote remote;
            remote.href = entry.href;
            remote.etag = entry.etag;
            remote.claimed = true;
            remotes_.push_back(std::move(remote));
        }
        items_.push_back(std::move(item));
    }
}

// Asks for the cards in batches of kMultigetBatch; one card more than two full batches takes three
// requests. Answers are matched by href and not by position. A card that does not come back stays
// unfetched, which is no fault here.
bool Run::fetch(const std::vector<std::size_t>& which) {
    for (std::size_t start = 0; start < which.size(); start += kMultigetBatch) {
        if (stopped()) return fail(SyncFault::Stopped);
        std::vector<std::string> names;
        for (std::size_t i = start; i < which.size() && i < start + kMultigetBatch; ++i)
            names.push_back(remotes_[which[i]].href);
        const carddav::Reply r = counted(client_->multiget(names));
        if (r.fault != carddav::Fault::None || r.status != 207) return failReply(r);
        const carddav::Multistatus m = carddav::readMultistatus(r, client_->collection());
        if (m.fault != carddav::ParseFault::None) return fail(SyncFault::Server, "multiget: " + m.detail);
        for (const carddav::Response& resp : m.responses) {
            const auto at = remoteByHref_.find(resp.href);
            if (at == remoteByHref_.end() || !resp.hasAddressData) continue;
            Remote& remote = remotes_[at->second];
            remote.fetched = true;
            remote.card = resp.addressData;
            // The ETag has to belong to the text just received, not to the earlier listing,
            // because pushItem sends it as the condition for overwriting exactly this text.
            if (resp.hasEtag) remote.etag = resp.etag;
            remote.readable = readCardFields(remote.card, settings_, remote.fields);
            remote.uid = cardUid(remote.card);
        }
    }
    return true;
}

// Collects the cards whose text is needed: those of items that pull, push or merge, and all cards
// no entry claimed. A deletion on the server needs only the ETag. This is the last phase before
// anything is written, so a failure here leaves both sides alone.
bool Run::fetchNeeded() {
    std::vector<std::size_t> need;
    for (const Item& item : items_)
        if (item.remote && item.action != SyncAction::None && item.action != SyncAction::DeleteServer)
            need.push_back(*item.remote);
    for (std::size_t r = 0; r < remotes_.size(); ++r)
        if (!remotes_[r].claimed) need.push_back(r);
    if (!fetch(need)) return false;
    // A card that vanished between the listing and the fetch comes again next time.
    for (std::size_t r : need)
        if (!remotes_[r].fetched) complete_ = false;
    return true;
}

// The first sync's pairs and what stands alone; every item's target.
void Run::decide() {
    std::vector<std::size_t> freeLocal, freeRemote;
    for (std::size_t l = 0; l < locals_.size(); ++l)
        if (!locals_[l].claimed) freeLocal.push_back(l);
    for (std::size_t r = 0; r < remotes_.size(); ++r)
        if (!remotes_[r].claimed && remotes_[r].fetched) freeRemote.push_back(r);
    std::vector<SyncKey> localKeys, remoteKeys;
    for (std::size_t l : freeLocal)
        localKeys.push_back({locals_[l].uid, std::string(locals_[l].record.nameKey, kNameKeyLength)});
    for (std::size_t r : freeRemote) {
        const AddressRecord rec = recordOf(remotes_[r].fields);
        // An unreadable card gets an empty name key, as its fields mean nothing; its UID may still
        // match.
        remoteKeys.push_back({remotes_[r].uid, remotes_[r].readable ? std::string(rec.nameKey, kNameKeyLength) : ""});
    }
    for (const SyncPair& p : pairFirstSync(localKeys, remoteKeys)) {
        // The address of such a pair stays unclaimed and goes up as new, while the card is counted
        // as refused below.
        if (!remotes_[freeRemote[p.server]].readable) continue;
        Item item;
        item.local = freeLocal[p.local];
        item.remote = freeRemote[p.server];
        locals_[*item.local].claimed = remotes_[*item.remote].claimed = true;
        item.action = SyncAction::Merge;
        items_.push_back(std::move(item));
    }
    for (std::size_t l : freeLocal)
        if (!locals_[l].claimed) {
            Item item;
            item.local = l;
            item.action = SyncAction::PushNew;
            items_.push_back(std::move(item));
        }
    for (std::size_t r : freeRemote)
        if (!remotes_[r].claimed) {
            Item item;
            item.remote = r;
            item.action = remotes_[r].readable ? SyncAction::PullNew : SyncAction::None;
            if (!remotes_[r].readable) {
                ++report_.refused;
                line("nicht lesbar: ", remotes_[r].href);
            }
            items_.push_back(std::move(item));
        }
    // Targets come last, when all items exist, and before the count, since setTarget may turn an
    // item into None, which then does not count towards total_.
    for (Item& item : items_) {
        setTarget(item);
        if (item.action != SyncAction::None) ++total_;
    }
}

// The card an item comes down from is there and reads as an address; else
// the item waits (the card vanished: next time) or is refused.
bool Run::cardUsable(Item& item) {
    const Remote& r = remotes_[*item.remote];
    if (r.fetched && r.readable) return true;
    item.action = SyncAction::None;
    if (r.fetched) {
        ++report_.refused;
        line("nicht lesbar: ", r.href);
    }
    return false;
}

// What both sides shall hold.
void Run::setTarget(Item& item) {
    switch (item.action) {
    case SyncAction::Push:
    case SyncAction::PushNew: item.target = locals_[*item.local].fields; return;
    case SyncAction::Pull:
    case SyncAction::PullNew:
        if (cardUsable(item)) item.target = remotes_[*item.remote].fields;
        return;
    case SyncAction::Merge:
        if (cardUsable(item)) mergeItem(item);
        return;
    // Deletions, Forget and None need no target; theirs stays empty.
    default: return;
    }
}

void Run::mergeItem(Item& item) {
    // An item with an entry merges against the fields last agreed on. A pair has no such base, so
    // mergeFields gets a null pointer and sees only the two present versions.
    const SyncFields* base = item.entry ? &state_.entries[*item.entry].agreed : nullptr;
    const MergeOutcome m = mergeFields(base, locals_[*item.local].fields, remotes_[*item.remote].fields, labels_);
    item.target = m.merged;
    if (!m.conflicts.empty()) {
        ++report_.conflicts;
        std::string fields;
        for (int f : m.conflicts) fields += (fields.empty() ? "" : ", ") + labels_[std::size_t(f)];
        line("Konflikt: ", nameOf(m.merged), " (" + fields + "; der Wert des Servers steht in der Notiz)");
    }
    if (m.noteCut) report_.warnings.push_back("Die Notiz von " + nameOf(m.merged) + " ist voll: gek\x81rzt.");
}

// ---- 4: the store's writes, then the server's ------------------------------------------

SyncEntry& Run::entryOf(Item& item) {
    if (!item.entry) {
        item.entry = state_.entries.size();
        state_.entries.emplace_back();
    }
    return state_.entries[*item.entry];
}

// Applies the plan to the store and settles it on every way out, after a stop or a failure too.
// The UID file is written only afterwards, so it follows what the store took. A fault of an item
// is kept over one from settling.
bool Run::writeStore() {
    std::vector<UidChange> uidChanges;
    bool ok = true;
    for (Item& item : items_) {
        if (stopped()) break;
        if (!writeDown(item, uidChanges)) {
            ok = false;
            break;
        }
    }
    // Whatever was committed stands: the run ends settled where it can.
    if (!writer_.settle() && ok) ok = fail(SyncFault::Store, writer_.noRoom() ? "no room" : "settle");
    applyUidChanges(uids_, uidChanges, report_.warnings);
    if (ok && stopped()) return fail(SyncFault::Stopped);
    return ok;
}

// One item's write to the store, if it has one; false when the store failed.
bool Run::writeDown(Item& item, std::vector<UidChange>& uidChanges) {
    // Example: a photo changed on the server alters the ETag but none of the fields compared.
    // Without the new ETag in the entry, the card would count as changed again whenever it is
    // listed.
    if (item.action == SyncAction::Pull && item.target == locals_[*item.local].fields) {
        // The card changed only where Velmor has no field: its new ETag is agreed on.
        entryOf(item).etag = remotes_[*item.remote].etag;
        item.done = true;
        return true;
    }
    if (item.action == SyncAction::Merge && !item.entry && !remotes_[*item.remote].uid.empty() &&
        remotes_[*item.remote].uid != locals_[*item.local].uid)   // a pair takes the card's UID
        uidChanges.push_back({locals_[*item.local].number, locals_[*item.local].record, remotes_[*item.remote].uid});
    // A merge touches the store only when its result differs from the address. When the server
    // alone lacks something, the item goes on to writeServer unchanged.
    const bool down = item.action == SyncAction::Pull || item.action == SyncAction::PullNew ||
                      item.action == SyncAction::DeleteLocal ||
                      (item.action == SyncAction::Merge && item.target != locals_[*item.local].fields);
    if (!down) return true;
    const char* failed = nullptr;
    if (item.action == SyncAction::PullNew) {
        const AddressRecord record = recordOf(item.target);
        if (nameLooksLikeListRecord(record.name)) {
            ++report_.refused;
            line("abgelehnt: ", nameOf(item.target), " (der Name beginnt mit ?)");
            // None also keeps fixStore from adding the address after all, as it takes up items
            // that are still PullNew and have no address.
            item.action = SyncAction::None;
            return true;
        }
        const std::int32_t number = writer_.add(record);
        if (number == 0) failed = "add";
        Local l;
        l.number = number;
        l.record = record;
        l.fields = item.target;
        l.uid = remotes_[*item.remote].uid;
        if (!failed) {
            // The index is taken before the push_back, so it names the element appended next. From
            // here on the item has an address, as fixStore expects of a finished pull.
            item.local = locals_.size();
            locals_.push_back(std::move(l));
            uidChanges.push_back({number, record, remotes_[*item.remote].uid});
        }
    } else if (item.action == SyncAction::DeleteLocal) {
        const Local& l = locals_[*item.local];
        if (!writer_.remove(l.number, l.record)) {
            failed = "delete";
        } else {
            // Only marked here; the entry itself is still needed for its index until finishState.
            dropped_[*item.entry] = true;
            uidChanges.push_back({l.number, l.record, "", true});
            ++report_.deletedHere;
            line("hier gel\x94scht: ", nameOf(l.fields));
            item.done = true;
        }
    } else {
        Local& l = locals_[*item.local];
        const AddressRecord record = recordOf(item.target);
        if (!writer_.rewrite(l.number, l.record, record)) {
            failed = "rewrite";
        } else {
            if (std::memcmp(l.record.nameKey, record.nameKey, kNameKeyLength) != 0)
                uidChanges.push_back({l.number, record, l.uid});   // a rename carries the UID
            // The copy has to follow the store: a later rewrite searches by this record's name
            // key, and fixStore compares these fields with the target.
            l.record = record;
            l.fields = item.target;
        }
    }
    if (failed) return fail(SyncFault::Store, writer_.noRoom() ? "no room" : failed);
    if (item.action != SyncAction::DeleteLocal) {
        ++report_.received;
        line("geholt: ", nameOf(item.target));
    }
    // A pull is complete now, since the server already holds the target. A merge is not: its entry
    // is recorded only when the card has gone up, so a break in between leaves the old agreement
    // in force.
    if (item.action == SyncAction::Pull || item.action == SyncAction::PullNew) {
        const Remote& r = remotes_[*item.remote];
        entryOf(item) = {r.uid.empty() ? locals_[*item.local].uid : r.uid, r.href, r.etag, locals_[*item.local].number,
                         item.target};
        item.done = true;
    }
    progress();
    return true;
}

// The card fetched anew and merged with what the item holds; false on a
// fault of the server.
bool Run::mergeAgain(Item& item, const std::string& href) {
    const carddav::Reply got = counted(client_->get(href));
    if (isServerTrouble(got)) return failReply(got);
    if (got.status == 404) {   // gone: it goes up as a new card
        // Without a remote, pushItem takes its other branch and builds a whole new card.
        item.remote.reset();
        return true;
    }
    if (!got.ok()) return failReply(got);
    Remote fresh;
    fresh.href = href;
    fresh.etag = got.etag;
    fresh.fetched = true;
    fresh.card = got.body;
    fresh.readable = readCardFields(fresh.card, settings_, fresh.fields);
    fresh.uid = cardUid(fresh.card);
    const SyncFields* base = item.entry ? &state_.entries[*item.entry].agreed : nullptr;
    const MergeOutcome m = mergeFields(base, item.target, fresh.fields, labels_);
    if (!m.conflicts.empty()) {
        ++report_.conflicts;
        line("Konflikt: ", nameOf(m.merged), " (beim Senden; der Wert des Servers steht in der Notiz)");
    }
    item.target = m.merged;
    remoteByHref_[href] = remotes_.size();
    item.remote = remotes_.size();
    remotes_.push_back(std::move(fresh));
    return true;
}

// Has three outcomes: true when the card was taken, false with a fault in report_ when the run
// must end, and false without a fault when the server refused just this card. In the last case
// lastStatus_ and lastError_ tell pushItem why.
bool Run::putCard(Item& item, std::string href, std::string card, const carddav::Precondition& condition) {
    const carddav::Reply r = counted(client_->put(href, card, condition));
    if (isServerTrouble(r)) return failReply(r);
    lastStatus_ = r.status;
    lastError_ = r.status == 409 ? carddav::parseDavError(r.body, client_->collection()) : carddav::DavError{};
    if (!r.ok()) return false;
    SyncFields fields;
    // Reads back the text that was sent, not the fields it was made from. If a value changes on
    // its way through the card, recording the original would make the two sides look different in
    // the next sync.
    readCardFields(card, settings_, fields);
    Local& l = locals_[*item.local];
    SyncEntry& e = entryOf(item);
    e = {cardUid(card).empty() ? l.uid : cardUid(card), href, r.etag, l.number, fields};
    // What the card reads as is what both sides agree on; the store follows
    // where the mapping placed a value otherwise.
    item.target = fields;
    ++report_.sent;
    line("gesendet: ", nameOf(fields));
    item.done = true;
    return true;
}

// Each attempt decides anew between patching the card and creating one, because the previous
// refusal may have replaced or removed item.remote. It returns false only on a fault that ends the
// run; a card still refused after kPutTries attempts is counted, and the run goes on.
bool Run::pushItem(Item& item) {
    const Local& l = locals_[*item.local];
    for (int attempt = 0; attempt < kPutTries; ++attempt) {
        const Remote* r = item.remote ? &remotes_[*item.remote] : nullptr;
        const bool update = r != nullptr && r->fetched;
        std::string href, card;
        carddav::Precondition condition;
        if (update) {
            href = r->href;
            card = patchCard(r->card, item.target, settings_, context_).card;
            if (card == r->card) {   // nothing to send: the server holds it
                SyncEntry& e = entryOf(item);
                e = {r->uid.empty() ? l.uid : r->uid, r->href, r->etag, l.number, r->fields};
                item.target = r->fields;
                item.done = true;
                return true;
            }
            // Only the version that was patched may be overwritten. If someone saved the card
            // meanwhile, the server answers 412 and the change is merged in instead of being lost.
            condition = carddav::Precondition::ifMatch(r->etag);
        } else {
            // A known entry keeps its href even when the card has to be created again; a new
            // address gets a file name made from its UID.
            href = item.entry ? state_.entries[*item.entry].href : vcardFileName(l.uid);
            card = newCard(recordOf(item.target), context_, l.uid, state_.vcard4);
            condition = carddav::Precondition::newCard();
        }
        if (putCard(item, href, card, condition)) return true;
        // putCard returned false for one of two reasons. No fault was set when writeServer began,
        // so a fault now can only come from the server phase and ends it.
        if (report_.fault != SyncFault::None) return false;
        // Refused: 412 (the card changed, or one stands there), 409 (the UID
        // is held by another card), anything else.
        if (lastStatus_ == 412) {
            if (!mergeAgain(item, href)) return false;
            continue;
        }
        // The server names the card that holds the UID already. Merging with that card and
        // patching it avoids a second card for the same person; an href outside the collection is
        // not followed.
        if (lastStatus_ == 409 && lastError_.noUidConflict && !lastError_.conflictHref.empty() &&
            !lastError_.conflictOutside) {
            if (!mergeAgain(item, lastError_.conflictHref)) return false;
            continue;
        }
        // The card vanished after it was fetched. With the remote gone, the next attempt creates
        // it instead of asking for an ETag that no longer exists.
        if (update && lastStatus_ == 404) {
            item.remote.reset();
            continue;
        }
        break;
    }
    // The item is not marked done and its entry stays as it was, so the address still differs from
    // the agreement, or still has none.
    ++report_.refused;
    line("abgelehnt: ", nameOf(item.target), " (HTTP " + std::to_string(lastStatus_) + ")");
    return true;
}

bool Run::deleteItem(Item& item) {
    const SyncEntry& e = state_.entries[*item.entry];
    // The listing's ETag is preferred; a list of changes names only changed cards, so for the
    // others the agreed one is used. It makes the deletion apply only to the version known here.
    const std::string etag = item.remote ? remotes_[*item.remote].etag : e.etag;
    const carddav::Reply r = counted(client_->remove(e.href, etag));
    if (isServerTrouble(r)) return failReply(r);
    if (r.ok() || r.status == 404) {   // 404: gone already
        dropped_[*item.entry] = true;
        if (r.ok()) {
            ++report_.deletedThere;
            line("dort gel\x94scht: ", nameOf(e.agreed));
        }
        item.done = true;
        return true;
    }
    if (r.status == 412) {   // changed there meanwhile: the change is kept, the address comes back
        if (!mergeAgain(item, e.href)) return false;
        if (item.remote && remotes_[*item.remote].readable) {
            // The entry stays in place and there is still no address, which is how fixStore
            // recognises that it has to add this card to the store.
            item.action = SyncAction::PullNew;
            item.target = remotes_[*item.remote].fields;
        }
        return true;
    }
    ++report_.refused;
    line("abgelehnt: ", nameOf(e.agreed), " (L\x94schen, HTTP " + std::to_string(r.status) + ")");
    return true;
}

// Skips what writeStore finished and asks for a stop before each remaining item, so a card's
// attempts are not interrupted halfway. A refusal counts as handled; only a fault ends the loop.
bool Run::writeServer() {
    for (Item& item : items_) {
        if (item.done) continue;
        if (stopped()) return fail(SyncFault::Stopped);
        bool ok = true;
        switch (item.action) {
        case SyncAction::Push:
        case SyncAction::PushNew:
        case SyncAction::Merge: ok = pushItem(item); break;
        case SyncAction::DeleteServer: ok = deleteItem(item); break;
        case SyncAction::Forget:
            // Nothing has to be written on either side; only the agreement is dropped, without a
            // request.
            dropped_[*item.entry] = true;
            item.done = true;
            continue;
        default: continue;
        }
        if (!ok) return false;
        progress();
    }
    return true;
}

// What the server's writes changed for the store: a card that reads
// otherwise, a merge after a 412, an address a refused delete brings back.
bool Run::fixStore() {
    for (Item& item : items_) {
        if (item.action == SyncAction::PullNew && !item.local && item.remote && !item.done) {
            const std::int32_t number = writer_.add(recordOf(item.target));
            if (number == 0) return fail(SyncFault::Store, "add");
            const Remote& r = remotes_[*item.remote];
            state_.entries[*item.entry] = {r.uid, r.href, r.etag, number, item.target};
            ++report_.received;
            line("geholt: ", nameOf(item.target));
            item.done = true;
            continue;
        }
        // Only finished items are compared: for them the target is what the entry now records as
        // agreed. A deleted address still has its index, but its record is gone, so it must not be
        // rewritten.
        if (!item.done || !item.local || item.action == SyncAction::DeleteLocal) continue;
        Local& l = locals_[*item.local];
        if (l.fields == item.target) continue;
        const AddressRecord record = recordOf(item.target);
        if (!writer_.rewrite(l.number, l.record, record)) return fail(SyncFault::Store, "rewrite");
        l.record = record;
        l.fields = item.target;
    }
    return writer_.settle() || fail(SyncFault::Store, "settle");
}

// Drops the marked entries, chooses the token and writes the file if its text has changed. It has
// to run after the store is settled, because an entry claims that both sides hold its fields.
void Run::finishState() {
    std::vector<SyncEntry> kept;
    for (std::size_t e = 0; e < state_.entries.size(); ++e)
        if (e >= dropped_.size() || !dropped_[e]) kept.push_back(std::move(state_.entries[e]));
    state_.entries = std::move(kept);
    // After a fault or an incomplete fetch the old token stays, so changes not yet taken are
    // listed again. If all went well but the server gave no token, an empty one is stored and the
    // next run compares everything.
    if (complete_ && report_.fault == SyncFault::None) state_.token = tokenKnown_ ? newToken_ : std::string();
    const std::string text = syncStateText(state_);
    if (text == oldStateText_) return;
    if (writeSyncState(statePath_, state_) != OutputFault::None) {
        fail(SyncFault::State, statePath_);
        return;
    }
    report_.stateWritten = true;
}

SyncReport Run::go() {
    if (!prepare()) return report_;
    if (!serverChanges()) return report_;
    if (!loadStore()) return report_;
    plan();
    // Sized after plan, when the entries are those of the state file; entries added later by
    // entryOf lie behind its end until the resize below.
    dropped_.assign(state_.entries.size(), false);
    if (!fetchNeeded()) {
        // Nothing was written: the state stays as it was.
        return report_;
    }
    decide();
    const bool stored = writeStore();
    // The server is written only when the store took everything. A failed or stopped store phase
    // must not be followed by cards that claim more than was stored.
    if (stored) writeServer();
    // Set aside and cleared so that fail can record a new fault from fixStore; it keeps only the
    // first one and would otherwise drop it.
    const SyncFault fault = report_.fault;
    if (fault != SyncFault::Store) {
        // Whatever the server took is agreed on; the store follows first.
        report_.fault = SyncFault::None;
        const bool fixed = fixStore();
        // The earlier fault has to be back before finishState runs, which moves the token forward
        // only when there is none. A fault from fixStore itself takes precedence.
        if (report_.fault == SyncFault::None) report_.fault = fault;
        // If the store could not follow, the state file is left as it was: its new entries would
        // claim fields the store does not hold.
        if (fixed) {
            dropped_.resize(state_.entries.size(), false);
            finishState();
        }
    }
    return report_;
}

}  // namespace

SyncReport runSync(int store, const SettingsBlock& settings, const SyncOptions& options) {
    Run run(store, settings, options);
    return run.go();
}

const char* const kSyncNotRunText = "Es wurde nichts abgeglichen";

std::string syncFaultText(const SyncReport& r) {
    switch (r.fault) {
    case SyncFault::None: return "";
    case SyncFault::NoServer:
        return "Mit welchem Server? Diese Adressen wurden noch nie abgeglichen: velmor --sync URL";
    case SyncFault::OtherServer:
        return "Diese Adressen werden mit " + r.detail +
               " abgeglichen. Ein anderer Server nur mit --neuer-server (dann werden beide Adressb\x81" "cher zusammengef\x81hrt).";
    case SyncFault::BadUrl:
        if (r.detail == "plain-http") return "http:// nur zum eigenen Rechner (127.0.0.1, localhost); sonst https://.";
        if (r.detail == "userinfo") return "Benutzer und Kennwort geh\x94ren nicht in die URL, sondern in ~/.netrc.";
        return "Die URL ist keine Adresse eines CardDAV-Adressbuchs (http:// oder https://).";
    case SyncFault::Unauthorized:
        return "Der Server hat die Anmeldung abgelehnt (401): Benutzer und Kennwort in ~/.netrc (oder $NETRC) pr\x81" "fen.";
    case SyncFault::NoBook: return "Unter dieser URL ist kein CardDAV-Adressbuch.";
    case SyncFault::Server: return "Der Server antwortet nicht wie erwartet (" + r.detail + ").";
    case SyncFault::Store:
        // The same words as in writeStore and writeDown, which choose them by StoreWriter::noRoom;
        // any other detail gets the general text.
        if (r.detail == "no room")
            return "Der Datentr\x84ger ist voll: Der Abgleich endet hier; was er gespeichert hat, bleibt, der n\x84" "chste "
                   "macht weiter.";
        return "Die Adressendatei konnte nicht gelesen oder geschrieben werden.";
    case SyncFault::StoreDamaged:
        return std::string(kDbDamagedText) + " " + kSyncNotRunText + ". " + kDbCheckHint;
    case SyncFault::State: return "Der Stand des Abgleichs konnte nicht gespeichert werden (" + r.detail + ").";
    case SyncFault::Stopped: return "Der Abgleich wurde angehalten.";
    }
    return "";
}

std::string syncSummaryText(const SyncReport& r) {
    return "Abgleich: " + std::to_string(r.sent) + " gesendet, " + std::to_string(r.received) + " geholt, " +
           std::to_string(r.deletedHere) + " hier gel\x94scht, " + std::to_string(r.deletedThere) + " dort gel\x94scht, " +
           std::to_string(r.conflicts) + " Konflikte (beide Werte behalten), " + std::to_string(r.refused) + " abgelehnt";
}

}  // namespace exchange
