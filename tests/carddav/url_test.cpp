// The address book's URL: plain http only to loopback, no other scheme, no
// credentials in it; and the hrefs of replies relative to the collection.
#include <gtest/gtest.h>

#include "exchange/carddav/carddav.h"

namespace {

using carddav::UrlFault;

struct UrlCase {
    const char* text;
    UrlFault fault;
    const char* host;
    int port;
    const char* path;
};

const UrlCase kUrls[] = {
    {"https://dav.example.org/addressbooks/anna/privat/", UrlFault::None, "dav.example.org", 443,
     "/addressbooks/anna/privat/"},
    {"https://dav.example.org:8443/book", UrlFault::None, "dav.example.org", 8443, "/book/"},
    {"HTTPS://DAV.Example.org", UrlFault::None, "dav.example.org", 443, "/"},
    {"http://127.0.0.1:5232/anna/book/", UrlFault::None, "127.0.0.1", 5232, "/anna/book/"},
    {"http://127.10.20.30/book/", UrlFault::None, "127.10.20.30", 80, "/book/"},
    {"http://localhost:5232/book/", UrlFault::None, "localhost", 5232, "/book/"},
    {"http://LocalHost/book/", UrlFault::None, "localhost", 80, "/book/"},
    {"http://[::1]:5232/book/", UrlFault::None, "::1", 5232, "/book/"},
    {"http://[0:0:0:0:0:0:0:1]/book/", UrlFault::None, "0:0:0:0:0:0:0:1", 80, "/book/"},
    {"https://[2001:db8::5]/book/", UrlFault::None, "2001:db8::5", 443, "/book/"},
    {"https://dav.example.org/a/./b/../c", UrlFault::None, "dav.example.org", 443, "/a/c/"},
    {"https://dav.example.org/B%C3%BCro/", UrlFault::None, "dav.example.org", 443, "/B%C3%BCro/"},
    {"https://dav.example.org/Büro/", UrlFault::None, "dav.example.org", 443, "/B%C3%BCro/"},
    // plain http elsewhere
    {"http://dav.example.org/book/", UrlFault::PlainHttp, "", 0, ""},
    {"http://192.168.1.5/book/", UrlFault::PlainHttp, "", 0, ""},
    {"http://128.0.0.1/book/", UrlFault::PlainHttp, "", 0, ""},
    {"http://localhost.example.org/book/", UrlFault::PlainHttp, "", 0, ""},
    {"http://127.0.0.1.example.org/book/", UrlFault::PlainHttp, "", 0, ""},
    {"http://[::2]/book/", UrlFault::PlainHttp, "", 0, ""},
    // other schemes
    {"ftp://dav.example.org/book/", UrlFault::Scheme, "", 0, ""},
    {"file:///home/anna/book/", UrlFault::Scheme, "", 0, ""},
    {"webcal://dav.example.org/book/", UrlFault::Scheme, "", 0, ""},
    // credentials in the URL
    {"https://anna:geheim@dav.example.org/book/", UrlFault::UserInfo, "", 0, ""},
    {"https://anna@dav.example.org/book/", UrlFault::UserInfo, "", 0, ""},
    {"http://anna@127.0.0.1/book/", UrlFault::UserInfo, "", 0, ""},
    // malformed
    {"", UrlFault::Malformed, "", 0, ""},
    {"dav.example.org/book/", UrlFault::Malformed, "", 0, ""},
    {"https:///book/", UrlFault::Malformed, "", 0, ""},
    {"https://dav.example.org:0/", UrlFault::Malformed, "", 0, ""},
    {"https://dav.example.org:65536/", UrlFault::Malformed, "", 0, ""},
    {"https://dav.example.org:12a/", UrlFault::Malformed, "", 0, ""},
    {"https://dav.example.org/book/?x=1", UrlFault::Malformed, "", 0, ""},
    {"https://dav.example.org/book/#top", UrlFault::Malformed, "", 0, ""},
    {"https://dav.exa mple.org/book/", UrlFault::Malformed, "", 0, ""},
    {"https://dav.example.org/bo\nok/", UrlFault::Malformed, "", 0, ""},
    {"https://[::1/book/", UrlFault::Malformed, "", 0, ""},
    {"https://[nonsense]/book/", UrlFault::Malformed, "", 0, ""},
};

TEST(CollectionUrl, PolicyTable) {
    for (const UrlCase& c : kUrls) {
        SCOPED_TRACE(c.text);
        const carddav::UrlCheck check = carddav::parseCollectionUrl(c.text);
        EXPECT_EQ(check.fault, c.fault);
        if (c.fault != UrlFault::None) continue;
        EXPECT_EQ(check.url.host, c.host);
        EXPECT_EQ(check.url.port, c.port);
        EXPECT_EQ(check.url.path, c.path);
        EXPECT_EQ(check.url.loopback, check.url.scheme == "http" || std::string(c.host) == "::1");
    }
}

TEST(CollectionUrl, OriginNamesPortOnlyWhenNotTheDefault) {
    EXPECT_EQ(carddav::parseCollectionUrl("https://dav.example.org:443/b/").url.origin(), "https://dav.example.org");
    EXPECT_EQ(carddav::parseCollectionUrl("http://127.0.0.1:5232/b/").url.origin(), "http://127.0.0.1:5232");
    EXPECT_EQ(carddav::parseCollectionUrl("http://[::1]:5232/b/").url.origin(), "http://[::1]:5232");
}

struct HrefCase {
    const char* href;
    const char* name;
    bool outside;
};

const HrefCase kHrefs[] = {
    {"/anna/B%C3%BCro/", "", false},
    {"/anna/B%C3%BCro", "", false},
    {"/anna/Büro/", "", false},
    {"/anna/B%C3%BCro/karte.vcf", "karte.vcf", false},
    {"/anna/B%c3%bcro/m%C3%BCller%20hans.vcf", "müller hans.vcf", false},
    {"https://dav.example.org/anna/B%C3%BCro/a.vcf", "a.vcf", false},
    {"https://DAV.example.org:443/anna/B%C3%BCro/a.vcf", "a.vcf", false},
    {"/anna/B%C3%BCro/./x/../a.vcf", "a.vcf", false},
    {"a.vcf", "a.vcf", false},
    {"/anna/B%C3%BCro/urn:uuid:1234.vcf", "urn:uuid:1234.vcf", false},
    {"/anna/andere/a.vcf", "/anna/andere/a.vcf", true},
    {"/anna/B%C3%BCro/../andere/a.vcf", "/anna/andere/a.vcf", true},
    {"/anna/B%C3%BCroX/a.vcf", "/anna/BüroX/a.vcf", true},
    {"http://dav.example.org/anna/B%C3%BCro/a.vcf", "http://dav.example.org/anna/B%C3%BCro/a.vcf", true},
    {"https://other.example/anna/B%C3%BCro/a.vcf", "https://other.example/anna/B%C3%BCro/a.vcf", true},
    {"https://dav.example.org:8443/anna/B%C3%BCro/a.vcf", "https://dav.example.org:8443/anna/B%C3%BCro/a.vcf", true},
};

TEST(CollectionUrl, HrefsRelativeToTheCollection) {
    const carddav::Url collection = carddav::parseCollectionUrl("https://dav.example.org/anna/B%C3%BCro/").url;
    for (const HrefCase& c : kHrefs) {
        SCOPED_TRACE(c.href);
        const carddav::Href href = carddav::relativeHref(collection, c.href);
        EXPECT_EQ(href.name, c.name);
        EXPECT_EQ(href.outside, c.outside);
    }
}

TEST(CollectionUrl, MemberPathsEncodedAgain) {
    const carddav::Url collection = carddav::parseCollectionUrl("https://dav.example.org/anna/B%C3%BCro/").url;
    EXPECT_EQ(carddav::memberPath(collection, "a.vcf"), "/anna/B%C3%BCro/a.vcf");
    EXPECT_EQ(carddav::memberPath(collection, "müller hans.vcf"), "/anna/B%C3%BCro/m%C3%BCller%20hans.vcf");
    EXPECT_EQ(carddav::memberPath(collection, "urn:uuid:1.vcf"), "/anna/B%C3%BCro/urn:uuid:1.vcf");
    EXPECT_EQ(carddav::memberPath(collection, "a%b\r\n.vcf"), "/anna/B%C3%BCro/a%25b%0D%0A.vcf");
    EXPECT_EQ(carddav::memberPath(collection, "/anna/andere/a b.vcf"), "/anna/andere/a%20b.vcf");
    // What a reply names comes back to the same member.
    for (const char* name : {"a.vcf", "müller hans.vcf", "x%y.vcf", "100%.vcf"})
        EXPECT_EQ(carddav::relativeHref(collection, carddav::memberPath(collection, name)).name, name);
}

}  // namespace
