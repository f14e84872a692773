// A fresh data folder per test and the content of the source tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "autoplay/game.h"
#include "platform/engine/application.h"
#include "platform/engine/random.h"

class FreshFolders : public ::testing::Test {
protected:
    // Runs once per suite, before its first test, so the script types are registered before any
    // game starts.
    static void SetUpTestSuite() { autoplay::RegisterScriptTypes(); }
    static std::filesystem::path Content() {
        // Without the variable, the content is looked for under the working directory.
        const char* source = std::getenv("VARKUN_TEST_SOURCE");
        return std::filesystem::path(source ? source : ".") / "content";
    }
    // A new empty folder, removed after the test.
    std::string Folder(const std::string& name) {
        // The process id and test name keep tests running side by side apart. Asking for the same
        // name twice in one test empties the folder again.
        const std::filesystem::path f = std::filesystem::temp_directory_path() /
                                        ("varkun-autoplay-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name);
        std::filesystem::remove_all(f);
        std::filesystem::create_directories(f);
        folders.push_back(f);
        return f.string();
    }
    // Language and data root are process-wide and would leak into the next test. An override must
    // call this too.
    void TearDown() override {
        platform::Application::ResetSystemLanguage();
        platform::DataFolder::SetRoot({});
        for (const auto& f : folders) std::filesystem::remove_all(f);
    }
    std::vector<std::filesystem::path> folders;
};
