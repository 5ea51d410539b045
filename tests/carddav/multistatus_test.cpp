// The server's XML replies, hand-written after the examples of RFC 6578 6,
// RFC 6352 8.6, 8.7 and 6.3.2.1, and RFC 4918 9.1 and 16: responses, their
// statuses, ETags, cards and tokens, whatever the prefixes; bodies cut short
// and hostile ones refused.
#include <gtest/gtest.h>

#include <string>

#include "exchange/carddav/carddav.h"

namespace {

using carddav::Multistatus;
using carddav::ParseFault;

carddav::Url collectionAt(const char* url) { return carddav::parseCollectionUrl(url).url; }

// RFC 6578 6.1: the initial sync, absolute URLs as hrefs.
const char kInitialSync[] = R"(<?xml version="1.0" encoding="utf-8" ?>
<D:multistatus xmlns:D="DAV:">
  <D:response>
    <D:href>http://webdav.example.com/home/cyrusdaboo/test.doc</D:href>
    <D:propstat>
      <D:prop>
        <D:getetag>"00001-abcd1"</D:getetag>
        <R:bigbox xmlns:R="urn:ns.example.com:boxschema">
          <R:BoxType>Box type A</R:BoxType>
        </R:bigbox>
      </D:prop>
      <D:status>HTTP/1.1 200 OK</D:status>
    </D:propstat>
  </D:response>
  <D:response>
    <D:href>http://webdav.example.com/home/cyrusdaboo/vcard.vcf</D:href>
    <D:propstat>
      <D:prop>
        <D:getetag>"00002-abcd1"</D:getetag>
      </D:prop>
      <D:status>HTTP/1.1 200 OK</D:status>
    </D:propstat>
    <D:propstat>
      <D:prop>
        <R:bigbox xmlns:R="urn:ns.example.com:boxschema"/>
      </D:prop>
      <D:status>HTTP/1.1 404 Not Found</D:status>
    </D:propstat>
  </D:response>
  <D:sync-token>http://example.com/ns/sync/1234</D:sync-token>
</D:multistatus>
)";

// RFC 6578 6.2: an incremental sync with a change and a removal, written
// with a lower-case prefix.
const char kIncrementalSync[] = R"(<?xml version="1.0" encoding="utf-8" ?>
<d:multistatus xmlns:d="DAV:">
  <d:response>
    <d:href>/home/cyrusdaboo/vcard.vcf</d:href>
    <d:propstat>
      <d:prop><d:getetag>"00003-abcd1"</d:getetag></d:prop>
      <d:status>HTTP/1.1 200 OK</d:status>
    </d:propstat>
  </d:response>
  <d:response>
    <d:href>/home/cyrusdaboo/file.xml</d:href>
    <d:status>HTTP/1.1 404 Not Found</d:status>
  </d:response>
  <d:sync-token>http://example.com/ns/sync/1238</d:sync-token>
</d:multistatus>
)";

// RFC 6352 8.7.1: a multiget, one card found and one not.
const char kMultiget[] = R"(<?xml version="1.0" encoding="utf-8" ?>
<D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">
  <D:response>
    <D:href>/home/bernard/addressbook/vcf102.vcf</D:href>
    <D:propstat>
      <D:prop>
        <D:getetag>"23ba4d-ff11fb"</D:getetag>
        <C:address-data>BEGIN:VCARD
VERSION:3.0
NICKNAME:me
UID:34222-232@example.com
FN:Cyrus Daboo
EMAIL:daboo@example.com
END:VCARD
</C:address-data>
      </D:prop>
      <D:status>HTTP/1.1 200 OK</D:status>
    </D:propstat>
  </D:response>
  <D:response>
    <D:href>/home/bernard/addressbook/vcf1.vcf</D:href>
    <D:status>HTTP/1.1 404 Resource not found</D:status>
  </D:response>
</D:multistatus>
)";

TEST(Multistatus, SyncReportsGiveEtagsRemovalsAndTheToken) {
    const carddav::Url home = collectionAt("http://webdav.example.com/home/cyrusdaboo/");
    Multistatus initial = carddav::parseMultistatus(kInitialSync, home);
    ASSERT_EQ(initial.fault, ParseFault::None) << initial.detail;
    ASSERT_EQ(initial.responses.size(), 2u);
    EXPECT_EQ(initial.responses[0].href, "test.doc");
    EXPECT_FALSE(initial.responses[0].outside);
    EXPECT_EQ(initial.responses[0].etag, "\"00001-abcd1\"");
    EXPECT_EQ(initial.responses[1].href, "vcard.vcf");
    EXPECT_EQ(initial.responses[1].etag, "\"00002-abcd1\"");
    ASSERT_EQ(initial.responses[1].propstats.size(), 2u);
    EXPECT_EQ(initial.responses[1].propstats[0].status, 200);
    EXPECT_EQ(initial.responses[1].propstats[1].status, 404);
    EXPECT_EQ(initial.responses[1].propstats[1].props,
              std::vector<std::string>{"urn:ns.example.com:boxschema bigbox"});
    EXPECT_EQ(initial.responses[1].status, 0);
    EXPECT_TRUE(initial.hasSyncToken);
    EXPECT_EQ(initial.syncToken, "http://example.com/ns/sync/1234");

    Multistatus later = carddav::parseMultistatus(kIncrementalSync, home);
    ASSERT_EQ(later.fault, ParseFault::None) << later.detail;
    ASSERT_EQ(later.responses.size(), 2u);
    EXPECT_EQ(later.responses[0].href, "vcard.vcf");
    EXPECT_EQ(later.responses[0].etag, "\"00003-abcd1\"");
    EXPECT_EQ(later.responses[1].href, "file.xml");
    EXPECT_EQ(later.responses[1].status, 404);
    EXPECT_FALSE(later.responses[1].hasEtag);
    EXPECT_EQ(later.syncToken, "http://example.com/ns/sync/1238");
}

TEST(Multistatus, MultigetGivesTheCardUntouched) {
    const Multistatus got =
        carddav::parseMultistatus(kMultiget, collectionAt("https://example.com/home/bernard/addressbook/"));
    ASSERT_EQ(got.fault, ParseFault::None) << got.detail;
    ASSERT_EQ(got.responses.size(), 2u);
    EXPECT_EQ(got.responses[0].href, "vcf102.vcf");
    EXPECT_TRUE(got.responses[0].hasAddressData);
    EXPECT_EQ(got.responses[0].addressData,
              "BEGIN:VCARD\nVERSION:3.0\nNICKNAME:me\nUID:34222-232@example.com\nFN:Cyrus Daboo\n"
              "EMAIL:daboo@example.com\nEND:VCARD\n");
    EXPECT_EQ(got.responses[1].href, "vcf1.vcf");
    EXPECT_EQ(got.responses[1].status, 404);
    EXPECT_FALSE(got.responses[1].hasAddressData);
    EXPECT_FALSE(got.hasSyncToken);
}

// The card's text as the server escaped it: entities, CDATA, CRLF lines,
// umlauts in another declared encoding.
TEST(Multistatus, AddressDataDecodedToUtf8) {
    const carddav::Url book = collectionAt("https://example.com/book/");
    const std::string escaped =
        "<D:multistatus xmlns:D='DAV:' xmlns:C='urn:ietf:params:xml:ns:carddav'><D:response>"
        "<D:href>/book/a.vcf</D:href><D:propstat><D:prop><C:address-data>BEGIN:VCARD&#13;\n"
        "NOTE:a &amp; b &lt;c&gt;&#13;\nEND:VCARD&#13;\n</C:address-data></D:prop>"
        "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
    Multistatus got = carddav::parseMultistatus(escaped, book);
    ASSERT_EQ(got.fault, ParseFault::None) << got.detail;
    EXPECT_EQ(got.responses.at(0).addressData, "BEGIN:VCARD\r\nNOTE:a & b <c>\r\nEND:VCARD\r\n");

    const std::string cdata =
        "<D:multistatus xmlns:D='DAV:' xmlns:C='urn:ietf:params:xml:ns:carddav'><D:response>"
        "<D:href>/book/a.vcf</D:href><D:propstat><D:prop><C:address-data><![CDATA[FN:a & <b>]]></C:address-data>"
        "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
    got = carddav::parseMultistatus(cdata, book);
    ASSERT_EQ(got.fault, ParseFault::None) << got.detail;
    EXPECT_EQ(got.responses.at(0).addressData, "FN:a & <b>");

    const std::string latin1 =
        "<?xml version='1.0' encoding='ISO-8859-1'?><D:multistatus xmlns:D='DAV:' "
        "xmlns:C='urn:ietf:params:xml:ns:carddav'><D:response><D:href>/book/m\xFC.vcf</D:href><D:propstat><D:prop>"
        "<C:address-data>FN:M\xFCller Stra\xDF" "e</C:address-data></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
        "</D:propstat></D:response></D:multistatus>";
    got = carddav::parseMultistatus(latin1, book);
    ASSERT_EQ(got.fault, ParseFault::None) << got.detail;
    EXPECT_EQ(got.responses.at(0).href, "mü.vcf");
    EXPECT_EQ(got.responses.at(0).addressData, "FN:Müller Straße");
}

// RFC 4918 9.1's style: DAV: as the default namespace, and a 404 propstat
// whose empty elements set nothing.
TEST(Multistatus, DiscoveryInTheDefaultNamespace) {
    const char body[] = R"(<?xml version="1.0" encoding="utf-8" ?>
<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav" xmlns:CS="http://calendarserver.org/ns/">
  <response>
    <href>/home/anna/book/</href>
    <propstat>
      <prop>
        <resourcetype><collection/><C:addressbook/></resourcetype>
        <displayname>Privat</displayname>
        <sync-token>http://example.com/ns/sync/7</sync-token>
        <CS:getctag>ctag-7</CS:getctag>
        <C:supported-address-data>
          <C:address-data-type content-type="text/vcard" version="3.0"/>
          <C:address-data-type content-type="text/vcard" version="4.0"/>
        </C:supported-address-data>
        <C:max-resource-size>102400</C:max-resource-size>
      </prop>
      <status>HTTP/1.1 200 OK</status>
    </propstat>
    <propstat>
      <prop><getetag/></prop>
      <status>HTTP/1.1 404 Not Found</status>
    </propstat>
  </response>
</multistatus>
)";
    const Multistatus got = carddav::parseMultistatus(body, collectionAt("https://example.com/home/anna/book"));
    ASSERT_EQ(got.fault, ParseFault::None) << got.detail;
    ASSERT_EQ(got.responses.size(), 1u);
    EXPECT_FALSE(got.responses[0].hasEtag);
    const carddav::Discovery found = carddav::discoveryOf(got);
    EXPECT_TRUE(found.found);
    EXPECT_TRUE(found.addressbook);
    EXPECT_EQ(found.displayName, "Privat");
    EXPECT_EQ(found.syncToken, "http://example.com/ns/sync/7");
    EXPECT_TRUE(found.hasCtag);
    EXPECT_EQ(found.ctag, "ctag-7");
    EXPECT_TRUE(found.takesVcard4);
    EXPECT_EQ(found.maxResourceSize, 102400);
}

TEST(Multistatus, DiscoveryOfAPlainCollectionWithoutToken) {
    // RFC 6352 6.2.2: vCard 3.0 only; the default when a type omits its
    // version is 3.0 as well. The sync-token came back 404.
    const char body[] = R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>/dav/</D:href>
<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>
<C:supported-address-data xmlns:C="urn:ietf:params:xml:ns:carddav">
<C:address-data-type content-type="text/vcard" version="3.0"/><C:address-data-type content-type="text/vcard"/>
</C:supported-address-data></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>
<D:propstat><D:prop><D:sync-token/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>
</D:response></D:multistatus>)";
    const carddav::Discovery found =
        carddav::discoveryOf(carddav::parseMultistatus(body, collectionAt("https://example.com/dav/")));
    EXPECT_TRUE(found.found);
    EXPECT_FALSE(found.addressbook);
    EXPECT_FALSE(found.hasSyncToken);
    EXPECT_FALSE(found.hasCtag);
    EXPECT_FALSE(found.takesVcard4);
}

TEST(DavErrorBody, ValidSyncTokenAndNoUidConflict) {
    const carddav::Url book = collectionAt("https://example.com/home/lisa/addressbook/");
    carddav::DavError error =
        carddav::parseDavError("<?xml version=\"1.0\"?>\n<D:error xmlns:D=\"DAV:\">\n  <D:valid-sync-token/>\n</D:error>\n",
                               book);
    EXPECT_TRUE(error.parsed);
    EXPECT_TRUE(error.validSyncToken);
    EXPECT_FALSE(error.noUidConflict);
    EXPECT_EQ(error.conditions, std::vector<std::string>{"DAV: valid-sync-token"});

    error = carddav::parseDavError(R"(<?xml version="1.0" encoding="utf-8" ?>
<D:error xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">
  <C:no-uid-conflict>
    <D:href>/home/lisa/addressbook/newlisa.vcf</D:href>
  </C:no-uid-conflict>
</D:error>)",
                                   book);
    EXPECT_TRUE(error.parsed);
    EXPECT_TRUE(error.noUidConflict);
    EXPECT_FALSE(error.validSyncToken);
    EXPECT_EQ(error.conflictHref, "newlisa.vcf");
    EXPECT_FALSE(error.conflictOutside);

    // Not DAV's, not XML, not an error.
    EXPECT_FALSE(carddav::parseDavError("<error><valid-sync-token/></error>", book).validSyncToken);
    EXPECT_FALSE(carddav::parseDavError("Forbidden", book).parsed);
    EXPECT_FALSE(carddav::parseDavError("", book).parsed);
    EXPECT_FALSE(carddav::parseDavError("<D:multistatus xmlns:D=\"DAV:\"/>", book).parsed);
}

// Cut anywhere before its last tag is closed, a multistatus is refused.
TEST(Multistatus, EveryCutBodyIsRefused) {
    const carddav::Url book = collectionAt("https://example.com/home/bernard/addressbook/");
    const std::string whole = kMultiget;
    const std::size_t end = whole.rfind('>') + 1;
    for (std::size_t cut = 0; cut < end; ++cut) {
        const Multistatus got = carddav::parseMultistatus(whole.substr(0, cut), book);
        ASSERT_EQ(got.fault, ParseFault::Malformed) << "cut at " << cut;
        ASSERT_TRUE(got.responses.empty());
    }
    EXPECT_EQ(carddav::parseMultistatus(whole.substr(0, end), book).fault, ParseFault::None);
}

struct BadBody {
    const char* what;
    std::string body;
    ParseFault fault;
};

std::string nested(int depth) {
    std::string body = "<D:multistatus xmlns:D='DAV:'>";
    for (int i = 0; i < depth; ++i) body += "<x>";
    for (int i = 0; i < depth; ++i) body += "</x>";
    return body + "</D:multistatus>";
}

std::string billionLaughs() {
    std::string body = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    body += " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
    for (int i = 2; i <= 9; ++i) {
        body += " <!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) body += "&lol" + std::to_string(i - 1) + ";";
        body += "\">\n";
    }
    return body + "]>\n<D:multistatus xmlns:D=\"DAV:\"><D:sync-token>&lol9;</D:sync-token></D:multistatus>";
}

TEST(Multistatus, MalformedAndHostileBodiesAreRefused) {
    const BadBody bodies[] = {
        {"empty", "", ParseFault::Malformed},
        {"text", "Internal Server Error", ParseFault::Malformed},
        {"HTML", "<html><body>Bad Gateway</body></html>", ParseFault::Malformed},
        {"no namespace", "<multistatus><response><href>/a</href><status>HTTP/1.1 200 OK</status></response></multistatus>",
         ParseFault::Malformed},
        {"another namespace", "<D:multistatus xmlns:D='DAV'/>", ParseFault::Malformed},
        {"a response without href", "<D:multistatus xmlns:D='DAV:'><D:response><D:status>HTTP/1.1 200 OK</D:status>"
                                    "</D:response></D:multistatus>", ParseFault::Malformed},
        {"a response without status or propstat", "<D:multistatus xmlns:D='DAV:'><D:response><D:href>/a</D:href>"
                                                  "</D:response></D:multistatus>", ParseFault::Malformed},
        {"a bad status line", "<D:multistatus xmlns:D='DAV:'><D:response><D:href>/a</D:href><D:status>fine</D:status>"
                              "</D:response></D:multistatus>", ParseFault::Malformed},
        {"a propstat without status", "<D:multistatus xmlns:D='DAV:'><D:response><D:href>/a</D:href><D:propstat>"
                                      "<D:prop><D:getetag>\"1\"</D:getetag></D:prop></D:propstat></D:response>"
                                      "</D:multistatus>", ParseFault::Malformed},
        {"an undefined entity", "<D:multistatus xmlns:D='DAV:'><D:sync-token>&x;</D:sync-token></D:multistatus>",
         ParseFault::Malformed},
        {"two roots", "<D:multistatus xmlns:D='DAV:'/><D:multistatus xmlns:D='DAV:'/>", ParseFault::Malformed},
        {"billion laughs", billionLaughs(), ParseFault::Hostile},
        {"external entity", "<?xml version='1.0'?><!DOCTYPE m [<!ENTITY e SYSTEM 'file:///etc/passwd'>]>"
                            "<D:multistatus xmlns:D='DAV:'><D:sync-token>&e;</D:sync-token></D:multistatus>",
         ParseFault::Hostile},
        {"external DTD", "<?xml version='1.0'?><!DOCTYPE m SYSTEM 'http://127.0.0.1:9/x.dtd'>"
                         "<D:multistatus xmlns:D='DAV:'/>", ParseFault::Hostile},
        {"nested past the limit", nested(carddav::kMaxXmlDepth), ParseFault::Hostile},
        {"nested a million deep", nested(1000000), ParseFault::Hostile},
    };
    const carddav::Url book = collectionAt("https://example.com/a/");
    for (const BadBody& bad : bodies) {
        SCOPED_TRACE(bad.what);
        const Multistatus got = carddav::parseMultistatus(bad.body, book);
        EXPECT_EQ(got.fault, bad.fault) << got.detail;
        EXPECT_TRUE(got.responses.empty());
        EXPECT_FALSE(got.hasSyncToken);
        EXPECT_FALSE(got.detail.empty());
    }
    // Within the limit the same nesting is taken.
    EXPECT_EQ(carddav::parseMultistatus(nested(carddav::kMaxXmlDepth - 1), book).fault, ParseFault::None);
    EXPECT_FALSE(carddav::parseDavError(billionLaughs(), book).parsed);
}

// A big report crosses the parser's slices: every response arrives.
TEST(Multistatus, ManyResponsesAcrossSlices) {
    std::string body = "<D:multistatus xmlns:D=\"DAV:\">";
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        body += "<D:response><D:href>/book/card-" + std::to_string(i) +
                ".vcf</D:href><D:propstat><D:prop><D:getetag>\"e" + std::to_string(i) +
                "\"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    body += "<D:sync-token>t</D:sync-token></D:multistatus>";
    ASSERT_GT(body.size(), std::size_t(2) << 20);
    const Multistatus got = carddav::parseMultistatus(body, collectionAt("https://example.com/book/"));
    ASSERT_EQ(got.fault, ParseFault::None) << got.detail;
    ASSERT_EQ(got.responses.size(), std::size_t(count));
    for (int i = 0; i < count; i += 997) {
        EXPECT_EQ(got.responses[i].href, "card-" + std::to_string(i) + ".vcf");
        EXPECT_EQ(got.responses[i].etag, "\"e" + std::to_string(i) + "\"");
    }
}

TEST(Multistatus, OnlyAWhole207Counts) {
    const carddav::Url book = collectionAt("https://example.com/home/bernard/addressbook/");
    carddav::Reply reply;
    reply.status = 207;
    reply.body = kMultiget;
    EXPECT_EQ(carddav::readMultistatus(reply, book).fault, ParseFault::None);
    reply.status = 200;
    EXPECT_EQ(carddav::readMultistatus(reply, book).fault, ParseFault::NotMultistatus);
    reply.status = 207;
    reply.fault = carddav::Fault::CutShort;
    EXPECT_EQ(carddav::readMultistatus(reply, book).fault, ParseFault::NotMultistatus);
}

}  // namespace
