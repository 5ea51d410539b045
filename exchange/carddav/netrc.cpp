// netrc: the login and password for a host, as curl and git read the file.
//
// Format: whitespace-separated tokens; a token may be "quoted" (\" \\ \n \r
// \t inside). machine NAME starts an entry, default starts the entry for any
// host; login, password and account take the next token; macdef NAME skips
// its definition, the lines up to the next empty line; a token beginning
// with # comments out the rest of its line.
#include "exchange/carddav/carddav.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace carddav {
namespace {

// A netrc holds a few lines; a bigger file is not one.
constexpr std::size_t kMaxNetrcBytes = 1 << 20;

class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    // The next token, "" at the end (a quoted "" token is returned as empty
    // too, which names no host or user).
    bool next(std::string& token) {
        token.clear();
        for (;;) {
            skipBlanks();
            if (at_ >= text_.size()) return false;
            if (text_[at_] != '#') break;
            skipLine();
        }
        if (text_[at_] == '"') return quoted(token);
        while (at_ < text_.size() && !blank(text_[at_])) token += text_[at_++];
        return true;
    }

    // After "macdef": the rest of the line and every line up to an empty one.
    void skipMacro() {
        skipLine();
        while (at_ < text_.size()) {
            std::size_t end = text_.find('\n', at_);
            if (end == std::string_view::npos) end = text_.size();
            const std::string_view line = text_.substr(at_, end - at_);
            at_ = end < text_.size() ? end + 1 : end;
            if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
        }
    }

private:
    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
    void skipBlanks() {
        while (at_ < text_.size() && blank(text_[at_])) ++at_;
    }
    void skipLine() {
        const std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
    }
    bool quoted(std::string& token) {
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\' && at_ < text_.size()) {
                c = text_[at_++];
                if (c == 'n') c = '\n';
                else if (c == 'r') c = '\r';
                else if (c == 't') c = '\t';
            }
            token += c;
        }
        if (at_ < text_.size()) ++at_;   // the closing quote
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

bool sameHost(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string netrcFile() {
    const char* named = std::getenv("NETRC");
    if (named && *named) return named;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = ::getpwuid(::getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || !*home) return {};
    return std::string(home) + "/.netrc";
}

// The whole file, or false when it cannot be read (or is too big to be one).
bool readSmallFile(const std::string& file, std::string& text) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return false;
    char buffer[4096];
    std::size_t got;
    bool fine = true;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        if (text.size() + got > kMaxNetrcBytes) { fine = false; break; }
        text.append(buffer, got);
    }
    if (std::ferror(in)) fine = false;
    std::fclose(in);
    return fine;
}

}  // namespace

Netrc parseNetrc(std::string_view text, std::string_view host) {
    struct Entry { bool used = false; std::string login, password; };
    Entry machine, fallback;
    Entry* current = nullptr;   // the entry the next login/password belongs to
    Entry ignored;
    Tokens tokens(text);
    std::string token, value;
    while (tokens.next(token)) {
        if (token == "machine") {
            if (machine.used) break;   // the host's entry is complete
            tokens.next(value);
            current = &ignored;
            if (sameHost(value, host)) { machine.used = true; current = &machine; }
            else ignored = Entry{};
        } else if (token == "default") {
            if (machine.used) break;
            current = fallback.used ? &ignored : &fallback;
            if (current == &fallback) fallback.used = true;
            else ignored = Entry{};
        } else if (token == "login" || token == "password" || token == "account") {
            tokens.next(value);
            if (!current) continue;
            if (token == "login") current->login = value;
            else if (token == "password") current->password = value;
        } else if (token == "macdef") {
            tokens.skipMacro();
        }
    }
    Netrc found;
    const Entry& entry = machine.used ? machine : fallback;
    found.result = entry.used ? NetrcResult::Found : NetrcResult::NoEntry;
    if (entry.used) {
        found.login = entry.login;
        found.password = entry.password;
    }
    return found;
}

Netrc readNetrc(std::string_view host) {
    Netrc found;
    const std::string file = netrcFile();
    if (file.empty()) return found;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        found.file = file;
        found.result = errno == ENOENT ? NetrcResult::NoFile : NetrcResult::Unreadable;
        return found;
    }
    std::string text;
    if (!S_ISREG(info.st_mode) || !readSmallFile(file, text)) {
        found.file = file;
        found.result = NetrcResult::Unreadable;
        return found;
    }
    found = parseNetrc(text, host);
    found.file = file;
    found.readableByOthers = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
    return found;
}

}  // namespace carddav
