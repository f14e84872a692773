// Name forms and record values.
#include <gtest/gtest.h>

#include "cloud/names.h"
#include "cloud/record.h"

using namespace cloud;

// Language 1 lowercases by Turkish rules; language 2 does not. A dot becomes "x.x" and a comma
// becomes "w", while spaces and signs such as § are dropped, so a name made of dropped signs ends
// as an empty login.
TEST(Names, LoginNormalisation) {
    struct Case {
        const char* typed;
        int language;
        const char* login;
    };
    const Case cases[] = {
        {"Ali.Veli", 2, "alix.xveli"},
        {"Ali Veli", 2, "alixveli"},
        {"Çağrı", 1, "çağrı"},
        {"a,b", 2, "awb"},
        {"§§", 2, ""},
        {"ISIK", 1, "ısık"},       // Turkish culture: dotless i
        {"ISIK", 2, "isik"},
        {"a/b\x01<c>", 2, "a/bc"},  // "/" is allowed in a login name, control characters and <> are not
        {"x+y=z?", 2, "x+y=z?"},
    };
    for (const Case& c : cases) EXPECT_EQ(NormaliseLoginName(c.typed, c.language), c.login) << c.typed;
}

// Unlike a login name, an index key keeps its dot as it is: "Zav_7.x" only changes case, while the
// space and "!" of "Ali Veli!" go.
TEST(Names, NameIndexKeys) {
    EXPECT_EQ(NameIndexKey("Ali Veli!", 2), "aliveli");
    EXPECT_EQ(NameIndexKey("Zav_7.x", 2), "zav_7.x");
    EXPECT_EQ(NameIndexKey("İSTANBUL", 1), "istanbul");
    EXPECT_EQ(ToLowerCulture(std::string("\xff\xfe", 2), 1), std::string("\xff\xfe", 2));  // not UTF-8: as it is
}

TEST(Record, IntegerValuesAndMissingKeys) {
    platform::DataSnapshot node("uid", nlohmann::json{{"Level", 24}, {"Big", 4294967296LL}, {"Text", "12"},
                                                      {"Bad", "12a"}, {"Neg", -3}, {"Frac", 1.5}, {"Name", "Zav7"}});
    EXPECT_EQ(ReadInt(node, "Level"), 24);
    EXPECT_EQ(ReadInt(node, "Text"), 12);
    EXPECT_EQ(ReadInt(node, "Neg"), -3);
    EXPECT_EQ(ReadInt(node, "Missing"), 0);
    // The whole text must be a number: "12a" gives 0, not the leading 12. In the same way 1.5
    // below is neither cut to 1 nor rounded to 2.
    EXPECT_EQ(ReadInt(node, "Bad"), 0);
    EXPECT_EQ(ReadInt(node, "Big"), 0);  // outside 32 bits
    EXPECT_EQ(ReadInt(node, "Frac"), 0);
    EXPECT_EQ(ReadLong(node, "Big"), 4294967296LL);
    EXPECT_EQ(ReadText(node, "Name"), "Zav7");
    EXPECT_EQ(ReadText(node, "Missing"), "");
}

TEST(Record, PowerAndPaths) {
    EXPECT_EQ(ComputePower(0, 0, 50, 100, 1000), 250);
    EXPECT_EQ(ComputePower(24, 13, 90, 160, 1500), 970);
    // 100 less in the last argument than in the line above takes 10 off the power, from 970 to
    // 960.
    EXPECT_EQ(ComputePower(24, 13, 90, 160, 1400), 960);
    EXPECT_EQ(ScoresPath("abc"), "Scores/abc");
    // The slash is escaped because it separates path levels; "a/b" must stay one level.
    EXPECT_EQ(UserCheckPath("a/b", "u"), "UserCheck/a%2Fb/u");
}
