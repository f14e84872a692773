// A child process for the tests of whole programs: its standard input and
// its (merged) output on pipes, every wait bounded.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace integration::testing {

inline constexpr std::chrono::seconds kLong{180};

// A child process with its standard input and (merged) output on pipes.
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
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        if (rc != 0) {
            pid = -1;
            ::close(out[0]);
            return;
        }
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

    bool Started() const { return pid > 0; }

    // Ends it at once, as a crash or `kill -9` would.
    void Kill() {
        if (pid > 0) ::kill(pid, SIGKILL);
        Wait();
    }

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
    std::optional<std::string> WaitFor(const std::string& text, size_t from = 0, std::chrono::seconds limit = kLong) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [&] { return output.find(text, from) != std::string::npos || ended; });
        if (output.find(text, from) == std::string::npos) return std::nullopt;
        return output.substr(from);
    }

    size_t Size() {
        std::lock_guard lock(mutex);
        return output.size();
    }
    std::string Output() {
        std::lock_guard lock(mutex);
        return output;
    }

    // The exit status once the program ended (after its input was closed).
    int Finish() {
        ::close(input);
        input = -1;
        return Wait();
    }

private:
    int Wait() {
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid) pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid = -1;
    int input = -1;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::string output;
    bool ended = false;
};

}  // namespace integration::testing
