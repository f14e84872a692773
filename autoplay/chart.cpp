// The balance figures drawn with the plotting library: its svg driver for
// .svg files, its cairo png driver for .png.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include <plplot.h>

#include "autoplay/balance.h"
#include "quests/castles.h"

namespace autoplay {
namespace {

// Opens a chart in `file`; an empty text when it could be, else why not.
std::string Open(const std::filesystem::path& file, int pagesDown) {
    std::string extension = file.extension().string();
    // Makes .SVG and .PNG work too. The unsigned char matters: tolower is undefined for negative
    // values, which a plain char may hold.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const char* device = extension == ".svg" ? "svg" : extension == ".png" ? "pngcairo" : nullptr;
    if (!device) return "a chart is an .svg or a .png file, not \"" + file.string() + "\"";
    // Tried out before the library gets the path, so that an unwritable file comes back as text.
    // The probe empties a file already there.
    if (FILE* probe = std::fopen(file.string().c_str(), "wb")) {
        std::fclose(probe);
    } else {
        return "cannot write the chart " + file.string();
    }
    // The device, file name, geometry, background and page split must all be set before plinit,
    // which opens the page with them.
    plsdev(device);
    plsfnam(file.string().c_str());
    plsetopt("geometry", pagesDown > 1 ? "900x900" : "900x600");
    plscolbg(255, 255, 255);  // a white page, dark ink
    plscol0(15, 0, 0, 0);
    plssub(1, pagesDown);
    plinit();
    plfontld(1);
    return "";
}

// Redefines the palette entry and makes it the current colour, so it holds for all drawing until
// the next Ink.
void Ink(int index, int r, int g, int b) { plscol0(index, r, g, b); plcol0(index); }

// A bar of the given height centred on x.
void Bar(PLFLT x, PLFLT height) {
    // Corners in order round the bar, 0.8 wide, which leaves a gap of 0.2 between neighbouring
    // castles.
    PLFLT xs[4] = {x - 0.4, x - 0.4, x + 0.4, x + 0.4}, ys[4] = {0.0, height, height, 0.0};
    plfill(4, xs, ys);
}

}  // namespace

std::string ChartBalance(const BalanceResult& result, const std::filesystem::path& file) {
    if (std::string why = Open(file, 1); !why.empty()) return why;
    std::vector<PLFLT> wonX, wonY, lostX, lostY;
    // Starts at 1 so that the time axis has a width even with no runs.
    double longest = 1.0;
    for (const FightRun& r : result.each) {
        longest = std::max(longest, r.seconds);
        (r.won ? wonX : lostX).push_back(r.seconds);
        (r.won ? wonY : lostY).push_back(100.0 * r.healthLeft);
    }
    // Chosen before plenv, which draws the axes in the current colour.
    Ink(15, 0, 0, 0);
    plenv(0.0, longest * 1.05, 0.0, 100.0, 0, 0);
    const std::string title = result.fight + ": " + std::to_string(result.wins) + " of " + std::to_string(result.runs) +
                              " won";
    pllab("fight time (s of game time)", "hero's health left (%)", title.c_str());
    Ink(2, 0, 150, 60);
    if (!wonX.empty()) plpoin(PLINT(wonX.size()), wonX.data(), wonY.data(), 4);
    Ink(1, 200, 30, 30);
    if (!lostX.empty()) plpoin(PLINT(lostX.size()), lostX.data(), lostY.data(), 5);
    // The quartiles of the fight time as dashed lines.
    Ink(3, 60, 60, 200);
    // The line style stays set until changed, so it goes back to solid after the loop.
    pllsty(2);
    for (double x : {result.seconds.q1, result.seconds.median, result.seconds.q3}) {
        PLFLT xs[2] = {x, x}, ys[2] = {0.0, 100.0};
        plline(2, xs, ys);
    }
    pllsty(1);
    Ink(15, 0, 0, 0);
    // A negative offset puts the text inside the top edge; 0.98 with justification 1.0 makes it
    // end near the right side.
    plmtex("t", -1.5, 0.98, 1.0, "green: won   red: lost   blue: time quartiles");
    plend();
    return "";
}

std::string ChartCampaign(const CampaignResult& result, const std::filesystem::path& file) {
    // Tested before Open, so no empty file is left behind.
    if (result.castles.empty()) return "the campaign took no castle: nothing to draw";
    if (std::string why = Open(file, 2); !why.empty()) return why;
    std::vector<PLFLT> x, day, rate;
    int lastDay = 1;
    for (const CastleTaken& c : result.castles) {
        // Castles are stored from 0 and shown from 1.
        x.push_back(c.castle + 1);
        day.push_back(c.day);
        const int fights = c.won + c.lost;
        // 5 won and 3 lost give 62.5.
        rate.push_back(fights > 0 ? 100.0 * c.won / fights : 0.0);
        lastDay = std::max(lastDay, c.day);
    }
    Ink(15, 0, 0, 0);
    // Half a castle of room at each end keeps the first and last bars, 0.4 to either side, inside
    // the frame.
    plenv(0.5, quests::kCastleCount + 0.5, 0.0, lastDay + 1.0, 0, 0);
    pllab("castle", "game day taken", "The campaign played by the automatic hero: the day each castle fell");
    Ink(3, 60, 60, 200);
    plline(PLINT(x.size()), x.data(), day.data());
    plpoin(PLINT(x.size()), x.data(), day.data(), 17);
    Ink(15, 0, 0, 0);
    // A second plenv moves on to the lower of the two subpages that Open asked for.
    plenv(0.5, quests::kCastleCount + 0.5, 0.0, 100.0, 0, 0);
    pllab("castle", "stages won (%)", "The hero's win rate at each castle's stages");
    Ink(2, 0, 150, 60);
    for (size_t i = 0; i < x.size(); ++i) Bar(x[i], rate[i]);
    plend();
    return "";
}

}  // namespace autoplay
