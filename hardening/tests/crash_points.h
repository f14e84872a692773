// Crash points: the test process counts its own file-changing system calls
// (write, writev, pwrite, fsync, fdatasync, rename; standard streams excluded) and
// can be told to die at the Nth one. A write chosen as the kill point is torn:
// half of its bytes reach the file, then the process is killed.
//
// RunKilledAt forks a child that arms the kill and runs the writer, so the
// parent sees exactly the files a crash at that point leaves behind. The
// counting and the kill exist only in this test program (the calls are
// interposed in crash_points.cpp); nothing changes for the parent.
#pragma once

#include <functional>
#include <string>

namespace crash {

enum class Kind { Write, Flush, Rename };

// Counting starts; at the `killAt`-th call (1-based) the process dies by
// SIGKILL. 0 only counts.
void Arm(int killAt);
void Disarm();
int Count();
// Kinds of the calls counted since Arm, in order: "w" write, "f" flush, "r" rename.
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

}  // namespace crash
