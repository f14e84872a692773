// Advertising service behaviours and the credential file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/engine/log.h"
#include "platform/services/embedded_ad_service.h"
#include "platform/services/file_credential_store.h"
#include "platform/services/remote_services.h"
#include "services_test_support.h"

namespace platform {
namespace {

using testing::TempDir;

// Checks an ad service, a file that keeps one secret, and the reader of a kept session text. The
// ad cases step a queue by hand, so a callback can be seen absent before Drain() and present after
// it. The credential cases work in a temporary folder and look at the result both through Load()
// and at the raw file. The session cases pass JSON texts to one function and check the returned
// value, the wiped input and the log.
TEST(EmbeddedAdService, BehavioursAnswerOnTheMainQueue) {
    struct Case {
        AdBehaviour behaviour;
        bool ready;
        bool rewarded;
    };
    const Case cases[] = {
        {AdBehaviour::AlwaysReady, true, true},
        {AdBehaviour::NeverReady, false, false},
        {AdBehaviour::Fails, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.behaviour));
        MainThreadQueue queue;
        EmbeddedAdService ads(c.behaviour, queue);
        EXPECT_FALSE(ads.IsRewardedVideoReady()) << "nothing is ready before initialisation";
        bool initialized = false;
        ads.Initialize([&] { initialized = true; });
        EXPECT_FALSE(initialized);
        queue.Drain();
        EXPECT_TRUE(initialized);
        EXPECT_EQ(ads.IsRewardedVideoReady(), c.ready);

        // The optional separates "no answer yet" from an answer of false, which two of the three
        // rows expect.
        std::optional<bool> rewarded;
        ads.ShowRewardedVideo([&](bool r) { rewarded = r; });
        EXPECT_FALSE(rewarded.has_value());
        queue.Drain();
        EXPECT_EQ(rewarded, c.rewarded);
        // Fails is ready and counts one video shown although it gives no reward; NeverReady leaves
        // the count at 0.
        EXPECT_EQ(ads.VideosShown(), c.ready ? 1 : 0);
    }
}

TEST(FileCredentialStore, KeepsOneSecretInAPrivateFile) {
    TempDir dir;
    FileCredentialStore store(dir / "data" / kCredentialFileName);
    EXPECT_FALSE(store.Load().has_value());

    const mode_t old = ::umask(0);  // a careless umask must not widen the file
    // The result is kept aside so that the process umask is put back before an assertion can leave
    // the test.
    const bool stored = store.Store("Zav4f9QpL2mX8rT1");
    ::umask(old);
    ASSERT_TRUE(stored);
    struct stat st {};
    ASSERT_EQ(::stat(store.File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(store.Load(), "Zav4f9QpL2mX8rT1");

    // A leftover temporary file of an interrupted write does not block the next one.
    std::ofstream(store.File().string() + ".tmp1") << "half";
    ASSERT_TRUE(store.Store("second"));
    EXPECT_EQ(store.Load(), "second");

    EXPECT_TRUE(store.Erase());
    EXPECT_FALSE(store.Load().has_value());
    // Erasing when nothing is stored still counts as success.
    EXPECT_TRUE(store.Erase());
}

TEST(FileCredentialStore, RefusesOversizeSecretsWithoutLoggingThem) {
    TempDir dir;
    FileCredentialStore store(dir / kCredentialFileName);
    ASSERT_TRUE(store.Store("keep-me-secret"));
    LogCapture log;
    // One byte over the limit; the refused call must leave the earlier secret in place.
    EXPECT_FALSE(store.Store(std::string(kMaxSecretBytes + 1, 's')));
    EXPECT_EQ(store.Load(), "keep-me-secret");
    {
        // Written straight into the file, past Store(), so that the limit is tested on loading
        // too.
        std::ofstream(store.File(), std::ios::trunc) << std::string(kMaxSecretBytes + 1, 'q');
    }
    EXPECT_FALSE(store.Load().has_value());
    EXPECT_FALSE(log.Entries().empty());
    for (const auto& e : log.Entries()) {
        EXPECT_EQ(e.text.find("keep-me-secret"), std::string::npos);
        EXPECT_EQ(e.text.find("sss"), std::string::npos);
    }
}

// A kept session is used only when whole; a damaged file (members of the
// wrong type among them) is a warning and a sign-in with the password, never
// an exception at start-up.
TEST(KeptSession, ReadWholeOrNotAtAll) {
    const std::string token(64, 'a');
    const std::string good = R"({"token":")" + token + R"(","userId":"u1","email":"ali@varkun.example"})";
    std::string text = good;
    auto kept = ReadKeptSession(text, "cloud-session.key");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->token, token);
    EXPECT_EQ(kept->user.userId, "u1");
    EXPECT_EQ(text.find_first_not_of('\0'), std::string::npos) << "the text is wiped";
    LogCapture log;
    // The fourth text keeps the token at 64 characters, 63 times 'a' and a final 'g', so its
    // length cannot be the reason for refusing it.
    for (std::string damaged : {std::string(R"({"token":100000000000000})"),
                                R"({"token":")" + token + R"(","userId":5})",
                                R"({"token":")" + token + R"(","userId":"u1","email":[]})",
                                R"({"token":")" + token.substr(1) + R"(g","userId":"u1"})",
                                std::string("not json"), std::string("[]")}) {
        EXPECT_FALSE(ReadKeptSession(damaged, "cloud-session.key")) << damaged;
    }
    EXPECT_FALSE(log.Entries().empty());
}

}  // namespace
}  // namespace platform
