// carddav: the client side of a CardDAV address book (RFC 6352) over HTTP,
// for the sync: credentials from a netrc file, the address book's URL and
// its policy, the requests, and the parse of the server's XML replies.
//
// Contract
// 1. Text is bytes: vCard bodies go out and come back untouched (UTF-8 as the
//    server keeps it); every text here is UTF-8 or the server's bytes. No
//    code page is converted and no message is made for a person: faults are
//    codes (Fault, ParseFault, UrlFault, NetrcResult) with an English detail
//    for a log; the caller words them.
// 2. The password is never printed, logged or written by this library; it
//    goes only in the Authorization header of requests to the collection's
//    own origin (scheme, host, port). Redirects are followed only within that
//    origin (at most kMaxRedirects); one to another origin is a
//    Fault::Redirect and nothing is sent there.
// 3. http:// is taken only for a loopback host (127.0.0.0/8, ::1,
//    localhost); every other host needs https://, verified against the
//    system's certificates. No other scheme, no user or password in the URL.
// 4. Every request ends: connect timeout, stall timeout (fewer than one byte
//    a second for Options::stallSeconds), a whole-request limit; no reply
//    body grows beyond Options::maxReplyBytes (bigger is Fault::TooLarge).
//    A body cut short (Content-Length or chunking unfinished) is
//    Fault::CutShort, never a short success.
// 5. A 207 multistatus counts only when its whole body was read and parsed
//    (readMultistatus): a cut, malformed or hostile body (a DOCTYPE or
//    entity, nesting deeper than kMaxXmlDepth) is a ParseFault and yields no
//    responses.
// 6. Hrefs in results are percent-decoded and relative to the collection
//    ("" the collection itself, "a.vcf" a card in it); one outside the
//    collection is marked (Href::outside). Requests take such names and
//    encode them again (memberPath).
// 7. ETags are opaque: kept as the server wrote them (quotes included) and
//    sent back as they are (a bare one gets quotes).
// 8. No exceptions; a Client owns its curl handle (one connection reused).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace carddav {

// ---- credentials: netrc ----------------------------------------------------

enum class NetrcResult {
    Found,       // login (and maybe password) for the host
    NoEntry,     // the file has neither the host's machine entry nor default
    NoFile,      // no $NETRC and no ~/.netrc (or no home to look in)
    Unreadable,  // the file exists but cannot be read
};

struct Netrc {
    NetrcResult result = NetrcResult::NoFile;
    std::string file;       // the file looked at
    std::string login;
    std::string password;   // never print it
    bool readableByOthers = false;  // group or others may read the file: worth a warning
};

// The entry for host (case-insensitive) in $NETRC, else ~/.netrc, read as
// curl and git read it: tokens machine, default, login, password, account
// (ignored), macdef (its lines skipped up to a blank line); "quoted tokens"
// with \" \\ \n \r \t; # starts a comment. The first machine entry for the
// host wins, default only when none matches.
Netrc readNetrc(std::string_view host);
// The same over a file's text (file and readableByOthers stay empty).
Netrc parseNetrc(std::string_view text, std::string_view host);

// ---- the address book's URL ------------------------------------------------

enum class UrlFault {
    None,
    Malformed,      // no scheme, no host, a bad port, a control character
    Scheme,         // neither http nor https
    UserInfo,       // user or password in the URL: they belong in netrc
    PlainHttp,      // http:// to a host that is not loopback
};

struct Url {
    std::string scheme;    // "http" or "https"
    std::string host;      // as written, lower-cased, IPv6 without brackets
    int port = 0;          // the explicit port or the scheme's default
    std::string path;      // percent-encoded, begins and ends with '/'
    bool loopback = false;
    // scheme://host[:port] (IPv6 in brackets), the requests' origin.
    std::string origin() const;
};

struct UrlCheck {
    UrlFault fault = UrlFault::None;
    Url url;   // meaningful when fault is None
};

// Parses the address book's URL and applies the policy of (3). The path is
// the collection's: a trailing '/' is added; query and fragment are refused
// (Malformed).
UrlCheck parseCollectionUrl(std::string_view text);
bool isLoopbackHost(std::string_view host);

// The absolute path of a member named relative to the collection, or of a
// name beginning with '/', percent-encoded again.
std::string memberPath(const Url& collection, std::string_view name);

// An href of a reply as in (6): the percent-decoded path without dot
// segments, relative to the collection. outside: not in the collection; name
// is then its decoded absolute path, or the href as written when it names
// another origin.
struct Href {
    std::string name;
    bool outside = false;
};
Href relativeHref(const Url& collection, std::string_view href);

// ---- requests --------------------------------------------------------------

inline constexpr int kMaxRedirects = 5;

struct Options {
    long connectTimeoutSeconds = 20;
    // A reply that moves fewer than one byte a second for this long ends.
    long stallSeconds = 60;
    // The whole request, however fast: a trickling server cannot hold a sync.
    long requestTimeoutSeconds = 600;
    // A reply body beyond this is refused (Fault::TooLarge). A multiget's
    // batch is sized by the caller to stay well below it.
    std::size_t maxReplyBytes = std::size_t(32) << 20;
    // Certificates to trust instead of the system's ("" the system's).
    std::string caFile;
};

enum class Fault {
    None,          // a whole HTTP reply arrived; see status
    Unauthorized,  // 401: the server refused the login (or it was missing)
    Resolve,       // the host name did not resolve
    Connect,       // no connection (refused, unreachable, connect timeout)
    Tls,           // TLS failed, the certificate did not verify
    Timeout,       // stalled or over the request's limit
    TooLarge,      // reply body over Options::maxReplyBytes
    CutShort,      // the connection ended before the reply was whole
    Redirect,      // redirected to another origin, or too many redirects
    BadRequest,    // the caller's href or ETag holds a control character
    Protocol,      // not a usable HTTP reply
    Internal,      // libcurl could not be set up
};
// The English name of a fault, for logs and tests ("unauthorized").
const char* faultName(Fault fault);

struct Reply {
    Fault fault = Fault::None;
    int status = 0;            // the final reply's status code
    std::string etag;          // its ETag header, as sent
    std::string contentType;
    std::string location;      // a redirect's target that was not followed
    std::string body;          // whole when fault is None
    std::string detail;        // libcurl's English text for a fault, no password
    bool ok() const { return fault == Fault::None && status >= 200 && status < 300; }
};

// A PUT's condition: a new card (If-None-Match: *) or a change of the
// version the caller last saw (If-Match: etag).
struct Precondition {
    bool create = false;
    std::string etag;
    static Precondition newCard() { return {true, {}}; }
    static Precondition ifMatch(std::string etag) { return {false, std::move(etag)}; }
};

class Client {
public:
    Client(Url collection, std::string login, std::string password, Options options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const Url& collection() const { return collection_; }

    // PROPFIND on the collection, Depth 0: resourcetype, displayname,
    // sync-token, getctag, supported-address-data, max-resource-size.
    Reply discover();
    // PROPFIND Depth 1: each member's getetag and resourcetype (the full
    // comparison when there is no usable token).
    Reply listMembers();
    // REPORT sync-collection (RFC 6578), sync-level 1, asking getetag;
    // token "" for the initial sync.
    Reply syncCollection(std::string_view token);
    // REPORT addressbook-multiget (RFC 6352 8.7) of the named members:
    // getetag and address-data.
    Reply multiget(const std::vector<std::string>& names);
    Reply get(std::string_view name);
    // PUT a vCard body (text/vcard; charset=utf-8), untouched.
    Reply put(std::string_view name, std::string_view vcard, const Precondition& condition);
    // DELETE with If-Match: etag.
    Reply remove(std::string_view name, std::string_view etag);

private:
    struct Request;
    Reply perform(const Request& request);

    Url collection_;
    std::string login_;
    std::string password_;
    Options options_;
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// ---- replies: multistatus and DAV errors -------------------------------------

inline constexpr int kMaxXmlDepth = 32;

enum class ParseFault {
    None,
    NotMultistatus,  // the reply was not a whole 207 (a fault, another status)
    Malformed,       // not well-formed XML, cut short, or not a DAV multistatus
    Hostile,         // a DOCTYPE, an entity, or nesting over kMaxXmlDepth
};

struct AddressDataType {
    std::string contentType;   // "text/vcard"
    std::string version;       // "3.0", "4.0"
};

struct Propstat {
    int status = 0;
    std::vector<std::string> props;  // "namespace-URI local-name" of each
};

struct Response {
    std::string href;          // (6)
    bool outside = false;      // the href is not in the collection
    int status = 0;            // the response's own status (404 a deleted card), or 0
    std::vector<Propstat> propstats;
    // Properties, taken only from propstats with a 2xx status:
    bool hasEtag = false;
    std::string etag;
    bool hasAddressData = false;
    std::string addressData;   // the vCard, untouched
    bool collection = false;   // resourcetype collection
    bool addressbook = false;  // resourcetype CARDDAV:addressbook
    std::string displayName;
    bool hasSyncToken = false;
    std::string syncToken;     // the collection's, from a PROPFIND
    bool hasCtag = false;
    std::string ctag;          // calendarserver.org getctag
    bool hasSupportedAddressData = false;
    std::vector<AddressDataType> supportedAddressData;
    long long maxResourceSize = 0;   // 0: not given
};

struct Multistatus {
    ParseFault fault = ParseFault::None;
    std::string detail;        // English, with expat's line and column
    std::vector<Response> responses;
    bool hasSyncToken = false;
    std::string syncToken;     // the report's new token (top level)
};

// The 207 of a Reply, parsed: NotMultistatus unless reply.fault is None and
// its status 207.
Multistatus readMultistatus(const Reply& reply, const Url& collection);
// A body parsed as a multistatus, on its own.
Multistatus parseMultistatus(std::string_view body, const Url& collection);

// What the collection itself says of itself (its response in a discover()).
struct Discovery {
    bool found = false;        // the multistatus had the collection's response
    bool addressbook = false;
    std::string displayName;
    bool hasSyncToken = false;
    std::string syncToken;
    bool hasCtag = false;
    std::string ctag;
    bool takesVcard4 = false;  // supported-address-data lists text/vcard 4.0
    long long maxResourceSize = 0;
};
Discovery discoveryOf(const Multistatus& multistatus);

// A DAV:error body (RFC 4918 16): a 403/400 on a token, a 409 on a PUT.
struct DavError {
    bool parsed = false;               // a well-formed DAV:error body
    std::vector<std::string> conditions;  // "namespace-URI local-name" of each
    bool validSyncToken = false;       // DAV:valid-sync-token (the token was refused)
    bool noUidConflict = false;        // CARDDAV:no-uid-conflict
    std::string conflictHref;          // its href (6), "" when not given
    bool conflictOutside = false;
};
DavError parseDavError(std::string_view body, const Url& collection);

}  // namespace carddav
