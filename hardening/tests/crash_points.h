// Crash points: the test process counts its own file-changing system calls
// (write, writev, pwrite, fsync, fdatasync, rename; standard streams excluded),
// and, once CountSharedMemorySteps has run, the embedded store's steps on its
// shared-memory index (each lock change and memory barrier, which no system
// call shows), and can be told to die at the Nth one. A write chosen as the kill point is torn:
// half of its bytes reach the file, then the process is killed.
//
// RunKilledAt forks a child that arms the kill and runs the writer, so the
// parent sees exactly the files a crash at that point leaves behind. The
// counting and the kill exist only in this test program (the calls are
// interposed in crash_points.cpp); nothing changes for the parent.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace crash {

enum class Kind { Write, Flush, Rename, Lock, Barrier };

// Makes a pass-through SQLite file layer, which counts the shared-memory
// lock changes and barriers of every connection opened from now on, the
// default one. Idempotent.
void CountSharedMemorySteps();

// Counting starts; at the `killAt`-th call (1-based) the process dies by
// SIGKILL. 0 only counts.
void Arm(int killAt);
void Disarm();
int Count();
// Kinds of the calls counted since Arm, in order: "w" write, "f" flush, "r" rename,
// "l" shared-memory lock change, "b" shared-memory barrier.
std::string Trace();

// Runs `writer` in a forked child that counts its calls, and returns their
// number (and, in `kinds`, their Trace()); -1 when the child failed (`writer`
// returning false counts as failure).
int CountPoints(const std::function<bool()>& writer, std::string* kinds = nullptr);
// Runs `writer` in a forked child killed at the `point`-th call. True when the
// child died there (false: it finished or died otherwise; `why` says how).
bool RunKilledAt(int point, const std::function<bool()>& writer, std::string& why);
// Runs `body` in a forked child; its exit status (0..255), or -1 when it died
// by a signal. For tests whose setting (resource limits, user) must not reach
// the parent.
int RunInChild(const std::function<int()>& body);

// A forked process that answers one-line commands with one line each, for
// a second client that stays alive while writers are killed. Fork it before
// the parent opens what it serves. "quit" (sent by the destructor) ends it.
class Helper {
public:
    explicit Helper(const std::function<std::string(const std::string& command)>& serve);
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    // The answer; "" when the helper died.
    std::string Ask(const std::string& command);

private:
    pid_t pid = -1;
    int to = -1, from = -1;
};

}  // namespace crash
