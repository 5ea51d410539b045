#include "app/sync_mode.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "app/console.h"
#include "book/db.h"
#include "book/settings.h"
#include "exchange/sync.h"
#include "text/cp437.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void noteStop(int signal) { stopSignal = signal; }

// SIGINT and SIGTERM set the stop flag for the run instead of ending the
// program; the old handlers come back when this goes.
class StopOnSignals {
public:
    StopOnSignals() {
        struct sigaction action {};
        action.sa_handler = noteStop;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~StopOnSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    struct sigaction oldInt_ {}, oldTerm_ {};
};

std::string workingDirectory() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

}  // namespace

int runSyncMode(int store, const CommandLine& c, const text::LocaleText& locale) {
    loadSettingsOf(programFile(), settings());
    exchange::SyncOptions options;
    options.url = c.url;
    options.newServer = c.newServer;
    options.workingDirectory = workingDirectory();
    options.stop = &stopSignal;
    // A slow link (or a test) may want another stall limit than the minute.
    if (const char* stall = std::getenv("VELMOR_SYNC_STALL_SECONDS")) {
        const long seconds = std::strtol(stall, nullptr, 10);
        if (seconds > 0 && seconds <= 3600) options.http.stallSeconds = seconds;
    }
    const bool terminal = isatty(STDERR_FILENO) != 0;
    bool progressShown = false;
    if (terminal)
        options.progress = [&](std::int64_t done, std::int64_t total) {
            printError(locale, "\r" + std::to_string(done) + " von " + std::to_string(total) + " abgeglichen ...");
            progressShown = true;
        };
    exchange::SyncReport report;
    {
        const StopOnSignals signals;
        report = exchange::runSync(store, settings(), options);
    }
    const bool closed = dbClose(store) == 1;
    if (progressShown) printError(locale, "\r\x1b[K");
    TerminalConsole console(locale);
    for (const std::string& line : report.lines) console.write(line + "\n");
    console.flush();
    for (const std::string& warning : report.warnings) printError(locale, "velmor: " + warning + "\n");
    if (report.fault != exchange::SyncFault::None)
        printError(locale, "velmor: " + exchange::syncFaultText(report) + "\n");
    // A sync that never reached a server has nothing to sum up.
    const bool started = report.fault != exchange::SyncFault::NoServer && report.fault != exchange::SyncFault::OtherServer &&
                         report.fault != exchange::SyncFault::BadUrl;
    if (started) printError(locale, exchange::syncSummaryText(report) + ".\n");
    if (report.fault == exchange::SyncFault::Stopped) return stopSignal == SIGTERM ? 143 : 130;
    const bool failed = report.fault != exchange::SyncFault::None || report.refused > 0 || !closed || !console.whole();
    return failed ? 1 : 0;
}
