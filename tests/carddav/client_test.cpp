// The client against a real Radicale (Debian's radicale, started by the
// test on 127.0.0.1), and through the tests' fault proxy: discovery, PUT
// and DELETE with their conditions, sync-collection with and without a
// good token, multiget, a refused password, cut and stalled replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <string>
#include <vector>

#include "exchange/carddav/carddav.h"
#include "tests/support/dav_server.h"

namespace {

using carddav::Client;
using carddav::Fault;
using carddav::Precondition;
using carddav::Reply;
using velmor::testing::FaultProxy;
using velmor::testing::RadicaleServer;

// A minimal vCard 3.0; Radicale wants the UID.
std::string card(const std::string& uid, const std::string& name) {
    // The name fills the first of N's five parts and the four semicolons leave the others empty.
    // Both arguments go in unescaped, so callers keep to text without commas, semicolons or line
    // breaks, which mean something in a vCard.
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name +
           ";;;;\r\nEND:VCARD\r\n";
}

// The check is an EXPECT because ASSERT macros return without a value and do not compile in a
// function that returns one. A bad address therefore marks the test as failed, but the test runs
// on with whatever url the check holds.
carddav::Url urlOf(const std::string& text) {
    const carddav::UrlCheck check = carddav::parseCollectionUrl(text);
    EXPECT_EQ(check.fault, carddav::UrlFault::None) << text;
    return check.url;
}

// Compares the href exactly and returns the first match, or null when there is none. The tests
// look members up by their name within the collection, such as "a.vcf", and the collection itself
// by "". The pointer leads into ms.responses, so ms must be a named object that outlives it.
const carddav::Response* responseFor(const carddav::Multistatus& ms, const std::string& href) {
    for (const carddav::Response& r : ms.responses)
        if (r.href == href) return &r;
    return nullptr;
}

// googletest builds a new fixture object for each test, so each one has its own server and an
// empty address book. That is why the tests can reuse names such as a.vcf and uid-a without a
// conflict.
class RadicaleClient : public testing::Test {
protected:
    // A fatal failure in here makes googletest skip the test body, so a server that did not start
    // is told once, with its own reason, and not as a row of failed requests.
    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.failure();
        book_ = server_.createAddressBook("privat");
        ASSERT_FALSE(book_.empty()) << server_.failure();
    }
    // Signs in as the server's test user unless a test gives another password. The url is a
    // parameter because tests also aim at the parent collection, at a port without a server and at
    // a proxy.
    Client client(const std::string& url, const char* password = RadicaleServer::kPassword,
                  carddav::Options options = {}) {
        return Client(urlOf(url), RadicaleServer::kUser, password, options);
    }
    // A card put as new; its ETag.
    std::string putNew(Client& dav, const std::string& name, const std::string& uid) {
        // The newCard condition makes 201 the one right answer: a name already taken would give
        // 412, a UID already stored under another name 409. The returned ETag is what a later
        // ifMatch or remove needs.
        const Reply reply = dav.put(name, card(uid, "Karte " + uid), Precondition::newCard());
        EXPECT_EQ(reply.status, 201) << reply.detail << reply.body;
        EXPECT_FALSE(reply.etag.empty());
        return reply.etag;
    }

    RadicaleServer server_;
    std::string book_;
};

TEST_F(RadicaleClient, DiscoveryFindsTheAddressBookAndItsToken) {
    Client dav = client(book_);
    const Reply reply = dav.discover();
    // The fault and the status are separate: Fault::None says that a reply arrived whole, not that
    // the server agreed. A 412, for example, also comes with Fault::None, so both are checked.
    ASSERT_EQ(reply.fault, Fault::None) << reply.detail;
    ASSERT_EQ(reply.status, 207);
    const carddav::Multistatus ms = carddav::readMultistatus(reply, dav.collection());
    ASSERT_EQ(ms.fault, carddav::ParseFault::None) << ms.detail;
    const carddav::Discovery found = carddav::discoveryOf(ms);
    EXPECT_TRUE(found.found);
    EXPECT_TRUE(found.addressbook);
    EXPECT_EQ(found.displayName, "privat");
    EXPECT_TRUE(found.hasSyncToken);
    EXPECT_FALSE(found.syncToken.empty());
    // Radicale names no supported-address-data: vCard 3.0 is the default.
    EXPECT_FALSE(found.takesVcard4);

    // A plain collection is no address book.
    const Reply parent = client(server_.origin() + "/anna/").discover();
    const carddav::Discovery principal =
        carddav::discoveryOf(carddav::readMultistatus(parent, urlOf(server_.origin() + "/anna/")));
    // found and addressbook differ here: the server does describe the parent collection, but not
    // as an address book. A caller who looked at found alone would accept it.
    EXPECT_TRUE(principal.found);
    EXPECT_FALSE(principal.addressbook);
}

TEST_F(RadicaleClient, PutHonoursItsConditions) {
    Client dav = client(book_);
    // This ETag is good until the card next changes. Below it passes once as a condition and is
    // refused the second time.
    const std::string first = putNew(dav, "a.vcf", "uid-a");

    Reply again = dav.put("a.vcf", card("uid-a", "Zweiter Versuch"), Precondition::newCard());
    EXPECT_EQ(again.fault, Fault::None);
    EXPECT_EQ(again.status, 412);

    // The ETag from before the refused PUT still matches, which shows that the 412 left the stored
    // card alone.
    const Reply changed = dav.put("a.vcf", card("uid-a", "Geändert"), Precondition::ifMatch(first));
    EXPECT_TRUE(changed.ok()) << changed.status;
    EXPECT_NE(changed.etag, first);

    const Reply stale = dav.put("a.vcf", card("uid-a", "Veraltet"), Precondition::ifMatch(first));
    EXPECT_EQ(stale.status, 412);

    // Reading the card back shows that neither refused text was stored: the ETag and the FN are
    // those of the one change that was accepted.
    const Reply got = dav.get("a.vcf");
    ASSERT_TRUE(got.ok()) << got.status;
    EXPECT_EQ(got.etag, changed.etag);
    EXPECT_NE(got.body.find("FN:Geändert"), std::string::npos) << got.body;
    EXPECT_NE(got.body.find("UID:uid-a"), std::string::npos);

    // The same UID under another name: 409 no-uid-conflict.
    const Reply twin = dav.put("b.vcf", card("uid-a", "Zwilling"), Precondition::newCard());
    // Not 412: the name b.vcf is free, so the newCard condition holds, and it is the UID that
    // clashes. The error element in the body tells this 409 from one with another cause.
    EXPECT_EQ(twin.status, 409);
    EXPECT_TRUE(carddav::parseDavError(twin.body, dav.collection()).noUidConflict) << twin.body;

    // What the client refuses to send at all.
    EXPECT_EQ(dav.put("a.vcf", card("uid-a", "x"), Precondition::ifMatch("\"e\"\r\nX-Evil: 1")).fault,
              Fault::BadRequest);
    // An empty ETag is a fault of its own, so a caller who has lost the ETag gets BadRequest and
    // not an overwrite without a condition.
    EXPECT_EQ(dav.put("a.vcf", card("uid-a", "x"), Precondition::ifMatch("")).fault, Fault::BadRequest);
}

TEST_F(RadicaleClient, DeleteHonoursIfMatch) {
    Client dav = client(book_);
    const std::string etag = putNew(dav, "weg.vcf", "uid-weg");
    // The second PUT makes the first ETag stale, so the test holds one outdated and one current
    // ETag for the same card.
    const std::string later = dav.put("weg.vcf", card("uid-weg", "Neu"), Precondition::ifMatch(etag)).etag;
    EXPECT_EQ(dav.remove("weg.vcf", etag).status, 412);
    // The refused removal must leave the card in place; the status 412 alone would not show that.
    EXPECT_EQ(dav.get("weg.vcf").status, 200);
    const Reply removed = dav.remove("weg.vcf", later);
    EXPECT_TRUE(removed.ok()) << removed.status;
    EXPECT_EQ(dav.get("weg.vcf").status, 404);
}

TEST_F(RadicaleClient, SyncCollectionInitialThenIncremental) {
    Client dav = client(book_);
    const std::string etagA = putNew(dav, "a.vcf", "uid-a");
    putNew(dav, "b.vcf", "uid-b");
    putNew(dav, "c.vcf", "uid-c");

    // An empty token asks for the initial sync, which lists the whole collection and hands out the
    // token that later calls start from.
    carddav::Multistatus initial = carddav::readMultistatus(dav.syncCollection(""), dav.collection());
    ASSERT_EQ(initial.fault, carddav::ParseFault::None) << initial.detail;
    ASSERT_TRUE(initial.hasSyncToken);
    ASSERT_EQ(initial.responses.size(), 3u);
    ASSERT_NE(responseFor(initial, "a.vcf"), nullptr);
    EXPECT_EQ(responseFor(initial, "a.vcf")->etag, etagA);
    EXPECT_NE(responseFor(initial, "b.vcf"), nullptr);
    EXPECT_NE(responseFor(initial, "c.vcf"), nullptr);

    // Nothing changed: nothing reported.
    carddav::Multistatus still = carddav::readMultistatus(dav.syncCollection(initial.syncToken), dav.collection());
    ASSERT_EQ(still.fault, carddav::ParseFault::None) << still.detail;
    EXPECT_TRUE(still.responses.empty());

    // From here one card is changed, one removed and one added, while c.vcf stays as it was, so
    // that the next sync has each kind of change to report.
    const std::string changed = dav.put("a.vcf", card("uid-a", "Anders"), Precondition::ifMatch(etagA)).etag;
    const std::string etagB = responseFor(initial, "b.vcf")->etag;
    ASSERT_TRUE(dav.remove("b.vcf", etagB).ok());
    const std::string etagD = putNew(dav, "d.vcf", "uid-d");

    // The sync starts again from the initial token, so it covers all the changes made since the
    // first listing.
    carddav::Multistatus later = carddav::readMultistatus(dav.syncCollection(initial.syncToken), dav.collection());
    ASSERT_EQ(later.fault, carddav::ParseFault::None) << later.detail;
    EXPECT_NE(later.syncToken, initial.syncToken);
    // The three are a.vcf changed, b.vcf removed and d.vcf new. The untouched c.vcf must not
    // appear.
    EXPECT_EQ(later.responses.size(), 3u);
    ASSERT_NE(responseFor(later, "a.vcf"), nullptr);
    EXPECT_EQ(responseFor(later, "a.vcf")->etag, changed);
    ASSERT_NE(responseFor(later, "b.vcf"), nullptr);
    // A removed card is reported inside the 207 as a response with its own status 404 and no ETag.
    // Code that looked at the status of the whole reply alone would miss the removal.
    EXPECT_EQ(responseFor(later, "b.vcf")->status, 404);
    EXPECT_FALSE(responseFor(later, "b.vcf")->hasEtag);
    ASSERT_NE(responseFor(later, "d.vcf"), nullptr);
    EXPECT_EQ(responseFor(later, "d.vcf")->etag, etagD);
    EXPECT_EQ(responseFor(later, "c.vcf"), nullptr);

    // The full comparison's listing names the same members.
    carddav::Multistatus members = carddav::readMultistatus(dav.listMembers(), dav.collection());
    ASSERT_EQ(members.fault, carddav::ParseFault::None) << members.detail;
    // This listing also contains the collection itself, under the empty name, which the sync
    // replies above do not count. Hence four responses below: the collection, a.vcf, c.vcf and
    // d.vcf.
    ASSERT_NE(responseFor(members, ""), nullptr);
    EXPECT_TRUE(responseFor(members, "")->addressbook);
    EXPECT_EQ(responseFor(members, "a.vcf")->etag, changed);
    EXPECT_EQ(responseFor(members, "b.vcf"), nullptr);
    EXPECT_EQ(members.responses.size(), 4u);
}

TEST_F(RadicaleClient, BogusTokenIsTold) {
    Client dav = client(book_);
    putNew(dav, "a.vcf", "uid-a");
    // The first token has the form of a URI, the second does not, so the server may turn them down
    // at different points.
    for (const char* token : {"http://radicale.org/ns/sync/0000000000", "kein Token"}) {
        SCOPED_TRACE(token);
        const Reply reply = dav.syncCollection(token);
        ASSERT_EQ(reply.fault, Fault::None) << reply.detail;
        // Either status will do, because the client's caller is to go by the error element in the
        // body, checked below.
        EXPECT_TRUE(reply.status == 403 || reply.status == 400) << reply.status;
        // Read as a sync result, the refusal gives a parse fault and not an empty list, which
        // would look like "nothing changed".
        EXPECT_EQ(carddav::readMultistatus(reply, dav.collection()).fault, carddav::ParseFault::NotMultistatus);
        // True means that the server named this condition as the one that was broken, not that the
        // token is valid. It tells a caller to begin again with an empty token.
        EXPECT_TRUE(carddav::parseDavError(reply.body, dav.collection()).validSyncToken) << reply.body;
    }
}

TEST_F(RadicaleClient, MultigetFetchesSeveralCards) {
    Client dav = client(book_);
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        names.push_back("karte " + std::to_string(i) + ".vcf");   // a blank, percent-encoded on the way
        putNew(dav, names.back(), "uid-" + std::to_string(i));
    }
    // A sixth name that was never put: one missing card must not spoil the answer for the other
    // five.
    names.push_back("fehlt.vcf");
    const Reply reply = dav.multiget(names);
    const carddav::Multistatus ms = carddav::readMultistatus(reply, dav.collection());
    ASSERT_EQ(ms.fault, carddav::ParseFault::None) << ms.detail << reply.body;
    for (int i = 0; i < 5; ++i) {
        // The lookup uses the name with its blank, so the href from the reply must have been
        // decoded back to the name that was asked for.
        const carddav::Response* r = responseFor(ms, names[i]);
        ASSERT_NE(r, nullptr) << names[i];
        EXPECT_TRUE(r->hasAddressData);
        EXPECT_NE(r->addressData.find("UID:uid-" + std::to_string(i)), std::string::npos) << r->addressData;
        // The ETag from the multiget must equal that of a single GET, or a later ifMatch made from
        // it would fail with 412 although nothing had changed.
        EXPECT_EQ(r->etag, dav.get(names[i]).etag);
    }
    const carddav::Response* missing = responseFor(ms, "fehlt.vcf");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->status, 404);
    EXPECT_FALSE(missing->hasAddressData);
    // Without names there is nothing to ask for, and the client reports BadRequest instead of an
    // empty success.
    EXPECT_EQ(dav.multiget({}).fault, Fault::BadRequest);
}

TEST_F(RadicaleClient, WrongPasswordIsUnauthorized) {
    Client wrong = client(book_, "falsch");
    const Reply reply = wrong.discover();
    // Unlike a 412, a 401 is raised to a fault of its own, and the status stays readable beside
    // it.
    EXPECT_EQ(reply.fault, Fault::Unauthorized);
    EXPECT_EQ(reply.status, 401);
    EXPECT_FALSE(reply.ok());
    Client nobody(urlOf(book_), "", "");
    EXPECT_EQ(nobody.syncCollection("").fault, Fault::Unauthorized);
    // The password is not in the log of the server.
    EXPECT_EQ(server_.log().find(RadicaleServer::kPassword), std::string::npos);
}

TEST_F(RadicaleClient, NoServerIsNoConnection) {
    // The port was free a moment ago and nothing is started on it, so the connection itself is
    // refused before any HTTP is spoken.
    const int port = velmor::testing::freeLoopbackPort();
    Client dav = client("http://127.0.0.1:" + std::to_string(port) + "/anna/privat/");
    const Reply reply = dav.discover();
    EXPECT_EQ(reply.fault, Fault::Connect) << reply.detail;
    EXPECT_FALSE(reply.detail.empty());
}

// ---- through the fault proxy ----------------------------------------------

class ProxiedClient : public RadicaleClient {
protected:
    // The path is that of the book made in SetUp, so cards put directly are seen through the proxy
    // too. The test owns the proxy and must keep it alive while it uses the client.
    Client viaProxy(FaultProxy& proxy, carddav::Options options = {}) {
        EXPECT_TRUE(proxy.ok());
        return client(proxy.url("/anna/privat/"), RadicaleServer::kPassword, options);
    }
    // Goes straight to the server and past the proxy, so these PUTs do not count towards the
    // request numbers in a proxy's rules.
    void putSome(int count) {
        Client direct = client(book_);
        for (int i = 0; i < count; ++i) putNew(direct, "k" + std::to_string(i) + ".vcf", "uid-" + std::to_string(i));
    }
};

TEST_F(ProxiedClient, A207CutShortIsAnError) {
    putSome(3);
    // A rule names the method, which request of that method it strikes, and the fault. "REPORT 1
    // cut" strikes the first REPORT and lets the second pass.
    for (const char* rule : {"REPORT 1 cut", "REPORT 1 cut-chunked"}) {
        SCOPED_TRACE(rule);
        // A new proxy for each rule starts the count of requests again at one.
        FaultProxy proxy(server_.port(), {rule});
        Client dav = viaProxy(proxy);
        const Reply cut = dav.syncCollection("");
        EXPECT_EQ(cut.fault, Fault::CutShort) << cut.detail;
        // The part that did arrive is withheld, so half a list cannot be taken for a whole one.
        EXPECT_TRUE(cut.body.empty());
        const carddav::Multistatus ms = carddav::readMultistatus(cut, dav.collection());
        EXPECT_EQ(ms.fault, carddav::ParseFault::NotMultistatus);
        EXPECT_TRUE(ms.responses.empty());
        // A token from a cut reply would be harmful: a caller who stored it would never again be
        // told of the changes that were lost with the rest.
        EXPECT_FALSE(ms.hasSyncToken);
        // The next request goes through whole.
        const carddav::Multistatus whole = carddav::readMultistatus(dav.syncCollection(""), dav.collection());
        EXPECT_EQ(whole.fault, carddav::ParseFault::None) << whole.detail;
        EXPECT_EQ(whole.responses.size(), 3u);
    }
}

TEST_F(ProxiedClient, StallsEndByTimeout) {
    putSome(2);
    carddav::Options quick;
    quick.stallSeconds = 1;   // curl averages the speed over a few seconds before it counts
    for (const char* rule : {"REPORT 1 stall", "REPORT 1 stall-body"}) {
        SCOPED_TRACE(rule);
        FaultProxy proxy(server_.port(), {rule});
        Client dav = viaProxy(proxy, quick);
        // The steady clock is not moved by changes to the system time, which could falsify the
        // measured span.
        const auto start = std::chrono::steady_clock::now();
        const Reply stalled = dav.syncCollection("");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(stalled.fault, Fault::Timeout) << stalled.detail;
        EXPECT_LT(seconds, 30.0);   // ended by the stall limit, not by the proxy giving up
        EXPECT_EQ(carddav::readMultistatus(stalled, dav.collection()).fault, carddav::ParseFault::NotMultistatus);
    }
}

TEST_F(ProxiedClient, StatusesOfChosenRequests) {
    // Requests are counted for each method separately, so each of the three calls below, a
    // PROPFIND, a PUT and a REPORT, is the first of its kind.
    FaultProxy proxy(server_.port(), {"PROPFIND 1 status:401", "PUT 1 status:412", "REPORT 1 status:500"});
    Client dav = viaProxy(proxy);
    EXPECT_EQ(dav.discover().fault, Fault::Unauthorized);
    const Reply refused = dav.put("a.vcf", card("uid-a", "A"), Precondition::newCard());
    EXPECT_EQ(refused.fault, Fault::None);
    EXPECT_EQ(refused.status, 412);
    const Reply broken = dav.syncCollection("");
    EXPECT_EQ(broken.status, 500);
    // The test expects no particular fault for a 500; ok() and the parser are what keep it from
    // passing as a result.
    EXPECT_FALSE(broken.ok());
    EXPECT_EQ(carddav::readMultistatus(broken, dav.collection()).fault, carddav::ParseFault::NotMultistatus);
    // The second of each reaches Radicale.
    EXPECT_EQ(dav.discover().status, 207);
    // The 201 also shows that the PUT answered with 412 was never stored: otherwise newCard would
    // be refused here.
    EXPECT_EQ(dav.put("a.vcf", card("uid-a", "A"), Precondition::newCard()).status, 201);
    EXPECT_EQ(dav.syncCollection("").status, 207);
}

TEST_F(ProxiedClient, AnEndlessReplyIsTooLarge) {
    // The star strikes each REPORT, whatever its number.
    FaultProxy proxy(server_.port(), {"REPORT * huge"});
    carddav::Options small;
    // 1 << 20 is 1,048,576 bytes, so the limit is reached quickly and the test stays short.
    small.maxReplyBytes = 1 << 20;
    Client dav = viaProxy(proxy, small);
    const Reply huge = dav.syncCollection("");
    EXPECT_EQ(huge.fault, Fault::TooLarge) << huge.detail;
    EXPECT_TRUE(huge.body.empty());
}

TEST_F(ProxiedClient, RedirectsOnlyWithinTheOrigin) {
    putSome(1);
    // This second proxy has no rules and would pass requests on. An empty request list at the end
    // therefore shows that the client held back, not that the target was out of order.
    FaultProxy elsewhere(server_.port(), {});
    ASSERT_TRUE(elsewhere.ok());
    // Same origin, another path spelling: followed. Another port is another
    // origin: refused, and nothing (no password) is sent there.
    FaultProxy proxy(server_.port(), {"PROPFIND 1 redirect:/anna/privat/",
                                      "PROPFIND 3 redirect:" + elsewhere.url("/anna/privat/")});
    // The first discover makes two PROPFINDs, number 1 redirected and number 2 followed, so the
    // second discover begins with number 3, the one sent to the other port.
    Client dav = viaProxy(proxy);
    const Reply followed = dav.discover();
    EXPECT_EQ(followed.fault, Fault::None);
    EXPECT_EQ(followed.status, 207);
    const Reply away = dav.discover();
    EXPECT_EQ(away.fault, Fault::Redirect);
    // The refused target is still handed to the caller, who can show it or decide about it.
    EXPECT_EQ(away.location, elsewhere.url("/anna/privat/"));
    EXPECT_TRUE(elsewhere.requests().empty());
    const std::vector<std::string> seen = proxy.requests();
    ASSERT_EQ(seen.size(), 3u);   // the redirect, the request followed, the refused redirect
    // Index 1 is the followed request. It must carry the sign-in again, since it stays within the
    // origin.
    EXPECT_NE(seen[1].find("auth=yes"), std::string::npos);
}

// TLS is verified: a certificate the client does not trust, or one for
// another name, ends the request; the same server with its certificate
// trusted answers.
TEST_F(ProxiedClient, TlsIsVerified) {
    velmor::testing::TempDir keys("tls");
    // Makes a self-signed certificate, which can serve as its own authority: the same .pem file is
    // given to the proxy and, as caFile, to the client. The name goes unquoted into a shell
    // command, so it must stay a plain literal. The openssl tool has to be installed, or the
    // ASSERTs below end the test.
    auto makeCertificate = [&keys](const std::string& name) {
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                                    " -days 2 -subj /CN=" + name + " -addext subjectAltName=DNS:" + name +
                                    " -keyout " + keys / (name + ".key") + " -out " + keys / (name + ".pem") +
                                    " 2>/dev/null";
        return std::system(command.c_str()) == 0;
    };
    ASSERT_TRUE(makeCertificate("localhost"));
    ASSERT_TRUE(makeCertificate("other.example"));
    putSome(1);
    for (const char* name : {"localhost", "other.example"}) {
        SCOPED_TRACE(name);
        FaultProxy proxy(server_.port(), {}, keys / (std::string(name) + ".pem"), keys / (std::string(name) + ".key"));
        ASSERT_TRUE(proxy.ok());
        // The client calls localhost in both rounds. Only the certificate changes, so with
        // other.example trust and name are tested apart: trusted, yet still refused.
        const std::string url = "https://localhost:" + std::to_string(proxy.port()) + "/anna/privat/";
        // No caFile is given here, so a self-signed certificate must fail even when its name is
        // right.
        const Reply untrusted = client(url).discover();
        EXPECT_EQ(untrusted.fault, Fault::Tls) << untrusted.detail;
        carddav::Options trusting;
        trusting.caFile = keys / (std::string(name) + ".pem");
        const Reply trusted = client(url, RadicaleServer::kPassword, trusting).discover();
        // name is a pointer to char; the std::string makes this a comparison of the text and not
        // of addresses.
        if (std::string(name) == "localhost") {
            EXPECT_EQ(trusted.fault, Fault::None) << trusted.detail;
            EXPECT_EQ(trusted.status, 207);
        } else {
            EXPECT_EQ(trusted.fault, Fault::Tls) << trusted.detail;   // the name does not match
        }
    }
}

}  // namespace
