// velmor_bench: the record store against SQLite and LMDB on the address
// book's work.
//
// Each engine fills its own directory once (untimed, adds not durable each),
// then the engines take turns in rounds (store, SQLite, SQLite WAL, LMDB and
// the disk's floor, again and again): each round is a child process that
// opens the engine's files, makes a burst of durable adds, closes, opens
// again and times the reads. Every figure is given as minimum and median of
// the rounds, so that a busy moment of the shared disk falls on every engine
// alike. A child's peak resident memory (ru_maxrss from wait4) is its own; a
// baseline child does the same generation work without any engine. Files
// live in a fresh temporary directory that is removed at the end. The
// result is Markdown on standard output; progress goes to standard error.
// Nothing here judges the figures: the exit status is 1 only when a run
// failed or the engines delivered different records.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "bench/engine.h"
#include "bench/workload.h"

namespace bench {
namespace {

// Runs each engine measurement in a forked child that sends one Result back through a pipe, then
// turns the collected Results into tables. main calls measureSize for each size; it fills every
// engine's directory once, runs the rounds through runChild, childWork and roundWork, and has
// checkRound compare sums and counts. Rounds must run in order, because each adds behind what
// earlier ones left in the same directory. Results are kept per Role with slot() as the index, and
// the print functions reduce them to minimum and median.
struct Options {
    std::vector<std::int64_t> sizes{10000, 100000};
    int reads = 20000;
    int lookups = 5000;
    int steps = 20;           // btNext steps after each btFind
    int rounds = 3;           // turns of every engine; minimum and median count
    int repeat = 2;           // passes of the read-only work in a round; the best counts
    std::int64_t burst = 500;  // durable adds in a round
    std::uint64_t seed = 19920101;
    std::string tmp;          // parent of the temporary directory
    int processRuns = 30;     // timed runs of each whole process, interleaved
};

// The order counts: slot() casts these values to array indexes, and the directory names carry the
// same number. Store is the third value, so its index is 2 and its directory for N = 10000 ends in
// /10000-2. A further role needs kRoles raised too.
enum class Role { Baseline, Floor, Store, Sqlite, SqliteWal, Lmdb };
// The roles that have an Engine behind them, and so a store to fill and files to measure.
constexpr Role kEngines[] = {Role::Store, Role::Sqlite, Role::SqliteWal, Role::Lmdb};
// Baseline is missing because it runs once per size, ahead of the fills. Each engine listed here
// pushes one Result a round, and checkRound relies on that when it indexes by round.
constexpr Role kRoundOrder[] = {Role::Floor, Role::Store, Role::Sqlite, Role::SqliteWal, Role::Lmdb};
constexpr int kRoles = 6;

const char* roleName(Role r) {
    switch (r) {
        case Role::Baseline: return "baseline";
        case Role::Floor: return "disk floor";
        case Role::Store: return "store";
        case Role::Sqlite: return "SQLite";
        case Role::SqliteWal: return "SQLite WAL";
        case Role::Lmdb: return "LMDB";
    }
    return "?";
}

enum class Stage { Fill, Round };

// What a child reports through its pipe (plain bytes).
struct Result {
    // Becomes true only through the bytes a child sends, so a child that dies early counts as
    // failed.
    bool ok = false;
    char error[240] = {};
    char durability[160] = {};
    std::int64_t adds = 0;        // durable adds timed in addSeconds
    double addSeconds = 0;
    // The store's runs: `adds` adds each committed in one run (runSeconds),
    // the run's settle (settleSeconds), and kLoneAdds adds each the first of
    // a run, timed to their commit (loneSeconds; the settle after each is
    // the program's idle time, untimed).
    double runSeconds = 0;
    double settleSeconds = 0;
    double loneSeconds = 0;
    double fillSeconds = 0;
    std::int64_t readsFound = 0;
    double readSeconds = 0;
    std::uint64_t readSum = 0;
    std::int64_t lookupRows = 0;
    double lookupSeconds = 0;
    std::uint64_t lookupSum = 0;
    std::int64_t walkRows = 0;
    double walkSeconds = 0;
    std::uint64_t walkSum = 0;
    long anonKiB = 0;             // RssAnon after the reads: memory that is not a file's pages
    long maxRssKiB = 0;           // filled in by the parent
};
static_assert(std::is_trivially_copyable_v<Result>, "sent through a pipe as bytes");

using Clock = std::chrono::steady_clock;
// steady_clock never runs backwards, so a change of the system time cannot distort a figure.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kBatch = 1000;  // records generated ahead, outside the timed adds

// Gives false on every call, so that a caller can note the reason and leave in one statement, as
// in e.close() || failWith(...). Text beyond the 239 characters that fit is cut.
bool failWith(Result& r, const char* what, const char* detail) {
    std::snprintf(r.error, sizeof r.error, "%s: %s", what, detail);
    return false;
}

// Baseline and Floor end in the default branch; childWork deals with both before it calls this,
// which is why it can use the result directly.
std::unique_ptr<Engine> makeEngine(Role role) {
    switch (role) {
        case Role::Store: return makeStoreEngine();
        case Role::Sqlite: return makeSqliteEngine(false);
        case Role::SqliteWal: return makeSqliteEngine(true);
        case Role::Lmdb: return makeLmdbEngine();
        default: return nullptr;
    }
}

// Adds records first..end-1, generated a batch ahead; only the adds count
// in `seconds`.
constexpr std::int64_t kLoneAdds = 50;  // adds of a round each made on a settled store

// The adds of one round: a burst flushed each, the same burst as one run,
// the lone adds.
std::int64_t addsPerRound(const Options& o) { return 2 * o.burst + kLoneAdds; }

// The time is added to seconds, not assigned, so runAdds can sum its single adds in one field. The
// member pointer chooses between add and addInRun with the same generation and timing around both.
// For first = 0 and end = 2500 the batches hold 1000, 1000 and 500 records.
bool addRange(Engine& e, std::int64_t first, std::int64_t end, std::uint64_t seed, double& seconds, Result& r,
              bool (Engine::*add)(const char*) = &Engine::add) {
    std::vector<char> batch(std::size_t(kBatch) * kRecordSize);
    while (first < end) {
        const std::int64_t stop = std::min<std::int64_t>(first + kBatch, end);
        // The whole batch is made before the clock starts, so makeAddress is not charged to the
        // engine.
        for (std::int64_t i = first; i < stop; ++i)
            makeAddress(seed, i, batch.data() + std::size_t(i - first) * kRecordSize);
        const auto start = Clock::now();
        for (std::int64_t i = first; i < stop; ++i)
            if (!(e.*add)(batch.data() + std::size_t(i - first) * kRecordSize)) return failWith(r, "add", e.error());
        seconds += secondsSince(start);
        first = stop;
    }
    return true;
}

// The read-only work, each kind timed `repeat` times; the fastest pass counts.
bool readAll(Engine& e, const Queries& q, const Options& o, Result& r) {
    std::vector<char> record(kRecordSize, 0);
    // A start above any real time, so that the first pass replaces it in std::min. parseOptions
    // refuses a repeat of 0, so there is at least one pass.
    r.readSeconds = r.lookupSeconds = r.walkSeconds = 1e300;
    for (int pass = 0; pass < o.repeat; ++pass) {
        // The sum starts at 0 for each kind of work and each pass. What stays in r is the last
        // pass's sum alone, comparable between engines whatever repeat is.
        std::uint64_t sum = 0;
        std::int64_t found = 0;
        auto start = Clock::now();
        for (const NameKey& key : q.readKeys) {
            const int got = e.read(key, record.data(), sum);
            if (got < 0) return failWith(r, "read", e.error());
            // The LMDB engine's read gives 1 for a record found and 0 for none, so adding the
            // answers counts the hits; only a negative answer is an error.
            found += got;
        }
        r.readSeconds = std::min(r.readSeconds, secondsSince(start));
        r.readSum = sum;
        r.readsFound = found;

        sum = 0;
        std::int64_t rows = 0;
        start = Clock::now();
        for (const NameKey& prefix : q.findPrefixes) {
            const int got = e.lookup(prefix, o.steps, record.data(), sum);
            if (got < 0) return failWith(r, "lookup", e.error());
            rows += got;
        }
        r.lookupSeconds = std::min(r.lookupSeconds, secondsSince(start));
        r.lookupSum = sum;
        r.lookupRows = rows;

        sum = 0;
        start = Clock::now();
        const std::int64_t walked = e.walk(record.data(), sum);
        const double took = secondsSince(start);
        if (walked < 0) return failWith(r, "walk", e.error());
        r.walkSeconds = std::min(r.walkSeconds, took);
        r.walkSum = sum;
        r.walkRows = walked;
    }
    return true;
}

// The generation work alone: the floor of every child's memory.
bool baselineWork(std::int64_t n, std::uint64_t seed, Result& r) {
    std::vector<char> batch(std::size_t(kBatch) * kRecordSize);
    std::uint64_t sum = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        // The slot wraps at kBatch, so this buffer is as large as the one in addRange however many
        // records are made.
        char* record = batch.data() + std::size_t(i % kBatch) * kRecordSize;
        makeAddress(seed, i, record);
        sum = mixRecord(sum, record);
    }
    r.walkSum = sum;
    r.walkRows = n;
    return true;
}

// The floor of this disk for a durable add: one record appended to a file
// and fdatasync, `count` times.
bool floorWork(const std::string& dir, std::int64_t count, Result& r) {
    const std::string path = dir + "/floor";
    // The directory lives through all rounds of a size, so O_APPEND lets each round write behind
    // the one before.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return failWith(r, "open", std::strerror(errno));
    std::vector<char> record(kRecordSize, 'x');
    const auto start = Clock::now();
    for (std::int64_t i = 0; i < count; ++i) {
        // A write shorter than a record ends the work too, so each append counted is a whole
        // record followed by its own fdatasync.
        if (::write(fd, record.data(), record.size()) != kRecordSize || ::fdatasync(fd) != 0) {
            ::close(fd);
            return failWith(r, "append", std::strerror(errno));
        }
    }
    r.addSeconds = secondsSince(start);
    r.adds = count;
    ::close(fd);
    return true;
}

// Fills a new store of the engine with addresses 0..n-1, adds not durable
// each; made durable at the end.
bool fillWork(Engine& e, std::int64_t n, const std::string& dir, std::uint64_t seed, Result& r) {
    if (!e.create(dir)) return failWith(r, "create", e.error());
    if (!e.setFastAdds(true)) return failWith(r, "setFastAdds", e.error());
    if (!addRange(e, 0, n, seed, r.fillSeconds, r)) return false;
    // Must come before the close: in the LMDB engine this call syncs the commits made so far, and
    // closing the environment does not.
    if (!e.setFastAdds(false)) return failWith(r, "setFastAdds", e.error());
    return e.close() || failWith(r, "close", e.error());
}

// The process's resident anonymous memory (heap, stacks), without the
// pages of files it maps.
long residentAnonymousKiB() {
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    // sscanf gives 1 only when the number itself was read, and the blank in the format matches the
    // tab after the colon. If no line fits, the result stays -1.
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "RssAnon: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

// A burst of adds committed in one run and its settle, then lone adds
// each committed on a settled store.
bool runAdds(Engine& e, std::int64_t first, const Options& o, Result& r) {
    // With n = 10000 and a burst of 500, round 0 gets here with first = 10500. The run then covers
    // records 10500 to 10999 and the lone adds 11000 to 11049.
    if (!addRange(e, first, first + o.burst, o.seed, r.runSeconds, r, &Engine::addInRun)) return false;
    auto start = Clock::now();
    if (!e.endRun()) return failWith(r, "endRun", e.error());
    // Timed apart from the adds, so that runSeconds holds the adds alone.
    r.settleSeconds = secondsSince(start);
    for (std::int64_t i = first + o.burst; i < first + o.burst + kLoneAdds; ++i) {
        // One record per call, its time added to loneSeconds. endRun follows outside the timing
        // and must come before the next add, or that add would no longer be the first of its run.
        if (!addRange(e, i, i + 1, o.seed, r.loneSeconds, r, &Engine::addInRun)) return false;
        if (!e.endRun()) return failWith(r, "endRun", e.error());
    }
    return true;
}

// One round: a burst of durable adds behind what the store holds, then the
// reads after a close and open.
bool roundWork(Engine& e, std::int64_t n, int round, const Options& o, const std::string& dir, Result& r) {
    if (!e.open(dir)) return failWith(r, "open", e.error());
    std::snprintf(r.durability, sizeof r.durability, "%s", e.durability().c_str());
    // With the defaults a round adds 2 * 500 + 50 = 1050 records, so for n = 10000 round 0 starts
    // at record 10000 and round 2 at 12100. checkRound works out the number of records held from
    // the same addsPerRound.
    const std::int64_t first = n + std::int64_t(round) * addsPerRound(o);
    if (!addRange(e, first, first + o.burst, o.seed, r.addSeconds, r)) return false;
    // runFigure divides by this number too, since the run that follows is just as long.
    r.adds = o.burst;
    if (!runAdds(e, first + o.burst, o, r)) return false;
    // The reads start on a newly opened engine, not on the one that has just added. The kernel's
    // page cache is not emptied here.
    if (!e.reopen()) return failWith(r, "reopen", e.error());
    // Called with the same arguments for every engine and round of a size, and outside the timed
    // parts. It draws on n, not on the records that the rounds add.
    const Queries q = makeQueries(o.seed, n, o.reads, o.lookups);
    if (!readAll(e, q, o, r)) return false;
    // Taken while the engine is still open, so that the memory it holds counts.
    r.anonKiB = residentAnonymousKiB();
    return e.close() || failWith(r, "close", e.error());
}

bool childWork(Role role, Stage stage, std::int64_t n, int round, const Options& o, const std::string& dir,
               Result& r) {
    // These two return before the stage is looked at, so their callers may pass either one.
    if (role == Role::Baseline) return baselineWork(n, o.seed, r);
    if (role == Role::Floor) return floorWork(dir, o.burst, r);
    // The engine is destroyed when this function returns. That matters because runChild ends the
    // child with _exit, which runs no destructors.
    std::unique_ptr<Engine> e = makeEngine(role);
    return stage == Stage::Fill ? fillWork(*e, n, dir, o.seed, r) : roundWork(*e, n, round, o, dir, r);
}

// write may take fewer bytes than asked, so the loop goes on behind the part already sent.
bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// A pipe that ends before size bytes gives false, which is how runChild notices a child that died
// without a whole Result.
bool readAllBytes(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// Failures of pipe, fork or the child itself all come back as a Result with ok false and a text in
// error, so callers need only reportFailure.
Result runChild(Role role, Stage stage, std::int64_t n, int round, const Options& o, const std::string& dir) {
    Result r;
    int fds[2];
    if (pipe(fds) != 0) {
        failWith(r, "pipe", std::strerror(errno));
        return r;
    }
    // fork copies stdio buffers as well; text still waiting in them could be written by both
    // processes.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result c;
        c.ok = childWork(role, stage, n, round, o, dir, c);
        // _exit leaves alone the atexit handlers and stdio buffers inherited from the parent. The
        // status tells only whether the Result was sent; whether the work succeeded is in c.ok.
        _exit(writeAll(fds[1], &c, sizeof c) ? 0 : 1);
    }
    // A pipe reports its end only when no writer is left. If the parent kept this end open, the
    // read below would wait forever for a child that died.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        failWith(r, "fork", std::strerror(errno));
        return r;
    }
    // Reading comes before waiting: a child blocked on a full pipe would never exit if the parent
    // waited for it first.
    const bool got = readAllBytes(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!got) {
        // A read that broke off may have overwritten part of r, so it starts afresh before the
        // reason goes in.
        r = Result{};
        char why[64];
        if (WIFSIGNALED(status))
            std::snprintf(why, sizeof why, "ended by signal %d", WTERMSIG(status));
        else
            std::snprintf(why, sizeof why, "ended with status %d", WEXITSTATUS(status));
        failWith(r, "child", why);
    }
    // Must follow the read, which overwrites all of r. Linux gives ru_maxrss in KiB.
    r.maxRssKiB = usage.ru_maxrss;
    return r;
}

// ---- whole processes ----

// The directory of this program: the helper programs lie beside it, velmor
// in ../app.
std::string ownDirectory() {
    // The link leads to the running program whatever the current directory or argv[0] is. On an
    // error the result is an empty string.
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

// The search text of the process timing: the name key of the first address
// whose key is plain ASCII (the same bytes in every character set), without
// its trailing blanks.
std::string searchText(std::uint64_t seed) {
    std::vector<char> record(kRecordSize);
    // There is no upper limit: the loop counts on makeAddress giving a non-empty ASCII key at some
    // point. main calls this again with the same seed to print the text that was searched for.
    for (std::int64_t i = 0;; ++i) {
        makeAddress(seed, i, record.data());
        std::string key(record.data() + kNameKeyAt, fieldLength(record.data() + kNameKeyAt, kNameKeyLength));
        while (!key.empty() && key.back() == ' ') key.pop_back();
        bool ascii = !key.empty();
        for (char c : key) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) return key;
    }
}

// Changes A to Z only and ignores the locale, which is enough for the plain ASCII that searchText
// returns.
std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Runs argv in dir, standard input and output on /dev/null; the seconds it
// took, or -1.
double timeProcess(const std::vector<std::string>& argv, const std::string& dir) {
    std::vector<char*> args;
    // The pointers lead into the strings of argv, which must stay unchanged until the exec. execv
    // takes the nullptr behind them as the end of the list.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The clock covers fork, exec, the run and the wait, so the cost of starting a process is part
    // of the figure.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setenv("LC_ALL", "C.UTF-8", 1);
        execv(args[0], args.data());
        // Reached only when execv has failed. As with the 127 above, the parent sees a status
        // other than 0 and returns -1.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return secondsSince(start);
}

// One program to time: title heads its column, dir is the working directory it runs in, and
// seconds gets one entry per counted run.
struct Program {
    const char* title;
    std::vector<std::string> argv;
    std::string dir;
    std::vector<double> seconds;
};

// Every program `runs` times after one untimed run each, taking turns.
bool timeProcesses(std::vector<Program>& programs, int runs) {
    for (int run = 0; run <= runs; ++run) {
        for (Program& p : programs) {
            const double took = timeProcess(p.argv, p.dir);
            if (took < 0) {
                std::fprintf(stderr, "velmor_bench: %s failed\n", p.argv[0].c_str());
                return false;
            }
            // Run 0 is not kept, so with runs = 30 each program starts 31 times and has 30
            // figures.
            if (run > 0) p.seconds.push_back(took);
        }
    }
    return true;
}

// ---- figures ----

struct Spread {
    double min = 0, median = 0;
    bool known = false;
};

// Takes a copy because it sorts. 3, 1, 2 give minimum 1 and median 2; 4, 1, 3, 2 have no middle
// value, so the median is (2 + 3) / 2 = 2.5. An empty list leaves known false, which cell and
// ratio print as a dash.
Spread spreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    const std::size_t m = v.size() / 2;
    s.median = v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
    s.known = true;
    return s;
}

std::string number(double v, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// Keeps about three significant digits in the usual range: 9.5 prints as 9.50 and 12.34 as 12.3.
int digitsFor(double v) { return v < 10 ? 2 : 1; }

std::string cell(const Spread& s) {
    if (!s.known) return "-";
    return number(s.min, digitsFor(s.min)) + " / " + number(s.median, digitsFor(s.median));
}

// Divides medians, not minimums. With a at 120 and b at 480 the cell says 0.25, so a value below 1
// means that a was faster. A median of 0 in b gives a dash instead of a division by zero.
std::string ratio(const Spread& a, const Spread& b) {
    return a.known && b.known && b.median > 0 ? number(a.median / b.median, 2) : "-";
}

// A comma goes in wherever the digits still to come are a multiple of three: in 1234567 that is
// before the 2, with six left, and before the 5, with three left.
std::string withSeparators(std::int64_t v) {
    std::string digits = std::to_string(v), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Microseconds per operation: 0.25 s for 500 adds gives 500. No operations give 0 rather than a
// division by zero.
double perOp(double seconds, std::int64_t ops) { return ops > 0 ? seconds * 1e6 / double(ops) : 0; }

std::int64_t directoryBytes(const std::string& dir) {
    std::error_code ec;
    std::int64_t total = 0;
    // Looks at dir itself, not at directories below it, and adds up file lengths, not the disk
    // blocks in use.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file(ec)) total += std::int64_t(entry.file_size(ec));
    return total;
}

// Everything measured for one size.
struct SizeFigures {
    std::int64_t n = 0;
    // One Result per round, in the order of the rounds. Baseline's list stays empty because its
    // single Result is not a round.
    std::vector<Result> rounds[kRoles];
    long peakKiB[kRoles] = {};
    long anonKiB[kRoles] = {};      // the largest RssAnon of an engine's rounds
    std::int64_t bytes[kRoles] = {};
    char durability[kRoles][160] = {};
    std::vector<Program> programs;  // velmor NAME, forgiving, nothing, SQLite twin, nothing at all
};

int slot(Role r) { return int(r); }

// pick turns one Result into one number. Since each round gives one number, the spread is over
// rounds, not over single operations.
Spread spreadOfRounds(const SizeFigures& f, Role role, double (*pick)(const Result&, const Options&),
                      const Options& o) {
    std::vector<double> v;
    for (const Result& r : f.rounds[slot(role)]) v.push_back(pick(r, o));
    return spreadOf(v);
}

double addFigure(const Result& r, const Options&) { return perOp(r.addSeconds, r.adds); }
double runFigure(const Result& r, const Options&) { return perOp(r.runSeconds, r.adds); }
double settleFigure(const Result& r, const Options&) { return r.settleSeconds * 1e6; }
// Divides by the fixed kLoneAdds, since the number of lone adds does not follow --burst.
double loneFigure(const Result& r, const Options&) { return perOp(r.loneSeconds, kLoneAdds); }
// Divides by the keys asked for, found or not; lookupFigure likewise counts lookups, not the rows
// they deliver.
double readFigure(const Result& r, const Options& o) { return perOp(r.readSeconds, o.reads); }
double lookupFigure(const Result& r, const Options& o) { return perOp(r.lookupSeconds, o.lookups); }
// The walk is a single operation, so this is its whole time in milliseconds and grows with the
// number of records.
double walkFigure(const Result& r, const Options&) { return r.walkSeconds * 1e3; }

void printMainTable(const std::vector<SizeFigures>& all, const Options& o) {
    std::printf("| N | work | unit | store | SQLite | store/SQLite | SQLite WAL, mmap | store/WAL | LMDB | store/LMDB |\n");
    std::printf("|---:|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
    const std::string steps = std::to_string(o.steps);
    struct Line {
        std::string work, unit;
        double (*pick)(const Result&, const Options&);
        double (*storePick)(const Result&, const Options&) = nullptr;  // the store's own figure, if not pick
    };
    const Line lines[] = {
        {"(1) durable add in a burst of " + withSeparators(o.burst) +
             ": add + btSync / INSERT / put + commit", "µs/add", addFigure},
        {"(1r) the same burst as one run: add + btCommit (store)", "µs/add", addFigure, runFigure},
        {"(2) btRead / SELECT ... WHERE namekey = ? / MDB_SET", "µs/read", readFigure},
        {"(3) btFind + " + steps + " btNext / SELECT ... LIMIT " + std::to_string(o.steps + 1) +
             " / MDB_SET_RANGE + " + steps + " MDB_NEXT", "µs/lookup", lookupFigure},
        {"(4) full walk in name order", "ms", walkFigure},
    };
    for (const SizeFigures& f : all) {
        const std::string ns = withSeparators(f.n);
        for (const Line& line : lines) {
            // Only line (1r) sets storePick. There the store shows its run, while the other
            // engines show the same durable adds as in line (1).
            const Spread st = spreadOfRounds(f, Role::Store, line.storePick ? line.storePick : line.pick, o);
            const Spread sq = spreadOfRounds(f, Role::Sqlite, line.pick, o);
            const Spread wal = spreadOfRounds(f, Role::SqliteWal, line.pick, o);
            const Spread lm = spreadOfRounds(f, Role::Lmdb, line.pick, o);
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", ns.c_str(), line.work.c_str(),
                        line.unit.c_str(), cell(st).c_str(), cell(sq).c_str(), ratio(st, sq).c_str(),
                        cell(wal).c_str(), ratio(st, wal).c_str(), cell(lm).c_str(), ratio(st, lm).c_str());
        }
        // For sizes and memory, where each engine has one value and not a spread. The cells follow
        // the same ten columns as the timed rows, so the two formats must change together.
        auto single = [&](const char* work, const char* unit, double st, double sq, double wal, double lm) {
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", ns.c_str(), work, unit,
                        number(st, 1).c_str(), number(sq, 1).c_str(), number(st / sq, 2).c_str(),
                        number(wal, 1).c_str(), number(st / wal, 2).c_str(), number(lm, 1).c_str(),
                        number(st / lm, 2).c_str());
        };
        // For the file sizes, which are in bytes. The memory figures below are in KiB and are
        // divided by 1024 only.
        const double mib = 1024.0 * 1024.0;
        single("files on disk", "MiB", f.bytes[slot(Role::Store)] / mib, f.bytes[slot(Role::Sqlite)] / mib,
               f.bytes[slot(Role::SqliteWal)] / mib, f.bytes[slot(Role::Lmdb)] / mib);
        std::string rss = "peak RSS of a child (baseline " + number(f.peakKiB[slot(Role::Baseline)] / 1024.0, 1) + " MiB)";
        single(rss.c_str(), "MiB", f.peakKiB[slot(Role::Store)] / 1024.0, f.peakKiB[slot(Role::Sqlite)] / 1024.0,
               f.peakKiB[slot(Role::SqliteWal)] / 1024.0, f.peakKiB[slot(Role::Lmdb)] / 1024.0);
        single("memory that is no file's pages (RssAnon after the reads)", "MiB", f.anonKiB[slot(Role::Store)] / 1024.0,
               f.anonKiB[slot(Role::Sqlite)] / 1024.0, f.anonKiB[slot(Role::SqliteWal)] / 1024.0,
               f.anonKiB[slot(Role::Lmdb)] / 1024.0);
    }
}

void printFloorTable(const std::vector<SizeFigures>& all, const Options& o) {
    std::printf("| N | disk floor: append + fdatasync | store | store/floor | store in a run | run/floor | "
                "store lone, to its commit | lone/floor | settle of a run (µs) | SQLite | SQLite/floor | "
                "SQLite WAL | WAL/floor | LMDB | LMDB/floor |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const SizeFigures& f : all) {
        // The divisor of all ratios in this table: 1.00 means as fast as a bare append with
        // fdatasync, and medians of 150 and 100 µs give 1.50.
        const Spread fl = spreadOfRounds(f, Role::Floor, addFigure, o);
        const Spread st = spreadOfRounds(f, Role::Store, addFigure, o);
        const Spread run = spreadOfRounds(f, Role::Store, runFigure, o);
        const Spread lone = spreadOfRounds(f, Role::Store, loneFigure, o);
        // Time per run, not per add, so it gets no ratio to the floor.
        const Spread settle = spreadOfRounds(f, Role::Store, settleFigure, o);
        const Spread sq = spreadOfRounds(f, Role::Sqlite, addFigure, o);
        const Spread wal = spreadOfRounds(f, Role::SqliteWal, addFigure, o);
        const Spread lm = spreadOfRounds(f, Role::Lmdb, addFigure, o);
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                    withSeparators(f.n).c_str(), cell(fl).c_str(), cell(st).c_str(), ratio(st, fl).c_str(),
                    cell(run).c_str(), ratio(run, fl).c_str(), cell(lone).c_str(), ratio(lone, fl).c_str(),
                    cell(settle).c_str(), cell(sq).c_str(),
                    ratio(sq, fl).c_str(), cell(wal).c_str(), ratio(wal, fl).c_str(), cell(lm).c_str(),
                    ratio(lm, fl).c_str());
    }
}

void printProcessTable(const std::vector<SizeFigures>& all) {
    // The heading below is taken from the first size, so there must be one, and with
    // --process-runs=0 it has no programs.
    if (all.empty() || all.front().programs.empty()) return;
    std::printf("| N |");
    for (const Program& p : all.front().programs) std::printf(" %s |", p.title);
    std::printf(" NAME/SQLite | NAME/nothing | forgiving/NAME | not found/NAME |\n");
    std::printf("|---:|");
    // One column per program and four for the ratios; with five programs and the N column the
    // table has ten.
    for (std::size_t i = 0; i < all.front().programs.size() + 4; ++i) std::printf("---:|");
    std::printf("\n");
    for (const SizeFigures& f : all) {
        std::vector<Spread> s;
        for (const Program& p : f.programs) {
            std::vector<double> ms;
            for (double v : p.seconds) ms.push_back(v * 1e3);
            s.push_back(spreadOf(ms));
        }
        std::printf("| %s |", withSeparators(f.n).c_str());
        for (const Spread& x : s) std::printf(" %s |", cell(x).c_str());
        // The indexes rest on the order in measureProcesses: 0 is NAME, 1 forgiving, 2 not found,
        // 3 SQLite and 4 nothing. A change there has to be made here too.
        std::printf(" %s | %s | %s | %s |\n", ratio(s[0], s[3]).c_str(), ratio(s[0], s[4]).c_str(),
                    ratio(s[1], s[0]).c_str(), ratio(s[2], s[0]).c_str());
    }
}

// Checks the count as well as the sum, and prints both counts, the store's first, when either
// differs. The round is printed from 1, though it is counted from 0.
bool sameWork(const char* what, std::int64_t n, int round, Role role, std::uint64_t a, std::uint64_t b,
              std::int64_t countA, std::int64_t countB) {
    if (a == b && countA == countB) return true;
    std::fprintf(stderr, "velmor_bench: N=%lld round %d %s: %s delivered other records than the store "
                 "(store %lld, %lld)\n", (long long)n, round + 1, what, roleName(role), (long long)countA,
                 (long long)countB);
    return false;
}

// Needs this round's Results of all four engines to be in f.rounds already. The store's walk is
// checked against a calculated number, and the other engines are then checked against the store.
bool checkRound(const SizeFigures& f, int round, const Options& o) {
    const Result& st = f.rounds[slot(Role::Store)][std::size_t(round)];
    // With n = 10000 and 1050 adds a round, 11050 records are held after round 0 and 12100 after
    // round 1.
    const std::int64_t held = f.n + std::int64_t(round + 1) * addsPerRound(o);
    bool same = st.walkRows == held;
    if (!same)
        std::fprintf(stderr, "velmor_bench: N=%lld round %d: the walk delivered %lld of %lld records\n",
                     (long long)f.n, round + 1, (long long)st.walkRows, (long long)held);
    for (Role role : {Role::Sqlite, Role::SqliteWal, Role::Lmdb}) {
        const Result& other = f.rounds[slot(role)][std::size_t(round)];
        // sameWork stands to the left of the &&, so it runs even after an earlier difference and
        // each one gets its own message.
        same = sameWork("reads", f.n, round, role, st.readSum, other.readSum, st.readsFound, other.readsFound) && same;
        same = sameWork("lookups", f.n, round, role, st.lookupSum, other.lookupSum, st.lookupRows, other.lookupRows) &&
               same;
        same = sameWork("walk", f.n, round, role, st.walkSum, other.walkSum, st.walkRows, other.walkRows) && same;
    }
    return same;
}

bool reportFailure(const Result& r, std::int64_t n, Role role) {
    if (r.ok) return true;
    std::fprintf(stderr, "velmor_bench: N=%s, %s failed: %s\n", withSeparators(n).c_str(), roleName(role), r.error);
    return false;
}

// The processes timed beside each other on the stores of one size.
bool measureProcesses(SizeFigures& f, const Options& o, const std::string& base) {
    if (o.processRuns == 0) return true;
    const std::string self = ownDirectory(), text = searchText(o.seed);
    // The names must be built just as dirOf builds them in measureSize, or the programs would run
    // in directories that do not exist.
    const std::string storeDir = base + "-" + std::to_string(slot(Role::Store));
    const std::string sqliteDir = base + "-" + std::to_string(slot(Role::Sqlite));
    // A copy beside the store: the lookup appends its settings block to the
    // file it runs from.
    const std::string copy = storeDir + "/velmor";
    std::error_code ec;
    std::filesystem::copy_file(self + "/../app/velmor", copy, ec);
    if (ec) {
        std::fprintf(stderr, "velmor_bench: cannot copy velmor: %s\n", ec.message().c_str());
        return false;
    }
    // timeProcess accepts exit status 0 alone, so each of these programs must end with 0, the
    // lookup that finds nothing included; otherwise the whole size counts as failed.
    f.programs = {
        {"`velmor NAME`", {copy, text}, storeDir, {}},
        {"`velmor name` (forgiving)", {copy, lowerCase(text)}, storeDir, {}},
        {"`velmor` not found", {copy, "Zzyzx"}, storeDir, {}},
        {"C over SQLite", {self + "/velmor_bench_sqlite_lookup", text}, sqliteDir, {}},
        {"nothing", {self + "/velmor_bench_noop"}, storeDir, {}},
    };
    std::fprintf(stderr, "velmor_bench: N=%s, processes ...\n", withSeparators(f.n).c_str());
    return timeProcesses(f.programs, o.processRuns);
}

// Fills, runs the rounds and times the processes of one size; false when a
// child failed or the results differ.
bool measureSize(std::int64_t n, const Options& o, const std::string& tmp, SizeFigures& f) {
    f.n = n;
    const std::string ns = withSeparators(n), base = tmp + "/" + std::to_string(n);
    auto dirOf = [&](Role role) { return base + "-" + std::to_string(slot(role)); };
    for (int i = 0; i < kRoles; ++i) {
        std::error_code ec;
        std::filesystem::create_directory(dirOf(Role(i)), ec);
        if (ec) {
            std::fprintf(stderr, "velmor_bench: %s: %s\n", dirOf(Role(i)).c_str(), ec.message().c_str());
            return false;
        }
    }
    const Result baseline = runChild(Role::Baseline, Stage::Fill, n, 0, o, dirOf(Role::Baseline));
    if (!reportFailure(baseline, n, Role::Baseline)) return false;
    f.peakKiB[slot(Role::Baseline)] = baseline.maxRssKiB;
    for (Role role : kEngines) {
        std::fprintf(stderr, "velmor_bench: N=%s, filling %s ...\n", ns.c_str(), roleName(role));
        const Result r = runChild(role, Stage::Fill, n, 0, o, dirOf(role));
        if (!reportFailure(r, n, role)) return false;
        // The fill gives the first peak and the rounds can only raise it, so the table shows the
        // highest of all children of a role.
        f.peakKiB[slot(role)] = r.maxRssKiB;
    }
    bool same = true;
    for (int round = 0; round < o.rounds; ++round) {
        std::fprintf(stderr, "velmor_bench: N=%s, round %d of %d ...\n", ns.c_str(), round + 1, o.rounds);
        for (Role role : kRoundOrder) {
            const Result r = runChild(role, Stage::Round, n, round, o, dirOf(role));
            if (!reportFailure(r, n, role)) return false;
            f.peakKiB[slot(role)] = std::max(f.peakKiB[slot(role)], r.maxRssKiB);
            // The field starts at 0, so a reading of -1, when RssAnon could not be read, changes
            // nothing.
            f.anonKiB[slot(role)] = std::max(f.anonKiB[slot(role)], r.anonKiB);
            std::snprintf(f.durability[slot(role)], sizeof f.durability[0], "%s", r.durability);
            f.rounds[slot(role)].push_back(r);
        }
        // checkRound comes first in the && so that later rounds are compared as well. A difference
        // does not stop the measuring; it only turns the final answer to false.
        same = checkRound(f, round, o) && same;
    }
    // Must come before measureProcesses, which copies velmor into the store's directory; after
    // that the program would count as part of the store's files.
    for (Role role : kEngines) f.bytes[slot(role)] = directoryBytes(dirOf(role));
    const bool timed = measureProcesses(f, o, base);
    std::error_code ec;
    // Makes room before the next size is filled. The early returns above skip this and leave their
    // directories to main, which removes the whole tree.
    for (int i = 0; i < kRoles; ++i) std::filesystem::remove_all(dirOf(Role(i)), ec);
    return timed && same;
}

const char* filesystemName(const std::string& path) {
    struct statfs s{};
    if (statfs(path.c_str(), &s) != 0) return "unknown";
    // Compared as unsigned, since values such as 0x9123683E and 0xF2F52010 lie above the range of
    // a signed 32-bit integer.
    switch (static_cast<unsigned long>(s.f_type)) {
        case 0xEF53: return "ext2/ext3/ext4";
        case 0x01021994: return "tmpfs";
        case 0x58465342: return "xfs";
        case 0x9123683E: return "btrfs";
        case 0x794C7630: return "overlayfs";
        case 0x65735546: return "fuse";
        case 0x6969: return "nfs";
        case 0x2FC12FC1: return "zfs";
        case 0xF2F52010: return "f2fs";
        default: return "other";
    }
}

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto eq = a.find('=');
        // Without an equals sign the whole argument becomes the key and the value is empty, which
        // every option below refuses.
        const std::string key = a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
        char* end = nullptr;
        const long long v = std::strtoll(value.c_str(), &end, 10);
        // The number must reach to the end of the value, so 12x does not pass. 0 does pass here,
        // for --seed and --process-runs; the options that need at least 1 test v > 0 themselves.
        const bool isNumber = !value.empty() && *end == '\0' && v >= 0;
        if (key == "--sizes") {
            // Sizes given on the command line replace the defaults instead of joining them.
            o.sizes.clear();
            for (const char* p = value.c_str(); *p;) {
                const long long s = std::strtoll(p, &end, 10);
                if (end == p || s < 1) return false;
                o.sizes.push_back(s);
                // For 10000,100000 the first number ends at the comma and p moves behind it. In
                // 10,,20 strtoll then reads nothing and the list is refused, while a single comma
                // at the end is accepted.
                p = *end == ',' ? end + 1 : end;
                if (*end != ',' && *end != '\0') return false;
            }
            if (o.sizes.empty()) return false;
        } else if (key == "--reads" && isNumber && v > 0) {
            o.reads = int(v);
        } else if (key == "--lookups" && isNumber && v > 0) {
            o.lookups = int(v);
        } else if (key == "--rounds" && isNumber && v > 0) {
            o.rounds = int(v);
        } else if (key == "--repeat" && isNumber && v > 0) {
            o.repeat = int(v);
        } else if (key == "--burst" && isNumber && v > 0) {
            o.burst = v;
        } else if (key == "--seed" && isNumber) {
            o.seed = std::uint64_t(v);
        } else if (key == "--process-runs" && isNumber) {
            o.processRuns = int(v);
        } else if (key == "--tmp" && !value.empty()) {
            o.tmp = value;
        } else {
            return false;
        }
    }
    return true;
}

const char kUsage[] =
    "usage: velmor_bench [--sizes=10000,100000] [--rounds=3] [--burst=500 (durable adds a round)]\n"
    "                    [--reads=20000] [--lookups=5000] [--repeat=2 (read passes a round)]\n"
    "                    [--seed=N] [--process-runs=30 (0: none)] [--tmp=DIR]\n";

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        // Status 2 sets a wrong command line apart from a failed measurement, which gives 1.
        return 2;
    }
    if (o.tmp.empty()) {
        const char* t = std::getenv("TMPDIR");
        // TMPDIR counts only if it is set and not empty.
        o.tmp = t && *t ? t : "/tmp";
    }
    std::string pattern = o.tmp + "/velmor-bench-XXXXXX";
    // mkdtemp writes the name it has chosen over the six X in pattern itself, so pattern holds the
    // real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "velmor_bench: cannot make a directory in %s: %s\n", o.tmp.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const std::string dir = pattern;

    std::printf("Files in %s (%s); SQLite %s; %s; seed %llu; %d rounds, each engine in turn: %lld durable "
                "adds, then %d reads, %d lookups and a walk, best of %d passes. Cells: minimum / median of the "
                "rounds; ratios of the medians.\n\n",
                o.tmp.c_str(), filesystemName(dir), sqlite3_libversion(), MDB_VERSION_STRING,
                (unsigned long long)o.seed, o.rounds, (long long)o.burst, o.reads, o.lookups, o.repeat);
    std::vector<SizeFigures> all;
    bool ok = true;
    for (std::int64_t n : o.sizes) {
        // measureSize fills this entry in place. If it fails, the entry is taken off again, so the
        // tables show only sizes that were measured and agreed, while the loop still goes on to
        // the next size.
        all.emplace_back();
        if (!measureSize(n, o, dir, all.back())) {
            ok = false;
            all.pop_back();
        }
    }
    std::error_code ec;
    // Also clears what a size left behind when measureSize returned early. Errors are ignored, so
    // leftovers do not change the exit status.
    std::filesystem::remove_all(dir, ec);

    printMainTable(all, o);
    std::printf("\nDurable adds beside the floor of this disk (µs per add, minimum / median):\n\n");
    printFloorTable(all, o);
    if (o.processRuns > 0) {
        std::printf("\nWhole processes (ms, minimum / median of %d interleaved runs, search text \"%s\"):\n\n",
                    o.processRuns, searchText(o.seed).c_str());
        printProcessTable(all);
    }
    if (!all.empty()) {
        // The durability texts of the first size that succeeded stand for all sizes.
        const SizeFigures& f = all.front();
        std::printf("\nAdds: store %s; SQLite %s; SQLite WAL %s; LMDB %s.\n", f.durability[slot(Role::Store)],
                    f.durability[slot(Role::Sqlite)], f.durability[slot(Role::SqliteWal)],
                    f.durability[slot(Role::Lmdb)]);
    }
    return ok ? 0 : 1;
}
