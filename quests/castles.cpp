/*
 * Turns the player's level into what the campaign's screens show and hands the chosen stage on to
 * the next scene. The castle and loading screens read the framework variable "Level" and split it
 * by the same division, while the enemy tags take the level from the live game manager. The
 * loading screen stores "Kaleindex" and "Spotindex" before its delayed scene load, since the stage
 * depends on them. Scene references are checked before use, so a missing widget is skipped.
 */
#include "quests/castles.h"

#include "game/login_manager.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/variables.h"
#include "quests/screen_support.h"

namespace quests {

// The three name tables share one index, level / 5, so a castle added or moved in one has to
// change in the others too.
const std::array<const char*, kCastleCount> kCastleNames = {
    "Kulacahisar", "Yarhisar", "Karacahisar", "Bilecik", "Köprühisar", "Yenişehir", "Koyunhisar", "İnegöl",
    "Lefke",       "Mekece",   "Geyve",       "İznik",   "Kestel",     "Beyce",     "Kite",       "Bursa"};

const std::array<const char*, kCastleCount> kCastleNamesTR = {
    "Kulacahisar Kalesi", "Yarhisar Kalesi", "Karacahisar Kalesi", "Bilecik Kalesi",
    "Köprühisar Kalesi",  "Yenişehir Kalesi", "Koyunhisar Kalesi", "İnegöl Kalesi",
    "Lefke Kalesi",       "Mekece Kalesi",   "Geyve Kalesi",       "İznik Kalesi",
    "Kestel Kalesi",      "Beyce Kalesi",    "Kite Kalesi",        "Bursa Kalesi"};

const std::array<const char*, kCastleCount> kCastleNamesEN = {
    "Kulacahisar Castle", "Yarhisar Castle", "Karacahisar Castle", "Bilecik Castle",
    "Köprühisar Castle",  "Yenişehir Castle", "Koyunhisar Castle", "İnegöl Castle",
    "Lefke Castle",       "Mekece Castle",   "Geyve Castle",       "İznik Castle",
    "Kestel Castle",      "Beyce Castle",    "Kite Castle",        "Bursa Castle"};

// A region is four castles of five stages, hence steps of 20. Level 37 is region 1; a negative
// level falls into region 0, and 60 and up, the final 80 included, into region 3.
int LordRegion(int level) {
    if (level < 20) return 0;
    if (level < 40) return 1;
    if (level < 60) return 2;
    return 3;
}

std::string LordTitle(int castle, bool turkish) {
    // An index outside the table gives an empty title instead of an out-of-range read.
    if (castle < 0 || castle >= kCastleCount) return {};
    const std::string name = kCastleNames[static_cast<size_t>(castle)];
    return turkish ? name + " Tekfuru" : "Tekfur of " + name;
}

}  // namespace quests

using quests::SetShown;

// ---------------------------------------------------------------- castle screen

void KalelerStart::OnEnable() {
    level = quests::IntVariable("Level");
    // Integer division: level 37 gives castle 7, hence text 7, map 1 and conquered marks 0 to 6.
    // Level 80 gives 16, one past the last text, so trtexts is read only below the final level.
    kale = level / quests::kStagesPerCastle;
    const LoginManager* lm = quests::Manager();
    if (level < quests::kFinalLevel) {
        if (kale >= 0) quests::SetText(t1, trtexts[static_cast<size_t>(kale)]);
        // One supply below 3 is enough to swap the plain start button for the refill one. Without
        // a manager the plain button stays.
        const bool refill = lm && (lm->hp < 3 || lm->zp < 3 || lm->sp < 3);
        SetShown(startButton, !refill);
        SetShown(rekStart, refill);
        const bool allBonuses = lm && lm->destekG && lm->destekC && lm->destekH;
        SetShown(destekButton, !allBonuses);
        // With the bonus offer gone the start buttons take its place.
        const glm::vec3 place = allBonuses ? glm::vec3(760, -82, 0) : glm::vec3(505, -82, 0);
        // Both buttons are moved because either may be the visible one.
        for (const auto& button : {startButton, rekStart})
            if (platform::SceneObject* b = button.Get()) b->SetLocalPosition(place);
    } else {
        quests::SetText(t1, kAllConquered);
        SetShown(startButton, false);
        SetShown(rekStart, false);
    }
    // At level 80 castle 16 still selects the last region, and all sixteen marks are lit.
    const int region = kale < 4 ? 0 : kale < 8 ? 1 : kale < 12 ? 2 : 3;
    for (size_t m = 0; m < maps.size(); ++m) SetShown(maps[m], static_cast<int>(m) == region);
    for (size_t i = 0; i < done.size(); ++i) SetShown(done[i], static_cast<int>(i) < kale);
}

// ---------------------------------------------------------------- loading screen

LoadingScene::LoadingScene() {
    for (size_t i = 0; i < adlar.size(); ++i) {
        adlar[i] = quests::kCastleNamesTR[i];
        adlaren[i] = quests::kCastleNamesEN[i];
    }
}

void LoadingScene::OnEnable() {
    level = quests::IntVariable("Level");
    spot = level % quests::kStagesPerCastle;
    kale = level / quests::kStagesPerCastle;
    platform::GlobalVariables::Set("Kaleindex", kale);
    platform::GlobalVariables::Set("Spotindex", spot);
    // Level 80 passes the last castle: the name text is then left as it was.
    if (kale >= 0 && kale < quests::kCastleCount) {
        const size_t k = static_cast<size_t>(kale);
        quests::SetText(kaleAdi, quests::Turkish() ? adlar[k] : adlaren[k]);
    } else {
        platform::Log::Warning("loading screen: level " + std::to_string(level) + " names no castle");
    }
    // With spot 2, marks 0 and 1 show as won and 2 to 4 as not yet won. The other mark of each
    // pair is not touched.
    for (size_t i = 0; i < done.size(); ++i) SetShown(static_cast<int>(i) < spot ? done[i] : fail[i], true);
    Invoke("LoadScene", [this] { LoadScene(); }, LOAD_DELAY);
}

// Uses the spot stored by OnEnable, so a change of "Level" during the wait does not alter the
// scene.
void LoadingScene::LoadScene() { quests::Load(*this, std::to_string(spot)); }

// ---------------------------------------------------------------- enemy tags

void EnemyNames::Start() {
    const bool tr = quests::Turkish();
    auto tag = [&](size_t i, const std::string& text) {
        // A stage with fewer tags than its set names skips the missing ones.
        if (i < names.size()) quests::SetText(names[i], text);
    };
    auto every = [&](const char* turkish, const char* english) {
        for (size_t i = 0; i < names.size(); ++i) tag(i, tr ? turkish : english);
    };
    switch (ind) {
        case 0: every("Kapı Nöbetçisi", "Gate Guard"); break;
        case 1: every("Avlu Nöbetçisi", "Citadel Guard"); break;
        case 2: every("Sur Nöbetçisi", "Tower Guard"); break;
        case 3: every("Muhafız", "Knight"); break;
        case 5:
            // The order of the tags matters here: 0 to 9 are followers and 10 is their chief.
            for (size_t i = 0; i < 10; ++i) tag(i, tr ? "İsyancı" : "Rebel");
            tag(10, tr ? "İsyancı Başı" : "Rebel Chief");
            break;
        case 6:
            for (size_t i = 0; i < 14; ++i) tag(i, tr ? "Nöbetçi" : "Guard");
            break;
        // Other sets, 4 included, name the four lords of a region: level 37 is region 1, so
        // castles 4 to 7. Without a manager level 0 gives castles 0 to 3.
        default: {
            const LoginManager* lm = quests::Manager();
            const int region = quests::LordRegion(lm ? lm->level : 0);
            for (int i = 0; i < 4; ++i) tag(static_cast<size_t>(i), quests::LordTitle(4 * region + i, tr));
            break;
        }
    }
}

// ---------------------------------------------------------------- progress meter

void QuestMeter::OnEnable() {
    const std::optional<double> value = platform::GlobalVariables::GetNumber("QuestPer");
    // A variable without a value shows an empty meter.
    perc2 = value ? static_cast<float>(*value) : 0.0f;
    if (platform::Image* image = img.Get()) image->SetFillAmount(perc2);
    Invoke("Close", [this] { Close(); }, SHOW_SECONDS);
}

void QuestMeter::Close() { Owner().SetActive(false); }
