/*
 * Readies process-wide state and a world for play, then paces the frames. The two set-up functions
 * put their reason on standard error and return false, so a caller can stop before the first
 * frame. In the clock, Begin stores one reading that Step measures against the previous one, so
 * each frame calls Begin first and Step once; a second Step would see no time passed. Wait keeps
 * its own schedule of due times, separate from those readings.
 */
#include "frontend/play.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "platform/engine/application.h"
#include "platform/engine/input.h"
#include "platform/engine/settings.h"
#include "scenes/scenes.h"

namespace frontend {

bool CheckFrameRate(int fps) {
    if (fps >= 1 && fps <= 240) return true;
    std::cerr << "varkun: --fps takes 1 to 240 frames a second\n";
    return false;
}

bool PrepareGame(const std::string& dataDir, const std::string& systemLanguage) {
    if (!dataDir.empty()) platform::DataFolder::SetRoot(dataDir);
    std::error_code ec;
    const std::filesystem::path folder = platform::DataFolder::Path();
    std::filesystem::create_directories(folder, ec);
    // Both checks are needed because creating folders may report no error while the path is still
    // not a folder; the message then supplies its own reason.
    if (ec || !std::filesystem::is_directory(folder)) {
        std::cerr << "varkun: cannot use the data folder " << folder.string() << ": "
                  << (ec ? ec.message() : std::string("not a directory")) << "\n";
        return false;
    }
    platform::Settings::Reload();
    if (!systemLanguage.empty())
        platform::Application::SetSystemLanguage(platform::Application::LanguageFromLocale(systemLanguage));
    platform::Input::Reset();
    return true;
}

bool SetUpWorld(platform::World& world, const std::function<bool(platform::World&)>& setUpWorld) {
    scenes::RegisterAll(world);
    if (setUpWorld && !setUpWorld(world)) {
        std::cerr << "varkun: the game could not be set up (see the log above)\n";
        return false;
    }
    return true;
}

FrameClock::FrameClock(int fps, double fixedStep)
    : period(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / std::max(fps, 1)))),
      fixedStep(fixedStep),
      start(Clock::now()),
      last(start),
      now(start),
      next(start) {}

double FrameClock::Begin() {
    now = Clock::now();
    return std::chrono::duration<double>(now - start).count();
}

double FrameClock::Step() {
    const double wall = std::chrono::duration<double>(now - last).count();
    last = now;
    return fixedStep > 0 ? fixedStep : std::clamp(wall, kShortestStep, kLongestStep);
}

void FrameClock::Wait() {
    if (fixedStep > 0) return;
    // Adding to the due time, not to the waking time, keeps small oversleeps from piling up. At 50
    // frames a second frames fall due at 20, 40 and 60 ms; waking at 21 still leaves 40 next.
    next += period;
    const auto after = Clock::now();
    if (next < after) next = after;  // late: no catching up in a burst
    std::this_thread::sleep_until(next);
}

double FrameClock::Elapsed() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string FrameClock::Summary(long frames) const {
    const double seconds = Elapsed();
    char text[96];
    std::snprintf(text, sizeof text, "%ld frames in %.1f s (%.1f frames a second)", frames, seconds,
                  seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);
    return text;
}

}  // namespace frontend
