// netrc as curl and git read it: a table of hand-written files, then the
// file's place ($NETRC, ~/.netrc) and the warning about its mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "exchange/carddav/carddav.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using carddav::Netrc;
using carddav::NetrcResult;

struct NetrcCase {
    const char* what;
    const char* text;
    const char* host;
    NetrcResult result;
    const char* login;
    const char* password;
};

const NetrcCase kCases[] = {
    {"one line", "machine dav.example.org login anna password geheim\n", "dav.example.org",
     NetrcResult::Found, "anna", "geheim"},
    {"host case ignored", "machine DAV.Example.ORG login anna password geheim", "dav.example.org",
     NetrcResult::Found, "anna", "geheim"},
    {"tokens over lines, tabs", "machine\tdav.example.org\n  login\tanna\n  password geheim\n",
     "dav.example.org", NetrcResult::Found, "anna", "geheim"},
    {"the host's entry among others",
     "machine a.example login a password pa\nmachine dav.example.org login anna password geheim\n"
     "machine c.example login c password pc\n",
     "dav.example.org", NetrcResult::Found, "anna", "geheim"},
    {"first entry of a host wins",
     "machine dav.example.org login erst password eins\nmachine dav.example.org login zweit password zwei\n",
     "dav.example.org", NetrcResult::Found, "erst", "eins"},
    {"default when no machine matches", "machine a.example login a password pa\ndefault login gast password offen\n",
     "dav.example.org", NetrcResult::Found, "gast", "offen"},
    {"a matching machine beats default", "default login gast password offen\nmachine dav.example.org login anna password geheim\n",
     "dav.example.org", NetrcResult::Found, "anna", "geheim"},
    {"no entry", "machine a.example login a password pa\n", "dav.example.org", NetrcResult::NoEntry, "", ""},
    {"a prefix of the host is not the host", "machine dav.example login a password pa\n", "dav.example.org",
     NetrcResult::NoEntry, "", ""},
    {"empty file", "", "dav.example.org", NetrcResult::NoEntry, "", ""},
    {"quoted password with blanks and escapes",
     "machine dav.example.org login \"anna m\" password \"ge heim\\\"\\\\x\"\n", "dav.example.org",
     NetrcResult::Found, "anna m", "ge heim\"\\x"},
    {"account ignored", "machine dav.example.org login anna account konto password geheim\n", "dav.example.org",
     NetrcResult::Found, "anna", "geheim"},
    {"login without password", "machine dav.example.org login anna\n", "dav.example.org", NetrcResult::Found,
     "anna", ""},
    {"comment lines", "# machine dav.example.org login falsch password falsch\nmachine dav.example.org login anna password geheim # hinten\n",
     "dav.example.org", NetrcResult::Found, "anna", "geheim"},
    {"macdef skipped up to the empty line",
     "macdef init\nmachine dav.example.org login falsch password falsch\n\nmachine dav.example.org login anna password geheim\n",
     "dav.example.org", NetrcResult::Found, "anna", "geheim"},
    {"a password named like a keyword", "machine dav.example.org login anna password machine\n", "dav.example.org",
     NetrcResult::Found, "anna", "machine"},
    {"CRLF lines", "machine dav.example.org\r\nlogin anna\r\npassword geheim\r\n", "dav.example.org",
     NetrcResult::Found, "anna", "geheim"},
    {"loopback entry", "machine 127.0.0.1 login test password test\n", "127.0.0.1", NetrcResult::Found, "test",
     "test"},
};

TEST(Netrc, TableOfFiles) {
    for (const NetrcCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const Netrc found = carddav::parseNetrc(c.text, c.host);
        EXPECT_EQ(found.result, c.result);
        EXPECT_EQ(found.login, c.login);
        EXPECT_EQ(found.password, c.password);
    }
}

class NetrcFile : public testing::Test {
protected:
    void SetUp() override {
        const char* netrc = std::getenv("NETRC");
        const char* home = std::getenv("HOME");
        savedNetrc_ = netrc ? netrc : "";
        hadNetrc_ = netrc != nullptr;
        savedHome_ = home ? home : "";
        ::setenv("HOME", dir_.str().c_str(), 1);
        ::unsetenv("NETRC");
    }
    void TearDown() override {
        if (hadNetrc_) ::setenv("NETRC", savedNetrc_.c_str(), 1);
        else ::unsetenv("NETRC");
        ::setenv("HOME", savedHome_.c_str(), 1);
    }
    void write(const std::string& path, const char* text, mode_t mode) {
        velmor::testing::writeText(path, text);
        ::chmod(path.c_str(), mode);
    }
    velmor::testing::TempDir dir_{"netrc"};
    std::string savedNetrc_, savedHome_;
    bool hadNetrc_ = false;
};

TEST_F(NetrcFile, HomeNetrcIsReadAndItsModeTold) {
    EXPECT_EQ(carddav::readNetrc("dav.example.org").result, NetrcResult::NoFile);

    write(dir_ / ".netrc", "machine dav.example.org login anna password geheim\n", 0600);
    Netrc found = carddav::readNetrc("dav.example.org");
    EXPECT_EQ(found.result, NetrcResult::Found);
    EXPECT_EQ(found.file, dir_ / ".netrc");
    EXPECT_EQ(found.password, "geheim");
    EXPECT_FALSE(found.readableByOthers);

    ::chmod((dir_ / ".netrc").c_str(), 0644);
    found = carddav::readNetrc("dav.example.org");
    EXPECT_EQ(found.result, NetrcResult::Found);
    EXPECT_TRUE(found.readableByOthers);
    EXPECT_EQ(carddav::readNetrc("other.example").result, NetrcResult::NoEntry);
}

TEST_F(NetrcFile, NetrcVariableWinsOverHome) {
    write(dir_ / ".netrc", "machine dav.example.org login home password h\n", 0600);
    write(dir_ / "named", "machine dav.example.org login named password n\n", 0600);
    ::setenv("NETRC", (dir_ / "named").c_str(), 1);
    const Netrc found = carddav::readNetrc("dav.example.org");
    EXPECT_EQ(found.login, "named");
    EXPECT_EQ(found.file, dir_ / "named");

    ::setenv("NETRC", (dir_ / "missing").c_str(), 1);
    EXPECT_EQ(carddav::readNetrc("dav.example.org").result, NetrcResult::NoFile);
    ::setenv("NETRC", dir_.str().c_str(), 1);   // a directory is no netrc
    EXPECT_EQ(carddav::readNetrc("dav.example.org").result, NetrcResult::Unreadable);
}

}  // namespace
