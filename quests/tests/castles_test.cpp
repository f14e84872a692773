// The castle screen, the loading screen, the enemy tags, the progress meter
// and the older mission list.
#include "quest_fixture.h"

#include "quests/castles.h"
#include "quests/missions.h"

namespace {

// Collects positions in ascending order, so the result can be compared directly with Range(). An
// unset reference is skipped rather than dereferenced, and the open parameter type lets one helper
// serve arrays of different lengths.
std::vector<int> ShownIndices(const auto& objects) {
    std::vector<int> out;
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].Get() && objects[i]->ActiveSelf()) out.push_back(static_cast<int>(i));
    return out;
}

// Gives an empty list when `from` equals `to`, which is how the level 0 rows say that nothing is
// marked or won.
std::vector<int> Range(int from, int to) {  // [from, to)
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
}

}  // namespace

class CastleScreens : public QuestWorld {
protected:
    // Builds a new screen for each case on an inactive object, so nothing runs until Show(). The
    // panels start shown, so a mark, map or button that should be hidden passes only if the screen
    // hides it. Each text carries its index, which lets a test tell which castle was picked.
    KalelerStart& CastleScreen() {
        KalelerStart& s = Screen<KalelerStart>("castles");
        for (size_t i = 0; i < s.done.size(); ++i) s.done[i] = &Panel("done", true);
        for (size_t i = 0; i < s.maps.size(); ++i) s.maps[i] = &Panel("map", true);
        for (size_t i = 0; i < s.trtexts.size(); ++i) s.trtexts[i] = "castle text " + std::to_string(i);
        s.t1 = &Label("t1");
        s.startButton = &Panel("start", true);
        s.rekStart = &Panel("refillStart", true);
        s.destekButton = &Panel("bonuses", true);
        return s;
    }
    // The won and not-yet panels all start hidden, the reverse of CastleScreen(), so here the
    // screen itself must show the right ones.
    LoadingScene& Loading() {
        LoadingScene& s = Screen<LoadingScene>("loading");
        for (size_t i = 0; i < 5; ++i) {
            s.done[i] = &Panel("won");
            s.fail[i] = &Panel("notYet");
        }
        s.kaleAdi = &Label("name");
        return s;
    }
};

TEST_F(CastleScreens, CastleScreenByLevel) {
    struct Case {
        int level;
        int region;
        int conquered;  // castles marked
        const char* text;
        bool startButtons;
    };
    // Five levels make one castle. Level 23 gives castle 23 / 5 = 4, so castles 0 to 3 are marked,
    // text 4 is shown and the map is region 1. Level 80 gives 16, one past the last castle: all
    // sixteen are marked, the map stays at region 3 and the start button goes away.
    const Case cases[] = {
        {0, 0, 0, "castle text 0", true},
        {23, 1, 4, "castle text 4", true},
        {79, 3, 15, "castle text 15", true},
        {80, 3, 16, KalelerStart::kAllConquered, false},
    };
    // Plenty of every potion keeps the refill button out of this test, so the start button depends
    // on the level alone.
    lm->hp = lm->zp = lm->sp = 5;
    for (const Case& c : cases) {
        platform::GlobalVariables::Set("Level", c.level);
        KalelerStart& s = CastleScreen();
        Show(s);
        EXPECT_EQ(s.kale, c.level / 5);
        EXPECT_EQ(ShownIndices(s.maps), std::vector<int>{c.region}) << c.level;
        EXPECT_EQ(ShownIndices(s.done), Range(0, c.conquered)) << c.level;
        EXPECT_EQ(s.t1->text, c.text);
        EXPECT_EQ(s.startButton->ActiveSelf(), c.startButtons) << c.level;
        EXPECT_FALSE(s.rekStart->ActiveSelf());
    }
    // The loop compares the text with the constant itself and would not notice a trimmed constant,
    // so the closing space is checked separately.
    EXPECT_EQ(std::string(KalelerStart::kAllConquered).back(), ' ');
}

TEST_F(CastleScreens, StartButtonsFollowPotionsAndBonuses) {
    struct Case {
        int hp, zp, sp;
        bool g, c, h;
        bool refill;
        float x;
    };
    // Three of each potion are enough, but a single kind at 2 swaps the start button for the
    // refill one. The buttons move from x = 505 to 760 only in the row with all three bonuses
    // taken, where the bonuses button is hidden; two out of three change nothing.
    const Case cases[] = {
        {5, 5, 5, false, false, false, false, 505},
        {5, 2, 5, false, false, false, true, 505},
        {3, 3, 3, true, true, false, false, 505},
        {5, 5, 5, true, true, true, false, 760},
    };
    platform::GlobalVariables::Set("Level", 12);
    for (const Case& c : cases) {
        lm->hp = c.hp;
        lm->zp = c.zp;
        lm->sp = c.sp;
        lm->destekG = c.g;
        lm->destekC = c.c;
        lm->destekH = c.h;
        KalelerStart& s = CastleScreen();
        Show(s);
        EXPECT_EQ(s.rekStart->ActiveSelf(), c.refill);
        EXPECT_EQ(s.startButton->ActiveSelf(), !c.refill);
        EXPECT_EQ(s.destekButton->ActiveSelf(), !(c.g && c.c && c.h));
        // Both buttons are checked although only one is shown, because they share one place and
        // must move together.
        for (platform::SceneObject* b : {s.startButton.Get(), s.rekStart.Get()})
            EXPECT_EQ(b->LocalPosition(), glm::vec3(c.x, -82, 0));
    }
}

TEST_F(CastleScreens, LoadingScreenNamesTheCastleAndLoadsTheStage) {
    struct Case {
        int level;
        int language;
        const char* name;
        int won;
    };
    // Level 23 splits into castle 23 / 5 = 4 and stage 23 % 5 = 3. Three stages then show as won,
    // the other two as not yet, and the scene named "3" is loaded.
    const Case cases[] = {
        {0, 2, "Kulacahisar Castle", 0},
        {0, 1, "Kulacahisar Kalesi", 0},
        {23, 1, "Köprühisar Kalesi", 3},
        {79, 2, "Bursa Castle", 4},
    };
    for (const Case& c : cases) {
        // The previous case ended in a stage scene, and the check just before the load needs a
        // different starting scene. The screen parts survive this because Panel() keeps them
        // across loads.
        world->LoadScene("Main Menu");
        lm->language = c.language;
        platform::GlobalVariables::Set("Level", c.level);
        LoadingScene& s = Loading();
        Show(s);
        EXPECT_EQ(platform::GlobalVariables::GetNumber("Kaleindex"), c.level / 5);
        EXPECT_EQ(platform::GlobalVariables::GetNumber("Spotindex"), c.level % 5);
        EXPECT_EQ(s.kaleAdi->text, c.name);
        EXPECT_EQ(ShownIndices(s.done), Range(0, c.won));
        EXPECT_EQ(ShownIndices(s.fail), Range(c.won, 5));
        // Twelve seconds are 768 frames of 1/64 s. This runs 767 of them, so the next single frame
        // must be the one that loads the stage.
        Seconds(12 - kFrame);
        EXPECT_EQ(Scene(), "Main Menu");
        Frames(1);
        EXPECT_EQ(Scene(), std::to_string(c.level % 5)) << c.level;
    }
}

TEST_F(CastleScreens, EnemyTagsBySetAndRegion) {
    struct Case {
        int ind;
        int level;
        int language;
        size_t tags;
        std::vector<std::string> expected;  // the tags in order; "" left as it was
    };
    // Level 23 is castle 4, which opens region 1, so set 4 names that region's four lords and
    // leaves a fifth tag alone. Set 5 holds ten rebels and their chief, so the twelfth tag stays
    // as it was. Each `expected` list needs at least `tags` entries, since the check below indexes
    // it by tag.
    const Case cases[] = {
        {0, 0, 2, 2, {"Gate Guard", "Gate Guard"}},
        {3, 0, 1, 1, {"Muhafız"}},
        {4, 23, 2, 5, {"Tekfur of Köprühisar", "Tekfur of Yenişehir", "Tekfur of Koyunhisar", "Tekfur of İnegöl", ""}},
        {9, 79, 1, 4, {"Kestel Tekfuru", "Beyce Tekfuru", "Kite Tekfuru", "Bursa Tekfuru"}},
        {5, 0, 2, 12, {"Rebel", "Rebel", "Rebel", "Rebel", "Rebel", "Rebel", "Rebel", "Rebel", "Rebel", "Rebel",
                       "Rebel Chief", ""}},
        {5, 0, 1, 3, {"İsyancı", "İsyancı", "İsyancı"}},  // fewer tags than the set: the missing are skipped
        {6, 0, 2, 2, {"Guard", "Guard"}},
    };
    for (const Case& c : cases) {
        // The tags take the level from the manager's field, while the castle and loading screens
        // above are driven by the "Level" variable.
        lm->level = c.level;
        lm->language = c.language;
        EnemyNames& tags = Screen<EnemyNames>("tags");
        tags.ind = c.ind;
        for (size_t i = 0; i < c.tags; ++i) tags.names.push_back(&Label("tag"));
        Show(tags);
        Frames(1);
        for (size_t i = 0; i < c.tags; ++i) EXPECT_EQ(tags.names[i]->text, c.expected[i]) << c.ind << " tag " << i;
    }
}

TEST_F(CastleScreens, MeterShowsTheFractionThenHides) {
    platform::GlobalVariables::Set("QuestPer", 0.75);
    QuestMeter& meter = Screen<QuestMeter>("meter");
    meter.img = &Panel("fill", true).AddComponent<platform::Image>();
    Show(meter);
    EXPECT_FLOAT_EQ(meter.img->FillAmount(), 0.75f);
    EXPECT_FLOAT_EQ(meter.perc2, 0.75f);
    // Half a second is 32 frames: the meter must still be up after 31 and gone after one more.
    Seconds(0.5 - kFrame);
    EXPECT_TRUE(meter.Owner().ActiveSelf());
    Frames(1);
    EXPECT_FALSE(meter.Owner().ActiveSelf());
}

TEST_F(CastleScreens, MissionListMarksAndLines) {
    QuestUIManager& list = Screen<QuestUIManager>("missions");
    for (size_t i = 0; i < 20; ++i) {
        platform::SceneObject& entry = Panel("entry", true);
        // The order of creation matters: the checks below read child 0 as the done mark and child
        // 1 as the current one.
        for (const char* mark : {"done", "current"}) world->CreateObject(mark, &entry);
        list.levels[i] = &entry;
    }
    // The second character of the name chooses the field, so '1' goes to b1, '2' to b2 and the
    // rest to b3.
    for (const char* b : {"b1", "b2", "b3"}) (b[1] == '1' ? list.b1 : b[1] == '2' ? list.b2 : list.b3) = &Panel(b, true);
    list.levelNameText = &Label("name");
    list.t1 = &Label("t1");
    list.t2 = &Label("t2");
    list.t3 = &Label("t3");
    for (int i = 0; i < 20; ++i) list.levelNames.push_back("M" + std::to_string(i));

    // At level 3 entries 0 to 2 are done and entry 3 is current. The three lines surround the
    // level: the first carries number and name 2, the third number and name 4.
    lm->level = 3;
    list.SetUIs();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(list.levels[static_cast<size_t>(i)]->Child(0).ActiveSelf(), i < 3) << i;
        EXPECT_EQ(list.levels[static_cast<size_t>(i)]->Child(1).ActiveSelf(), i == 3) << i;
    }
    EXPECT_EQ(list.levelNameText->text, "''M2''");
    EXPECT_EQ(list.t1->text, "2. Görev: M2");
    EXPECT_EQ(list.t3->text, "4. Görev: M4");
    EXPECT_TRUE(list.b2->ActiveSelf());
    EXPECT_FALSE(list.b1->ActiveSelf());

    lm->level = 19;  // the third line names a mission the scene does not have
    // The names run from M0 to M19, so index 20 is one past the end. The line must keep its number
    // and leave the name empty instead of reading beyond the list.
    list.SetUIs();
    EXPECT_EQ(list.t3->text, "20. Görev: ");
    // Level 1 has a fixed first line that does not come from `levelNames`, and it shows b1 in
    // place of b2.
    lm->level = 1;
    list.SetUIs();
    EXPECT_EQ(list.t1->text, "1. Görev: Kaleye Giriş");
    EXPECT_TRUE(list.b1->ActiveSelf());
    lm->level = 21;  // outside the list: unchanged
    list.SetUIs();
    EXPECT_EQ(list.t1->text, "1. Görev: Kaleye Giriş");
}
