// The server's XML replies: a 207 multistatus (RFC 4918 13, with the
// sync-collection report's top-level sync-token of RFC 6578 6 and CardDAV's
// address-data of RFC 6352 10.4) and a DAV:error body (RFC 4918 16).
//
// Parsed with expat in namespace mode: element names arrive as
// "namespace-URI local-name", whatever prefix (D:, d:, a default namespace)
// the server wrote. A reply needs no DTD, so a DOCTYPE stops the parse
// before any entity is declared: no entity is ever expanded, and nothing
// outside the body is read. The whole body goes to the parser with the
// final flag: a body cut short fails as unclosed.
#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/carddav/url_parts.h"

namespace carddav {
namespace {

// The trailing space in these three names is the separator that parseWhole hands to
// XML_ParserCreateNS. Joining a constant and a local name therefore gives the exact string expat
// reports: dav("href") is "DAV: href". Change one and the other has to follow, or no element name
// matches any more.
constexpr char kDav[] = "DAV: ";
constexpr char kCardDav[] = "urn:ietf:params:xml:ns:carddav ";
constexpr char kCalendarServer[] = "http://calendarserver.org/ns/ ";
// The parser gets the body in slices of this size.
constexpr std::size_t kSlice = 1 << 20;

std::string dav(const char* local) { return std::string(kDav) + local; }
std::string cardDav(const char* local) { return std::string(kCardDav) + local; }

// Text made only of XML white space comes back empty. Servers may indent their replies, so hrefs,
// etags, tokens and status lines go through here before use.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// "HTTP/1.1 404 Not Found" → 404; 0 when it is not a status line.
int statusOf(const std::string& line) {
    const std::string text = trimmed(line);
    if (text.compare(0, 5, "HTTP/") != 0) return 0;
    const std::size_t space = text.find(' ');
    // The three digits must fit after the space. "HTTP/1.1 404" has its space at 8 and a size of
    // 12, so 8 + 4 just passes; "HTTP/1.1 40" is refused.
    if (space == std::string::npos || space + 4 > text.size()) return 0;
    int code = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        code = code * 10 + (text[i] - '0');
    }
    // A fourth digit or a letter straight after the code makes the line invalid, so "HTTP/1.1
    // 2000" gives 0 and not 200.
    if (space + 4 < text.size() && text[space + 4] != ' ') return 0;
    // Codes below 100, such as 099, are turned into 0 as well. Callers can thus use 0 both for "no
    // status seen" and for "not a status line".
    return code >= 100 ? code : 0;
}

// What expat tells, kept for the builders: the open elements and the text
// of the innermost one.
class Walk {
public:
    virtual ~Walk() = default;
    // Return false to refuse the body (fault() tells why).
    virtual bool start(const char** attributes) = 0;
    // Runs while the element is still the last entry of open and text still holds its character
    // data. Returning false stops the parse, as with start().
    virtual bool end() = 0;

    std::vector<std::string> open;   // open elements, outermost first
    std::string text;                // character data since the last tag
    ParseFault fault = ParseFault::None;
    std::string detail;

    // Always returns false, so that a handler can record the reason and stop the parse in one
    // statement: return refuse(...).
    bool refuse(ParseFault why, std::string what) {
        fault = why;
        detail = std::move(what);
        return false;
    }
    const std::string& name() const { return open.back(); }
    // Compares the ancestor that lies up levels above the innermost element. With open holding
    // multistatus, response, href, up = 1 looks at response and up = 2 at multistatus. A level
    // above the root gives false, so callers need no depth check of their own.
    bool parentIs(const std::string& name, std::size_t up = 1) const {
        return open.size() > up && open[open.size() - 1 - up] == name;
    }
};

// The bridge between expat's C callbacks and a Walk. The user data pointer of each callback is
// this object, so it has to stay in place for as long as the parser runs.
struct Expat {
    XML_Parser parser;
    Walk& walk;

    // XML_FALSE makes the stop final: XML_Parse returns an error and the parser cannot be resumed.
    // Call refuse() first, since parseWhole fills in expat's own error text when no fault has been
    // recorded.
    static void stop(void* data) { XML_StopParser(static_cast<Expat*>(data)->parser, XML_FALSE); }
    static void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        Expat& self = *static_cast<Expat*>(data);
        // The name goes on the stack before start() is called, because name(), parentIs() and the
        // depth checks in the walks all count the new element itself.
        self.walk.open.emplace_back(name);
        self.walk.text.clear();
        if (self.walk.open.size() > std::size_t(kMaxXmlDepth)) {
            self.walk.refuse(ParseFault::Hostile, "nested deeper than " + std::to_string(kMaxXmlDepth));
            stop(data);
        } else if (!self.walk.start(attributes)) {
            stop(data);
        }
    }
    // The pop happens even when end() refuses. Expat may still deliver the end of an empty element
    // after a stop made in its start handler, so each end has to undo exactly one start.
    static void onEnd(void* data, const XML_Char*) {
        Expat& self = *static_cast<Expat*>(data);
        if (!self.walk.end()) stop(data);
        self.walk.open.pop_back();
        self.walk.text.clear();
    }
    // Expat may hand over one run of text in several pieces, for instance at line breaks or at a
    // slice border, so pieces are appended. The text is not null-terminated; length is its only
    // bound.
    static void onText(void* data, const XML_Char* text, int length) {
        static_cast<Expat*>(data)->walk.text.append(text, std::size_t(length));
    }
    static void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<Expat*>(data)->walk.refuse(ParseFault::Hostile, "a DOCTYPE in a reply");
        stop(data);
    }
    static void onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                         const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<Expat*>(data)->walk.refuse(ParseFault::Hostile, "an entity declaration in a reply");
        stop(data);
    }
};

// Runs the whole body through expat; false with walk.fault set when it is
// not a whole, well-formed document the walk took.
bool parseWhole(std::string_view body, Walk& walk) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    if (!parser) return walk.refuse(ParseFault::Malformed, "expat could not be set up");
    Expat expat{parser, walk};
    XML_SetUserData(parser, &expat);
    XML_SetElementHandler(parser, Expat::onStart, Expat::onEnd);
    XML_SetCharacterDataHandler(parser, Expat::onText);
    XML_SetStartDoctypeDeclHandler(parser, Expat::onDoctype);
    XML_SetEntityDeclHandler(parser, Expat::onEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    bool fine = true;
    std::size_t at = 0;
    // The loop runs at least once, so an empty body also reaches expat with the final flag and
    // fails for having no root element. A body of 2.5 MiB goes in as slices of 1, 1 and 0.5 MiB,
    // only the last of them final. The slice size also keeps take within the int that XML_Parse
    // accepts.
    do {
        const std::size_t take = std::min(kSlice, body.size() - at);
        const bool last = at + take == body.size();
        if (XML_Parse(parser, body.data() + at, int(take), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            // A fault set by a handler is the real reason for the stop; expat would only report
            // that parsing was aborted. Expat's message and position are used only when the XML
            // itself is at fault, and they must be read before the parser is freed.
            if (walk.fault == ParseFault::None)
                walk.refuse(ParseFault::Malformed,
                            std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                                std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                                std::to_string(XML_GetCurrentColumnNumber(parser)));
            fine = false;
            break;
        }
        at += take;
    } while (at < body.size());
    XML_ParserFree(parser);
    return fine && walk.fault == ParseFault::None;
}

// The values of one propstat, kept until its status says whether they count.
struct PropValues {
    Response props;   // only the property fields are used
    Propstat stat;
};

// Collects one response at a time. Property values gather in values_ while a propstat is open,
// endPropstat() moves the successful ones to response_, and endResponse() appends response_ to the
// result once for each href. The Url is held by reference and must outlive the walk.
class MultistatusWalk : public Walk {
public:
    explicit MultistatusWalk(const Url& collection) : collection_(collection) {}
    Multistatus result;

    bool start(const char** attributes) override {
        if (open.size() == 1 && name() != dav("multistatus"))
            return refuse(ParseFault::Malformed, "the reply is not a DAV:multistatus");
        if (name() == dav("response") && parentIs(dav("multistatus"))) {
            // Both are reset at the start tag, so no href, status or property of one response can
            // leak into the next. The same holds for values_ and each propstat.
            hrefs_.clear();
            response_ = Response{};
        } else if (name() == dav("propstat") && parentIs(dav("response"))) {
            values_ = PropValues{};
        } else if (name() == cardDav("address-data-type") && parentIs(cardDav("supported-address-data"))) {
            // These defaults stand in for missing attributes: an element with only version="4.0"
            // is recorded as text/vcard 4.0. The data sits in attributes, so it must be read here,
            // as end() does not get them.
            AddressDataType type{"text/vcard", "3.0"};
            // Expat passes names and values in turn, ended by a null pointer, hence the step of
            // two. Attributes without a prefix carry no namespace, so their names are compared
            // bare.
            for (const char** a = attributes; a && *a; a += 2) {
                if (std::string(a[0]) == "content-type") type.contentType = a[1];
                else if (std::string(a[0]) == "version") type.version = a[1];
            }
            values_.props.supportedAddressData.push_back(type);
        }
        return true;
    }

    bool end() override {
        // Direct children of a propstat's prop are taken first. This is what separates a
        // sync-token property of a resource from the report's own sync-token directly under
        // multistatus, handled further down.
        if (inProp()) return endProp();
        // The children of resourcetype are one level too deep for inProp(). Their flags are set
        // here, before resourcetype itself ends and endProp() records its name.
        if (parentIs(dav("resourcetype")) && parentIs(dav("prop"), 2)) {
            if (name() == dav("collection")) values_.props.collection = true;
            if (name() == cardDav("addressbook")) values_.props.addressbook = true;
        } else if (name() == dav("href") && parentIs(dav("response"))) {
            // Only an href directly under response names a resource. An href inside a property
            // value has another parent and is passed over.
            hrefs_.push_back(trimmed(text));
        } else if (name() == dav("status") && parentIs(dav("response"))) {
            response_.status = statusOf(text);
            if (!response_.status) return refuse(ParseFault::Malformed, "a response's status is not a status line");
        } else if (name() == dav("status") && parentIs(dav("propstat"))) {
            values_.stat.status = statusOf(text);
            if (!values_.stat.status) return refuse(ParseFault::Malformed, "a propstat's status is not a status line");
        } else if (name() == dav("propstat") && parentIs(dav("response"))) {
            return endPropstat();
        } else if (name() == dav("response") && parentIs(dav("multistatus"))) {
            return endResponse();
        } else if (name() == dav("sync-token") && parentIs(dav("multistatus"))) {
            result.hasSyncToken = true;
            result.syncToken = trimmed(text);
        }
        return true;
    }

private:
    bool inProp() const { return parentIs(dav("prop")) && parentIs(dav("propstat"), 2); }

    bool endProp() {
        Response& p = values_.props;
        // Every property name is recorded, including those without a field in Response and those
        // the server reports as failed. The propstat's status then tells how each of them fared.
        values_.stat.props.push_back(name());
        // The has flags keep an empty property apart from an absent one. Etags and tokens are
        // trimmed, while address-data and displayname keep their white space as sent.
        if (name() == dav("getetag")) { p.hasEtag = true; p.etag = trimmed(text); }
        else if (name() == cardDav("address-data")) { p.hasAddressData = true; p.addressData = text; }
        else if (name() == dav("displayname")) p.displayName = text;
        else if (name() == dav("sync-token")) { p.hasSyncToken = true; p.syncToken = trimmed(text); }
        else if (name() == std::string(kCalendarServer) + "getctag") { p.hasCtag = true; p.ctag = trimmed(text); }
        else if (name() == cardDav("supported-address-data")) p.hasSupportedAddressData = true;
        else if (name() == cardDav("max-resource-size")) p.maxResourceSize = std::atoll(trimmed(text).c_str());
        return true;
    }

    // Decides at the end tag, so the order of prop and status within the propstat does not matter.
    // The names and the status are kept for any outcome, the values only for 2xx: with getetag
    // under 200 and getctag under 404, the response gets an etag while hasCtag stays unset.
    bool endPropstat() {
        if (!values_.stat.status) return refuse(ParseFault::Malformed, "a propstat without a status");
        response_.propstats.push_back(values_.stat);
        if (values_.stat.status < 200 || values_.stat.status > 299) return true;
        Response& to = response_;
        const Response& from = values_.props;
        // A response may hold several successful propstats, so fields are merged one by one.
        // Copying the whole of from would wipe what an earlier propstat supplied. When two of them
        // carry the same property, the later one wins.
        if (from.hasEtag) { to.hasEtag = true; to.etag = from.etag; }
        if (from.hasAddressData) { to.hasAddressData = true; to.addressData = from.addressData; }
        if (from.hasSyncToken) { to.hasSyncToken = true; to.syncToken = from.syncToken; }
        if (from.hasCtag) { to.hasCtag = true; to.ctag = from.ctag; }
        if (from.hasSupportedAddressData) {
            to.hasSupportedAddressData = true;
            to.supportedAddressData = from.supportedAddressData;
        }
        to.collection = to.collection || from.collection;
        to.addressbook = to.addressbook || from.addressbook;
        if (!from.displayName.empty()) to.displayName = from.displayName;
        // Text that is not a number leaves 0 here, and then an earlier positive limit stays in
        // place.
        if (from.maxResourceSize > 0) to.maxResourceSize = from.maxResourceSize;
        return true;
    }

    bool endResponse() {
        if (hrefs_.empty()) return refuse(ParseFault::Malformed, "a response without an href");
        if (!response_.status && response_.propstats.empty())
            return refuse(ParseFault::Malformed, "a response with neither status nor propstat");
        // One response may list several hrefs that share a status. Each becomes an entry of its
        // own: three hrefs under a single 404 give three entries with status 404.
        for (const std::string& href : hrefs_) {
            Response one = response_;
            const Href relative = relativeHref(collection_, href);
            one.href = relative.name;
            one.outside = relative.outside;
            result.responses.push_back(std::move(one));
        }
        return true;
    }

    const Url& collection_;
    std::vector<std::string> hrefs_;
    Response response_;
    PropValues values_;
};

// Reads only the top of the error body: each child of DAV:error is a condition, and anything
// deeper is ignored except the href inside no-uid-conflict.
class DavErrorWalk : public Walk {
public:
    explicit DavErrorWalk(const Url& collection) : collection_(collection) {}
    DavError result;

    bool start(const char**) override {
        if (open.size() == 1 && name() != dav("error"))
            return refuse(ParseFault::Malformed, "the body is not a DAV:error");
        // The element is already on the stack, so size 2 means a direct child of the root.
        if (open.size() == 2) {
            result.conditions.push_back(name());
            if (name() == dav("valid-sync-token")) result.validSyncToken = true;
            if (name() == cardDav("no-uid-conflict")) result.noUidConflict = true;
        }
        return true;
    }
    bool end() override {
        // The size of 3 pins the path to error, no-uid-conflict, href. If the server lists more
        // than one href, the last one is kept.
        if (name() == dav("href") && parentIs(cardDav("no-uid-conflict")) && open.size() == 3) {
            const Href relative = relativeHref(collection_, trimmed(text));
            result.conflictHref = relative.name;
            result.conflictOutside = relative.outside;
        }
        return true;
    }

private:
    const Url& collection_;
};

}  // namespace

Multistatus parseMultistatus(std::string_view body, const Url& collection) {
    MultistatusWalk walk(collection);
    // A failed parse returns a fresh object with just the fault and detail. Responses collected
    // before the error are dropped, so a caller never sees part of a listing.
    if (!parseWhole(body, walk)) {
        Multistatus failed;
        failed.fault = walk.fault;
        failed.detail = walk.detail;
        return failed;
    }
    // The explicit move is needed because result is a member of a local object, which the language
    // does not move by itself on return.
    return std::move(walk.result);
}

Multistatus readMultistatus(const Reply& reply, const Url& collection) {
    // The body is parsed only for a completed request with status 207. Otherwise detail says which
    // test failed, for example "status 404, not 207".
    if (reply.fault != Fault::None || reply.status != 207) {
        Multistatus failed;
        failed.fault = ParseFault::NotMultistatus;
        failed.detail = reply.fault != Fault::None ? std::string("request failed: ") + faultName(reply.fault)
                                                   : "status " + std::to_string(reply.status) + ", not 207";
        return failed;
    }
    return parseMultistatus(reply.body, collection);
}

// Picks out the collection's own entry and copies its properties; member entries are skipped.
Discovery discoveryOf(const Multistatus& multistatus) {
    Discovery found;
    for (const Response& response : multistatus.responses) {
        // relativeHref gives an empty name, not marked outside, to the collection itself. The
        // first such entry is used and the loop ends there; without one, found.found is not set.
        if (response.outside || !response.href.empty()) continue;
        found.found = true;
        found.addressbook = response.addressbook;
        found.displayName = response.displayName;
        // An empty token counts as no token, so callers can go by hasSyncToken alone.
        found.hasSyncToken = response.hasSyncToken && !response.syncToken.empty();
        found.syncToken = response.syncToken;
        found.hasCtag = response.hasCtag;
        found.ctag = response.ctag;
        found.maxResourceSize = response.maxResourceSize;
        for (const AddressDataType& type : response.supportedAddressData)
            if (type.contentType == "text/vcard" && type.version == "4.0") found.takesVcard4 = true;
        break;
    }
    return found;
}

DavError parseDavError(std::string_view body, const Url& collection) {
    DavErrorWalk walk(collection);
    // A body that is not a whole DAV:error yields a default DavError without the reason. Only a
    // complete parse sets parsed, so conditions read before an error are not reported.
    if (!parseWhole(body, walk)) return DavError{};
    walk.result.parsed = true;
    return std::move(walk.result);
}

}  // namespace carddav
