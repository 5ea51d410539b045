// The address book's URL: its parts, the policy of http only to loopback,
// and the hrefs of replies relative to the collection.
#include "exchange/carddav/url_parts.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace carddav {
namespace {

// Changes ASCII letters only and does not depend on the locale, so bytes of UTF-8 text pass
// through as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

// Takes an unsigned char so that bytes from 0x80 up are not seen as negative and counted as
// controls. The space, 0x20, counts as one here.
bool control(unsigned char c) { return c <= 0x20 || c == 0x7f; }

bool hostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// 0 stands for "no known default"; a URL with another scheme and no explicit port keeps port 0.
int defaultPort(std::string_view scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return 0;
}

// "host", "host:port", "[v6]" or "[v6]:port" into parts; false when malformed.
bool splitAuthority(std::string_view authority, UrlParts& parts) {
    std::string_view rest;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        // The host is stored without its brackets, and Url::origin() puts them back. "[::1]:8080"
        // gives host "::1" and leaves ":8080" as rest.
        parts.host = lowered(authority.substr(1, close - 1));
        in6_addr address{};
        if (::inet_pton(AF_INET6, parts.host.c_str(), &address) != 1) return false;
        rest = authority.substr(close + 1);
    } else {
        const std::size_t colon = authority.find(':');
        parts.host = lowered(authority.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        if (parts.host.empty()) return false;
        for (char c : parts.host)
            if (!hostNameChar(c)) return false;
    }
    if (rest.empty()) return true;
    // At least one digit and at most five may follow the colon, so port cannot exceed 99999 in the
    // loop below and the range check sees the true number. "host:" with nothing after the colon is
    // malformed.
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
    int port = 0;
    for (char c : rest.substr(1)) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return false;
    parts.port = port;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool pathChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
}

std::string withSlash(std::string text) {
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

}  // namespace

UrlParts splitUrl(std::string_view text) {
    UrlParts parts;
    // Malformed is set up front, so each early return below reports it without further code. It is
    // replaced only by UserInfo or, at the very end, by None.
    parts.fault = UrlFault::Malformed;
    for (unsigned char c : text)
        if (control(c)) return parts;
    const std::size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return parts;
    for (char c : text.substr(0, colon))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '-' || c == '.'))
            return parts;
    // The scheme is stored before the authority is checked. parseCollectionUrl relies on this to
    // name an unsupported scheme even when the rest of the URL is faulty.
    parts.scheme = lowered(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 3);
    const std::size_t end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (authority.find('@') != std::string_view::npos) {
        parts.fault = UrlFault::UserInfo;
        return parts;
    }
    if (!splitAuthority(authority, parts)) return parts;
    if (parts.port == 0) parts.port = defaultPort(parts.scheme);
    const std::size_t query = rest.find_first_of("?#");
    parts.hasQueryOrFragment = query != std::string_view::npos;
    parts.path = std::string(rest.substr(0, query));
    if (parts.path.empty()) parts.path = "/";
    parts.fault = UrlFault::None;
    return parts;
}

bool isLoopbackHost(std::string_view host) {
    const std::string name = lowered(host);
    if (name == "localhost" || name == "localhost.") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::string Url::origin() const {
    std::string text = scheme + "://";
    text += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != defaultPort(scheme)) text += ":" + std::to_string(port);
    return text;
}

UrlCheck parseCollectionUrl(std::string_view text) {
    UrlCheck check;
    const UrlParts parts = splitUrl(text);
    if (!parts.scheme.empty() && parts.scheme != "http" && parts.scheme != "https") {
        check.fault = UrlFault::Scheme;
        return check;
    }
    if (parts.fault != UrlFault::None) {
        check.fault = parts.fault;
        return check;
    }
    if (parts.scheme != "http" && parts.scheme != "https") {
        check.fault = UrlFault::Scheme;
        return check;
    }
    if (parts.hasQueryOrFragment || parts.path[0] != '/') {
        check.fault = UrlFault::Malformed;
        return check;
    }
    check.url.scheme = parts.scheme;
    check.url.host = parts.host;
    check.url.port = parts.port;
    // Decoding and encoding again brings different spellings to one form: "/My%20book" and "/My
    // book" would both end as "/My%20book/", and "%7E" becomes "~". The closing slash is what
    // memberPath and relativeHref build on.
    check.url.path = withSlash(percentEncodePath(percentDecode(removeDotSegments(parts.path))));
    check.url.loopback = isLoopbackHost(parts.host);
    // The URL is already filled in when this fault is set, so a caller can still see which address
    // was refused.
    if (parts.scheme == "http" && !check.url.loopback) check.fault = UrlFault::PlainHttp;
    return check;
}

// Moves the path segment by segment from in to out. For "/a/b/../c", out grows to "/a/b", the
// "/../" cuts it back to "/a", and "/c" makes it "/a/c".
std::string removeDotSegments(std::string_view path) {
    std::string out;
    std::string_view in = path;
    while (!in.empty()) {
        if (in.substr(0, 3) == "../") in.remove_prefix(3);
        else if (in.substr(0, 2) == "./") in.remove_prefix(2);
        else if (in.substr(0, 3) == "/./") in.remove_prefix(2);
        else if (in == "/.") in = "/";
        else if (in.substr(0, 4) == "/../" || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // Drops the last segment together with its slash. With nothing left to drop, out stays
            // empty, so extra ".." segments cannot climb above the root.
            const std::size_t last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") in = {};
        else {
            // The search starts at 1 because a segment carries its leading slash. At least one
            // character is taken each time, so the loop ends.
            const std::size_t next = in.find('/', 1);
            const std::size_t take = next == std::string_view::npos ? in.size() : next;
            out.append(in.substr(0, take));
            in.remove_prefix(take);
        }
    }
    return out;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it is kept as it is, so "100%" survives. Decoded text
        // is not scanned again: "%2541" gives "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Expects decoded text, since '%' is itself encoded: passing "a%20b" would give "a%2520b".
std::string percentEncodePath(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (pathChar(c)) {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string memberPath(const Url& collection, std::string_view name) {
    // A name with a leading slash is a full path on the server, the form relativeHref returns for
    // a path outside the collection, so the collection's path is not put in front.
    if (!name.empty() && name[0] == '/') return percentEncodePath(name);
    return collection.path + percentEncodePath(name);
}

Href relativeHref(const Url& collection, std::string_view href) {
    Href result;
    std::string path;
    if (href.find("://") != std::string_view::npos) {
        const UrlParts parts = splitUrl(href);
        if (parts.fault != UrlFault::None || parts.scheme != collection.scheme || parts.host != collection.host ||
            parts.port != collection.port) {
            // An href on another origin, or one that cannot be split, is handed back exactly as
            // the server sent it.
            result.name = std::string(href);
            result.outside = true;
            return result;
        }
        path = parts.path;
    } else {
        path = std::string(href);
        if (path.empty() || path[0] != '/') path = collection.path + path;   // relative to the collection
    }
    // Both sides are compared in decoded form, because a server may write "%40" where the
    // collection's URL has "@".
    const std::string decoded = percentDecode(removeDotSegments(path));
    const std::string base = percentDecode(collection.path);   // ends with '/'
    // The collection itself may come back with or without its closing slash; both give an empty
    // name that is not outside.
    if (decoded + "/" == base || decoded == base) return result;
    // As base ends with a slash, "/book2/x.vcf" does not pass for a member of "/book/".
    // "/book/x.vcf" gives the name "x.vcf".
    if (decoded.compare(0, base.size(), base) == 0) {
        result.name = decoded.substr(base.size());
        return result;
    }
    result.name = decoded;
    result.outside = true;
    return result;
}

}  // namespace carddav
