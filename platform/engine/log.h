// The engine's log: three levels, a default sink on standard error, and a
// capture that tests install to assert on the exact lines a rule writes.
// Safe from any thread: lines reach the sink one at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LogLevel { Info = 0, Warning = 1, Error = 2 };

struct LogEntry {
    LogLevel level;
    std::string text;
};

namespace Log {
void Info(std::string_view text);
void Warning(std::string_view text);
void Error(std::string_view text);
void Write(LogLevel level, std::string_view text);

// Lines below this level are dropped by the default sink (captures see all).
void SetMinimumLevel(LogLevel level);
// Replaces the default sink; returns the previous one. An empty function restores stderr.
using Sink = std::function<void(const LogEntry&)>;
Sink SetSink(Sink sink);
}  // namespace Log

// Records every line while alive and restores the previous sink afterwards.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> Entries() const;  // a copy: lines may still come from other threads
    bool Contains(std::string_view text) const;                   // exact line, any level
    bool Contains(LogLevel level, std::string_view text) const;   // exact line at that level
    bool ContainsSubstring(std::string_view part) const;
    size_t Count(std::string_view text) const;
    void Clear();

private:
    std::vector<LogEntry> entries;
    Log::Sink previous;
};

}  // namespace platform
