// The requests of a CardDAV client over libcurl, one easy handle per Client
// (its connection is kept between requests).
//
// Every request: TLS verified (the system's certificates, or Options'
// caFile), only http and https, basic authentication to the collection's
// origin and nowhere else (curl follows no redirect itself; perform follows
// those of the same origin), the timeouts and body bound of Options, netrc
// and proxies of curl's own not consulted for loopback.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "exchange/carddav/url_parts.h"

namespace carddav {
namespace {

constexpr char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// The static local makes libcurl's global setup run once per process, even when several threads
// create their first Client together.
void initCurlOnce() {
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)done;
}

// Finds bytes that must not reach a header line: a CR or LF in an ETag would end If-Match early
// and start another line. The loop variable is unsigned so that UTF-8 bytes from 0x80 up don't
// turn negative and count as control characters.
bool hasControl(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Escapes in one pass, so the '&' of an entity just written is not escaped again: "a&b" becomes
// "a&amp;b". The apostrophe can stay, as the results are used as element text and not inside
// attributes.
std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Keeps a strong ("x") or weak (W/"x") tag as it is and puts quotes around a bare one: abc becomes
// "abc". An empty tag would become a pair of quotes, so put and remove mark that case as bad input
// themselves.
std::string quotedEtag(std::string_view etag) {
    if ((!etag.empty() && etag[0] == '"') || etag.substr(0, 3) == "W/\"") return std::string(etag);
    return "\"" + std::string(etag) + "\"";
}

// Header names have no fixed case; HTTP/2, for one, sends them in lower case. The casts are needed
// because tolower is undefined for negative char values.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// nameLength includes the colon, as in 5 for "etag:". The line still carries its CR LF, which is
// cut off here together with the padding around the value.
std::string headerValue(std::string_view line, std::size_t nameLength) {
    std::string_view value = line.substr(nameLength);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    return std::string(value);
}

// What one transfer collects through curl's callbacks.
struct Transfer {
    Reply* reply;
    std::size_t limit;
    // Set when onBody refuses data, so that faultOf can tell the size limit from another write
    // error.
    bool tooLarge = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Checked before the append, so the stored body never exceeds the limit, even when the server
    // announced no length.
    if (transfer.reply->body.size() + length > transfer.limit) {
        transfer.tooLarge = true;
        return 0;   // curl ends the transfer with CURLE_WRITE_ERROR
    }
    transfer.reply->body.append(data, length);
    return length;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    Reply& reply = *static_cast<Transfer*>(user)->reply;
    const std::string_view line(data, size * count);
    // Without the clearing, an ETag or Location from an interim reply could pass for one of the
    // final reply.
    if (startsWithNoCase(line, "HTTP/")) {   // a new reply (after a 100, say): its headers only
        reply.etag.clear();
        reply.contentType.clear();
        reply.location.clear();
    } else if (startsWithNoCase(line, "etag:")) {
        reply.etag = headerValue(line, 5);
    } else if (startsWithNoCase(line, "content-type:")) {
        reply.contentType = headerValue(line, 13);
    } else if (startsWithNoCase(line, "location:")) {
        reply.location = headerValue(line, 9);
    }
    // A smaller count would make curl abort the transfer.
    return size * count;
}

// Maps curl's result to a Fault without looking at the HTTP status: a complete 404 or 500 is
// Fault::None here. Codes not listed become Fault::Protocol.
Fault faultOf(CURLcode code, bool tooLarge, bool connected) {
    switch (code) {
    case CURLE_OK: return Fault::None;
    case CURLE_COULDNT_RESOLVE_HOST: return Fault::Resolve;
    case CURLE_COULDNT_CONNECT: return Fault::Connect;
    // The same curl code covers a connect that took too long and a stall later on; connected
    // separates the two.
    case CURLE_OPERATION_TIMEDOUT: return connected ? Fault::Timeout : Fault::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED: return Fault::Tls;
    case CURLE_FILESIZE_EXCEEDED: return Fault::TooLarge;
    case CURLE_WRITE_ERROR: return tooLarge ? Fault::TooLarge : Fault::Internal;
    // The connection broke off during the exchange. After a PUT or DELETE this does not tell
    // whether the server carried it out.
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP2: return Fault::CutShort;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_NOT_BUILT_IN: return Fault::Internal;
    default: return Fault::Protocol;
    }
}

// Other 3xx codes, such as 304, are no redirects for perform and go back to the caller as ordinary
// replies.
bool redirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

const char* faultName(Fault fault) {
    switch (fault) {
    case Fault::None: return "none";
    case Fault::Unauthorized: return "unauthorized";
    case Fault::Resolve: return "host not found";
    case Fault::Connect: return "no connection";
    case Fault::Tls: return "TLS failed";
    case Fault::Timeout: return "timed out";
    case Fault::TooLarge: return "reply too large";
    case Fault::CutShort: return "reply cut short";
    case Fault::Redirect: return "redirected elsewhere";
    case Fault::BadRequest: return "unusable href or ETag";
    case Fault::Protocol: return "not a usable HTTP reply";
    case Fault::Internal: return "libcurl could not be set up";
    }
    return "?";
}

// Defined here so that the header needs no curl types. The unique_ptr needs the full type to
// delete it, which is why the Client destructor is in this file too.
struct Client::Handle {
    CURL* curl = nullptr;
    ~Handle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

struct Client::Request {
    const char* method;
    std::string path;            // absolute, percent-encoded
    int depth = -1;              // the Depth header, -1 none
    std::string body;
    // Also decides whether a body is sent: perform ignores body while this is null.
    const char* contentType = nullptr;
    std::string condition;       // an If-Match or If-None-Match header line
    // Set by the methods that build a request when an argument can't be sent; perform then answers
    // Fault::BadRequest without contacting the server.
    bool badInput = false;
};

Client::Client(Url collection, std::string login, std::string password, Options options)
    : collection_(std::move(collection)), login_(std::move(login)), password_(std::move(password)),
      options_(std::move(options)), handle_(std::make_unique<Handle>()) {
    initCurlOnce();
    // May be null on failure. The constructor reports nothing; each later request then ends in
    // Fault::Internal.
    handle_->curl = curl_easy_init();
}

Client::~Client() {
    // The password goes with the client; it leaves no copy in freed memory.
    std::fill(password_.begin(), password_.end(), '\0');
}

// Common path of all requests: sends one, turns curl's result into a Fault and repeats the request
// at the new path after a redirect within the origin. Method, body and headers stay the same on
// each hop, whatever the redirect code.
Reply Client::perform(const Request& request) {
    Reply reply;
    if (request.badInput) {
        reply.fault = Fault::BadRequest;
        return reply;
    }
    CURL* curl = handle_->curl;
    if (!curl) {
        reply.fault = Fault::Internal;
        return reply;
    }
    std::string path = request.path;
    // Hop 0 is the request itself and hops 1 to 5 follow redirects, so at most six requests go
    // out. If the sixth is redirected within the origin as well, the loop ends and the fault below
    // it is returned.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        reply = Reply{};
        // Drops the options of the previous request but keeps the open connection for reuse. Every
        // option, the credentials included, therefore has to be set again on each hop.
        curl_easy_reset(curl);
        Transfer transfer{&reply, options_.maxReplyBytes};
        char error[CURL_ERROR_SIZE] = "";
        const std::string url = collection_.origin() + path;
        curl_slist* headers = nullptr;
        auto header = [&headers](const std::string& line) { headers = curl_slist_append(headers, line.c_str()); };
        // A header name without a value removes the header. Curl would otherwise add "Expect:
        // 100-continue" to larger bodies and wait for the server's go-ahead.
        header("Expect:");
        if (request.contentType) header(std::string("Content-Type: ") + request.contentType);
        if (request.depth >= 0) header("Depth: " + std::to_string(request.depth));
        if (!request.condition.empty()) header(request.condition);

        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Curl must not follow by itself, because the origin is compared further down before
        // anything is sent to the new target.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps curl from using signals for its timeouts, which would disturb a program with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "velmor");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_.stallSeconds);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, options_.requestTimeoutSeconds);
        // Lets curl turn down a reply by its announced length before reading it; onBody counts
        // what really arrives.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options_.maxReplyBytes));
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        // The login comes from the constructor alone; a netrc entry can't replace it.
        curl_easy_setopt(curl, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 demands that the certificate names the host being contacted, in addition to
        // the chain check above.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options_.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.caFile.c_str());
        // The pattern matches every host, so a proxy set in the environment is bypassed for a
        // server on this machine.
        if (collection_.loopback) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        // With an empty login no Authorization header is sent; a server that wants one answers
        // 401, which becomes Fault::Unauthorized.
        if (!login_.empty()) {
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
            curl_easy_setopt(curl, CURLOPT_USERNAME, login_.c_str());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
        }
        // Replaces just the method word. With a body curl runs its POST logic under this name,
        // without one its GET logic.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method);
        if (request.contentType) {
            // Curl keeps the pointer and makes no copy, so request.body must live until the
            // transfer ends. The explicit size lets the body contain NUL bytes.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t connectTime = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
        // Curl does not copy the list, so it can be freed only after the transfer.
        curl_slist_free_all(headers);
        reply.status = int(status);
        reply.fault = faultOf(code, transfer.tooLarge, connectTime > 0 || status > 0);
        // A partial body is dropped so that no caller takes it for a whole one. Curl's own message
        // is preferred; the generic text for the code fills in when the buffer stayed empty.
        if (reply.fault != Fault::None) {
            reply.detail = error[0] ? error : curl_easy_strerror(code);
            reply.body.clear();
            return reply;
        }
        if (reply.status == 401) {
            reply.fault = Fault::Unauthorized;
            return reply;
        }
        // Any other status, 404 and 412 included, returns with Fault::None, so callers have to
        // check ok() or status.
        if (!redirectStatus(reply.status)) return reply;
        // Followed only within the origin; the target's path as written.
        std::string target = reply.location;
        // A path such as "/dav/" gets the origin put in front. One that begins with "//" names a
        // host of its own and is left for the comparison below.
        if (!target.empty() && target[0] == '/' && (target.size() < 2 || target[1] != '/'))
            target = collection_.origin() + target;
        const UrlParts parts = splitUrl(target);
        // Scheme, host and port must all match, so a redirect from http to https on the same host
        // counts as another origin too.
        if (parts.fault != UrlFault::None || parts.scheme != collection_.scheme || parts.host != collection_.host ||
            parts.port != collection_.port) {
            reply.fault = Fault::Redirect;
            reply.detail = "redirected to another origin";
            reply.body.clear();
            return reply;
        }
        // The search starts behind "://", whose slashes would match first. A target without a path
        // becomes "/".
        const std::size_t pathStart = target.find('/', target.find("://") + 3);
        path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
    }
    reply.fault = Fault::Redirect;
    reply.detail = "more than " + std::to_string(kMaxRedirects) + " redirects";
    reply.body.clear();
    return reply;
}

// Depth 0 asks about the collection alone, without its members.
Reply Client::discover() {
    Request request{"PROPFIND", collection_.path, 0, {}, "application/xml; charset=utf-8", {}, false};
    request.body = std::string(kXmlHead) +
                   "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\""
                   " xmlns:CS=\"http://calendarserver.org/ns/\">\n"
                   " <D:prop><D:resourcetype/><D:displayname/><D:sync-token/><CS:getctag/>"
                   "<C:supported-address-data/><C:max-resource-size/></D:prop>\n"
                   "</D:propfind>\n";
    return perform(request);
}

// With Depth 1 the collection itself is among the responses; resourcetype tells it from the cards.
Reply Client::listMembers() {
    Request request{"PROPFIND", collection_.path, 1, {}, "application/xml; charset=utf-8", {}, false};
    request.body = std::string(kXmlHead) +
                   "<D:propfind xmlns:D=\"DAV:\">\n"
                   " <D:prop><D:getetag/><D:resourcetype/></D:prop>\n"
                   "</D:propfind>\n";
    return perform(request);
}

// The token is opaque text from the server and may contain '&' or '<', hence the escaping. One
// with a control character is refused as bad input.
Reply Client::syncCollection(std::string_view token) {
    Request request{"REPORT", collection_.path, 0, {}, "application/xml; charset=utf-8", {}, hasControl(token)};
    request.body = std::string(kXmlHead) +
                   "<D:sync-collection xmlns:D=\"DAV:\">\n"
                   " <D:sync-token>" + xmlEscaped(token) + "</D:sync-token>\n"
                   " <D:sync-level>1</D:sync-level>\n"
                   " <D:prop><D:getetag/></D:prop>\n"
                   "</D:sync-collection>\n";
    return perform(request);
}

// Names are turned into absolute encoded paths, then escaped for XML. An empty list is marked as
// bad input, since a multiget has to name at least one card.
Reply Client::multiget(const std::vector<std::string>& names) {
    Request request{"REPORT", collection_.path, 1, {}, "application/xml; charset=utf-8", {}, names.empty()};
    request.body = std::string(kXmlHead) +
                   "<C:addressbook-multiget xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">\n"
                   " <D:prop><D:getetag/><C:address-data/></D:prop>\n";
    for (const std::string& name : names)
        request.body += " <D:href>" + xmlEscaped(memberPath(collection_, name)) + "</D:href>\n";
    request.body += "</C:addressbook-multiget>\n";
    return perform(request);
}

Reply Client::get(std::string_view name) {
    return perform(Request{"GET", memberPath(collection_, name), -1, {}, nullptr, {}, false});
}

// The condition keeps a write from overwriting unseen changes: a new card fails if the name is
// taken, a change fails if the ETag has moved on. The server then answers 412, which arrives as a
// status and not as a Fault. An empty ETag is refused unless create is set, and create ignores the
// ETag.
Reply Client::put(std::string_view name, std::string_view vcard, const Precondition& condition) {
    Request request{"PUT", memberPath(collection_, name), -1, std::string(vcard), "text/vcard; charset=utf-8",
                    condition.create ? "If-None-Match: *" : "If-Match: " + quotedEtag(condition.etag),
                    !condition.create && (condition.etag.empty() || hasControl(condition.etag))};
    return perform(request);
}

// Needs the ETag last seen, so a card changed on the server in the meantime is not deleted.
Reply Client::remove(std::string_view name, std::string_view etag) {
    return perform(Request{"DELETE", memberPath(collection_, name), -1, {}, nullptr,
                           "If-Match: " + quotedEtag(etag), etag.empty() || hasControl(etag)});
}

}  // namespace carddav
