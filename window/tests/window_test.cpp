// The window as a person sees it: the varkun program run under a virtual X
// server with Mesa's software OpenGL, its screenshots read back pixel by pixel.
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "virtual_screen.h"
#include "window/window.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The environment variable wins over the path compiled in, so a built test can be pointed at
// another source folder without a rebuild.
fs::path Source() {
    const char* root = std::getenv("VARKUN_TEST_SOURCE");
    return root ? fs::path(root) : fs::path(VARKUN_SOURCE);
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs the program through the shell and waits for it, with both output streams sent to files in
// `folder` and read back. An empty `display` removes both display variables, so a desktop the
// tests run on cannot leak in. The arguments reach the shell unquoted, so paths in them must hold
// no spaces.
Outcome Varkun(const std::string& display, const std::string& arguments, const fs::path& folder) {
    const fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
    std::string command = std::string(VARKUN_PROGRAM) + " " + arguments + " >" + out.string() + " 2>" + err.string();
    command = (display.empty() ? "env -u DISPLAY -u WAYLAND_DISPLAY " : "DISPLAY=" + display + " ") + command;
    const int raw = std::system(command.c_str());
    Outcome run;
    // A command that did not exit normally has no exit status to extract, so it is reported as -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Read(out);
    run.err = Read(err);
    return run;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool Load(const fs::path& file) {
        int n = 0;
        // The last argument asks for three channels whatever the file holds, which is what the
        // factor 3 here and in At relies on.
        unsigned char* data = stbi_load(file.string().c_str(), &width, &height, &n, 3);
        if (!data) return false;
        rgb.assign(data, data + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
        stbi_image_free(data);
        return true;
    }
    // Rows are packed from the top with three bytes a pixel: in a picture 640 wide, (10, 2) starts
    // at byte (2 * 640 + 10) * 3 = 3870. Nothing checks the range, so callers must stay inside the
    // picture.
    const unsigned char* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    // Pixels left of `right` for which `match` holds.
    template <class Fn>
    int Count(int right, Fn&& match) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < right && x < width; ++x)
                if (match(At(x, y))) ++n;
        return n;
    }
};

// What the program said of each shot it took: its time, scene kind, strikes and buttons.
struct ShotFacts {
    double at = 0;
    bool fight = false;
    int striking = 0;
    struct Rect {
        std::string name;
        float x, y, w, h;
    };
    std::vector<Rect> buttons;
    std::vector<std::pair<float, float>> sparks;  // screen points of the hits' sparks
};

std::map<std::string, ShotFacts> Facts(const std::string& err) {
    std::map<std::string, ShotFacts> facts;
    std::istringstream lines(err);
    std::string line;
    // Has to match the whole line that Presenter::Shots prints, so a change of wording there needs
    // one here. The last group takes the tail, in which the two patterns below find buttons and
    // sparks in any number.
    const std::regex shot(R"(varkun window: shot (\S+) at ([0-9.]+) s, \d+x\d+, (fight|menu), striking (\d+), meshes \d+(.*))");
    const std::regex button(R"re(; button "([^"]+)" at ([0-9.]+),([0-9.]+) ([0-9.]+)x([0-9.]+))re");
    const std::regex spark(R"(; spark at (-?[0-9.e+-]+),(-?[0-9.e+-]+))");
    while (std::getline(lines, line)) {
        std::smatch m;
        // Other messages on the error stream are passed over.
        if (!std::regex_match(line, m, shot)) continue;
        ShotFacts f;
        f.at = std::stod(m[2]);
        f.fight = m[3] == "fight";
        f.striking = std::stoi(m[4]);
        const std::string rest = m[5];
        for (std::sregex_iterator it(rest.begin(), rest.end(), button), end; it != end; ++it)
            f.buttons.push_back({(*it)[1], std::stof((*it)[2]), std::stof((*it)[3]), std::stof((*it)[4]),
                                 std::stof((*it)[5])});
        for (std::sregex_iterator it(rest.begin(), rest.end(), spark), end; it != end; ++it)
            f.sparks.emplace_back(std::stof((*it)[1]), std::stof((*it)[2]));
        // Keyed by the bare file name, so two shots of the same name in different folders would
        // overwrite one another.
        facts[fs::path(m[1].str()).filename().string()] = f;
    }
    return facts;
}

class WindowShots : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's files; the
        // removal that follows clears what an earlier process with the same id may have left.
        folder = fs::temp_directory_path() / ("varkun-window-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST(WindowOptions, ShotsAreSecondsAndAPngFile) {
    struct Case {
        const char* text;
        bool ok;
        double at;
    };
    // "2s" fails because the number must use up all the text before the colon, "nan" because it
    // parses but is not finite, and "3:" because no file follows.
    const Case cases[] = {{"2.5:a.png", true, 2.5}, {"0:/tmp/x/y.png", true, 0.0}, {"a.png", false, 0},
                          {":a.png", false, 0},     {"-1:a.png", false, 0},         {"2:a.jpg", false, 0},
                          {"2s:a.png", false, 0},   {"nan:a.png", false, 0},        {"3:", false, 0}};
    for (const Case& c : cases) {
        window::Shot shot;
        std::string error;
        EXPECT_EQ(window::ParseShot(c.text, shot, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(shot.at, c.at) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST_F(WindowShots, BadOptionsEndWithStatusTwoBeforeAnyWindowOpens) {
    // No display at all: the options are refused before one is needed.
    EXPECT_EQ(Varkun("", "window --shot 1:a.png", folder).status, 2);
    // "12by7" is no size, and the refusal has to come with status 2, not the 1 that a missing
    // display gives.
    EXPECT_EQ(Varkun("", "window --size 12by7", folder).status, 2);
    // "soon" is no number, so the message expected below is the one ParseShot writes about the
    // seconds.
    const Outcome bad = Varkun("", "window --scenario x.json --shot soon:a.png", folder);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("a shot's time"), std::string::npos) << bad.err;
}

TEST_F(WindowShots, WithoutADisplayTheProgramSaysSoRatherThanPlayUnseen) {
    // These options are valid, so the run gets as far as Presenter::Open, whose failure WindowMain
    // turns into status 1.
    const Outcome run = Varkun("", "window --data " + (folder / "data").string(), folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
}

// One seeded scenario into a fight, drawn at 640x360: the menu's buttons where
// the panel put them, the hero at the centre, a foe's health bar, the weapon
// trail's white while a blade strikes and none once 0.25 s passed without one,
// and a hit's orange sparks around the point the hit's effect played at.
TEST_F(WindowShots, AScenarioDrawsItsMenusAndFightAndEndsAsTheHeadlessRunDoes) {
    VirtualScreen screen;
    if (screen.display.empty()) GTEST_SKIP() << "no X server could be started (is xvfb installed?)";
    const fs::path scenario = Source() / "window/tests/data/fight_shots.json";
    std::string arguments = "window --size 640x360 --scenario " + scenario.string() + " --data " +
                            (folder / "data").string() + " --shot 2.6:" + (folder / "menu.png").string();
    std::vector<std::string> fightShots;
    // Takes 61 shots 0.05 s apart, from 18.00 s to 21.00 s of game time, close enough together to
    // catch short strikes and sparks.
    for (int i = 0; i <= 60; ++i) {
        const std::string name = "fight" + std::to_string(i) + ".png";
        fightShots.push_back(name);
        arguments += " --shot " + std::to_string(18.0 + i * 0.05) + ":" + (folder / name).string();
    }
    const Outcome run = Varkun(screen.display, arguments, folder);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The same scenario without a window gets a data folder of its own, so neither run finds files
    // the other saved. Their standard output must be equal to the last byte, which is why the
    // window's own reports go to the error stream.
    const Outcome headless = Varkun("", "scenario " + scenario.string() + " --data " + (folder / "headless").string(), folder);
    EXPECT_EQ(headless.status, 0);
    EXPECT_EQ(run.out, headless.out);

    const std::map<std::string, ShotFacts> facts = Facts(run.err);
    // The 61 fight shots and the menu make 62. A shot that was missed or whose line did not parse
    // is caught here, before the lookups by name below.
    ASSERT_EQ(facts.size(), fightShots.size() + 1) << run.err;

    Picture menu;
    ASSERT_TRUE(menu.Load(folder / "menu.png"));
    ASSERT_EQ(menu.width, 640);
    const ShotFacts& menuFacts = facts.at("menu.png");
    EXPECT_FALSE(menuFacts.fight);
    ASSERT_FALSE(menuFacts.buttons.empty());
    for (const ShotFacts::Rect& b : menuFacts.buttons) {
        // Sampled 4 pixels in from the left edge at half height, where the centred caption does
        // not cover the button's colour. The plain blue is about (51, 102, 191), so it leads red
        // by 140 and green by 89, well over both limits.
        const unsigned char* p = menu.At(static_cast<int>(b.x + 4), static_cast<int>(b.y + b.h / 2));
        // The buttons' blue (or its lighter hover), not the panel's grey.
        EXPECT_GT(p[2], p[0] + 90) << b.name;
        EXPECT_GT(p[2], p[1] + 50) << b.name;
    }

    const int scene = 640 - 200;  // left of the side panel
    auto white = [](const unsigned char* p) { return p[0] >= 250 && p[1] >= 250 && p[2] >= 250; };
    auto healthBar = [](const unsigned char* p) { return p[0] >= 225 && p[1] <= 40 && p[2] <= 40; };
    // The sparks' orange, drawn unlit: redder than the target ring's lit yellow.
    auto sparkColour = [](const unsigned char* p) {
        // Green may reach at most 81% of red: with red at 230 it passes up to 186, and a yellow
        // with green at 200 does not.
        return p[0] >= 215 && p[1] >= 140 && p[1] * 100 <= p[0] * 81 && p[2] <= 90;
    };
    int strikesSeen = 0, trailsSeen = 0, quietShots = 0, sparkShots = 0;
    // Negative until a strike has been seen, so shots before the first strike count as quiet.
    double lastStrike = -1;
    for (const std::string& name : fightShots) {
        const ShotFacts& f = facts.at(name);
        ASSERT_TRUE(f.fight) << name;
        Picture p;
        ASSERT_TRUE(p.Load(folder / name)) << name;
        // The hero's green in the 24 x 24 pixels at the centre (the ground's is far duller).
        int green = 0;
        for (int y = p.height / 2 - 12; y < p.height / 2 + 12; ++y)
            for (int x = p.width / 2 - 12; x < p.width / 2 + 12; ++x) {
                const unsigned char* c = p.At(x, y);
                if (c[1] > c[0] + 60 && c[1] > c[2] + 60) ++green;
            }
        EXPECT_GT(green, 60) << name << ": the hero's green at the centre";
        EXPECT_GT(p.Count(scene, healthBar), 20) << name << ": a foe's health bar";
        const int trail = p.Count(scene, white);
        if (f.sparks.empty()) {
            EXPECT_EQ(p.Count(scene, sparkColour), 0) << name << " at " << f.at << " s: sparks without a hit";
        } else {
            ++sparkShots;
            // Looks in a box of 80 by 80 pixels around the reported point, cut to the picture and
            // to the part left of the panel.
            for (const auto& [sx, sy] : f.sparks) {
                int near = 0;
                for (int y = std::max(0, static_cast<int>(sy) - 40); y < std::min(p.height, static_cast<int>(sy) + 40); ++y)
                    for (int x = std::max(0, static_cast<int>(sx) - 40); x < std::min(scene, static_cast<int>(sx) + 40); ++x)
                        if (sparkColour(p.At(x, y))) ++near;
                EXPECT_GT(near, 8) << name << " at " << f.at << " s: no sparks around " << sx << "," << sy;
            }
        }
        // A single strike shot may lack a trail; the totals after the loop only ask that some
        // strike showed one.
        if (f.striking > 0) {
            ++strikesSeen;
            if (trail > 0) ++trailsSeen;
            lastStrike = f.at;
        } else if (lastStrike < 0 || f.at - lastStrike >= 0.25) {
            // Shots less than 0.25 s after a strike fall in neither branch, since the trail may
            // still be fading: 0.10 s after is not judged, 0.30 s after must show no white.
            ++quietShots;
            EXPECT_EQ(trail, 0) << name << " at " << f.at << " s: a trail " << f.at - lastStrike << " s after the last strike";
        }
    }
    // These totals make sure the cases did occur. Without them a scenario that never struck or hit
    // would pass the checks in the loop unnoticed.
    EXPECT_GT(strikesSeen, 0);
    EXPECT_GT(trailsSeen, 0) << "no trail drawn in " << strikesSeen << " shots of a strike";
    EXPECT_GT(quietShots, 0);
    EXPECT_GT(sparkShots, 0) << "no hit in any fight shot";
}

}  // namespace
