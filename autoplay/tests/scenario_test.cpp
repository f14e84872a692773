// Scenarios: the ones in content/scenarios/, bad files, failed expectations
// and the prepared player.
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include "autoplay/scenario.h"
#include "fixture.h"

namespace {

using ::testing::HasSubstr;

class Scenarios : public FreshFolders {
protected:
    // Runs a scenario given as text, in a fresh temporary folder; its output.
    std::string Run(const std::string& text, int& status, const std::string& dataDir = {}) {
        const std::string file = Folder("file") + "/scenario.json";
        // The temporary stream is closed at the end of this statement, so the whole text is on
        // disk before ScenarioMain opens the file.
        std::ofstream(file) << text;
        autoplay::ScenarioOptions o;
        o.dataDir = dataDir;
        o.content = Content();
        o.cheapPasswordHashing = true;
        std::ostringstream out;
        // The tests below tell three results apart: 0 when all expectations are met, 1 when a step
        // fails, and 2 when the file itself is refused.
        status = autoplay::ScenarioMain(file, o, out);
        return out.str();
    }
};

TEST_F(Scenarios, EveryScenarioOfTheContentIsMet) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Content() / "scenarios")) {
        if (entry.path().extension() != ".json") continue;
        ++count;
        autoplay::ScenarioOptions o;
        o.content = Content();
        o.cheapPasswordHashing = true;
        std::ostringstream out;
        // A failure here does not end the loop, so one run reports every scenario that is not met.
        EXPECT_EQ(autoplay::ScenarioMain(entry.path(), o, out), 0) << entry.path() << "\n" << out.str();
        EXPECT_THAT(out.str(), HasSubstr("passed: ")) << entry.path();
    }
    // Guards against a folder without scenarios, where the loop would check nothing and the test
    // would still pass.
    EXPECT_GE(count, 1);
}

TEST_F(Scenarios, TheStartingPlayerIsThePreparedRecordAndTypingReachesTheGame) {
    int status = -1;
    // Level 23 is four castles of five stages plus three stages, which is why the screen must show
    // stage 4 of 5; Can 1500 comes back as Health 1500. The limit of 13 s for the scene leaves one
    // second beyond the 12 s loading screen. The backslashes are part of the JSON, since a raw
    // string passes them on unchanged.
    const std::string out = Run(R"({"seed": 1, "player": {"Level": 23, "Name": "Tester", "Can": 1500},
        "steps": [{"press": "profile"}, {"shows": "Tester"}, {"type": "newName", "text": "Ayşe"}, {"press": "rename"},
                  {"expect": "record written: Scores/Name = \"Ayşe\"", "within": 5},
                  {"press": "profileBack"},
                  {"press": "castles"}, {"shows": "Next castle: Köprühisar Castle."},
                  {"press": "start"}, {"expect": "scene: 3", "within": 13},
                  {"shows": "Köprühisar Castle, stage 4 of 5"}, {"shows": "Health 1500"}]})",
                                status);
    EXPECT_EQ(status, 0) << out;
    // Only the expect and shows steps count: two expects and four shows make 6, while press and
    // type steps add nothing.
    EXPECT_THAT(out, HasSubstr("passed: 6 expectations met"));
}

// Both cases share the seed, the player and the other steps, so the two seconds of walking or
// waiting alone decide the outcome. The waiting hero is still standing after 60 s, so "stage lost"
// is not met and the status is 1.
TEST_F(Scenarios, TheMovementKeysWalkTheHeroIntoTheGuards) {
    // A frail hero that stands still never reaches the spawners; walked forward it wakes the guards and falls.
    struct Case {
        const char* input;
        int status;
    } cases[] = {{R"({"move": "forward", "for": 2})", 0}, {R"({"wait": 2})", 1}};
    for (const Case& c : cases) {
        int status = -1;
        // The case's input is one whole step, spliced between two pieces of JSON that bring the
        // commas around it.
        const std::string out = Run(std::string(R"({"seed": 4, "player": {"Can": 200}, "steps": [{"press": "castles"},
            {"press": "start", "at": 3}, {"expect": "scene: 0", "within": 13}, )") +
                                        c.input + R"(, {"expect": "stage lost", "within": 60}]})",
                                    status);
        EXPECT_EQ(status, c.status) << c.input << "\n" << out;
        // The start waited for its time: 3 s after the steps began, then the 12 s loading screen.
        const size_t at = out.find("] scene: 0");
        ASSERT_NE(at, std::string::npos) << out;
        // Searching back from the closing bracket finds the opening one of the same line, and stod
        // skips the padding and stops at the bracket: "[   17.600] scene: 0" gives 17.6. The sum
        // is 17.5, of which 2.5 s is the start-up before the main menu.
        EXPECT_GE(std::stod(out.substr(out.rfind('[', at) + 1)), 2.5 + 3.0 + 12.0) << out;
    }
}

// Failure messages count the steps from 1, unlike the field paths of a refused file, which count
// from 0. The first case compares printed event times as well, so a change in the start-up timing
// shows up here. In the second, 3 s cannot be enough for a loading screen of 12 s.
TEST_F(Scenarios, AnExpectationNotMetSaysWhatHappenedInstead) {
    struct Case {
        const char* steps;
        const char* said;
    } cases[] = {
        {R"([{"press": "castles"}, {"expect": "stage won", "within": 2}])",
         "FAILED: step 2 (expect \"stage won\" within 2 s): not met within 2 s; the events since the last one met:\n"
         "  [    0.000] scene: StartingScene\n  [    1.031] power: 250\n  [    2.516] scene: Main Menu EN\n"},
        {R"([{"press": "castles"}, {"press": "start"}, {"expect": "scene: 0", "within": 3}])",
         "FAILED: step 3 (expect \"scene: 0\" within 3 s): not met within 3 s"},
        {R"([{"press": "nowhere"}])", "FAILED: step 1 (press nowhere): it could not be done: error: no active button named \"nowhere\""},
        {R"([{"shows": "Stage won!", "within": 0.5}])",
         "FAILED: step 1 (shows \"Stage won!\" within 0.5 s): not met within 0.5 s; the screen shows instead:\nscene: Main Menu EN"},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string out = Run(std::string(R"({"seed": 2, "steps": )") + c.steps + "}", status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_THAT(out, HasSubstr(c.said)) << out;
        // A failed run must not print the success line as well. Not is found without a using
        // declaration because its argument's type belongs to the testing namespace.
        EXPECT_THAT(out, Not(HasSubstr("passed:")));
    }
}

// Each text has one fault, and the message must name its place as a path: "steps/1/within" is the
// field within of the second step. Limits are tried just outside the range, such as Level 81 where
// 80 is the highest.
TEST_F(Scenarios, ABadFileExitsTwoNamingTheField) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"{\"steps\": [", "not JSON: "},
        {R"({"name": 44e4444, "steps": [{"wait": 1}]})", "not JSON: "},  // too large for a double (ended the program)
        {"[1, 2]", "the file: a scenario is a JSON object"},
        {R"({"steps": [{"wait": 1}], "speed": 2})", "\"speed\": unknown field"},
        {R"({"name": "no steps"})", "\"steps\": missing"},
        {R"({"steps": []})", "\"steps\": must be a list of at least one step"},
        {R"({"steps": [{"wait": 1, "press": "start"}]})", "\"steps/0\": has both \"press\" and \"wait\""},
        {R"({"steps": [{"hop": 1}]})", "\"steps/0\": has no action"},
        {R"({"steps": [{"wait": -1}]})", "\"steps/0/wait\": must be a number of seconds above 0 to 3600"},
        {R"({"steps": [{"wait": 1}, {"expect": "x", "within": "soon"}]})", "\"steps/1/within\": must be a number"},
        {R"({"steps": [{"press": "start", "text": "x"}]})", "\"steps/0/text\": unknown field for a \"press\" step"},
        {R"({"steps": [{"key": "jump"}]})", "\"steps/0/key\": not a fight control"},
        {R"({"steps": [{"move": "forward"}]})", "\"steps/0/for\": missing"},
        {R"({"steps": [{"type": "newName"}]})", "\"steps/0/text\": missing"},
        {R"({"steps": [{"fight": "sometimes"}]})", "\"steps/0/fight\": must be one of \"auto\", \"manual\""},
        {R"({"steps": [{"press": ""}]})", "\"steps/0/press\": must be a text of one line, not empty"},
        {R"({"player": {"Gold": 5}, "steps": [{"wait": 1}]})", "\"player/Gold\": not a key of the player's record"},
        {R"({"player": {"Level": 81}, "steps": [{"wait": 1}]})", "\"player/Level\": must be a whole number from 0 to 80"},
        {R"({"player": {"Can": 1.5}, "steps": [{"wait": 1}]})", "\"player/Can\": must be a whole number"},
        {R"({"player": {"Name": 7}, "steps": [{"wait": 1}]})", "\"player/Name\": must be a text of 1 to 64 bytes"},
        {R"({"seed": "seven", "steps": [{"wait": 1}]})", "\"seed\": must be a whole number"},
        {R"({"language": "de", "steps": [{"wait": 1}]})", "\"language\": must be one of \"en\", \"tr\""},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string out = Run(c.text, status);
        EXPECT_EQ(status, 2) << c.text << "\n" << out;
        EXPECT_THAT(out, HasSubstr(c.error)) << c.text;
        // The error has to be the first thing printed, so no game event may come before it: the
        // file is refused before anything is played.
        EXPECT_THAT(out, ::testing::StartsWith("error: ")) << c.text;
    }
    std::ostringstream out;
    // The folder exists and is empty, so only the file itself is missing. Default options are
    // enough, as the run ends before it needs any content.
    EXPECT_EQ(autoplay::ScenarioMain(Folder("none") + "/missing.json", {}, out), 2);
    EXPECT_THAT(out.str(), HasSubstr("missing.json: not a file"));
}

}  // namespace
