// A full disk and a folder that cannot be written: every writer reports a
// clear error, leaves the old file as it was and no temporary file behind,
// and writes again once the disk has room.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "crash_points.h"
#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "writers.h"

using hardening::Writer;

namespace {

// The step the hook refuses. Null refuses none, so the hook can stay installed while a test
// prepares its files or writes again.
const char* kRefusedStep = nullptr;
bool Refuse(const char* step, const std::filesystem::path&) { return kRefusedStep == nullptr || std::string_view(step) != kRefusedStep; }

// Plain names, so that a failed comparison prints which files were left. The qualified call
// matters: without it this function would call itself.
std::vector<std::string> Litter(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& file : hardening::Litter(folder)) names.push_back(file.filename().string());
    return names;
}

// Gives a test a folder holding the old version, and cleans up even after an ASSERT ended the test
// early.
class Disk : public ::testing::Test {
protected:
    void TearDown() override {
        platform::SetFileFaultHook(nullptr);
        if (!folder.empty()) {
            // Write permission comes back first, since entries cannot be removed from a folder
            // that lacks it.
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
            std::filesystem::remove_all(folder);
        }
    }
    void Fresh(const Writer& w) {
        if (!folder.empty()) std::filesystem::remove_all(folder);
        folder = hardening::FreshFolder("disk");
        w.writeOld(folder);
    }
    std::filesystem::path folder;
};

}  // namespace

// Refuses the steps up to the rename, one at a time. The folder sync is left out, because by then
// the new file has already replaced the old one.
TEST_F(Disk, RefusedWriteFlushOrRenameKeepsTheOldFile) {
    platform::SetFileFaultHook(Refuse);
    for (const Writer& w : hardening::AllWriters()) {
        if (!hardening::UsesAtomicWrite(w)) continue;
        for (const char* step : {"open", "write", "flush", "rename"}) {
            SCOPED_TRACE(w.name + " refused at " + step);
            Fresh(w);
            // A new capture for each step, so an error logged for an earlier step cannot count for
            // this one.
            platform::LogCapture log;
            kRefusedStep = step;
            EXPECT_FALSE(w.writeNew(folder));
            // Cleared before the second write below, which has to succeed.
            kRefusedStep = nullptr;
            bool named = false;
            for (const auto& e : log.Entries())
                named = named || (e.level == platform::LogLevel::Error && e.text.find(folder.string()) != std::string::npos);
            EXPECT_TRUE(named) << "no error naming the file";
            EXPECT_EQ(w.state(folder), "old");
            EXPECT_EQ(Litter(folder), std::vector<std::string>{});
            ASSERT_TRUE(w.writeNew(folder));
            EXPECT_EQ(w.state(folder), "new");
        }
    }
}

// The limit is set in a child because it holds for the whole process; the parent stays unlimited
// and can show that writing works again.
TEST_F(Disk, ShortWriteAtTheFileSizeLimit) {
    for (const Writer& w : hardening::AllWriters()) {
        SCOPED_TRACE(w.name);
        Fresh(w);
        // The store's shared-memory index alone needs 32 KiB; the record it writes needs more.
        const rlim_t limit = w.name == "tree store" ? 36000 : 16;
        const int status = crash::RunInChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of killing
            // The limit holds for each file by itself, not for their sum: at 36000 an index of
            // 32768 bytes still fits. At 16 a longer file gets 16 bytes at most, and the write
            // after that fails.
            const rlimit fsize{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) return 10;
            platform::LogCapture log;
            if (w.writeNew(folder)) return 11;
            bool error = false;
            for (const auto& e : log.Entries()) error = error || e.level == platform::LogLevel::Error;
            return error || w.name == "tree store" ? 0 : 12;  // the store reports through its answer
        });
        EXPECT_EQ(status, 0) << "10: no limit, 11: the write claimed success, 12: nothing logged";
        EXPECT_EQ(w.state(folder), "old");
        EXPECT_EQ(Litter(folder), std::vector<std::string>{});
        ASSERT_TRUE(w.writeNew(folder));
        EXPECT_EQ(w.state(folder), "new");
    }
}

TEST_F(Disk, ReadOnlyFolder) {
    for (const Writer& w : hardening::AllWriters()) {
        SCOPED_TRACE(w.name);
        Fresh(w);
        // Dropping root cannot be undone, so it happens in a child. The group changes first, since
        // an ordinary user may no longer change it.
        const int status = crash::RunInChild([&] {
            if (::geteuid() == 0) {
                // Root writes anywhere: become an ordinary user, for whom the folder is read-only.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
            } else {
                // Without this permission no file can be created or renamed in the folder, though
                // those in it can still be read.
                std::filesystem::permissions(folder, std::filesystem::perms::owner_write,
                                             std::filesystem::perm_options::remove);
            }
            return w.writeNew(folder) ? 11 : 0;
        });
        // The child's permission change is on disk and outlives it, so the parent reverts it
        // before writing again. After the root branch this changes nothing the owner lacked.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        EXPECT_EQ(status, 0) << "10: could not drop privileges, 11: the write claimed success";
        EXPECT_EQ(w.state(folder), "old");
        EXPECT_EQ(Litter(folder), std::vector<std::string>{});
        ASSERT_TRUE(w.writeNew(folder));
        EXPECT_EQ(w.state(folder), "new");
    }
}
