// The profile file's binary form against files assembled by hand from the
// layout: exact bytes both ways, a file of an earlier version, and damaged
// files that must be refused without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>

#include "game/profile/save_kull_format.h"
#include "profile_bytes.h"

using namespace profile_test;

namespace {

// Builds the expected record of a case. The integers come in the order of the file: proPicInd2,
// girisRekSayac, rateSayac, updateIndex, language, rekind. The password is last and unset by
// default, although its slot in the file is the third string, because Encode doesn't keep it and
// only a record read from an earlier file has one.
SaveKull Record(std::optional<std::string> name, std::optional<std::string> email, std::optional<std::string> id,
                std::optional<std::string> duel, std::optional<std::string> rate, bool newPlayer, bool sound,
                std::array<int32_t, 6> ints, std::optional<std::string> password = std::nullopt) {
    SaveKull r;
    r.savedUsername = std::move(name);
    r.savedEmail = std::move(email);
    r.savedPassword = std::move(password);
    r.userid = std::move(id);
    r.vikingDate2 = std::move(duel);
    r.rateDate = std::move(rate);
    r.yeniOyuncus = newPlayer;
    r.isSoundsOnS = sound;
    r.proPicInd2 = ints[0];
    r.girisRekSayac = ints[1];
    r.rateSayac = ints[2];
    r.updateIndex = ints[3];
    r.language = ints[4];
    r.rekind = ints[5];
    return r;
}

// Builds the file side of a case. The strings are placed by position: savedUsername, savedEmail,
// savedPassword, userid, vikingDate2, rateDate. Ids, names and types not given here keep the
// defaults of FileLayout, so a test states only what it changes.
FileLayout Layout(std::array<Str, 6> strings, uint8_t newPlayer, uint8_t sound, std::array<int32_t, 6> ints) {
    FileLayout f;
    f.strings = std::move(strings);
    f.flags[0] = newPlayer;
    f.flags[1] = sound;
    for (int i = 0; i < 6; ++i) f.ints[i] = ints[i];
    return f;
}

// The literal is one character but two bytes in UTF-8, so the length counted in bytes is 200 and
// no longer fits the 127 that a single prefix byte can hold.
std::string LongName() {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "Ş";  // 200 bytes: a two-byte length prefix
    return s;
}

}  // namespace

// Checks reader and writer separately against the same bytes. The first and fourth integer and the
// password slot are 0 or null in each case, because Encode writes them that way whatever the
// record holds; another value there would read back but fail the byte comparison.
TEST(SaveKullFormat, RoundTripsHandBuiltFilesExactly) {
    struct Case {
        const char* what;
        FileLayout file;
        SaveKull record;
    };
    // Ids follow the order of writing: the class has 1, the library 2, and strings start at 3. A
    // null or a reference uses up no id. In the third case the empty email gets 4, the equal
    // userid becomes a reference to 4, and the first date then gets 5.
    const Case cases[] = {
        {"every member set",
         Layout({Obj(3, "Zav7"), Obj(4, "Zav742"), Nul(), Obj(5, "Xy9kQ2"), Obj(6, "21-12-2026"), Obj(7, "20-12-2026")},
              0, 1, {0, 3, 1, 0, 2, 5}),
         Record("Zav7", "Zav742", "Xy9kQ2", "21-12-2026", "20-12-2026", false, true, {0, 3, 1, 0, 2, 5})},
        {"first start: empty id, unset dates",
         Layout({Obj(3, "Zav7"), Obj(4, "Zav742"), Nul(), Obj(5, ""), Nul(), Nul()}, 1, 1, {0, 0, 0, 0, 0, 0}),
         Record("Zav7", "Zav742", "", std::nullopt, std::nullopt, true, true, {0, 0, 0, 0, 0, 0})},
        {"equal strings become references, integer extremes",
         Layout({Obj(3, "Ali"), Obj(4, ""), Nul(), Ref(4), Obj(5, "01-01-2027"), Ref(5)}, 0, 0,
              {0, -1, INT32_MAX, 0, 1, INT32_MIN}),
         Record("Ali", "", "", "01-01-2027", "01-01-2027", false, false, {0, -1, INT32_MAX, 0, 1, INT32_MIN})},
        {"long UTF-8 name, every string unset but the name",
         Layout({Obj(3, LongName()), Nul(), Nul(), Nul(), Nul(), Nul()}, 1, 0, {0, 7, 0, 0, 2, 0}),
         Record(LongName(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, false, {0, 7, 0, 0, 2, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = Build(c.file);
        std::string why;
        std::optional<SaveKull> read = profile::Decode(View(file), &why);
        // An assertion and not an expectation, since the next line dereferences the result. A
        // failure ends the whole test, so later cases don't run.
        ASSERT_TRUE(read) << why;
        EXPECT_EQ(*read, c.record);
        // Encodes the expected record and not the one just read, so that a mistake shared by
        // reader and writer can't cancel out.
        EXPECT_EQ(profile::Encode(c.record), file);
    }
}

TEST(SaveKullFormat, LongNameUsesTwoByteLengthPrefix) {
    // Guards the fixture assembler itself: 200 = 0xC8 0x01 in 7-bit groups.
    const Bytes file = Build(Layout({Obj(3, LongName()), Nul(), Nul(), Nul(), Nul(), Nul()}, 1, 0, {}));
    std::optional<SaveKull> read = profile::Decode(View(file));
    ASSERT_TRUE(read);
    const Bytes encoded = profile::Encode(*read);
    // A string record (0x06) with id 3 as a little-endian integer, then the length. The low seven
    // bits of 200 are 0x48, plus 0x80 for "more follows" gives 0xC8; the rest, 200 >> 7, is 1.
    const Bytes prefix = {0x06, 3, 0, 0, 0, 0xC8, 0x01};
    // Searched for anywhere in the output, so the test doesn't depend on the size of the header
    // and member tables before it.
    EXPECT_NE(std::search(encoded.begin(), encoded.end(), prefix.begin(), prefix.end()), encoded.end());
}

TEST(SaveKullFormat, EarlierVersionWithPasswordReferencingTheName) {
    // An earlier version kept the password in the file; here it is the very
    // string object of the display name. Ids and the library differ from what
    // this version writes, and the two unused counters are not 0.
    FileLayout old = Layout({Obj(31, "Zav7"), Obj(40, "Zav742"), Ref(31), Obj(99, "uid-1"), Obj(50, "02-03-2025"), Ref(50)},
                        0, 1, {4, 2, 6, 9, 1, 3});
    // The declared library and the library the class names must change together, because a class
    // of an undeclared library is refused.
    old.libraryId = 7;
    old.classLibraryId = 7;
    old.libraryName = "Castle.Scripts, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
    // Must differ from the string ids above, since class and strings share one set of ids and a
    // repeated id is refused. The ids needn't rise: 99 comes before 50 here.
    old.classId = 20;

    std::string why;
    std::optional<SaveKull> read = profile::Decode(View(Build(old)), &why);
    ASSERT_TRUE(read) << why;
    // The reference is resolved while reading, so the password arrives as an ordinary string equal
    // to the name.
    EXPECT_EQ(*read, Record("Zav7", "Zav742", "uid-1", "02-03-2025", "02-03-2025", false, true, {4, 2, 6, 9, 1, 3},
                            "Zav7"));

    // Written again: no password, a string record of its own for the name,
    // this version's ids, and 0 for the unused counters.
    const FileLayout rewritten = Layout(
        {Obj(3, "Zav7"), Obj(4, "Zav742"), Nul(), Obj(5, "uid-1"), Obj(6, "02-03-2025"), Ref(6)}, 0, 1,
        {0, 2, 6, 0, 1, 3});
    // Traced through: ids 31, 40, 99 and 50 become 3, 4, 5 and 6, the second date still points to
    // the first, and the counters 4 and 9 become 0.
    EXPECT_EQ(profile::Encode(*read), Build(rewritten));
}

// Members the reader doesn't know must be skipped by their declared type, or the bytes that follow
// would be read at the wrong place.
TEST(SaveKullFormat, AcceptsExtraMembersAndBytesAfterTheEnd) {
    FileLayout f;
    f.names.push_back("extraNote");
    f.names.push_back("extraTicks");
    // There is one binary type per member, 1 for a string and 0 for a primitive, but a primitive
    // type only for the primitives. So extraNote adds one entry and extraTicks adds two.
    f.binaryTypes.push_back(1);
    f.binaryTypes.push_back(0);
    f.primitiveTypes.push_back(9);  // Int64
    // Replaces the usual ending, because the values of the added members follow the known ones: a
    // string record with id 9 and text "x", eight bytes of Int64, the message end 0x0B, and two
    // bytes after it that must not matter.
    f.tail = {0x06, 9, 0, 0, 0, 1, 'x', 1, 2, 3, 4, 5, 6, 7, 8, 0x0B, 0xDE, 0xAD};
    std::string why;
    std::optional<SaveKull> read = profile::Decode(View(Build(f)), &why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->savedUsername, "Zav7");
    EXPECT_EQ(read->userid, "uid-1");
}

// Each case spoils one thing in a valid default file and names part of the reason it expects. A
// new check in the reader that fires earlier can change that reason and fail a case, even though
// the file is still refused.
TEST(SaveKullFormat, RefusesDamagedAndForeignFiles) {
    struct Case {
        const char* what;
        std::function<void(FileLayout&)> damage;
        const char* reason;  // part of the reported reason
    };
    // Four groups of seven one-bits and a last group of 7 make 2^31-1, the largest length allowed.
    // It is refused only because the file is shorter.
    const Bytes hugeLength = {0x06, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x07};
    // The last group is 8 and 8 << 28 is 2^31, one more than the largest length, so the range
    // check must catch it before the size check.
    const Bytes tooLongLength = {0x06, 3, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x08};
    // The fifth byte still has its high bit set and so asks for a sixth, which a 32-bit length
    // never needs.
    const Bytes overlongPrefix = {0x06, 3, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    // 0xE8 gives 104 and 0x07 gives 7 * 128 = 896, together 1000.
    const Bytes pastTheEnd = {0x06, 3, 0, 0, 0, 0xE8, 0x07};  // 1000 bytes announced
    const Case cases[] = {
        {"not a header", [](FileLayout& f) { f.headerType = 0x01; }, "serialisation header"},
        {"version 2.0", [](FileLayout& f) { f.major = 2; }, "format version 2.0"},
        {"version 1.1", [](FileLayout& f) { f.minor = 1; }, "format version 1.1"},
        {"unknown record type", [](FileLayout& f) { f.libraryType = 0x7E; }, "unexpected record type 126"},
        {"array record", [](FileLayout& f) { f.libraryType = 0x0F; }, "unexpected record type 15"},
        {"system class record", [](FileLayout& f) { f.classType = 0x04; }, "unexpected record type 4"},
        {"class-with-id record", [](FileLayout& f) { f.classType = 0x01; }, "unexpected record type 1"},
        {"library id 0", [](FileLayout& f) { f.libraryId = 0; }, "library id 0 is not positive"},
        {"class of an undeclared library", [](FileLayout& f) { f.classLibraryId = 9; }, "library id 9 not declared"},
        {"class id 0", [](FileLayout& f) { f.classId = 0; }, "object id 0 is not positive"},
        {"negative class id", [](FileLayout& f) { f.classId = -3; }, "object id -3 is not positive"},
        {"foreign class", [](FileLayout& f) { f.className = "SaveKul2"; }, "no SaveKull record"},
        {"huge member count", [](FileLayout& f) { f.memberCount = INT32_MAX; }, "member count 2147483647"},
        {"negative member count", [](FileLayout& f) { f.memberCount = INT32_MIN; }, "member count -2147483648"},
        {"missing member", [](FileLayout& f) { f.names[13] = "rekind2"; }, "lacks member rekind"},
        {"member twice", [](FileLayout& f) { f.names[13] = "language"; }, "member language twice"},
        {"Int64 where Int32 belongs",
         [](FileLayout& f) {
             // The primitive types list the two flags first, so index 6 is the fifth integer,
             // language.
             f.primitiveTypes[6] = 9;
             // Four more bytes before the end make up for the wider member: language takes its own
             // four and those of rekind, and rekind takes these. The file stays well formed and
             // the type is the only thing to object to.
             f.tail = {0, 0, 0, 0, 0x0B};
         },
         "language has an unexpected type"},
        {"object member", [](FileLayout& f) { f.binaryTypes[1] = 2; }, "member type 2 is not supported"},
        {"Char member", [](FileLayout& f) { f.primitiveTypes[0] = 3; }, "primitive type 3 is not supported"},
        {"string id 0", [](FileLayout& f) { f.strings[0] = Obj(0, "Zav7"); }, "object id 0 is not positive"},
        {"negative string id", [](FileLayout& f) { f.strings[3] = Obj(-5, "u"); }, "object id -5 is not positive"},
        {"duplicate string id", [](FileLayout& f) { f.strings[1] = Obj(3, "Zav742"); }, "object id 3 is used twice"},
        {"string id of the class", [](FileLayout& f) { f.strings[0] = Obj(1, "Zav7"); }, "object id 1 is used twice"},
        {"forward reference", [](FileLayout& f) { f.strings[2] = Ref(5); }, "object 5 not seen before"},
        {"reference to nothing", [](FileLayout& f) { f.strings[4] = Ref(77); }, "object 77 not seen before"},
        {"reference to the class", [](FileLayout& f) { f.strings[2] = Ref(1); }, "object 1, not a string"},
        {"typed primitive for a string", [](FileLayout& f) { f.strings[4] = RawValue({0x08, 8, 1, 0, 0, 0}); },
         "record type 8 for a string member"},
        {"null-multiple for a string", [](FileLayout& f) { f.strings[4] = RawValue({0x0D, 1}); },
         "record type 13 for a string member"},
        {"huge string length", [&](FileLayout& f) { f.strings[0] = RawValue(hugeLength); }, "exceeds the file"},
        {"string length above 2^31-1", [&](FileLayout& f) { f.strings[0] = RawValue(tooLongLength); }, "out of range"},
        {"length prefix of six bytes", [&](FileLayout& f) { f.strings[0] = RawValue(overlongPrefix); },
         "longer than 5 bytes"},
        {"string past the end", [&](FileLayout& f) { f.strings[0] = RawValue(pastTheEnd); },
         "string length 1000 exceeds"},
        {"no message end", [](FileLayout& f) { f.tail = {}; }, "before the message end"},
        {"garbage instead of the end", [](FileLayout& f) { f.tail = {0xFF}; }, "unexpected record type 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new layout for each case, so that damage doesn't add up.
        FileLayout f;
        c.damage(f);
        std::string why;
        EXPECT_FALSE(profile::Decode(View(Build(f)), &why));
        // Without this a case could pass because the file was refused for some other reason than
        // the one it is about.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST(SaveKullFormat, RefusesFilesThatAreNotProfiles) {
    // A complete header: record type 0, root id 1, header id -1, version 1.0. The files below
    // continue from it, so they are refused for what comes after.
    Bytes header = {0x00, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0};
    Bytes hugeLibraryName = header;
    // The length bytes are four full groups of seven bits, 2^28-1 or 268435455, and no text
    // follows. The reader has to compare the length with what is left before it takes the name.
    Put(hugeLibraryName, {0x0C, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});
    Bytes twoLibraries = header;
    Put(twoLibraries, {0x0C, 2, 0, 0, 0, 1, 'a', 0x0C, 2, 0, 0, 0, 1, 'b', 0x0B});
    Bytes endOnly = header;
    Put(endOnly, {0x0B});
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"header only", header},
        {"huge library name", hugeLibraryName},
        {"library id twice", twoLibraries},
        {"no record", endOnly},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        std::string why;
        EXPECT_FALSE(profile::Decode(View(bytes), &why));
        // Only some reason is asked for here, not a particular text.
        EXPECT_FALSE(why.empty());
    }
}

// Cuts a plain file and one with references after every possible number of bytes. Losing just the
// last byte must be noticed too, so the message end is required.
TEST(SaveKullFormat, RefusesEveryTruncation) {
    FileLayout old = Layout({Obj(3, "Zav7"), Obj(4, "Zav742"), Ref(3), Obj(5, "uid-1"), Obj(6, "02-03-2025"), Ref(6)},
                        0, 1, {4, 2, 6, 9, 1, 3});
    for (const Bytes& file : {Build(FileLayout{}), Build(old)}) {
        // The whole file has to be readable first, otherwise refusing its parts would prove
        // nothing.
        ASSERT_TRUE(profile::Decode(View(file)));
        for (size_t n = 0; n < file.size(); ++n) {
            std::string why;
            EXPECT_FALSE(profile::Decode(View(file).substr(0, n), &why)) << "cut at " << n;
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(SaveKullFormat, RandomDamageIsRefusedOrReadsConsistently) {
    // Whatever survives damage must be a record the writer reproduces.
    const Bytes original = Build(
        Layout({Obj(3, "Zav7"), Obj(4, "Zav742"), Ref(3), Obj(5, "uid-1"), Obj(6, "02-03-2025"), Ref(6)}, 0, 1,
             {4, 2, 6, 9, 1, 3}));
    // A fixed seed gives the same damage on each run, so a failure can be repeated. The numbers
    // are used directly, without a library distribution whose results may differ between
    // platforms.
    std::mt19937 rng(20261222);
    int refused = 0;
    for (int round = 0; round < 5000; ++round) {
        Bytes file = original;
        const int flips = 1 + static_cast<int>(rng() % 4);
        // One to four bytes are overwritten. A place can be hit twice or receive the value it had,
        // so a round may also leave the file as it was.
        for (int k = 0; k < flips; ++k) file[rng() % file.size()] = static_cast<uint8_t>(rng());
        std::optional<SaveKull> read = profile::Decode(View(file));
        if (!read) {
            ++refused;
            continue;
        }
        // Encode drops the password and writes 0 for these two counters, so they are cleared
        // before comparing. Records are compared and not bytes, since ids in a damaged but
        // readable file may differ from the ones written.
        SaveKull expected = *read;
        expected.savedPassword.reset();
        expected.proPicInd2 = 0;
        expected.updateIndex = 0;
        EXPECT_EQ(profile::Decode(View(profile::Encode(*read))), expected);
    }
    // Guards against a reader that accepts everything, with which the loop alone could still pass.
    EXPECT_GT(refused, 0);
}

namespace {
// "0C 02000000 'Varkun'": hex bytes, and text between single quotes taken as is.
Bytes Literal(std::string_view s) {
    Bytes out;
    // Setting bit 0x20 makes a letter lower case, so 'F' becomes 'f' and gives 5 + 10 = 15. Digits
    // are told apart first, because they sort before the letters.
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 0; i < s.size();) {
        if (s[i] == ' ' || s[i] == '\n') {
            ++i;
        } else if (s[i] == '\'') {
            // Quoted text needs its closing quote and can't contain one.
            size_t end = s.find('\'', i + 1);
            out.insert(out.end(), s.begin() + i + 1, s.begin() + end);
            i = end + 1;
        } else {
            // The two digits of a byte must stand together; blanks are skipped only between bytes.
            out.push_back(static_cast<uint8_t>(digit(s[i]) * 16 + digit(s[i + 1])));
            i += 2;
        }
    }
    return out;
}
}  // namespace

TEST(SaveKullFormat, WritesTheLayoutByteForByte) {
    // Written out in full, independent of the assembler above.
    const Bytes expected = Literal(
        "00 01000000 FFFFFFFF 01000000 00000000 "
        "0C 02000000 0B 'Varkun.Game' "
        "05 01000000 08 'SaveKull' 0E000000 "
        "0D 'savedUsername' 0A 'savedEmail' 0D 'savedPassword' 06 'userid' 0B 'vikingDate2' 08 'rateDate' "
        "0B 'yeniOyuncus' 0B 'isSoundsOnS' 0A 'proPicInd2' 0D 'girisRekSayac' 09 'rateSayac' "
        "0B 'updateIndex' 08 'language' 06 'rekind' "
        "01 01 01 01 01 01 00 00 00 00 00 00 00 00 "
        "01 01 08 08 08 08 08 08 "
        "02000000 "
        "06 03000000 04 'Zav7' 06 04000000 06 'Zav742' 0A 06 05000000 00 06 06000000 0A '22-12-2026' 09 06000000 "
        "01 00 00000000 FEFFFFFF 07000000 00000000 02000000 00010000 "
        "0B");
    SaveKull r;
    r.savedUsername = "Zav7";
    r.savedEmail = "Zav742";
    // Set so that the null record 0A in the third slot shows that the writer leaves it out.
    r.savedPassword = "dropped";
    // An empty string still gets a record with an id and length 0; only an unset one is written as
    // null.
    r.userid = "";
    r.vikingDate2 = "22-12-2026";
    // Equal to the date above, so it is written as a reference (09) to id 6.
    r.rateDate = "22-12-2026";
    r.yeniOyuncus = true;
    r.girisRekSayac = -2;
    r.rateSayac = 7;
    r.updateIndex = 12;
    r.language = 2;
    r.rekind = 256;
    EXPECT_EQ(profile::Encode(r), expected);
    // The password and the counter 12 never reached the bytes, so they are cleared before the
    // comparison.
    r.savedPassword.reset();
    r.updateIndex = 0;
    EXPECT_EQ(profile::Decode(View(expected)), r);
}
