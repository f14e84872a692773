// The side quests: the daily-quest and raid panels, the duel menu's checks,
// the countdown, the raid waves and the outcome components.
#include "quest_fixture.h"

#include "quests/side_quests.h"

namespace {

// An unset reference counts as not shown, so a check on a part that was never assigned fails
// cleanly instead of crashing.
bool Shown(const platform::Ref<platform::SceneObject>& o) { return o.Get() && o->ActiveSelf(); }

}  // namespace

// Both the button and its text start shown in the loop, so the panel has to hide one of each pair.
// The two quests carry different dates in the first two rows, which would expose a panel that
// reads the wrong date.
TEST_F(QuestWorld, DailyButtonsFollowTheirDates) {
    struct Case {
        const char* isyanDate;
        const char* esirDate;
        bool rebellionOffered, captiveOffered;
    };
    // Only a date equal to today's closes a quest. "0", "Done" and yesterday's date all differ
    // from it and leave the button up.
    const Case cases[] = {
        {kToday, "0", false, true},          // rebellion done today, captive never done
        {"Done", kToday, true, false},       // rebellion failed today: still offered
        {"13-11-2023", "Done", true, true},  // done yesterday; failed today
    };
    for (const Case& c : cases) {
        db->isyanDate = c.isyanDate;
        db->esirDate = c.esirDate;
        DailyQuests& panel = Screen<DailyQuests>("daily");
        panel.button = &Panel("button", true);
        panel.text = &Panel("text", true);
        panel.b2 = &Panel("b2", true);
        panel.t2 = &Panel("t2", true);
        Show(panel);
        EXPECT_EQ(Shown(panel.button), c.rebellionOffered) << c.isyanDate;
        EXPECT_EQ(Shown(panel.text), !c.rebellionOffered) << c.isyanDate;
        EXPECT_EQ(Shown(panel.b2), c.captiveOffered) << c.esirDate;
        EXPECT_EQ(Shown(panel.t2), !c.captiveOffered) << c.esirDate;
    }
    // Before the server time is known every quest is offered.
    db->todaysDate.reset();
    // This date would close the rebellion if today were known. The button also starts hidden here,
    // so it is the panel that must show it, and the parts left unset must not stop it.
    db->isyanDate = kToday;
    DailyQuests& panel = Screen<DailyQuests>("daily");
    panel.button = &Panel("button");
    Show(panel);
    EXPECT_TRUE(Shown(panel.button));
    panel.StartQuest(1);
    Frames(1);
    EXPECT_EQ(Scene(), "G1");
}

TEST_F(QuestWorld, RaidPanelOpensAtTheLastLevel) {
    struct Case {
        int level;
        int language;
        bool open;
        const char* record;
    };
    // The record is 17 in every row, yet the locked row expects an empty line: the record is
    // written only once the raid is open. Levels 79 and 80 sit on either side of that limit.
    const Case cases[] = {
        {79, 2, false, ""},
        {80, 2, true, "Maximum number of enemies you have killed in a single raid: 17"},
        {80, 1, true, "Bir akında öldürdüğün en fazla düşman sayısı: 17"},
    };
    for (const Case& c : cases) {
        lm->level = c.level;
        lm->language = c.language;
        lm->sQuestRec = 17;
        DailyQuest2& panel = Screen<DailyQuest2>("raid");
        panel.button = &Panel("button", true);
        panel.text = &Panel("locked");
        panel.textRec = &Label("record");
        Show(panel);
        EXPECT_EQ(Shown(panel.button), c.open) << c.level;
        EXPECT_EQ(Shown(panel.text), !c.open) << c.level;
        EXPECT_EQ(panel.textRec->text, c.record);
    }
}

TEST_F(QuestWorld, DuelMenuChecksLevelAndTheDay) {
    struct Case {
        double level;           // "Level"; negative: no value
        int opponent;
        const char* cloudDate;  // DBManager.vikingDate
        const char* localDate;  // LoginManager.vikingDate2
        int warning;            // 0: the duel starts
    };
    // Opponent 2 needs level 20, so 19.9 cut down to 19 still gives warning 4. In the two rows at
    // level 60 the cloud date is today's, but only the row whose local date matches too gives
    // warning 2. In the last row both dates match as well, and warning 3 shows that the level is
    // tested before the day.
    const Case cases[] = {
        {19, 2, "0", "0", 4},
        {20, 2, "0", "0", 0},
        {19.9, 2, "0", "0", 4},           // truncated
        {-1, 1, "0", "0", 3},             // no "Level" counts as 0
        {60, 4, kToday, kToday, 2},       // won today here
        {60, 1, kToday, "13-11-2023", 0}, // won today on another device only
        {4, 1, kToday, kToday, 3},        // the level check comes first
    };
    for (const Case& c : cases) {
        // Without clearing, the row that wants no "Level" would inherit 19.9 from the row before
        // it.
        platform::GlobalVariables::Clear();
        if (c.level >= 0) platform::GlobalVariables::Set("Level", c.level);
        db->vikingDate = c.cloudDate;
        lm->vikingDate2 = c.localDate;
        // Reset so that the later check proves Checkind() stored the opponent. It is expected to
        // do so even when it ends in a warning.
        lm->vikingind = 0;
        VikingMenu& menu = Screen<VikingMenu>("duels");
        for (size_t i = 0; i < 7; ++i) menu.uyarilarEN[i] = &Panel("warning" + std::to_string(i + 1), i == 0);
        menu.uyariGOEN = &Panel("frame");
        Show(menu);
        // An earlier case may have moved on to the duel scene. Starting from the menu again makes
        // "no duel started" visible as an unchanged scene name.
        world->LoadScene("Main Menu");
        menu.Checkind(c.opponent);
        Frames(1);
        EXPECT_EQ(lm->vikingind, c.opponent);
        // A warning hides the other six (panel 1 starts shown); a started duel leaves them.
        for (size_t i = 0; i < 7; ++i) {
            const bool shown = static_cast<int>(i + 1) == c.warning || (i == 0 && c.warning == 0);
            EXPECT_EQ(menu.uyarilarEN[i]->ActiveSelf(), shown) << i;
        }
        EXPECT_EQ(menu.uyariGOEN->ActiveSelf(), c.warning != 0);
        EXPECT_EQ(Scene(), c.warning ? "Main Menu" : "G3") << c.level << " " << c.opponent;
    }
}

TEST_F(QuestWorld, DuelMenuIgnoresUnknownOpponentsAndOpensDetails) {
    platform::GlobalVariables::Set("Level", 80);
    VikingMenu& menu = Screen<VikingMenu>("duels");
    // Panels of both languages start shown, so hiding in one language can be told apart from
    // leaving the other untouched.
    for (size_t i = 0; i < 4; ++i) {
        menu.details[i] = &Panel("tr" + std::to_string(i), true);
        menu.detailsEN[i] = &Panel("en" + std::to_string(i), true);
    }
    menu.ustMenuEN = &Panel("top");
    menu.ustMenuTR = &Panel("topTR");
    Show(menu);
    // The menu's top part is chosen in Start(), so a frame runs before it is checked.
    Frames(1);
    EXPECT_TRUE(menu.ustMenuEN->ActiveSelf());
    EXPECT_FALSE(menu.ustMenuTR->ActiveSelf());
    // A valid choice is put in first, so that the out-of-range numbers 5 and 0 can be seen to
    // leave it alone.
    lm->vikingind = 3;
    menu.Checkind(5);
    menu.Checkind(0);
    EXPECT_EQ(lm->vikingind, 3);
    // Details count from 0 while Checkind() counts opponents from 1, so 2 here means the third
    // panel.
    menu.OpenDetail(2);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(menu.detailsEN[i]->ActiveSelf(), i == 2);
        EXPECT_TRUE(menu.details[i]->ActiveSelf());  // the other language's panels are left alone
    }
}

TEST_F(QuestWorld, CountdownRoundsHalvesToEvenAndEndsAtZero) {
    QuestEsir& quest = Screen<QuestEsir>("captives");
    quest.timerText = &Label("timer");
    quest.startPanelEN = &Panel("start");
    quest.endPanelEN = &Panel("end");
    quest.endPanelTR = &Panel("endTR");
    // Captives start hidden and enemies shown at all five positions. That is already right for
    // four of them, so the scene has to swap the pair at the chosen one.
    for (size_t i = 0; i < 5; ++i) {
        quest.esirUIs[i] = &Panel("esirUI", false);
        quest.enemyUIs[i] = &Panel("enemyUI", true);
        quest.esirGO[i] = &Panel("esir", false);
        quest.enemyGO[i] = &Panel("enemy", true);
    }
    Show(quest);
    Frames(1);
    EXPECT_TRUE(quest.startPanelEN->ActiveSelf());
    // Any position is accepted, so the test does not depend on which one gets picked. An index out
    // of range ends the test here, before the loop compares against it.
    ASSERT_GE(quest.ind, 0);
    ASSERT_LT(quest.ind, 5);
    for (size_t i = 0; i < 5; ++i) {
        const bool captives = static_cast<int>(i) == quest.ind;
        EXPECT_EQ(quest.esirGO[i]->ActiveSelf(), captives);
        EXPECT_EQ(quest.enemyGO[i]->ActiveSelf(), !captives);
    }
    quest.QuestStart();
    EXPECT_FALSE(quest.startPanelEN->ActiveSelf());
    // One step at the start, then one a frame of 1/64 s: 3.5 s are left after 7455 frames, 2.5 s after 7519.
    struct Mark {
        int frames;  // since the start
        int shown;
    };
    // After n frames n + 1 steps have been taken. At 7455 that is 7456 / 64 = 116.5 s, leaving
    // 3.5, which rounds to 4; at 7519 it leaves 2.5, which rounds to 2. Multiples of 1/64 are
    // exact in a float, so the halves are really hit; a frame time such as 1/60 would miss them.
    const Mark marks[] = {{1, 120}, {7455, 4}, {7519, 2}, {7679, 0}};
    int stepped = 0;
    for (const Mark& m : marks) {
        // The marks count from the start, not from each other, so only the difference is stepped
        // and the table must stay in ascending order.
        Frames(m.frames - stepped);
        stepped = m.frames;
        EXPECT_EQ(quest.zamansayac, m.shown) << m.frames;
        EXPECT_EQ(quest.timerText->text, std::to_string(m.shown));
    }
    // The time reached 0 in the last frame; the end panel follows in the next.
    EXPECT_FALSE(quest.endPanelEN->ActiveSelf());
    Frames(1);
    EXPECT_TRUE(quest.endPanelEN->ActiveSelf());
    EXPECT_FALSE(quest.endPanelTR->ActiveSelf());
}

TEST_F(QuestWorld, DuelStartsAfterFiveAndAHalfSecondsAndItsRewardFollows) {
    struct Case {
        int vikingind;
        bool timed;
        int minD, maxD, can;
        const char* line;
    };
    // Opponent 1 adds 100 to `can` and is the timed duel; opponent 3 adds 20 to both damage limits
    // and runs without a timer.
    const Case cases[] = {
        {1, true, 50, 100, 1100, "You Have Earned +100 HP Reward"},
        {3, false, 70, 120, 1000, "You Have Earned +20 Minimum and +20 Maximum Damage Reward"},
    };
    for (const Case& c : cases) {
        lm->vikingind = c.vikingind;
        // Set again for each case, because the reward of the previous duel has changed these
        // values.
        lm->minD = 50;
        lm->maxD = 100;
        lm->can = 1000;
        VikingQuest& duel = Screen<VikingQuest>("duel");
        duel.startPanel = &Panel("start", true);
        duel.timer = &Panel("timer");
        duel.timerText = &Label("timerText");
        duel.startText = &Label("startText");
        duel.enemyText = &Label("enemyText");
        for (size_t i = 0; i < 4; ++i) {
            duel.vicons[i] = &Panel("icon");
            duel.enemies[i] = &Panel("enemy");
        }
        Show(duel);
        Frames(1);
        const size_t me = static_cast<size_t>(c.vikingind - 1);
        EXPECT_TRUE(duel.vicons[me]->ActiveSelf());
        EXPECT_EQ(duel.startText->text, "Vikings");
        EXPECT_EQ(duel.enemyText->text, quests::kOpponents[me].name);
        // The 5.5 s are 352 frames counted from the frame in which Start() ran. Only 350 of them
        // have passed here, so the opening panel must still be up; the two frames that follow
        // complete the delay.
        Seconds(5.5 - 2 * kFrame);
        EXPECT_TRUE(duel.startPanel->ActiveSelf());
        Frames(2);
        EXPECT_FALSE(duel.startPanel->ActiveSelf());
        EXPECT_TRUE(duel.enemies[me]->ActiveSelf());
        EXPECT_EQ(duel.timer->ActiveSelf(), c.timed);
        // Lets the countdown of the timed duel run before its display is remembered for the last
        // check of the loop.
        Seconds(1);
        const std::string shownBefore = duel.timerText->text;

        VikingDone& done = Screen<VikingDone>("won");
        done.odulText = &Label("reward");
        done.vk = &duel;
        Show(done);
        // Duel rewards follow the two daily quests in one numbering: 1 is the rebellion, 2 the
        // captive rescue, and opponents 1 to 4 become 3 to 6.
        EXPECT_EQ(done.ind, c.vikingind + 2);
        EXPECT_EQ(lm->minD, c.minD);
        EXPECT_EQ(lm->maxD, c.maxD);
        EXPECT_EQ(lm->can, c.can);
        // Winning must write both dates, since the duel menu compares the cloud date and the local
        // one before it refuses a second duel.
        EXPECT_EQ(db->vikingDate, kToday);
        EXPECT_EQ(lm->vikingDate2, kToday);
        // The reward is granted as soon as the object is shown, but its line waits 1.5 s, or 96
        // frames. After 95 the text is still empty.
        Seconds(1.5 - kFrame);
        EXPECT_EQ(done.odulText->text, "");
        Frames(1);
        EXPECT_EQ(done.odulText->text, c.line);
        // More than a second has passed since the display was remembered, so a countdown still
        // running would show another number by now.
        EXPECT_EQ(duel.timerText->text, shownBefore);  // the countdown stopped
    }
    lm->language = 1;
    lm->vikingind = 2;
    // No duel is attached this time: the reward and its line must work without a countdown to
    // stop.
    VikingDone& done = Screen<VikingDone>("won");
    done.odulText = &Label("reward");
    Show(done);
    Seconds(1.5);
    EXPECT_EQ(done.odulText->text, "+10 Minimun ve +10 Maksimum Hasar Ödülünü Kazandın");
}

TEST_F(QuestWorld, QuestOutcomeRewardsSuccessOnly) {
    lm->minD = 50;
    lm->maxD = 100;
    QuestComplete& failed = Screen<QuestComplete>("fail");
    failed.ind = 1;
    failed.completed = false;
    Show(failed);
    EXPECT_EQ(lm->maxD, 100);
    EXPECT_EQ(db->isyanDate, "");
    QuestComplete& won = Screen<QuestComplete>("success");
    // Success raises the lower damage limit from 50 to 60 and stores today's date, the one that
    // makes the daily panel replace the captive-rescue button.
    won.ind = 2;
    won.completed = true;
    Show(won);
    EXPECT_EQ(lm->minD, 60);
    EXPECT_EQ(db->esirDate, kToday);
}

TEST_F(QuestWorld, RaidReleasesWavesFromFiveSecondsOnePerSecond) {
    // A leftover count shows that the scene start sets the kill counter back to 0.
    lm->sQuestSayac = 9;
    LastQuestManager& raid = Screen<LastQuestManager>("raid");
    raid.sayacText = &Label("count");
    raid.textTR = &Label("countTR");
    for (int i = 0; i < 12; ++i) raid.waves.push_back(&Panel("wave" + std::to_string(i)));
    Show(raid);
    Frames(1);  // the scene starts
    EXPECT_EQ(lm->sQuestSayac, 0);
    EXPECT_EQ(raid.sayacText->text, "0");
    std::vector<int> releasedAt;  // frames after the start
    // The last of the twelve waves is due at (5 + 11) * 64 = 1024 frames. Running to 1088 leaves a
    // spare second in which a thirteenth step of the wave index would show up.
    for (int f = 1; f <= 17 * 64; ++f) {
        Frames(1);
        // Records at most one release a frame, so two waves let out together would put the second
        // one frame late and fail the timing check.
        if (raid.sayac > static_cast<int>(releasedAt.size())) releasedAt.push_back(f);
    }
    // Ends the test on a wrong count, because the loop below reads entries 0 to 11.
    ASSERT_EQ(releasedAt.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(releasedAt[static_cast<size_t>(i)], (5 + i) * 64) << i;
    for (const auto& wave : raid.waves) EXPECT_TRUE(wave->ActiveSelf());
    // The count changes at once but its text is written in Update(), so a frame must pass. The
    // Turkish label follows too, although the language is 2.
    lm->SQuestSay(false);
    Frames(1);
    EXPECT_EQ(raid.textTR->text, "1");
}
