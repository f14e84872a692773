#include "crash_points.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

namespace crash {
namespace {

std::atomic<bool> armed{false};
std::atomic<int> counted{0};
std::atomic<int> target{0};
char trace[4096];
std::atomic<size_t> traceLength{0};

void Note(Kind kind) {
    const size_t at = traceLength.fetch_add(1);
    if (at < sizeof trace - 1) trace[at] = kind == Kind::Write ? 'w' : kind == Kind::Flush ? 'f' : 'r';
}

// Counts the call; kills the process when it is the chosen point (after
// `before` has run, for torn writes).
template <class Before>
void Step(Kind kind, Before before) {
    if (!armed.load(std::memory_order_relaxed)) return;
    Note(kind);
    const int n = counted.fetch_add(1) + 1;
    if (n == target.load()) {
        before();
        ::kill(::getpid(), SIGKILL);
        for (;;) ::pause();
    }
}
void Step(Kind kind) {
    Step(kind, [] {});
}

long Raw(long number, long a, long b = 0, long c = 0, long d = 0) { return ::syscall(number, a, b, c, d); }

}  // namespace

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
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(got));
    if (kinds) *kinds = seen;
    ::close(fds[0]);
    int signal = 0;
    return Wait(pid, signal) == 0 ? n : -1;
}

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

int RunInChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body() & 0xFF);
    int signal = 0;
    return Wait(pid, signal);
}

}  // namespace crash

// ---------------------------------------------------------------- interposed calls
//
// Defined in the test program, these take the place of the C library's for
// every caller in the process (our code, the C++ library, SQLite). They do
// the real call with the raw system call.

using crash::Kind;

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
    if (fd > 2)
        crash::Step(Kind::Write, [&] { ::syscall(SYS_write, fd, buffer, count / 2); });
    return ::syscall(SYS_write, fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    crash::Step(Kind::Write, [&] { ::syscall(SYS_pwrite64, fd, buffer, count / 2, offset); });
    return ::syscall(SYS_pwrite64, fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
    crash::Step(Kind::Write, [&] { ::syscall(SYS_pwrite64, fd, buffer, count / 2, offset); });
    return ::syscall(SYS_pwrite64, fd, buffer, count, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    if (fd > 2)
        crash::Step(Kind::Write, [&] {
            if (count > 0) ::syscall(SYS_write, fd, parts[0].iov_base, parts[0].iov_len / 2);
        });
    return ::syscall(SYS_writev, fd, parts, count);
}

int fsync(int fd) {
    crash::Step(Kind::Flush);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

int fdatasync(int fd) {
    crash::Step(Kind::Flush);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

int rename(const char* from, const char* to) {
    crash::Step(Kind::Rename);
    return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

}  // extern "C"
