// The admin token file: refused, with the reason, when other users can read it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/services/tests/services_test_support.h"
#include "server/serve.h"

namespace server {
namespace {

// Puts real permission bits on a token file with chmod and checks what the reader, and then a
// whole server start, make of them. The first test calls ReadAdminTokenFile over a table of modes,
// then with an absent path and a folder; the second runs ServeMain and looks at its exit code, its
// stderr and the disk.
TEST(AdminTokenFile, OnlyAPrivateFileIsAccepted) {
    platform::testing::TempDir dir;
    const std::filesystem::path file = dir / "admin.token";
    std::ofstream(file) << "0123456789abcdef0123\n";
    struct Case {
        mode_t mode;
        bool accepted;
    };
    // Only the group and other bits decide: 0400 passes although the owner cannot write, while
    // 0620 fails on a write bit and 0604 on one read bit.
    for (const Case& c : {Case{0600, true}, Case{0400, true}, Case{0640, false}, Case{0604, false},
                          Case{0620, false}, Case{0644, false}, Case{0666, false}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        std::string token, error;
        EXPECT_EQ(ReadAdminTokenFile(file.string(), token, error), c.accepted) << error;
        if (c.accepted) {
            // The reader does not trim: the newline in the file is part of the token it returns.
            EXPECT_EQ(token, "0123456789abcdef0123\n");
        } else {
            EXPECT_TRUE(token.empty());
            EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
            EXPECT_NE(error.find("chmod 600 " + file.string()), std::string::npos) << error;
        }
    }
    std::string token, error;
    EXPECT_FALSE(ReadAdminTokenFile((dir / "missing").string(), token, error));
    EXPECT_NE(error.find("cannot read the admin token file"), std::string::npos) << error;
    EXPECT_FALSE(ReadAdminTokenFile(dir.path.string(), token, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(AdminTokenFile, AServerGivenAnOpenTokenFileDoesNotStartAndLeavesTheStoreAlone) {
    platform::testing::TempDir dir;
    const std::filesystem::path file = dir / "admin.token";
    std::ofstream(file) << "0123456789abcdef0123\n";
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ServeOptions o;
    o.listen = "127.0.0.1:0";
    o.store = "sqlite:" + (dir / "s.db").string();
    o.adminTokenFile = file.string();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ServeMain(o), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("open to other users (mode 0644)"), std::string::npos) << said;
    // The store file did not exist before, so its absence shows the start was refused before
    // anything created it.
    EXPECT_FALSE(std::filesystem::exists(dir / "s.db"));
}

}  // namespace
}  // namespace server
