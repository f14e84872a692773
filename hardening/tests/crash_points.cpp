/*
 * Runs a writer in a forked child and kills it at a chosen file call or shared-memory step, so the
 * parent can look at what is left on disk. The interposed calls at the end and the lock and
 * barrier entries of the SQLite layer all go through Step, which counts while armed and kills at
 * the target. A caller first gets the number of points from CountPoints, then passes 1 up to that
 * number to RunKilledAt. The counters are process-wide, but fork gives the child its own copy, so
 * arming there leaves the parent unarmed.
 */
#include "crash_points.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace crash {
namespace {

std::atomic<bool> armed{false};
std::atomic<int> counted{0};
std::atomic<int> target{0};
char trace[4096];
std::atomic<size_t> traceLength{0};

// fetch_add hands out one slot per step, even with several threads. Slots 0 to 4094 are stored and
// later ones dropped, so Count can exceed the length of Trace. The letters must stay in the order
// of Kind, whose value is the index: Rename is 2 and gives 'r'.
void Note(Kind kind) {
    const size_t at = traceLength.fetch_add(1);
    static constexpr char kLetters[] = {'w', 'f', 'r', 'l', 'b'};
    if (at < sizeof trace - 1) trace[at] = kLetters[static_cast<int>(kind)];
}

// Counts the call; kills the process when it is the chosen point (after
// `before` has run, for torn writes).
template <class Before>
void Step(Kind kind, Before before) {
    // Unarmed processes, the parent among them, leave here, so their calls go straight to the real
    // one.
    if (!armed.load(std::memory_order_relaxed)) return;
    Note(kind);
    const int n = counted.fetch_add(1) + 1;
    // The kill comes before the real call: with target 3, calls 1 and 2 took effect and call 3 did
    // not, apart from what `before` did. `before` must use raw system calls, or it would be
    // counted as a further step.
    if (n == target.load()) {
        before();
        ::kill(::getpid(), SIGKILL);
        // Keeps this thread from going on to the real call should the signal take effect a moment
        // later.
        for (;;) ::pause();
    }
}
void Step(Kind kind) {
    Step(kind, [] {});
}

long Raw(long number, long a, long b = 0, long c = 0, long d = 0) { return ::syscall(number, a, b, c, d); }

}  // namespace

// `armed` is set last, so that no step is counted against an old target or a counter not yet
// reset. With 0 nothing is killed, because the first step already has number 1.
void Arm(int killAt) {
    counted = 0;
    traceLength = 0;
    target = killAt;
    armed = true;
}
void Disarm() { armed = false; }
int Count() { return counted.load(); }
std::string Trace() { return std::string(trace, std::min(traceLength.load(), sizeof trace - 1)); }

namespace {

// The child reports through its exit status: 0 done, 1 writer failed.
int Wait(pid_t pid, int& signal) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The child sends its count as a raw int, then the trace letters up to the end of the pipe. It
// leaves by _exit, which skips the exit handlers and the flushing of stdio buffers inherited from
// the parent.
int CountPoints(const std::function<bool()>& writer, std::string* kinds) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        Arm(0);
        const bool ok = writer();
        Disarm();
        const int n = Count();
        const std::string seen = Trace();
        if (Raw(SYS_write, fds[1], reinterpret_cast<long>(&n), sizeof n) != sizeof n) ::_exit(3);
        if (Raw(SYS_write, fds[1], reinterpret_cast<long>(seen.data()), static_cast<long>(seen.size())) !=
            static_cast<long>(seen.size()))
            ::_exit(3);
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    int n = -1;
    if (::read(fds[0], &n, sizeof n) != sizeof n) n = -1;
    std::string seen;
    char buffer[512];
    // Ends once the child's copy of the write end is closed, which is why the parent closed its
    // own first. Reading comes before waiting, so the child cannot block on a full pipe while the
    // parent waits for it.
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(got));
    if (kinds) *kinds = seen;
    ::close(fds[0]);
    int signal = 0;
    return Wait(pid, signal) == 0 ? n : -1;
}

// A point beyond the writer's last step lets the child finish, which gives false and, for a
// successful writer, "finished with status 0".
bool RunKilledAt(int point, const std::function<bool()>& writer, std::string& why) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        Arm(point);
        const bool ok = writer();
        ::_exit(ok ? 0 : 1);
    }
    int signal = 0;
    const int code = Wait(pid, signal);
    if (signal == SIGKILL) return true;
    why = signal ? "died by signal " + std::to_string(signal) : "finished with status " + std::to_string(code);
    return false;
}

// Reads single bytes so that nothing after the newline is taken from the pipe and lost to the next
// call. False at end of file, even if part of a line had arrived.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    for (char c; ;) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) return false;
        if (c == '\n') return true;
        line += c;
    }
}

// Repeats until the whole line is out, as a pipe may take only part of it. `text` must hold no
// newline itself: ReadLine would see two lines, and later answers would no longer match their
// commands.
bool WriteLine(int fd, const std::string& text) {
    const std::string line = text + "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t put = ::write(fd, line.data() + done, line.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// `serve` runs in the child alone, so what it keeps between commands, such as an open store, lives
// there and not in the parent. If a pipe cannot be made, pid stays -1 and Ask answers "".
Helper::Helper(const std::function<std::string(const std::string&)>& serve) {
    int down[2], up[2];
    if (::pipe(down) != 0) return;
    if (::pipe(up) != 0) {
        ::close(down[0]);
        ::close(down[1]);
        return;
    }
    pid = ::fork();
    if (pid == 0) {
        ::close(down[1]);
        ::close(up[0]);
        for (std::string command; ReadLine(down[0], command) && command != "quit";)
            if (!WriteLine(up[1], serve(command))) break;
        ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to = down[1];
    from = up[0];
}

Helper::~Helper() {
    if (pid <= 0) return;
    WriteLine(to, "quit");
    ::close(to);
    ::close(from);
    // Reaps the child, so the helper is gone, with whatever it held open, before the destructor
    // returns.
    int signal = 0;
    Wait(pid, signal);
}

std::string Helper::Ask(const std::string& command) {
    std::string answer;
    if (pid <= 0 || !WriteLine(to, command) || !ReadLine(from, answer)) return "";
    return answer;
}

int RunInChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // Only the low 8 bits survive an exit status: a body returning 256 would read as 0, and -1 as
    // 255.
    if (pid == 0) ::_exit(body() & 0xFF);
    int signal = 0;
    return Wait(pid, signal);
}

// ---------------------------------------------------------------- shared-memory steps
//
// A file layer between SQLite and its own: every call goes through to the
// real file; the shared-memory lock changes and barriers are counted first.

namespace {

sqlite3_vfs* realVfs = nullptr;
sqlite3_vfs countingVfs;

// SQLite allocates szOsFile bytes and treats them as an sqlite3_file, so `base` must stay first
// for the casts to hold. The real file's own structure begins right behind this one.
struct CountedFile {
    sqlite3_file base;
    sqlite3_io_methods methods;  // the real file's version of the table below
    sqlite3_file* real;          // in the same allocation, after this
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<CountedFile*>(f)->real; }
const sqlite3_io_methods& Of(sqlite3_file* f) { return *Real(f)->pMethods; }

// The leading 3 is the table version; OpenCounted lowers it in its copy where the real file offers
// less.
const sqlite3_io_methods kCountedMethods = {
    3,
    [](sqlite3_file* f) { return Of(f).xClose(Real(f)); },
    [](sqlite3_file* f, void* b, int n, sqlite3_int64 at) { return Of(f).xRead(Real(f), b, n, at); },
    [](sqlite3_file* f, const void* b, int n, sqlite3_int64 at) { return Of(f).xWrite(Real(f), b, n, at); },
    [](sqlite3_file* f, sqlite3_int64 size) { return Of(f).xTruncate(Real(f), size); },
    [](sqlite3_file* f, int flags) { return Of(f).xSync(Real(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return Of(f).xFileSize(Real(f), size); },
    [](sqlite3_file* f, int level) { return Of(f).xLock(Real(f), level); },
    [](sqlite3_file* f, int level) { return Of(f).xUnlock(Real(f), level); },
    [](sqlite3_file* f, int* held) { return Of(f).xCheckReservedLock(Real(f), held); },
    [](sqlite3_file* f, int op, void* arg) { return Of(f).xFileControl(Real(f), op, arg); },
    [](sqlite3_file* f) { return Of(f).xSectorSize(Real(f)); },
    [](sqlite3_file* f) { return Of(f).xDeviceCharacteristics(Real(f)); },
    [](sqlite3_file* f, int region, int size, int extend, void volatile** at) {
        return Of(f).xShmMap(Real(f), region, size, extend, at);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
        // Counted before the lock changes, so a kill here leaves it as the previous step did.
        Step(Kind::Lock);
        return Of(f).xShmLock(Real(f), offset, n, flags);
    },
    [](sqlite3_file* f) {
        Step(Kind::Barrier);
        Of(f).xShmBarrier(Real(f));
    },
    [](sqlite3_file* f, int remove) { return Of(f).xShmUnmap(Real(f), remove); },
    [](sqlite3_file* f, sqlite3_int64 at, int n, void** page) { return Of(f).xFetch(Real(f), at, n, page); },
    [](sqlite3_file* f, sqlite3_int64 at, void* page) { return Of(f).xUnfetch(Real(f), at, page); },
};

// The real layer gets its own sqlite3_vfs and its own part of the allocation, so it works as if it
// had been called directly.
int OpenCounted(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    CountedFile* counted = reinterpret_cast<CountedFile*>(file);
    counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
    const int rc = realVfs->xOpen(realVfs, name, counted->real, flags, outFlags);
    // SQLite closes a file whose pMethods is set even when opening failed, so the wrapper sets its
    // table exactly when the real file has one.
    if (!counted->real->pMethods) {
        counted->base.pMethods = nullptr;  // nothing to close
        return rc;
    }
    counted->methods = kCountedMethods;
    // SQLite reads the version to learn which entries exist: shared memory from 2, xFetch and
    // xUnfetch from 3. A real file of version 2 gives 2 here, and its absent fetch entries are not
    // called.
    counted->methods.iVersion = std::min(counted->real->pMethods->iVersion, 3);
    counted->base.pMethods = &counted->methods;
    return rc;
}

}  // namespace

void CountSharedMemorySteps() {
    static std::once_flag once;
    // A second run would find the counting layer as the default and wrap it in itself, and its
    // open would then call itself without end.
    std::call_once(once, [] {
        realVfs = sqlite3_vfs_find(nullptr);
        countingVfs = *realVfs;
        countingVfs.zName = "counting";
        countingVfs.pNext = nullptr;
        // Room for both structures; with the real size alone, the real file would write past the
        // allocation.
        countingVfs.szOsFile = static_cast<int>(sizeof(CountedFile)) + realVfs->szOsFile;
        countingVfs.xOpen = OpenCounted;
        countingVfs.xDelete = [](sqlite3_vfs*, const char* name, int sync) { return realVfs->xDelete(realVfs, name, sync); };
        countingVfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
            return realVfs->xAccess(realVfs, name, flags, out);
        };
        countingVfs.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
            return realVfs->xFullPathname(realVfs, name, size, out);
        };
        sqlite3_vfs_register(&countingVfs, 1);
    });
}

}  // namespace crash

// ---------------------------------------------------------------- interposed calls
//
// Defined in the test program, these take the place of the C library's for
// every caller in the process (our code, the C++ library, SQLite). They do
// the real call with the raw system call.

using crash::Kind;

extern "C" {

// A torn write of 4096 bytes leaves 2048, one of a single byte none. The raw call returns -1 and
// sets errno on failure, as the library's does.
ssize_t write(int fd, const void* buffer, size_t count) {
    if (fd > 2)
        crash::Step(Kind::Write, [&] { ::syscall(SYS_write, fd, buffer, count / 2); });
    return ::syscall(SYS_write, fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    crash::Step(Kind::Write, [&] { ::syscall(SYS_pwrite64, fd, buffer, count / 2, offset); });
    return ::syscall(SYS_pwrite64, fd, buffer, count, offset);
}

// Same as pwrite under the name that code built for 64-bit offsets may call; without it those
// writes would go uncounted.
ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
    crash::Step(Kind::Write, [&] { ::syscall(SYS_pwrite64, fd, buffer, count / 2, offset); });
    return ::syscall(SYS_pwrite64, fd, buffer, count, offset);
}

// Tearing takes half of the first part only: parts of 100 and 50 bytes leave 50.
ssize_t writev(int fd, const struct iovec* parts, int count) {
    if (fd > 2)
        crash::Step(Kind::Write, [&] {
            if (count > 0) ::syscall(SYS_write, fd, parts[0].iov_base, parts[0].iov_len / 2);
        });
    return ::syscall(SYS_writev, fd, parts, count);
}

// A kill here skips the flush, but bytes already written stay readable: the kernel keeps them when
// a process dies, unlike in a power cut.
int fsync(int fd) {
    crash::Step(Kind::Flush);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

int fdatasync(int fd) {
    crash::Step(Kind::Flush);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

// A kill here leaves both names as they were. AT_FDCWD resolves relative paths against the working
// directory, as rename does.
int rename(const char* from, const char* to) {
    crash::Step(Kind::Rename);
    return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

}  // extern "C"
