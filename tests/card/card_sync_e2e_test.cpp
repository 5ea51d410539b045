// "~Abgleichen" from the card in a tmux pane of 80 x 25, against a real
// Radicale on 127.0.0.1 started by the test: the URL asked before the first
// sync (the netrc file named), the summary, a change made on the server
// arriving on the shown card, an address deleted there giving way to the
// next; with the server stopped, the message and nothing changed.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "book/address.h"
#include "tests/support/address_store.h"
#include "tests/support/dav_server.h"
#include "tests/support/program_pane.h"
#include "tests/support/screen.h"
#include "tests/support/test_support.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using velmor::testing::RadicaleServer;

AddressRecord address(const char* matchcode, const char* name, const char* vorname, const char* ort) {
    AddressRecord r = velmor::testing::addressRecord(name, vorname);
    std::strcpy(r.matchcode, matchcode);
    std::strcpy(r.ort, ort);
    return r;
}

class CardSync : public ProgramInPaneTest {
protected:
    void SetUp() override {
        server_.emplace();
        ASSERT_TRUE(server_->ok()) << server_->failure();
        book_ = server_->createAddressBook("privat");
        ASSERT_FALSE(book_.empty()) << server_->failure();
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
        netrc_ = (dir_.path() / "netrc").string();
        writeText(netrc_, std::string("machine 127.0.0.1 login ") + RadicaleServer::kUser + " password " +
                              RadicaleServer::kPassword + "\n");
        fs::permissions(netrc_, fs::perms::owner_read | fs::perms::owner_write);
        ::setenv("NETRC", netrc_.c_str(), 1);
        ASSERT_TRUE(velmor::testing::createAddressStore(
            (work_ / kAddressStore).string(),
            {address("ABEL", "Abel", "Anna", "Bonn"), address("MEIER", "Meier", "Hans", "Ulm")}));
    }

    ::testing::AssertionResult startCardWithNetrc() {
        velmor::testing::TmuxOptions options;
        options.environment.push_back("NETRC=" + netrc_);
        if (auto started = startProgram(kInfoText, options); !started) return started;
        return closeInfo();
    }

    RunResult curl(std::vector<std::string> args) {
        args.insert(args.begin(), {"-sS", "-u", std::string(RadicaleServer::kUser) + ":" + RadicaleServer::kPassword});
        return runProgram("/usr/bin/curl", args, dir_.path().string());
    }
    // The name of the card whose text holds `text`, and the card.
    std::string cardWith(const std::string& text, std::string& name) {
        const RunResult listing = curl({"-X", "PROPFIND", "-H", "Depth: 1", book_});
        for (std::size_t at = listing.out.find(".vcf<"); at != std::string::npos; at = listing.out.find(".vcf<", at + 1)) {
            const std::size_t start = listing.out.rfind('/', at) + 1;
            name = listing.out.substr(start, at + 4 - start);
            const std::string card = curl({book_ + name}).out;
            if (card.find(text) != std::string::npos) return card;
        }
        return "";
    }

    std::string rowOf(const std::string& label) { return velmor::testing::rowOf(tmux.screen(), label); }
    bool rowShows(const std::string& label, const std::string& text) {
        return tmux.waitUntil([&](const std::string&) { return rowOf(label).find(text) != std::string::npos; });
    }

    // "~Datei" > "~Abgleichen" by keyboard.
    void chooseSync() { tmux.sendKeys({"M-d", "a"}); }

    // The summary box, then closed with Enter.
    ::testing::AssertionResult summaryShows(const std::string& counts) {
        if (!tmux.waitForText("Abgleich: ", std::chrono::seconds(30)))
            return ::testing::AssertionFailure() << "no summary:\n" << tmux.screen();
        if (tmux.screen().find(counts) == std::string::npos)
            return ::testing::AssertionFailure() << "not \"" << counts << "\":\n" << tmux.screen();
        tmux.sendKeys({"Enter"});
        if (!tmux.waitForTextGone("Abgleich: "))
            return ::testing::AssertionFailure() << "the box stays:\n" << tmux.screen();
        return ::testing::AssertionSuccess();
    }

    std::optional<RadicaleServer> server_;
    std::string book_;
    std::string netrc_;
};

TEST_F(CardSync, TheFirstSyncAsksTheUrlAndTheServersChangesArriveOnTheCard) {
    ASSERT_TRUE(startCardWithNetrc());
    tmux.sendKeys({"NPage"});
    ASSERT_TRUE(rowShows("Vorname", "Anna")) << tmux.screen();

    // No server yet: the URL is asked, the netrc file named; by mouse.
    velmor::testing::clickText(tmux, "Datei");
    ASSERT_TRUE(tmux.waitForText("Abgleichen")) << tmux.screen();
    velmor::testing::clickText(tmux, "Abgleichen");
    ASSERT_TRUE(tmux.waitForText("Adressbuch (URL)")) << tmux.screen();
    EXPECT_NE(tmux.screen().find(netrc_), std::string::npos) << tmux.screen();
    tmux.sendText(book_);
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(summaryShows("Abgleich: 2 gesendet, 0 geholt, 0 hier gelöscht"));
    EXPECT_TRUE(rowShows("Vorname", "Anna")) << tmux.screen();
    std::string abelName;
    std::string abel = cardWith("N:Abel;Anna", abelName);
    ASSERT_FALSE(abel.empty());

    // Abel moves to Jena on the server: the next sync (the URL remembered)
    // brings it onto the card shown.
    const std::size_t bonn = abel.find(";Bonn;");
    ASSERT_NE(bonn, std::string::npos) << abel;
    abel.replace(bonn, 6, ";Jena;");
    ASSERT_EQ(curl({"-X", "PUT", "-H", "Content-Type: text/vcard", "--data-binary", abel, "-o", "/dev/null", "-w",
                    "%{http_code}", book_ + abelName})
                  .out.substr(0, 2),
              "20");
    chooseSync();
    ASSERT_TRUE(summaryShows("Abgleich: 0 gesendet, 1 geholt, 0 hier gelöscht"));
    EXPECT_TRUE(rowShows("Plz / Ort", "Jena")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("Adressbuch (URL)"), std::string::npos) << tmux.screen();

    // Abel deleted on the server: the card shows the next address, Meier.
    ASSERT_EQ(curl({"-X", "DELETE", "-o", "/dev/null", "-w", "%{http_code}", book_ + abelName}).out, "200");
    chooseSync();
    ASSERT_TRUE(summaryShows("Abgleich: 0 gesendet, 0 geholt, 1 hier gelöscht"));
    EXPECT_TRUE(rowShows("Vorname", "Hans")) << tmux.screen();
    // F1 names the item.
    tmux.sendKeys({"F1"});
    ASSERT_TRUE(tmux.waitForText("Tasten der Adresskarte")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Alt+D, A              Abgleichen"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Tasten der Adresskarte")) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
    EXPECT_EQ(runProgram(program_, {"Abel"}, work_.string()).out, "");
}

// Esc with the Enter that starts the first sync: it stops after the first
// card, and the next sync sends the other. Then Ort changed on both sides:
// the card's change is asked about first (Ja saves it), and the summary
// names the conflict.
TEST_F(CardSync, EscStopsBetweenTwoCardsAndTheSummaryNamesConflicts) {
    ASSERT_TRUE(startCardWithNetrc());
    tmux.sendKeys({"NPage"});
    ASSERT_TRUE(rowShows("Vorname", "Anna")) << tmux.screen();
    chooseSync();
    ASSERT_TRUE(tmux.waitForText("Adressbuch (URL)")) << tmux.screen();
    tmux.sendText(book_);
    tmux.sendKeys({"Enter", "Escape"});
    ASSERT_TRUE(tmux.waitForText("Der Abgleich wurde angehalten.", std::chrono::seconds(30))) << tmux.screen();
    ASSERT_TRUE(summaryShows("Abgleich: 1 gesendet, 0 geholt"));
    chooseSync();
    ASSERT_TRUE(summaryShows("Abgleich: 1 gesendet, 0 geholt"));

    std::string abelName;
    std::string abel = cardWith("N:Abel;Anna", abelName);
    const std::size_t bonn = abel.find(";Bonn;");
    ASSERT_NE(bonn, std::string::npos) << abel;
    abel.replace(bonn, 6, ";Jena;");
    ASSERT_EQ(curl({"-X", "PUT", "-H", "Content-Type: text/vcard", "--data-binary", abel, "-o", "/dev/null", "-w",
                    "%{http_code}", book_ + abelName})
                  .out.substr(0, 2),
              "20");
    // Ort on the card: Tab from the Matchcode box over Anrede, Name,
    // Vorname, Geburtstag, Strasse and Plz.
    tmux.sendKeys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "End", "BSpace", "BSpace", "BSpace", "BSpace"});
    tmux.sendText("Kiel");
    ASSERT_TRUE(rowShows("Plz / Ort", "Kiel")) << tmux.screen();
    chooseSync();
    ASSERT_TRUE(tmux.waitForText("abgespeichern ?")) << tmux.screen();
    tmux.sendKeys({"j"});
    ASSERT_TRUE(tmux.waitForText("Wollen Sie den Datensatz überschreiben")) << tmux.screen();
    tmux.sendKeys({"j"});
    ASSERT_TRUE(tmux.waitForText("Konflikt: Abel", std::chrono::seconds(30))) << tmux.screen();
    ASSERT_TRUE(summaryShows("1 Konflikte"));
    tmux.sendKeys({"M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
    const RunResult kiel = runProgram(program_, {"--search", "Kiel"}, work_.string());
    EXPECT_NE(kiel.out.find("Abel"), std::string::npos) << "the store's value stays:\n" << kiel.out;
}

TEST_F(CardSync, WithTheServerStoppedItSaysSoAndChangesNothing) {
    ASSERT_TRUE(startCardWithNetrc());
    chooseSync();
    ASSERT_TRUE(tmux.waitForText("Adressbuch (URL)")) << tmux.screen();
    tmux.sendText(book_);
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(summaryShows("Abgleich: 2 gesendet"));
    tmux.sendKeys({"NPage"});
    ASSERT_TRUE(rowShows("Vorname", "Anna")) << tmux.screen();
    const std::string data = readText(work_ / "adrdat.dt");
    const std::string state = readText(work_ / "adrdat.sync");
    ASSERT_FALSE(state.empty());

    server_.reset();
    chooseSync();
    ASSERT_TRUE(tmux.waitForText("Der Abgleich ist nicht gelungen", std::chrono::seconds(30))) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Der Server antwortet nicht"), std::string::npos) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Velmor"), std::string::npos) << "the box's caption:\n" << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Der Abgleich ist nicht gelungen")) << tmux.screen();
    EXPECT_TRUE(rowShows("Vorname", "Anna")) << tmux.screen();
    EXPECT_TRUE(rowShows("Plz / Ort", "Bonn")) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
    EXPECT_EQ(readText(work_ / "adrdat.dt"), data);
    EXPECT_EQ(readText(work_ / "adrdat.sync"), state);
}

}  // namespace
