// velmor_bench: the record store against SQLite and LMDB on the address
// book's work.
//
// Each engine runs in a child process of its own, so that its peak resident
// memory (ru_maxrss from wait4) is its own; a baseline child does the same
// generation work without any engine. Files live in a fresh temporary
// directory that is removed at the end. The result is a Markdown table on
// standard output; progress goes to standard error. Nothing here judges the
// figures: the exit status is 1 only when a run failed or the two engines
// delivered different records.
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

struct Options {
    std::vector<std::int64_t> sizes{10000, 100000};
    int reads = 20000;
    int lookups = 5000;
    int steps = 20;           // btNext steps after each btFind
    int repeat = 3;           // timed passes of the read-only work; the best counts
    std::int64_t syncSample = 10000;  // adds timed with SQLite's default synchronous; 0: all
    std::uint64_t seed = 19920101;
    std::string tmp;          // parent of the temporary directory
    int processRuns = 30;     // timed runs of each whole process; the best counts
    std::int64_t storeDurableUpTo = 200000;  // above, the store's head adds run untimed too
};

enum class Role { Baseline, Store, SqliteOff, SqliteDefault, Lmdb };

const char* roleName(Role r) {
    switch (r) {
        case Role::Baseline: return "baseline";
        case Role::Store: return "store";
        case Role::SqliteOff: return "SQLite synchronous=OFF";
        case Role::SqliteDefault: return "SQLite default synchronous";
        case Role::Lmdb: return "LMDB";
    }
    return "?";
}

// What a child reports through its pipe (plain bytes).
struct Result {
    bool ok = false;
    char error[240] = {};
    char durability[120] = {};
    std::int64_t adds = 0;        // adds timed in addSeconds
    double addSeconds = 0;
    std::int64_t tailAdds = 0;    // the last adds, also timed on their own
    double tailSeconds = 0;
    std::int64_t readsFound = 0;
    double readSeconds = 0;
    std::uint64_t readSum = 0;
    std::int64_t lookupRows = 0;
    double lookupSeconds = 0;
    std::uint64_t lookupSum = 0;
    std::int64_t walkRows = 0;
    double walkSeconds = 0;
    std::uint64_t walkSum = 0;
    double processSeconds = 0;    // the best run of the whole process (velmor NAME, its SQLite twin, nothing)
    int processRuns = 0;
    long maxRssKiB = 0;           // filled in by the parent
};
static_assert(std::is_trivially_copyable_v<Result>, "sent through a pipe as bytes");

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kBatch = 1000;  // records generated ahead, outside the timed adds

bool failWith(Result& r, const char* what, const char* detail) {
    std::snprintf(r.error, sizeof r.error, "%s: %s", what, detail);
    return false;
}

// Adds records 0..n-1. With a sample (0 < sample < n) the last `sample` adds
// are timed on their own; for SQLite with its default synchronous setting
// only they are timed at all, the earlier ones run with synchronous=OFF.
bool addAll(Engine& e, Role role, std::int64_t n, std::int64_t sample, std::uint64_t seed,
            std::int64_t storeDurableUpTo, Result& r) {
    const bool sampled = sample > 0 && sample < n;
    const std::int64_t tailFrom = sampled ? n - sample : n;
    const bool fastHead = role == Role::SqliteDefault || role == Role::Lmdb ||
                          (role == Role::Store && n > storeDurableUpTo);
    const bool timeHead = !fastHead || !sampled;
    if (!timeHead && !e.setFastAdds(true)) return failWith(r, "setFastAdds", e.error());
    std::vector<char> batch(std::size_t(kBatch) * kRecordSize);
    for (std::int64_t first = 0; first < n;) {
        std::int64_t end = first + kBatch < n ? first + kBatch : n;
        if (first < tailFrom && end > tailFrom) end = tailFrom;  // a batch never spans the tail start
        if (first == tailFrom && !timeHead && !e.setFastAdds(false))
            return failWith(r, "setFastAdds", e.error());
        for (std::int64_t i = first; i < end; ++i)
            makeAddress(seed, i, batch.data() + std::size_t(i - first) * kRecordSize);
        const bool tail = first >= tailFrom;
        const auto start = Clock::now();
        for (std::int64_t i = first; i < end; ++i)
            if (!e.add(batch.data() + std::size_t(i - first) * kRecordSize))
                return failWith(r, "add", e.error());
        const double took = secondsSince(start);
        if (tail) {
            r.tailSeconds += took;
            r.tailAdds += end - first;
        }
        if (tail || timeHead) {
            r.addSeconds += took;
            r.adds += end - first;
        }
        first = end;
    }
    return true;
}

// The read-only work, each kind timed `repeat` times; the fastest pass counts.
bool readAll(Engine& e, const Queries& q, const Options& o, Result& r) {
    std::vector<char> record(kRecordSize, 0);
    r.readSeconds = r.lookupSeconds = r.walkSeconds = 1e300;
    for (int pass = 0; pass < o.repeat; ++pass) {
        std::uint64_t sum = 0;
        std::int64_t found = 0;
        auto start = Clock::now();
        for (const NameKey& key : q.readKeys) {
            const int got = e.read(key, record.data(), sum);
            if (got < 0) return failWith(r, "read", e.error());
            found += got;
        }
        double took = secondsSince(start);
        if (took < r.readSeconds) r.readSeconds = took;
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
        took = secondsSince(start);
        if (took < r.lookupSeconds) r.lookupSeconds = took;
        r.lookupSum = sum;
        r.lookupRows = rows;

        sum = 0;
        start = Clock::now();
        const std::int64_t walked = e.walk(record.data(), sum);
        took = secondsSince(start);
        if (walked < 0) return failWith(r, "walk", e.error());
        if (took < r.walkSeconds) r.walkSeconds = took;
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
        char* record = batch.data() + std::size_t(i % kBatch) * kRecordSize;
        makeAddress(seed, i, record);
        sum = mixRecord(sum, record);
    }
    r.walkSum = sum;
    r.walkRows = n;
    return true;
}

// The directory of this program: the helper programs lie beside it, velmor
// in ../app.
std::string ownDirectory() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

// The search text of the process timing: the name key of the first address
// whose key is plain ASCII (the same bytes in every character set), without
// its trailing blanks.
std::string searchText(std::uint64_t seed) {
    std::vector<char> record(kRecordSize);
    for (std::int64_t i = 0;; ++i) {
        makeAddress(seed, i, record.data());
        std::string key(record.data() + kNameKeyAt, fieldLength(record.data() + kNameKeyAt, kNameKeyLength));
        while (!key.empty() && key.back() == ' ') key.pop_back();
        bool ascii = !key.empty();
        for (char c : key) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) return key;
    }
}

// Runs argv in dir, standard input and output on /dev/null, `runs` times
// after one untimed run; the fastest run's seconds, or -1.
double timeProcess(const std::vector<std::string>& argv, const std::string& dir, int runs) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    double best = 1e300;
    for (int run = 0; run <= runs; ++run) {
        const auto start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
            dup2(null, 0);
            dup2(null, 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            execv(args[0], args.data());
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
        const double took = secondsSince(start);
        if (run > 0 && took < best) best = took;
    }
    return best;
}

bool timeProcesses(Role role, const Options& o, const std::string& dir, Result& r) {
    if (o.processRuns == 0) return true;
    const std::string self = ownDirectory(), text = searchText(o.seed);
    std::vector<std::string> argv;
    if (role == Role::Baseline) {
        argv = {self + "/velmor_bench_noop"};
    } else if (role == Role::SqliteOff) {
        argv = {self + "/velmor_bench_sqlite_lookup", text};
    } else if (role == Role::Store) {
        // A copy beside the store: the lookup appends its settings block to
        // the file it runs from.
        const std::string copy = dir + "/velmor";
        std::error_code ec;
        std::filesystem::copy_file(self + "/../app/velmor", copy, ec);
        if (ec) return failWith(r, "copy velmor", ec.message().c_str());
        argv = {copy, text};
    } else {
        return true;
    }
    r.processSeconds = timeProcess(argv, dir, o.processRuns);
    if (r.processSeconds < 0) return failWith(r, "process", argv[0].c_str());
    r.processRuns = o.processRuns;
    return true;
}

bool childWork(Role role, std::int64_t n, const Options& o, const std::string& dir, Result& r) {
    const Queries q = makeQueries(o.seed, n, o.reads, o.lookups);
    if (role == Role::Baseline) return baselineWork(n, o.seed, r) && timeProcesses(role, o, dir, r);
    std::unique_ptr<Engine> e = role == Role::Store  ? makeStoreEngine()
                                : role == Role::Lmdb ? makeLmdbEngine()
                                                     : makeSqliteEngine(role == Role::SqliteOff);
    if (!e->create(dir)) return failWith(r, "create", e->error());
    std::snprintf(r.durability, sizeof r.durability, "%s", e->durability().c_str());
    if (!addAll(*e, role, n, o.syncSample, o.seed, o.storeDurableUpTo, r)) return false;
    if (role != Role::SqliteDefault) {
        if (!e->reopen()) return failWith(r, "reopen", e->error());
        if (!readAll(*e, q, o, r)) return false;
    }
    if (!e->close()) return failWith(r, "close", e->error());
    return timeProcesses(role, o, dir, r);
}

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

Result runChild(Role role, std::int64_t n, const Options& o, const std::string& dir) {
    Result r;
    std::error_code ec;
    std::filesystem::create_directory(dir, ec);
    int fds[2];
    if (ec || pipe(fds) != 0) {
        failWith(r, "set-up", ec ? ec.message().c_str() : std::strerror(errno));
        return r;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result c;
        c.ok = childWork(role, n, o, dir, c);
        _exit(writeAll(fds[1], &c, sizeof c) ? 0 : 1);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        failWith(r, "fork", std::strerror(errno));
        return r;
    }
    const bool got = readAllBytes(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!got) {
        r = Result{};
        char why[64];
        if (WIFSIGNALED(status))
            std::snprintf(why, sizeof why, "ended by signal %d", WTERMSIG(status));
        else
            std::snprintf(why, sizeof why, "ended with status %d", WEXITSTATUS(status));
        failWith(r, "child", why);
    }
    r.maxRssKiB = usage.ru_maxrss;
    std::filesystem::remove_all(dir, ec);
    return r;
}

// ---- the table ----

std::string number(double v, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

std::string withSeparators(std::int64_t v) {
    std::string digits = std::to_string(v), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

struct Row {
    std::string n, work, unit;
    double store, sqlite;
    double lmdb = -1;  // -1: no LMDB figure for this line
};

void printTable(const std::vector<Row>& rows) {
    std::printf("| N | work | unit | store | SQLite | store/SQLite | LMDB | store/LMDB |\n");
    std::printf("|---:|---|---|---:|---:|---:|---:|---:|\n");
    for (const Row& row : rows) {
        const int digits = row.store < 10 || row.sqlite < 10 ? 2 : 1;
        const bool lmdb = row.lmdb > 0;
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", row.n.c_str(), row.work.c_str(),
                    row.unit.c_str(), number(row.store, digits).c_str(),
                    number(row.sqlite, digits).c_str(),
                    row.sqlite > 0 ? number(row.store / row.sqlite, 2).c_str() : "-",
                    lmdb ? number(row.lmdb, digits).c_str() : "-",
                    lmdb ? number(row.store / row.lmdb, 2).c_str() : "-");
    }
}

double perOp(double seconds, std::int64_t ops) {
    return ops > 0 ? seconds * 1e6 / double(ops) : 0;
}

bool sameWork(const char* what, std::int64_t n, std::uint64_t a, std::uint64_t b,
              std::int64_t countA, std::int64_t countB) {
    if (a == b && countA == countB) return true;
    std::fprintf(stderr, "velmor_bench: N=%lld %s: the engines delivered different records "
                 "(store %lld, SQLite %lld)\n", (long long)n, what, (long long)countA,
                 (long long)countB);
    return false;
}

void addNote(std::vector<std::string>& notes, const std::string& note) {
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
}

// Adds the rows of one size; false when a child failed or the results differ.
bool measureSize(std::int64_t n, const Options& o, const std::string& tmp, std::vector<Row>& rows,
                 std::vector<std::string>& notes) {
    const std::string ns = withSeparators(n);
    Result res[5];
    const Role roles[] = {Role::Baseline, Role::Store, Role::SqliteOff, Role::SqliteDefault, Role::Lmdb};
    for (int i = 0; i < 5; ++i) {
        std::fprintf(stderr, "velmor_bench: N=%s, %s ...\n", ns.c_str(), roleName(roles[i]));
        const auto start = Clock::now();
        res[i] = runChild(roles[i], n, o, tmp + "/" + std::to_string(n) + "-" + std::to_string(i));
        std::fprintf(stderr, "velmor_bench:   done in %.1f s\n", secondsSince(start));
        if (!res[i].ok) {
            std::fprintf(stderr, "velmor_bench: N=%s, %s failed: %s\n", ns.c_str(),
                         roleName(roles[i]), res[i].error);
            return false;
        }
    }
    const Result &base = res[0], &st = res[1], &off = res[2], &def = res[3], &lm = res[4];
    bool same = sameWork("reads", n, st.readSum, off.readSum, st.readsFound, off.readsFound);
    same = sameWork("lookups", n, st.lookupSum, off.lookupSum, st.lookupRows, off.lookupRows) && same;
    same = sameWork("walk", n, st.walkSum, off.walkSum, st.walkRows, off.walkRows) && same;
    same = sameWork("LMDB reads", n, st.readSum, lm.readSum, st.readsFound, lm.readsFound) && same;
    same = sameWork("LMDB lookups", n, st.lookupSum, lm.lookupSum, st.lookupRows, lm.lookupRows) && same;
    same = sameWork("LMDB walk", n, st.walkSum, lm.walkSum, st.walkRows, lm.walkRows) && same;
    if (st.walkRows != n) {
        std::fprintf(stderr, "velmor_bench: N=%lld: the walk delivered %lld records\n",
                     (long long)n, (long long)st.walkRows);
        same = false;
    }

    const std::string steps = std::to_string(o.steps);
    const bool storeAll = st.adds == n;
    rows.push_back({ns, std::string("(1) add + btSync / INSERT, synchronous=OFF") + (storeAll ? "" : " ²"),
                    "µs/add", storeAll ? perOp(st.addSeconds, st.adds) : perOp(st.tailSeconds, st.tailAdds),
                    perOp(off.addSeconds, off.adds)});
    if (def.adds < n) {
        rows.push_back({ns, "(1) durable add: add + btSync / INSERT, synchronous default / put + commit: last " +
                                withSeparators(def.adds) + " adds ¹",
                        "µs/add", perOp(st.tailSeconds, st.tailAdds),
                        perOp(def.addSeconds, def.adds), perOp(lm.tailSeconds, lm.tailAdds)});
    } else {
        rows.push_back({ns, "(1) durable add: add + btSync / INSERT, synchronous default / put + commit", "µs/add",
                        perOp(st.addSeconds, st.adds), perOp(def.addSeconds, def.adds),
                        perOp(lm.addSeconds, lm.adds)});
    }
    rows.push_back({ns, "(2) btRead / SELECT ... WHERE namekey = ? / MDB_SET", "µs/read",
                    perOp(st.readSeconds, o.reads), perOp(off.readSeconds, o.reads),
                    perOp(lm.readSeconds, o.reads)});
    rows.push_back({ns, "(3) btFind + " + steps + " btNext / SELECT ... LIMIT " +
                            std::to_string(o.steps + 1) + " / MDB_SET_RANGE + " + steps + " MDB_NEXT",
                    "µs/lookup", perOp(st.lookupSeconds, o.lookups),
                    perOp(off.lookupSeconds, o.lookups), perOp(lm.lookupSeconds, o.lookups)});
    rows.push_back({ns, "(4) full walk in name order", "ms", st.walkSeconds * 1e3,
                    off.walkSeconds * 1e3, lm.walkSeconds * 1e3});
    if (st.processRuns > 0)
        rows.push_back({ns, "(5) `velmor NAME` / a C program over SQLite, the same query, whole process ³", "ms",
                        st.processSeconds * 1e3, off.processSeconds * 1e3});
    rows.push_back({ns, "peak RSS of the child (baseline " + number(base.maxRssKiB / 1024.0, 1) +
                            " MiB)",
                    "MiB", st.maxRssKiB / 1024.0, off.maxRssKiB / 1024.0, lm.maxRssKiB / 1024.0});
    if (!storeAll)
        addNote(notes, "² Above " + withSeparators(o.storeDurableUpTo) +
                           " addresses the store's first adds ran untimed with one btSync per thousand; "
                           "its line gives its own last adds, each with btSync.");
    if (st.processRuns > 0)
        addNote(notes, "³ N=" + ns + ": best of " + std::to_string(st.processRuns) +
                           " runs after one untimed run, search text \"" + searchText(o.seed) +
                           "\"; a process that starts and does nothing: " + number(base.processSeconds * 1e3, 2) +
                           " ms.");
    if (def.adds < n)
        notes.push_back("¹ N=" + ns + ": the first " + withSeparators(n - def.adds) +
                        " INSERTs ran untimed with synchronous=OFF, then the last " +
                        withSeparators(def.adds) +
                        " were timed with the default setting; the store column is the "
                        "store's own last " + withSeparators(st.tailAdds) + " adds.");
    addNote(notes, "Adds: store " + std::string(st.durability) + "; SQLite " + off.durability +
                       " or " + def.durability + "; LMDB " + lm.durability + ".");
    return same;
}

const char* filesystemName(const std::string& path) {
    struct statfs s{};
    if (statfs(path.c_str(), &s) != 0) return "unknown";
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
        const std::string key = a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
        char* end = nullptr;
        const long long v = std::strtoll(value.c_str(), &end, 10);
        const bool isNumber = !value.empty() && *end == '\0' && v >= 0;
        if (key == "--sizes") {
            o.sizes.clear();
            for (const char* p = value.c_str(); *p;) {
                const long long s = std::strtoll(p, &end, 10);
                if (end == p || s < 1) return false;
                o.sizes.push_back(s);
                p = *end == ',' ? end + 1 : end;
                if (*end != ',' && *end != '\0') return false;
            }
            if (o.sizes.empty()) return false;
        } else if (key == "--reads" && isNumber && v > 0) {
            o.reads = int(v);
        } else if (key == "--lookups" && isNumber && v > 0) {
            o.lookups = int(v);
        } else if (key == "--repeat" && isNumber && v > 0) {
            o.repeat = int(v);
        } else if (key == "--sync-sample" && isNumber) {
            o.syncSample = v;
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
    "usage: velmor_bench [--sizes=10000,100000] [--reads=20000] [--lookups=5000]\n"
    "                    [--repeat=3] [--sync-sample=10000 (0: time every add)]\n"
    "                    [--seed=N] [--process-runs=30 (0: none)] [--tmp=DIR]\n";

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (o.tmp.empty()) {
        const char* t = std::getenv("TMPDIR");
        o.tmp = t && *t ? t : "/tmp";
    }
    std::string pattern = o.tmp + "/velmor-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "velmor_bench: cannot make a directory in %s: %s\n", o.tmp.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const std::string dir = pattern;

    std::printf("Files in %s (%s); SQLite %s; %s; seed %llu; %d reads, %d lookups, best of %d "
                "passes for (2) to (4).\n\n",
                o.tmp.c_str(), filesystemName(dir), sqlite3_libversion(), MDB_VERSION_STRING,
                (unsigned long long)o.seed, o.reads, o.lookups, o.repeat);
    std::vector<Row> rows;
    std::vector<std::string> notes;
    bool ok = true;
    for (std::int64_t n : o.sizes)
        if (!measureSize(n, o, dir, rows, notes)) ok = false;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    printTable(rows);
    std::printf("\n");
    for (const std::string& note : notes) std::printf("%s\n", note.c_str());
    return ok ? 0 : 1;
}
