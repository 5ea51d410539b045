// A real CardDAV server for the tests, and a proxy that breaks its replies.
//
//   velmor::testing::RadicaleServer server;          // Debian's radicale on 127.0.0.1
//   ASSERT_TRUE(server.ok()) << server.failure();
//   std::string book = server.createAddressBook("privat");   // http://127.0.0.1:P/anna/privat/
//   velmor::testing::FaultProxy proxy(server.port(), {"REPORT 1 cut"});
//   std::string broken = proxy.url("/anna/privat/");
//   // both stop when they go
//
// Radicale runs with a throwaway storage folder and a plain htpasswd file
// (user kUser, password kPassword), on a free port, logging each request to
// a file (log()). The proxy is tests/support/fault_proxy.py; its rules are
// "METHOD N ACTION" as that script describes. Neither needs anything outside
// the machine: every address is 127.0.0.1.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/temp_dir.h"

namespace velmor::testing {

// A child process that is ended (SIGTERM, then SIGKILL) when this goes.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }
    // Starts argv[0] (looked up in PATH) with standard output and error to log.
    bool start(const std::vector<std::string>& argv, const std::string& log);
    bool running();
    void stop();

private:
    pid_t pid_ = -1;
};

class RadicaleServer {
public:
    static constexpr const char* kUser = "anna";
    static constexpr const char* kPassword = "geheim";

    RadicaleServer();
    bool ok() const { return port_ != 0; }
    const std::string& failure() const { return failure_; }
    int port() const { return port_; }
    std::string origin() const;
    // Makes the address book /anna/NAME/ by an extended MKCOL (RFC 5689); its
    // URL, "" when the server refused (failure() says why).
    std::string createAddressBook(const std::string& name);
    // What the server logged so far.
    std::string log() const;

private:
    bool startOn(int port);

    TempDir dir_{"radicale"};
    ChildProcess process_;
    int port_ = 0;
    std::string failure_;
};

class FaultProxy {
public:
    // With a certificate and its key the proxy speaks TLS (https) to the client.
    FaultProxy(int upstreamPort, const std::vector<std::string>& rules, const std::string& certificate = "",
               const std::string& key = "");
    bool ok() const { return port_ != 0; }
    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // One line a request: "METHOD PATH auth=yes|no ACTION".
    std::vector<std::string> requests() const;

private:
    TempDir dir_{"fault-proxy"};
    ChildProcess process_;
    int port_ = 0;
};

// A port of 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();
// Waits up to seconds for something to accept on 127.0.0.1:port.
bool waitForPort(int port, double seconds, ChildProcess& process);

}  // namespace velmor::testing
