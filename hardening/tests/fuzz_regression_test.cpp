// Inputs the fuzz targets found faults with (fuzz/corpus/*/regression-*),
// held as plain tests so that every build checks them, not only the fuzz run.
#include <gtest/gtest.h>

#include "cloud/record.h"
#include "platform/framework/content.h"

TEST(FuzzRegression, ContentNumbersOutsideTheirRange) {
    struct Case {
        const char* json;
        bool wideOk;    // read as int64
        bool narrowOk;  // read as int
    };
    const Case cases[] = {
        {R"({"n": 1e40})", false, false},                  // a float outside int64 (was undefined behaviour)
        {R"({"n": -1e19})", false, false},
        {R"({"n": 18446744073709551615})", false, false},  // unsigned beyond int64 (was read as -1)
        {R"({"n": 9223372036854775807})", true, false},
        {R"({"n": -9223372036854775808})", true, false},
        {R"({"n": 4.0})", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        platform::ContentErrors errors;
        const std::optional<nlohmann::json> doc = platform::Content::ParseText(c.json, "case.json", errors);
        // Parsing has to succeed here: the range is checked by the typed read, not by ParseText.
        ASSERT_TRUE(doc);
        int64_t wide = 0;
        int narrow = 0;
        {
            platform::ContentReader reader(*doc, "case.json", errors);
            EXPECT_EQ(reader.Field("n", wide), c.wideOk);
        }
        {
            platform::ContentReader reader(*doc, "case.json", errors);
            EXPECT_EQ(reader.Field("n", narrow), c.narrowOk);
        }
    }
}

// A double ends near 1.8e308, so 1e400 has no finite value. ParseText must answer with no document
// and a recorded error, at top level, inside an object or in an array.
TEST(FuzzRegression, ContentNumberTooLargeForADoubleIsAnError) {
    for (const char* text : {"3e366/.1", R"({"speed": 1e400})", "[-1e999]"}) {
        SCOPED_TRACE(text);
        platform::ContentErrors errors;
        std::optional<nlohmann::json> doc;
        // Assigned inside the macro so that an exception counts as a failure and the remaining
        // checks still run.
        EXPECT_NO_THROW(doc = platform::Content::ParseText(text, "big.json", errors));
        EXPECT_FALSE(doc);
        EXPECT_FALSE(errors.Empty());
    }
}

// Both parsers must agree on what is an integer: one optional sign followed by digits. An empty
// text or a lone sign is refused.
TEST(FuzzRegression, IntegerTextTakesOneSign) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {{"+-81", false, 0}, {"-+5", false, 0}, {"++5", false, 0}, {"+5", true, 5},
                          {"-5", true, -5},   {"-0", true, 0},   {"", false, 0},    {"-", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int out = 0;
        int64_t wide = 0;
        EXPECT_EQ(cloud::ParseInt32(c.text, out), c.ok);
        EXPECT_EQ(cloud::ParseInt64(c.text, wide), c.ok);
        // After a refusal the content of `out` is left unchecked.
        if (c.ok) {
            EXPECT_EQ(out, c.value);
        }
    }
}
