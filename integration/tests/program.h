// A child process of the tests (the varkun program, mostly) with its standard
// input and its merged output on pipes. Every wait is for output, with a
// time-out; nothing is timed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace integration {

class Program {
public:
    explicit Program(std::vector<std::string> args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t child = -1;
        const int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        if (rc != 0) {
            ::close(out[0]);
            return;
        }
        pid = child;
        reader = std::thread([this, fd = out[0]] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                std::lock_guard lock(mutex);
                if (n <= 0) {
                    ended = true;
                    changed.notify_all();
                    break;
                }
                output.append(buffer, static_cast<size_t>(n));
                changed.notify_all();
            }
            ::close(fd);
        });
    }
    ~Program() {
        if (input >= 0) ::close(input);
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            Wait();
        }
        if (reader.joinable()) reader.join();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return pid > 0; }

    void Send(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(input, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

    // The output from `from` on once it holds `text`; nullopt on a time-out or the end of the output.
    // The default limit allows for a start-up on a loaded two-core machine, sanitizers included.
    std::optional<std::string> WaitFor(const std::string& text, size_t from = 0,
                                       std::chrono::seconds limit = std::chrono::seconds(180)) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [&] { return output.find(text, from) != std::string::npos || ended; });
        if (output.find(text, from) == std::string::npos) return std::nullopt;
        return output.substr(from);
    }

    // Waits until the program closed its output (it ended, or was killed).
    void WaitForEnd() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ended; });
    }

    bool Ended() {
        std::lock_guard lock(mutex);
        return ended;
    }

    size_t Size() {
        std::lock_guard lock(mutex);
        return output.size();
    }
    std::string Output() {
        std::lock_guard lock(mutex);
        return output;
    }

    // SIGKILL, from any thread; false when the program had already been reaped.
    bool Kill() {
        const pid_t p = pid.load();
        return p > 0 && ::kill(p, SIGKILL) == 0;
    }

    // The exit status once the program ended (after its input was closed);
    // -1 when a signal ended it.
    int Finish() {
        ::close(input);
        input = -1;
        return Wait();
    }

private:
    int Wait() {
        int status = 0;
        const pid_t p = pid.load();
        if (p > 0 && waitpid(p, &status, 0) == p) pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::atomic<pid_t> pid{-1};
    int input = -1;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::string output;
    bool ended = false;
};

}  // namespace integration
