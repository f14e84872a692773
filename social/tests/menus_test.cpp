// Sound and language, the bonus and refill offers, the potion bag and the
// screen fitting.
#include "social_fixture.h"

#include "platform/presentation/audio.h"
#include "platform/presentation/screen.h"
#include "social/menus.h"

TEST(ScreenFitting, ReferenceSizeByAspect) {
    struct Case {
        int width, height;
        float referenceWidth;
    };
    // The width depends on the aspect ratio. 2000x1000 is exactly 2.0 and expects 1700, while
    // 1999x1000 falls just short and expects 1500; 2.05 and 2.1 share 1720, and 2.16 already takes
    // 1820.
    const Case cases[] = {{2160, 1000, 1820}, {2400, 1080, 1820}, {2100, 1000, 1720}, {2050, 1000, 1720},
                          {2000, 1000, 1700}, {1920, 1080, 1500}, {1999, 1000, 1500}};
    for (const Case& c : cases) {
        platform::Screen::SetResolution(c.width, c.height);
        platform::World world;
        platform::SceneObject& canvas = world.CreateObject("canvas");
        platform::CanvasScaler& scaler = canvas.AddComponent<platform::CanvasScaler>();
        platform::SceneObject& fitterObject = world.CreateObject("fitter");
        // Kept inactive while the canvas list is filled, so the fitter is not enabled with an
        // empty list.
        fitterObject.SetActive(false);
        fitterObject.AddComponent<ScreenFitter>().canvas = {&scaler};
        fitterObject.SetActive(true);
        world.Step(1.0 / 64);
        EXPECT_EQ(scaler.referenceResolution, glm::vec2(c.referenceWidth, 800)) << c.width << "x" << c.height;
    }
    // The resolution is a process-wide setting and would otherwise carry over into later tests.
    platform::Screen::SetResolution(1920, 1080);
}

TEST_F(SocialTest, MuteSurvivesASceneChangeAndARestart) {
    {
        Client& c = Start("Ali");
        c.lm->isSoundsOn = true;
        MenuHandler& menu = c.Screen<MenuHandler>("menu");
        menu.sesA = &c.Panel("on");
        menu.sesK = &c.Panel("off");
        menu.Owner().SetActive(true);
        EXPECT_TRUE(menu.sesA->ActiveSelf());
        menu.CloseSounds();
        EXPECT_EQ(platform::AudioListener::Volume(), 0.0f);
        EXPECT_TRUE(menu.sesK->ActiveSelf());
        // The volume outlives the client, so a leftover 0 would let the check after the restart
        // pass without the profile being read.
        platform::AudioListener::SetVolume(1.0f);  // as a fresh process would start
        // Destroys the first client; c and menu must not be used after this, and the block ends
        // their scope.
        clients.clear();
    }
    Client& again = Start("Ali");
    again.lm->LoadLogin();  // the restarted game reads its profile
    EXPECT_FALSE(again.lm->isSoundsOn);
    again.Panel("sounds", true).AddComponent<SoundsHandler>();
    MenuHandler& menu = again.Screen<MenuHandler>("menu");
    // The panels start the wrong way round for a muted game, so the menu has to swap them to pass.
    menu.sesA = &again.Panel("on", true);
    menu.sesK = &again.Panel("off");
    menu.Owner().SetActive(true);
    again.Step();
    EXPECT_EQ(platform::AudioListener::Volume(), 0.0f);
    EXPECT_FALSE(menu.sesA->ActiveSelf());
    EXPECT_TRUE(menu.sesK->ActiveSelf());
    menu.OpenSounds();
    EXPECT_EQ(platform::AudioListener::Volume(), 1.0f);
    // Choosing a language has three effects checked here: the manager's field, the stored number
    // and the move to the main menu.
    menu.PlayTurkish();
    EXPECT_EQ(again.lm->language, 1);
    EXPECT_EQ(platform::GlobalVariables::GetNumber("Language"), 1.0);
    EXPECT_EQ(again.world->ActiveSceneName(), "Main Menu");
}

TEST_F(SocialTest, BonusesWithoutAnAdvertAreGrantedOnTheSecondRequest) {
    Client& c = Start("Ali");  // the advertising service never has a video
    DestekAl& offer = c.Screen<DestekAl>("bonuses");
    offer.buttonG = &c.Panel("g", true);
    offer.doneG = &c.Panel("gDone");
    offer.buttonC = &c.Panel("c", true);
    offer.doneC = &c.Panel("cDone");
    offer.rekYok = &c.Panel("noAds");
    offer.offline = &c.Panel("offline");
    offer.Owner().SetActive(true);
    // The first request finds no video: it shows the notice and grants nothing. The second one
    // grants the bonus and swaps the button for its mark.
    offer.clickAd(1);
    EXPECT_TRUE(offer.rekYok->ActiveSelf());
    EXPECT_FALSE(c.lm->destekG);
    offer.clickAd(1);
    EXPECT_TRUE(c.lm->destekG);
    EXPECT_FALSE(offer.buttonG->ActiveSelf());
    EXPECT_TRUE(offer.doneG->ActiveSelf());
    platform::Application::SetInternetReachability(platform::NetworkReachability::NotReachable);
    // Being offline is handled apart from a missing video: its own panel appears and the bonus is
    // not given.
    offer.clickAd(2);
    EXPECT_TRUE(offer.offline->ActiveSelf());
    EXPECT_FALSE(c.lm->destekC);
    platform::Application::SetInternetReachability(platform::NetworkReachability::ReachableViaLocalAreaNetwork);

    // Shown again with all three taken: every offer hidden, every mark shown.
    c.lm->destekC = c.lm->destekH = true;
    // The third pair is connected only now; the requests above ran with it unset.
    offer.buttonH = &c.Panel("h", true);
    offer.doneH = &c.Panel("hDone");
    // Switching off and on runs the enabling code again, which must read the three flags afresh.
    offer.Owner().SetActive(false);
    offer.Owner().SetActive(true);
    for (auto* b : {&offer.buttonG, &offer.buttonC, &offer.buttonH}) EXPECT_FALSE((*b)->ActiveSelf());
    for (auto* d : {&offer.doneG, &offer.doneC, &offer.doneH}) EXPECT_TRUE((*d)->ActiveSelf());
}

TEST_F(SocialTest, RefillAfterAWatchedAdvert) {
    auto ads = std::make_shared<platform::EmbeddedAdService>(platform::AdBehaviour::AlwaysReady);
    ads->Initialize();
    Client& c = Start("Ali", ads);
    // All three counts start at 1, so a 5 afterwards can only come from the refill.
    c.lm->hp = c.lm->zp = c.lm->sp = 1;
    GetPots& offer = c.Screen<GetPots>("refill");
    offer.done = &c.Panel("done");
    offer.Owner().SetActive(true);
    offer.ShowRewarded();
    // The reward arrives some frames after the request, so the test steps until the mark appears
    // and stops here if it never does.
    ASSERT_TRUE(c.StepUntil([&] { return offer.done->ActiveSelf(); }));
    EXPECT_EQ(ads->VideosShown(), 1);
    EXPECT_EQ(c.lm->hp, 5);
    // The refill must reach the stored number as well as the manager's field.
    EXPECT_EQ(platform::GlobalVariables::GetNumber("ZerkPot"), 5.0);
}

TEST_F(SocialTest, PotionBagHintAndCounts) {
    struct Case {
        int hp, zp, sp;
        int hint;
    };
    // Hint 1 belongs to exactly three of each. Five of each, or a single count down at 2, gives
    // hint 0.
    const Case cases[] = {{3, 3, 3, 1}, {5, 5, 5, 0}, {3, 3, 2, 0}};
    Client& c = Start("Ali");
    for (const Case& k : cases) {
        c.lm->hp = k.hp;
        c.lm->zp = k.zp;
        c.lm->sp = k.sp;
        HeybeHandler& bag = c.Screen<HeybeHandler>("bag");
        // Both hints start shown, so the bag has to hide the one that does not apply.
        bag.infos = {&c.Panel("hint0", true), &c.Panel("hint1", true)};
        // Only the sp count gets a label, and it is the count that differs between the first and
        // last case.
        bag.ix3 = &c.Label("sp");
        bag.Owner().SetActive(true);
        c.Step();
        EXPECT_EQ(bag.infos[0]->ActiveSelf(), k.hint == 0);
        EXPECT_EQ(bag.infos[1]->ActiveSelf(), k.hint == 1);
        EXPECT_EQ(bag.ix3->text, std::to_string(k.sp));
    }
}
