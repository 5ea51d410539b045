/*
 * Runs one sync of an open store and turns its report into terminal output and an exit code.
 * Settings are loaded first, because runSync receives them along with the options built from the
 * command line and environment. The store is closed before the report is printed, and the result
 * of that close still counts towards the exit code.
 */
#include "app/sync_mode.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "app/console.h"
#include "app/stop_signals.h"
#include "book/db.h"
#include "book/settings.h"
#include "exchange/stop.h"
#include "exchange/sync.h"
#include "text/cp437.h"

namespace {

// Yields an empty string when getcwd fails, for instance on a path too long for the buffer.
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
    options.stop = exchange::stopFlag();
    // A slow link (or a test) may want another stall limit than the minute.
    if (const char* stall = std::getenv("VELMOR_SYNC_STALL_SECONDS")) {
        const long seconds = std::strtol(stall, nullptr, 10);
        // Text with no leading number parses as 0 and, like 3601, leaves the default; "90s" counts
        // as 90.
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
        // Scoped to runSync alone: it is destroyed before the store is closed.
        const StopSignals signals;
        report = exchange::runSync(store, settings(), options);
    }
    const bool closed = dbClose(store) == 1;
    // The progress text ends without a newline, so its line is erased before the report starts.
    if (progressShown) printError(locale, "\r\x1b[K");
    TerminalConsole console(locale);
    for (const std::string& line : report.lines) console.write(line + "\n");
    console.flush();
    for (const std::string& warning : report.warnings) printError(locale, "velmor: " + warning + "\n");
    if (report.fault == exchange::SyncFault::StoreDamaged)
        printDamagedStore(locale, exchange::kSyncNotRunText);
    else if (report.fault != exchange::SyncFault::None)
        printError(locale, "velmor: " + exchange::syncFaultText(report) + "\n");
    // A sync that never reached a server has nothing to sum up.
    const bool started = report.fault != exchange::SyncFault::NoServer && report.fault != exchange::SyncFault::OtherServer &&
                         report.fault != exchange::SyncFault::BadUrl;
    if (started) printError(locale, exchange::syncSummaryText(report) + ".\n");
    // Returned ahead of the checks below, so a stopped run keeps its own code even if the close
    // failed.
    if (report.fault == exchange::SyncFault::Stopped) return stoppedExitCode();
    const bool failed = report.fault != exchange::SyncFault::None || report.refused > 0 || !closed || !console.whole();
    return failed ? 1 : 0;
}
