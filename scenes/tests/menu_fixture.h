// Scripted sessions of the menu driver in a fresh data folder, with the
// cloud's clock fixed at 22:13 UTC on 14 November 2023 ("today" is 14-11-2023)
// and a seeded random generator, so that a script prints the same on every run.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

#include "cloud/store.h"
#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/services/embedded_tree_database.h"
#include "scenes/menu_driver.h"

class MenuSession : public ::testing::Test {
protected:
    static constexpr int64_t kNow = 1699920000000LL + (22 * 60 + 13) * 60000LL;  // 14-11-2023 22:13 UTC

    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("varkun-scenes-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        options.dataDir = folder.string();
        options.systemLanguage = "en_US";
        options.seed = 7;
        options.echo = true;
        options.markup = true;  // the texts exactly as the game holds them
        options.cheapPasswordHashing = true;
        options.serverClock = [] { return kNow; };
        options.localOffsetMinutes = 0;
        Seed("Varkun/Settings/Versiyon", "1.0");  // this build's version: no update panel
    }
    void TearDown() override {
        platform::Application::ResetSystemLanguage();
        platform::Application::SetInternetReachability(platform::NetworkReachability::ReachableViaLocalAreaNetwork);
        platform::DataFolder::SetRoot({});
        std::filesystem::remove_all(folder);
    }

    // Runs one session of `script`; its output.
    std::string Run(const std::string& script) {
        std::istringstream in(script);
        std::ostringstream out;
        status = scenes::MenuMain(in, out, options);
        return out.str();
    }

    // Writes a value into the cloud store before a session.
    void Seed(const std::string& path, const nlohmann::json& value) {
        platform::DataFolder::SetRoot(folder);
        platform::MainThreadQueue queue;
        platform::EmbeddedTreeOptions o;
        o.file = cloud::StoreFile();
        o.queue = &queue;
        auto db = platform::EmbeddedTreeDatabase::Open(o);
        ASSERT_TRUE(db->IsOpen()) << db->OpenError();
        bool done = false;
        db->GetReference(path).SetValue(value, [&](const platform::TaskResult&) { done = true; });
        for (int i = 0; i < 100 && !done; ++i) queue.Drain();
        ASSERT_TRUE(done);
    }
    nlohmann::json Stored(const std::string& path) {
        platform::DataFolder::SetRoot(folder);
        platform::MainThreadQueue queue;
        platform::EmbeddedTreeOptions o;
        o.file = cloud::StoreFile();
        o.queue = &queue;
        auto db = platform::EmbeddedTreeDatabase::Open(o);
        nlohmann::json value;
        bool done = false;
        db->GetReference(path).GetValue([&](const platform::ReadResult& r) {
            value = r.snapshot.Value();
            done = true;
        });
        for (int i = 0; i < 100 && !done; ++i) queue.Drain();
        return value;
    }
    // The account id of the one player a first session made.
    std::string OnlyPlayer() {
        const nlohmann::json scores = Stored("Varkun/Scores");
        if (!scores.is_object() || scores.size() != 1) return {};
        return scores.begin().key();
    }

    // The answer to the n-th (0-based) echoed command `command` of a session's output.
    static std::string Answer(const std::string& output, const std::string& command, int n = 0) {
        const std::string marker = "> " + command + "\n";
        size_t at = 0;
        for (int i = 0; i <= n; ++i) {
            at = output.find(marker, i ? at + 1 : 0);
            if (at == std::string::npos) return "(no such command)";
        }
        const size_t begin = at + marker.size();
        const size_t end = output.find("\n> ", begin - 1);
        return output.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
    }

    std::filesystem::path folder;
    scenes::MenuOptions options;
    int status = -1;
};

using ::testing::HasSubstr;
using ::testing::Not;

// The player's display name as the first "state" of a session printed it.
inline std::string NameIn(const std::string& output) {
    const size_t at = output.find("name: ");
    if (at == std::string::npos) return {};
    return output.substr(at + 6, output.find('\n', at) - at - 6);
}
