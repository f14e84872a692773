// The remote client's journal of unacknowledged writes: what a later run finds
// in it after a run ended, was killed mid-record or wrote over a damaged file.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "platform/services/write_journal.h"
#include "services_test_support.h"

namespace platform {
namespace {

using nlohmann::json;
using testing::TempDir;

// Requests carry no "id" here; Add strips one anyway, and TakeOpen hands requests back without it.
json SetOf(const std::string& path, json value) { return {{"op", "set"}, {"path", path}, {"value", value}}; }

// The returned journal holds the file's lock until it is destroyed, so the tests end its scope or
// reset it before they open the same file again.
std::unique_ptr<WriteJournal> OpenOk(const std::filesystem::path& file) {
    std::string error;
    auto j = WriteJournal::Open(file, error);
    EXPECT_TRUE(j) << error;
    return j;
}

// Each entry becomes path=value with the value as JSON, so a string keeps its quotes and a request
// without a value, such as a remove, reads as null.
std::vector<std::string> Paths(const std::vector<WriteJournal::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.request.value("path", "") + "=" + e.request.value("value", json()).dump());
    return out;
}

TEST(WriteJournal, OpenWritesOutliveTheRunInOrderAndSettledOnesGo) {
    TempDir dir;
    const auto file = WriteJournal::FileFor(dir.path, "ws://127.0.0.1:9");
    EXPECT_NE(file, WriteJournal::FileFor(dir.path, "ws://127.0.0.1:10"));
    {
        auto j = OpenOk(file);
        const uint64_t a = j->Add("u1", SetOf("Varkun/Scores/u1/Level", 1));
        j->Add("u1", SetOf("Varkun/Scores/u1/Name", "Ali"));
        j->Add("u2", SetOf("Varkun/Scores/u2/Level", 7));
        // Two other writes are still open, so this appends a settling record instead of truncating
        // the file, and the reopen below has to replay that record.
        j->Settle(a);
        EXPECT_EQ(j->OpenCount(), 2u);
        EXPECT_TRUE(j->TakeOpen("u1").empty());  // this run's writes are on their way already
    }
    auto j = OpenOk(file);
    EXPECT_EQ(Paths(j->TakeOpen("u1")), std::vector<std::string>{"Varkun/Scores/u1/Name=\"Ali\""});
    EXPECT_TRUE(j->TakeOpen("u1").empty());  // taken once
    EXPECT_EQ(Paths(j->TakeOpen("u2")), std::vector<std::string>{"Varkun/Scores/u2/Level=7"});
}

TEST(WriteJournal, ANewerValueOfAPathStandsForTheOlderOnes) {
    TempDir dir;
    const auto file = dir.path / "journal";
    {
        auto j = OpenOk(file);
        j->Add("u", SetOf("Varkun/Scores/u/Level", 2));
        j->Add("u", {{"op", "update"}, {"path", "Varkun/Scores/u"}, {"value", {{"HealPot", 3}}}});
        j->Add("u", SetOf("Varkun/Scores/u/Level", 3));
        j->Add("u", SetOf("Varkun/Scores/u/Level", 4));
        j->Add("u", {{"op", "remove"}, {"path", "Varkun/Power/u/Powerx"}});
    }
    {
        auto j = OpenOk(file);
        // TakeOpen walks from the newest entry back and compares whole paths. Level=4 makes
        // Level=3 and Level=2 moot, while the update on the parent path neither replaces them nor
        // is replaced, so three of the five writes remain, oldest first.
        EXPECT_EQ(Paths(j->TakeOpen("u")), (std::vector<std::string>{"Varkun/Scores/u={\"HealPot\":3}",
                                                                     "Varkun/Scores/u/Level=4", "Varkun/Power/u/Powerx=null"}));
        EXPECT_EQ(j->OpenCount(), 3u);  // the superseded two are settled
    }
    // Settling everything empties the file.
    auto j = OpenOk(file);
    for (const auto& e : j->TakeOpen("u")) j->Settle(e.seq);
    // The fallback "x" keeps an unreadable file from passing as an empty one.
    EXPECT_EQ(ReadFile(file).value_or("x"), "");
}

TEST(WriteJournal, ATornOrForgedRecordIsSkippedAndTheRestKept) {
    TempDir dir;
    const auto file = dir.path / "journal";
    {
        auto j = OpenOk(file);
        j->Add("u", SetOf("Varkun/Scores/u/Level", 5));
    }
    {
        std::ofstream out(file, std::ios::app);
        // A rejected record does not advance the last number seen. 7 and 8 fail the request check,
        // 1 is not above the kept record's number, and 9 is then accepted.
        out << R"({"w":7,"account":"u","request":{"op":"get","path":"Varkun"}})" << "\n"      // not a write
            << R"({"w":8,"account":"u","request":{"op":"set","path":"Var//kun","value":1}})" << "\n"  // bad path
            << R"({"w":1,"account":"u","request":{"op":"set","path":"Varkun/A","value":1}})" << "\n"  // a number used already
            << R"({"w":9,"account":"u","request":{"op":"set","path":"Varkun/B","value":2}})" << "\n"
            << R"({"w":10,"account":"u","requ)";  // a kill in the middle of a record
    }
    // The capture must exist before the open, because the warnings are logged while Open reads the
    // file.
    LogCapture log;
    auto j = OpenOk(file);
    EXPECT_EQ(Paths(j->TakeOpen("u")), (std::vector<std::string>{"Varkun/Scores/u/Level=5", "Varkun/B=2"}));
    EXPECT_TRUE(log.ContainsSubstring("holds a record that is not JSON"));
    EXPECT_TRUE(log.ContainsSubstring("holds a record out of order"));
    // New records follow the kept ones, never glued to a torn line.
    const uint64_t next = j->Add("u", SetOf("Varkun/C", 3));
    // Numbering goes on from 9, the highest number kept; the torn record's 10 never counted.
    EXPECT_GT(next, 9u);
    // The lock has to be released first, or the next open would be refused.
    j.reset();
    auto again = OpenOk(file);
    // Level, B and C are all still open: taking a write marks it in memory only, and just settling
    // removes it from the file.
    EXPECT_EQ(again->OpenCount(), 3u);
}

TEST(WriteJournal, OneRunHoldsItAtATime) {
    TempDir dir;
    auto first = OpenOk(dir.path / "journal");
    std::string error;
    // flock conflicts between two separate opens of the lock file even within one process, so one
    // test can play both runs.
    EXPECT_FALSE(WriteJournal::Open(dir.path / "journal", error));
    EXPECT_NE(error.find("another run holds"), std::string::npos) << error;
    first.reset();
    EXPECT_TRUE(WriteJournal::Open(dir.path / "journal", error)) << error;
}

}  // namespace
}  // namespace platform
