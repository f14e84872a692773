/*
 * Sends each log line to one replaceable sink, under a single process-wide lock that also covers
 * swapping the sink and reading a capture. A capture installs itself as the sink and puts the
 * earlier one back when destroyed, so captures nest like a stack.
 */
#include "platform/engine/log.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

LogLevel minimumLevel = LogLevel::Info;

void DefaultSink(const LogEntry& e) {
    if (e.level < minimumLevel) return;
    static const char* const names[] = {"info", "warning", "error"};
    std::fprintf(stderr, "[%s] %.*s\n", names[static_cast<int>(e.level)], static_cast<int>(e.text.size()),
                 e.text.data());
}

// Lines may come from service threads: one line at a time reaches the sink.
// Recursive, so a sink may itself write a line.
std::recursive_mutex& SinkMutex() {
    // Built on first use, so code that logs during static initialisation finds a ready mutex.
    static std::recursive_mutex mutex;
    return mutex;
}

// Write and SetSink both hold SinkMutex while they use this reference.
Log::Sink& CurrentSink() {
    static Log::Sink sink = DefaultSink;
    return sink;
}

}  // namespace

namespace Log {
void Write(LogLevel level, std::string_view text) {
    LogEntry e{level, std::string(text)};
    std::lock_guard<std::recursive_mutex> hold(SinkMutex());
    // The sink runs with the lock held, so a slow sink holds up other threads that log.
    CurrentSink()(e);
}
void Info(std::string_view text) { Write(LogLevel::Info, text); }
void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Error(std::string_view text) { Write(LogLevel::Error, text); }
void SetMinimumLevel(LogLevel level) { minimumLevel = level; }
Sink SetSink(Sink sink) {
    std::lock_guard<std::recursive_mutex> hold(SinkMutex());
    // The moved-from sink is replaced under the same lock, so no writer sees it in between.
    Sink old = std::move(CurrentSink());
    CurrentSink() = sink ? std::move(sink) : Sink(DefaultSink);
    return old;
}
}  // namespace Log

LogCapture::LogCapture() {
    // The sink keeps a pointer to this object. Nested captures must end newest first: ending the
    // older one early would let the newer one later restore a sink that points to a destroyed
    // capture.
    previous = Log::SetSink([this](const LogEntry& e) { entries.push_back(e); });
}
// SetSink waits for the lock, so a line being recorded on another thread finishes before the
// entries are destroyed.
LogCapture::~LogCapture() { Log::SetSink(std::move(previous)); }

// Lines may arrive from service threads while the test reads: readers hold
// the sink's lock too.
std::vector<LogEntry> LogCapture::Entries() const {
    std::lock_guard<std::recursive_mutex> hold(SinkMutex());
    return entries;
}
void LogCapture::Clear() {
    std::lock_guard<std::recursive_mutex> hold(SinkMutex());
    entries.clear();
}
bool LogCapture::Contains(std::string_view text) const {
    std::lock_guard<std::recursive_mutex> hold(SinkMutex());
    for (const auto& e : entries)
        if (e.text == text) return true;
    return false;
}
bool LogCapture::Contains(LogLevel level, std::string_view text) const {
    std::lock_guard<std::recursive_mutex> hold(SinkMutex());
    for (const auto& e : entries)
        if (e.level == level && e.text == text) return true;
    return false;
}
// An empty part matches as soon as one line has been recorded.
bool LogCapture::ContainsSubstring(std::string_view part) const {
    std::lock_guard<std::recursive_mutex> hold(SinkMutex());
    for (const auto& e : entries)
        if (e.text.find(part) != std::string::npos) return true;
    return false;
}
size_t LogCapture::Count(std::string_view text) const {
    std::lock_guard<std::recursive_mutex> hold(SinkMutex());
    size_t n = 0;
    for (const auto& e : entries)
        if (e.text == text) ++n;
    return n;
}

}  // namespace platform
