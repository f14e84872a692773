// The profile file in a data folder: missing, saved and read back, moved away
// from an earlier version's clear password, damaged on disk, interrupted
// saves, and the text shown for inspection.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "game/profile/profile_file.h"
#include "game/profile/save_kull_format.h"
#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "profile_bytes.h"

using namespace profile_test;
namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own, so tests can damage the profile file or count folder
// entries without seeing each other's files.
class ProfileFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        folder = fs::temp_directory_path() / ("varkun-profile-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The hook outlives the fixture object, so one left set would make file steps fail in
        // later tests.
        platform::SetFileFaultHook(nullptr);
        std::error_code ec;
        // The error_code form reports a failed removal instead of throwing out of the teardown.
        fs::remove_all(folder, ec);
    }
    fs::path File() const { return folder / "tarvenholt1.gd"; }
    // Replaces the whole file. Inside the fixture this name hides the Put functions of
    // profile_test, so Put(Build(...)) in a test writes to disk.
    void Put(const Bytes& bytes) const {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened reads as empty, so a comparison with expected bytes fails
    // instead of crashing. The stream buffer iterator keeps whitespace bytes, which a formatted
    // read would skip.
    Bytes OnDisk() const {
        std::ifstream in(File(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    size_t EntriesInFolder() const { return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {})); }

    fs::path folder;
};

// Plays the protected storage: it notes each password offered, even when it is set to refuse, so
// tests can check both what was handed over and how Load reacts to the answer.
class RecordingSink : public profile::PasswordSink {
public:
    explicit RecordingSink(bool accept) : accept(accept) {}
    bool StorePassword(std::string_view password) override {
        stored.emplace_back(password);
        return accept;
    }
    bool accept;
    std::vector<std::string> stored;
};

// Leaves savedPassword unset and proPicInd2 and updateIndex at 0, the values Encode writes
// whatever the record says. Otherwise a saved and reloaded sample would not compare equal.
SaveKull Sample() {
    SaveKull r;
    r.savedUsername = "Zav7";
    r.savedEmail = "Zav742";
    r.userid = "uid-1";
    r.rateDate = "20-12-2026";
    r.yeniOyuncus = false;
    r.isSoundsOnS = true;
    r.girisRekSayac = 3;
    r.rateSayac = 1;
    r.language = 2;
    r.rekind = 5;
    return r;
}

// Searches entries of every level for a part of their text.
bool LogMentions(const platform::LogCapture& log, std::string_view text) {
    for (const auto& e : log.Entries())
        if (e.text.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST_F(ProfileFolder, MissingFileIsFirstStartWithoutWarning) {
    platform::LogCapture log;
    RecordingSink sink(true);
    EXPECT_FALSE(profile::Load(folder, &sink));
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_TRUE(sink.stored.empty());
}

TEST_F(ProfileFolder, SavedProfileReadsBackWithoutPassword) {
    SaveKull r = Sample();
    r.savedPassword = "never-in-the-file";
    ASSERT_TRUE(profile::Save(folder, r));
    // Comparing with the encoding of a record that has no password shows that the one set above
    // left no trace in the bytes.
    EXPECT_EQ(OnDisk(), profile::Encode(Sample()));

    RecordingSink sink(true);
    std::optional<SaveKull> read = profile::Load(folder, &sink);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, Sample());
    EXPECT_TRUE(sink.stored.empty());
    // One entry means the save left no temporary file behind.
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(ProfileFolder, EarlierVersionPasswordMovesToProtectedStorage) {
    // Password stored as a member reference to the display name.
    FileLayout old;
    old.strings = {Obj(3, "Zav7"), Obj(4, "Zav742"), Ref(3), Obj(5, "uid-1"), Nul(), Nul()};
    // Nonzero here and in updateIndex, so the comparison below also shows that the rewritten file
    // has them as 0.
    old.ints[0] = 4;  // proPicInd2
    old.ints[3] = 9;  // updateIndex
    Put(Build(old));

    platform::LogCapture log;
    RecordingSink sink(true);
    std::optional<SaveKull> read = profile::Load(folder, &sink);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->savedPassword, "Zav7");  // for the caller's use in this run
    EXPECT_EQ(sink.stored, std::vector<std::string>{"Zav7"});

    FileLayout migrated;
    // The account id keeps object id 5, because the old password was a reference and used no id of
    // its own.
    migrated.strings = {Obj(3, "Zav7"), Obj(4, "Zav742"), Nul(), Obj(5, "uid-1"), Nul(), Nul()};
    EXPECT_EQ(OnDisk(), Build(migrated));

    // The next start finds nothing to move.
    RecordingSink again(true);
    ASSERT_TRUE(profile::Load(folder, &again));
    EXPECT_TRUE(again.stored.empty());
}

// Load must still return the password for this run, leave the file byte for byte as it was, and
// log something that does not contain the password. Both a refusing sink and a null sink have to
// end this way.
TEST_F(ProfileFolder, PasswordStaysInTheFileUntilStorageHasIt) {
    FileLayout old;
    old.strings = {Obj(3, "Zav7"), Obj(4, "Zav742"), Obj(5, "S3cr3t-Pw"), Obj(6, "uid-1"), Nul(), Nul()};
    const Bytes original = Build(old);
    struct Case {
        const char* what;
        bool haveSink;
    };
    for (const Case& c : {Case{"storage refuses", true}, Case{"no storage", false}}) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so the second does not depend on what the first left on
        // disk.
        Put(original);
        platform::LogCapture log;
        RecordingSink sink(false);
        std::optional<SaveKull> read = profile::Load(folder, c.haveSink ? &sink : nullptr);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->savedPassword, "S3cr3t-Pw");
        EXPECT_EQ(OnDisk(), original);
        EXPECT_FALSE(log.Entries().empty());
        EXPECT_FALSE(LogMentions(log, "S3cr3t-Pw"));
    }
}

// Each file fails for a different reason: a first byte that is not the header type, a well-formed
// file without a SaveKull class, a reference to id 5 one member before object 5 appears, and a
// size one byte over the limit. Each must give exactly one warning naming the file, and must not
// stand in the way of the next save.
TEST_F(ProfileFolder, UnusableFileIsMissingAndReplacedAtNextSave) {
    FileLayout foreign;
    foreign.className = "Settings";
    FileLayout forward;
    forward.strings[2] = Ref(5);
    const std::pair<const char*, Bytes> cases[] = {
        {"garbage", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e'}},
        {"foreign class", Build(foreign)},
        {"forward reference", Build(forward)},
        {"too large", Bytes(profile::kMaxFileBytes + 1, 0)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        Put(bytes);
        platform::LogCapture log;
        EXPECT_FALSE(profile::Load(folder, nullptr));
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].level, platform::LogLevel::Warning);
        EXPECT_NE(log.Entries()[0].text.find(File().string()), std::string::npos);

        ASSERT_TRUE(profile::Save(folder, Sample()));
        EXPECT_EQ(profile::Load(folder, nullptr), Sample());
    }
}

// Unlike a damaged file, a directory under the profile's name also makes the save fail.
TEST_F(ProfileFolder, FolderInPlaceOfTheFileIsNotUsable) {
    fs::create_directory(File());
    platform::LogCapture log;
    EXPECT_FALSE(profile::Load(folder, nullptr));
    EXPECT_TRUE(log.Contains(platform::LogLevel::Warning, "Profile file " + File().string() +
                                                              " is not usable (not a regular file); it is treated "
                                                              "as missing and replaced at the next save"));
    EXPECT_FALSE(profile::Save(folder, Sample()));
}

namespace {
const char* failingStep = nullptr;
// Returns false, which stands for a fault, at the chosen step and true at the others. failingStep
// must be set before the hook is installed, because a string_view cannot be compared with a null
// pointer.
bool FailAt(const char* step, const fs::path&) { return std::string_view(step) != failingStep; }
}  // namespace

// Breaks the save at each step in turn. Every time the old profile must still load, one entry must
// be logged and no partial file may stay in the folder. The new record differs from the sample in
// two members, so loading the wrong one would show.
TEST_F(ProfileFolder, InterruptedSaveKeepsThePreviousProfile) {
    SaveKull next = Sample();
    next.language = 1;
    next.vikingDate2 = "22-12-2026";
    for (const char* step : {"open", "write", "flush", "rename"}) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(profile::Save(folder, Sample()));
        failingStep = step;
        platform::SetFileFaultHook(&FailAt);
        platform::LogCapture log;
        EXPECT_FALSE(profile::Save(folder, next));
        // Removed before the checks, so that Load runs without injected faults.
        platform::SetFileFaultHook(nullptr);
        EXPECT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(profile::Load(folder, nullptr), Sample());
        EXPECT_EQ(EntriesInFolder(), 1u);
    }
    // The same record saves once the hook is gone, so the failures above came from the hook and
    // not from the data.
    ASSERT_TRUE(profile::Save(folder, next));
    EXPECT_EQ(profile::Load(folder, nullptr), next);
}

TEST_F(ProfileFolder, ProfileTooLargeToReadBackIsNotWritten) {
    ASSERT_TRUE(profile::Save(folder, Sample()));
    SaveKull huge = Sample();
    // The name alone fills the limit, so the header, member names and other values push the
    // encoded file over it.
    huge.savedUsername = std::string(profile::kMaxFileBytes, 'a');
    platform::LogCapture log;
    EXPECT_FALSE(profile::Save(folder, huge));
    EXPECT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(profile::Load(folder, nullptr), Sample());
}

// The letter Ş stays readable, while the escape character and the quotes are escaped. proPicInd2
// shows as 4 although a saved file would hold 0, since the text reflects the record in memory.
TEST(ProfileRender, ShowsEveryMemberAndHidesThePassword) {
    SaveKull r = Sample();
    r.savedUsername = "Şahin\x1b[2J\"x\"";
    r.savedPassword = "S3cr3t-Pw";
    r.proPicInd2 = 4;
    EXPECT_EQ(profile::Render(r),
              "savedUsername: \"Şahin\\x1b[2J\\\"x\\\"\"\n"
              "savedEmail: \"Zav742\"\n"
              "savedPassword: present\n"
              "userid: \"uid-1\"\n"
              "vikingDate2: null\n"
              "rateDate: \"20-12-2026\"\n"
              "yeniOyuncus: false\n"
              "isSoundsOnS: true\n"
              "proPicInd2: 4\n"
              "girisRekSayac: 3\n"
              "rateSayac: 1\n"
              "updateIndex: 0\n"
              "language: 2\n"
              "rekind: 5\n");

    struct Case {
        const char* what;
        std::optional<std::string> password;
        std::optional<std::string> name;
        const char* passwordLine;
        const char* nameLine;
    };
    // An empty password counts as absent, but an unset name shows as null. C2 9B is valid UTF-8
    // for a control character, so both bytes are escaped; FF, the overlong C0 AF and the surrogate
    // ED A0 80 are not valid at all. The literal is split before the last b because the hex escape
    // would otherwise take it in as a digit.
    const Case cases[] = {
        {"unset password", std::nullopt, "Ali", "savedPassword: absent", "savedUsername: \"Ali\""},
        {"empty password, unset name", "", std::nullopt, "savedPassword: absent", "savedUsername: null"},
        {"invalid UTF-8 and a C1 control", "x", std::string("a\xff\xc2\x9b" "b"), "savedPassword: present",
         "savedUsername: \"a\\xff\\xc2\\x9bb\""},
        {"overlong and surrogate sequences", "x", std::string("\xc0\xaf\xed\xa0\x80"), "savedPassword: present",
         "savedUsername: \"\\xc0\\xaf\\xed\\xa0\\x80\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveKull s = Sample();
        s.savedPassword = c.password;
        s.savedUsername = c.name;
        const std::string text = profile::Render(s);
        EXPECT_NE(text.find(std::string(c.passwordLine) + "\n"), std::string::npos) << text;
        // Position 0 also checks that the name is the first line of the text.
        EXPECT_EQ(text.find(c.nameLine), 0u) << text;
    }
}
