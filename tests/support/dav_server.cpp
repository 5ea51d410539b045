/*
 * Starts helper servers as child processes on the loopback interface and talks to them for the
 * tests. One class owns a process from fork to reaping, and both servers build on it: the CardDAV
 * server is given a port found beforehand and counts as up once it accepts a connection, while the
 * proxy reports its own port through a file. Configuration, logs and port file lie in each
 * server's own directory. A failed start leaves the port unset rather than throwing, so a caller
 * has to check it before using a URL.
 */
#include "tests/support/dav_server.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/files.h"

namespace velmor::testing {
namespace {

constexpr double kStartSeconds = 30;   // Radicale's start, under a loaded machine

// The port is given in host byte order; 0 makes bind choose a free one.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// libcurl takes any count other than the full size as a write error and aborts the transfer, so
// the whole block is reported as consumed.
std::size_t ignoreBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

// A child still held is stopped first, so one object never owns two. True means only that the fork
// succeeded: if the program can't be executed, the child exits with 127 and running() notices it
// later.
bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& log) {
    stop();
    // Appending keeps the output of earlier attempts in the same log. Close-on-exec drops this
    // descriptor in the new program, while the dup2 copies on stdout and stderr stay open.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out);
    return pid_ > 0;
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // With WNOHANG waitpid gives 0 while the child lives. Once it gives the pid, the child is
    // reaped and its number may be reused, so pid_ is cleared to keep stop() from signalling a
    // stranger.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {   // 5 seconds, then it is killed
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    // SIGKILL can't be caught, so this wait may block; it reaps the child.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Returns 0 on failure. The port is merely free at the time of asking: after the close another
// process may take it, hence the repeated attempts in the RadicaleServer constructor.
int freeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

bool waitForPort(int port, double seconds, ChildProcess& process) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // Each round takes a new socket, since one whose connect failed can't portably be used
        // again.
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(port);
        const bool up = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(s);
        if (up) return true;
        // A child that has exited will not open the port, so the rest of the time is not waited
        // out.
        if (!process.running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

RadicaleServer::RadicaleServer() {
    writeText(dir_ / "users", std::string(kUser) + ":" + kPassword + "\n");
    for (int attempt = 0; attempt < 3 && !port_; ++attempt) {
        const int port = freeLoopbackPort();
        if (port && startOn(port)) port_ = port;
    }
    // A reason already set by startOn is kept; otherwise the server's log serves as the
    // explanation.
    if (!port_ && failure_.empty()) failure_ = "radicale did not start: " + log();
}

bool RadicaleServer::startOn(int port) {
    std::ostringstream config;
    config << "[server]\nhosts = 127.0.0.1:" << port << "\n"
           << "[auth]\ntype = htpasswd\nhtpasswd_filename = " << (dir_ / "users")
           << "\nhtpasswd_encryption = plain\ndelay = 0\n"
           << "[rights]\ntype = owner_only\n"
           << "[storage]\nfilesystem_folder = " << (dir_ / "collections") << "\n"
           << "[web]\ntype = none\n"
           << "[logging]\nlevel = info\nmask_passwords = True\n";
    writeText(dir_ / "config", config.str());
    if (!process_.start({"radicale", "--config", dir_ / "config"}, dir_ / "radicale.log")) {
        failure_ = "radicale could not be started";
        return false;
    }
    if (waitForPort(port, kStartSeconds, process_)) return true;
    process_.stop();
    return false;
}

std::string RadicaleServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Returns the collection's URL with its closing slash, or an empty string.
std::string RadicaleServer::createAddressBook(const std::string& name) {
    const std::string url = origin() + "/" + kUser + "/" + name + "/";
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<D:mkcol xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop>"
        "<D:resourcetype><D:collection/><C:addressbook/></D:resourcetype>"
        "<D:displayname>" + name + "</D:displayname></D:prop></D:set></D:mkcol>\n";
    CURL* curl = curl_easy_init();
    if (!curl) return {};
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/xml; charset=utf-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "MKCOL");
    // libcurl keeps only the pointer, so body must live until the transfer is done. The option
    // alone would make this a POST; the custom request changes the method.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERNAME, kUser);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, kPassword);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ignoreBody);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    const CURLcode code = curl_easy_perform(curl);
    // Stays 0 in the failure text when no response arrived.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK || status != 201) {
        failure_ = "MKCOL " + url + ": " + curl_easy_strerror(code) + ", status " + std::to_string(status);
        return {};
    }
    return url;
}

std::string RadicaleServer::log() const { return readText(dir_ / "radicale.log"); }

FaultProxy::FaultProxy(int upstreamPort, const std::vector<std::string>& rules, const std::string& certificate,
                       const std::string& key) {
    std::vector<std::string> argv{"python3", VELMOR_FAULT_PROXY, "--upstream", std::to_string(upstreamPort),
                                  "--port-file", dir_ / "port", "--log", dir_ / "requests"};
    // Two rules add four arguments, in the order given.
    for (const std::string& rule : rules) {
        argv.push_back("--rule");
        argv.push_back(rule);
    }
    if (!certificate.empty()) {
        argv.insert(argv.end(), {"--tls-certificate", certificate, "--tls-key", key});
    }
    if (!process_.start(argv, dir_ / "proxy.log")) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartSeconds);
    // Polls until the port file has text, the proxy exits or the time is up; in the last two cases
    // port_ is not assigned here.
    while (std::chrono::steady_clock::now() < end && process_.running()) {
        const std::string port = readText(dir_ / "port");
        if (!port.empty()) {
            port_ = std::atoi(port.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string FaultProxy::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// The log is read anew at each call, one entry per line, so later calls include newer requests.
std::vector<std::string> FaultProxy::requests() const {
    std::vector<std::string> lines;
    std::istringstream in(readText(dir_ / "requests"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace velmor::testing
