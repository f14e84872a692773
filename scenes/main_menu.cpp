// The main menu, "Main Menu" in Turkish and "Main Menu EN" in English: the
// home screen and the screens it opens (castles with the support bonuses and
// the loading screen, daily quests, raid, duels, leaderboards, conquerors,
// news, profile with rename and log-in, potion bag, settings with the sound,
// language and delete-account buttons), the entry panels and the banners.
#include <array>
#include <string>

#include "cloud/signin_manager.h"
#include "game/login_manager.h"
#include "game/main_menu.h"
#include "quests/castles.h"
#include "quests/missions.h"
#include "quests/screen_support.h"
#include "quests/side_quests.h"
#include "scenes/common.h"
#include "scenes/scenes.h"
#include "social/leaderboards.h"
#include "social/menus.h"
#include "social/notices.h"

namespace scenes {
namespace {

using platform::SceneObject;

inline constexpr const char* kRateLink = "https://varkun.invalid/rate";

std::string Num(int n) { return std::to_string(n); }

// The welcome screens' top-three block.
void TopThree(const Ui& ui, SceneObject& parent) {
    // The block is created inactive and switched on in the function's last line, so the panel
    // component does not become active while its name and text fields are still empty.
    SceneObject& block = Node(ui, &parent, "TopThree", false);
    WelcomePanel& top = block.AddComponent<WelcomePanel>();
    Label(ui, &block, "topHeader", ui.Pick("En güçlü üç oyuncu", "The three strongest players"));
    for (size_t i = 0; i < top.names.size(); ++i) top.names[i] = &Label(ui, &block, "top" + Num(int(i) + 1), "");
    // The index is the player's place: 0 means outside the top three, 1 to 3 mean first to third.
    // The object names below follow the same order, so a new or moved entry has to change both
    // arrays together.
    const std::array<std::pair<const char*, const char*>, 4> ranks = {{
        {"Henüz en güçlü üç oyuncu arasında değilsin.", "You are not among the three strongest players yet."},
        {"En güçlü oyuncu sensin!", "You are the strongest player!"},
        {"En güçlü ikinci oyuncu sensin!", "You are the second strongest player!"},
        {"En güçlü üçüncü oyuncu sensin!", "You are the third strongest player!"},
    }};
    const std::array<const char*, 4> names = {"NotInTopThree", "RankFirst", "RankSecond", "RankThird"};
    // The loop runs over the texts, not over the component's slots, so the component needs at
    // least four. Each label starts hidden, and what is stored is the label's object rather than
    // its text, so that a whole line can be switched on or off.
    for (size_t i = 0; i < ranks.size(); ++i)
        top.texts[i] = &Label(ui, &block, names[i], ui.Pick(ranks[i].first, ranks[i].second), false).Owner();
    block.SetActive(true);
}

// A notice with a text and a close button.
SceneObject& Notice(const Ui& ui, SceneObject* parent, const std::string& name, const std::string& text,
                    const std::string& closeName) {
    // The panel's name also prefixes its text label, for example "UpdatePanel" gives
    // "UpdatePanelText". The close button is a child of the panel it hides, and its callback holds
    // a plain pointer to that panel, so the two must live and go together.
    SceneObject& notice = Panel(ui, parent, name);
    Label(ui, &notice, name + "Text", text);
    SceneObject* self = &notice;
    MakeButton(ui, &notice, closeName, ui.Pick("Tamam", "OK"), [self] { self->SetActive(false); });
    return notice;
}

// Carries what the screen builders share while the scene is put together: the language, the
// canvas, the home panel and the postponed back buttons. It is a local of BuildMainMenu and is
// gone once the scene stands, so a callback left on a button must capture scene objects or
// components, never this struct or its ui.
struct Menu {
    explicit Menu(const Ui& u) : ui(u) {}
    Ui ui;
    SceneObject* canvas = nullptr;
    SceneObject* home = nullptr;

    // A screen opened from the home screen, with its back button.
    SceneObject& Screen(const std::string& name, const std::string& title, const std::string& back) {
        // Both canvas and home must be set before the first call: the screen is parented to the
        // canvas, and the home pointer is copied here for the back button. A later change of home
        // would not reach screens already made.
        SceneObject& screen = Panel(ui, canvas, name);
        Label(ui, &screen, name + "Title", title);
        SceneObject* self = &screen;
        SceneObject* homePanel = home;
        // The back button comes last in the hierarchy, after what it closes.
        backs.push_back([this, self, homePanel, back] {
            // The outer lambda uses this struct and so has to run while the struct exists. The
            // button's own callback keeps just the two panels, which lets it work long after the
            // menu has been built.
            MakeButton(ui, self, back, ui.Pick("Geri", "Back"), [self, homePanel] { Switch(self, homePanel); });
        });
        return screen;
    }
    // The forward half of navigation, matched by the back button that Screen queues. It takes
    // references but stores their addresses, so both panels must outlive the button. Buttons are
    // added to `from` in the order of the calls, so the order of the builders in BuildMainMenu is
    // also the order of the home screen's buttons.
    void Opens(SceneObject& from, const std::string& button, const std::string& caption, SceneObject& to) {
        SceneObject* a = &from;
        SceneObject* b = &to;
        MakeButton(ui, &from, button, caption, [a, b] { Switch(a, b); });
    }
    // Call it once, after the last Screen call. A screen made later would get no back button, and
    // since the list is not emptied, a second call would give each queued screen a second one.
    void AddBackButtons() {
        for (auto& add : backs) add();
    }
    // One queued step per Screen call, each making that screen's back button. Panels made directly
    // with Panel, such as the duel and loading panels, have no entry here.
    std::vector<std::function<void()>> backs;
};

// Builds the panels that can greet the player and hands them to one VariableHandler. The panels
// hang directly under the canvas, not under the holder, so hiding or showing the holder does not
// touch them.
void EntryPanels(Menu& m) {
    const Ui& ui = m.ui;
    // Kept inactive until the end of the function, so that the handler and the OnStart action
    // added below do not start before the version and all the panels have been assigned.
    SceneObject& holder = Node(ui, m.canvas, "Entry", false);
    VariableHandler& entry = holder.AddComponent<VariableHandler>();
    entry.version = kGameVersion;
    entry.updatePanel = &Notice(ui, m.canvas, "UpdatePanel",
                                ui.Pick("Varkun'un yeni bir sürümü çıktı.\nEn yeni kaleler için oyunu güncelle.",
                                        "A new version of Varkun is out.\nUpdate the game for the newest castles."),
                                "updateClose");
    entry.offlinePanel = &Notice(ui, m.canvas, "OfflinePanel",
                                 ui.Pick("İnternet bağlantın yok.\nİlerlemen bağlandığında kaydedilecek.",
                                         "You are offline.\nYour progress is saved once you are back online."),
                                 "offlineClose");
    SceneObject& first = Notice(ui, m.canvas, "FirstWelcomePanel",
                                ui.Pick("Varkun'a hoş geldin!\nOn altı kale fatihini bekliyor.",
                                        "Welcome to Varkun!\nSixteen castles await their conqueror."),
                                "welcomeClose");
    // Each of the two welcome panels gets its own top-three block with its own component and
    // labels, since a scene object has one parent and the panels are shown separately.
    TopThree(ui, first);
    SceneObject& back = Notice(ui, m.canvas, "WelcomeBackPanel", ui.Pick("Tekrar hoş geldin!", "Welcome back!"),
                               "welcomeBackClose");
    TopThree(ui, back);
    entry.hosgPanel = &first;
    entry.hosgPanel2 = &back;

    SceneObject& rate = Panel(ui, m.canvas, "RatePanel");
    Label(ui, &rate, "rateText", ui.Pick("Varkun'u beğendin mi?\nOyunu puanla!", "Do you enjoy Varkun?\nRate the game!"));
    LinkAc& link = rate.AddComponent<LinkAc>();
    link.link = kRateLink;
    VariableHandler* handler = &entry;
    LinkAc* opener = &link;
    SceneObject* ratePanel = &rate;
    // The press first tells the handler, then opens the link, then hides the panel. The "later"
    // button below hides the panel without calling ClickRate, so the handler is not told of a
    // rating.
    MakeButton(ui, &rate, "rate", ui.Pick("Puanla", "Rate"), [handler, opener, ratePanel] {
        handler->ClickRate();
        opener->Click();
        ratePanel->SetActive(false);
    });
    MakeButton(ui, &rate, "rateLater", ui.Pick("Sonra", "Later"), [ratePanel] { ratePanel->SetActive(false); });
    entry.puanlaPanel = &rate;
    // Deeds of other players are shown in every scene from here on.
    holder.AddComponent<OnStart>().action = [handler] { handler->ListenNotice(); };
    holder.SetActive(true);
}

// Takes the finished loading screen because two ways lead to it: the plain start button shows it
// directly, and the refill offer shows it as its reward. Neither hides the castle screen; the
// OnShown action set in BuildMainMenu does that for both.
void Castles(Menu& m, SceneObject& loading) {
    const Ui& ui = m.ui;
    SceneObject& screen = m.Screen("CastlePanel", ui.Pick("Kaleler", "Castles"), "castlesBack");
    KalelerStart& castles = screen.AddComponent<KalelerStart>();
    // The sentences are put together in the scene's language, so in the English scene trtexts
    // holds English lines despite its name. The index is the castle's place in kCastleNames, which
    // must have at least as many entries as there are slots.
    for (size_t i = 0; i < castles.trtexts.size(); ++i) {
        const std::string name = quests::kCastleNames[i];
        castles.trtexts[i] = ui.turkish ? "Sıradaki kale: " + name + " Kalesi.\nBeş aşamasını kazan ve kaleyi fethet!"
                                        : "Next castle: " + name + " Castle.\nWin its five stages to conquer it!";
    }
    castles.t1 = &Label(ui, &screen, "castleText", "");
    SceneObject& maps = Row(ui, &screen, "Region");
    // Map icons are numbered from 0, so the object name ends in the same number as the slot:
    // maps[2] is "Map2". The stage, rank and news objects elsewhere in this scene are numbered
    // from 1.
    for (size_t r = 0; r < castles.maps.size(); ++r) castles.maps[r] = &Icon(ui, &maps, "Map" + Num(int(r))).Owner();
    SceneObject& marks = Row(ui, &screen, "Conquered");
    for (size_t i = 0; i < castles.done.size(); ++i)
        castles.done[i] = &Icon(ui, &marks, std::string(quests::kCastleNames[i])).Owner();

    SceneObject* loadingPanel = &loading;
    castles.startButton = &MakeButton(ui, &screen, "start", ui.Pick("Başla", "Start"), [loadingPanel] {
                               loadingPanel->SetActive(true);
                           }).Owner();
    // Start with a potion refill: the refill offer's "granted" object is the loading screen.
    GetPots& refill = screen.AddComponent<GetPots>();
    refill.done = &loading;
    // Both language slots get the same notice, because its text has already been picked for the
    // scene's language. The right-hand side runs once, so one object is made and whichever slot
    // the offer uses leads to it.
    refill.offlineTR = refill.offlineEN = &Notice(ui, &screen, "CastleOfflineNotice",
                                                  ui.Pick("İnternet bağlantın yok.", "You are offline."), "castleOfflineClose");
    refill.noadsTR = refill.noadsEN = &Notice(ui, &screen, "CastleNoAdvertNotice",
                                              ui.Pick("Şu an reklam yok.\nBir daha dene.", "No advert is available now.\nTry once more."),
                                              "castleNoAdvertClose");
    GetPots* offer = &refill;
    // This button asks for the rewarded advert and does not open the loading screen itself. If the
    // advert is missing or the player is offline, the castle screen therefore stays up under the
    // notice.
    castles.rekStart = &MakeButton(ui, &screen, "refillAndStart",
                                   ui.Pick("İksirleri Doldur ve Başla", "Refill Potions and Start"),
                                   [offer] { offer->ShowRewarded(); }).Owner();

    // The support bonuses, for the next castle quest.
    SceneObject& support = Panel(ui, &screen, "SupportPanel");
    // The number passed to clickAd has to match the button and the taken label of the same letter:
    // 1 goes with G (critical), 2 with C (health), 3 with H (cooldown). The letters do not follow
    // the English captions: H is the cooldown, not the health.
    DestekAl& bonuses = support.AddComponent<DestekAl>();
    Label(ui, &support, "supportText", ui.Pick("Reklam izle, bir sonraki kale görevinde destek al.",
                                               "Watch an advert for a bonus in your next castle quest."));
    DestekAl* b = &bonuses;
    bonuses.buttonG = &MakeButton(ui, &support, "criticalBonus", ui.Pick("Çift Kritik", "Double Critical"),
                                  [b] { b->clickAd(1); }).Owner();
    bonuses.buttonC = &MakeButton(ui, &support, "healthBonus", ui.Pick("Çift Can", "Double Health"),
                                  [b] { b->clickAd(2); }).Owner();
    bonuses.buttonH = &MakeButton(ui, &support, "cooldownBonus", ui.Pick("Yarım Bekleme", "Half Cooldown"),
                                  [b] { b->clickAd(3); }).Owner();
    // The three taken labels start hidden, next to buttons that start visible, so the panel opens
    // on the state in which no bonus has been taken yet.
    bonuses.doneG = &Label(ui, &support, "criticalTaken", ui.Pick("Çift kritik alındı", "Double critical taken"), false).Owner();
    bonuses.doneC = &Label(ui, &support, "healthTaken", ui.Pick("Çift can alındı", "Double health taken"), false).Owner();
    bonuses.doneH = &Label(ui, &support, "cooldownTaken", ui.Pick("Yarım bekleme alındı", "Half cooldown taken"), false).Owner();
    bonuses.rekYok = &Notice(ui, &support, "NoAdvertNotice",
                             ui.Pick("Şu an reklam yok.\nBir daha dene.", "No advert is available now.\nTry once more."),
                             "noAdvertClose");
    bonuses.offline = &Notice(ui, &support, "SupportOfflineNotice", ui.Pick("İnternet bağlantın yok.", "You are offline."),
                              "supportOfflineClose");
    SceneObject* supportPanel = &support;
    SceneObject* castleScreen = &screen;
    // Back from the bonuses: the castle screen shows itself again (the offer button goes once all three are taken).
    MakeButton(ui, &support, "supportBack", ui.Pick("Geri", "Back"), [supportPanel, castleScreen] {
        // The bonus panel is a child of the castle screen. It is closed before the refresh,
        // because a child left active would come into view again together with its parent.
        supportPanel->SetActive(false);
        Refresh(castleScreen);
    });
    // Shows the panel on top instead of switching to it: the panel lies inside the castle screen,
    // and hiding the parent would hide the panel too.
    castles.destekButton = &MakeButton(ui, &screen, "support", ui.Pick("Destek Al", "Support Bonuses"),
                                       [supportPanel] { supportPanel->SetActive(true); }).Owner();
    m.Opens(*m.home, "castles", ui.Pick("Kaleler", "Castles"), screen);
}

// Made with Panel rather than Screen, so it gets neither a back button nor an entry on the home
// screen: once loading begins there is no way back. It has to be built before Castles, which wires
// it to its buttons.
SceneObject& Loading(Menu& m) {
    const Ui& ui = m.ui;
    SceneObject& screen = Panel(ui, m.canvas, "LoadingPanel");
    LoadingScene& loading = screen.AddComponent<LoadingScene>();
    loading.kaleAdi = &Label(ui, &screen, "castleName", "");
    SceneObject& stages = Row(ui, &screen, "Stages");
    // Every stage has a pair of icons at the same index, one for won and one for still open: stage
    // 1 is done[0] and fail[0]. The loop is bounded by done, so fail must be at least as long.
    for (size_t i = 0; i < loading.done.size(); ++i) {
        loading.done[i] = &Icon(ui, &stages, "StageWon" + Num(int(i) + 1)).Owner();
        loading.fail[i] = &Icon(ui, &stages, "StageOpen" + Num(int(i) + 1)).Owner();
    }
    Label(ui, &screen, "loadingText", ui.Pick("Yükleniyor...", "Loading..."));
    return screen;
}

void Daily(Menu& m) {
    const Ui& ui = m.ui;
    SceneObject& screen = m.Screen("DailyPanel", ui.Pick("Günlük Görevler", "Daily Quests"), "dailyBack");
    DailyQuests& daily = screen.AddComponent<DailyQuests>();
    DailyQuests* d = &daily;
    // The number given to StartQuest names the quest: 1 is the rebellion and 2 the rescue. Each
    // quest has a button, visible at first, and a "done today" text, hidden at first, and
    // DailyQuests receives both so that one can take the place of the other.
    daily.button = &MakeButton(ui, &screen, "rebellion", ui.Pick("İsyanı Bastır", "Suppress the Rebellion"),
                               [d] { d->StartQuest(1); }).Owner();
    daily.text = &Label(ui, &screen, "rebellionDone",
                        ui.Pick("İsyan bugün bastırıldı. Yarın yine gel.", "The rebellion was suppressed today. Come back tomorrow."),
                        false).Owner();
    daily.b2 = &MakeButton(ui, &screen, "rescue", ui.Pick("Esirleri Kurtar", "Rescue the Captives"),
                           [d] { d->StartQuest(2); }).Owner();
    daily.t2 = &Label(ui, &screen, "rescueDone",
                      ui.Pick("Esirler bugün kurtarıldı. Yarın yine gel.", "The captives were rescued today. Come back tomorrow."),
                      false).Owner();
    m.Opens(*m.home, "daily", ui.Pick("Günlük Görevler", "Daily Quests"), screen);
}

void Raid(Menu& m) {
    const Ui& ui = m.ui;
    SceneObject& screen = m.Screen("RaidPanel", ui.Pick("Akın", "Raid"), "raidBack");
    DailyQuest2& raid = screen.AddComponent<DailyQuest2>();
    DailyQuest2* r = &raid;
    // The start button and the locked text are both created hidden. The scene itself takes no side
    // on whether the raid is open; the component holds both objects and can show the one that
    // applies.
    raid.button = &MakeButton(ui, &screen, "raidStart", ui.Pick("Akına Başla", "Start the Raid"),
                              [r] { r->StartQuest(); }, false).Owner();
    raid.text = &Label(ui, &screen, "raidLocked",
                       ui.Pick("Akın, on altı kalenin hepsi fethedilince açılır.",
                               "The raid opens once all sixteen castles are conquered."),
                       false).Owner();
    raid.textRec = &Label(ui, &screen, "raidRecord", "");
    m.Opens(*m.home, "raid", ui.Pick("Akın", "Raid"), screen);
}

// One language's parts of the duel menu.
void DuelParts(Menu& m, SceneObject& screen, VikingMenu& duels, bool turkish) {
    // Uses the language passed in, not the menu's own. Duels calls this function twice, so both
    // languages' parts exist in either scene, and every Pick below follows the part being built.
    const Ui ui{m.ui.world, turkish};
    // Keeps the two sets of frames apart by name, since they share one parent: "TopMenuTR" and
    // "TopMenuEN", for example.
    const char* suffix = turkish ? "TR" : "EN";
    VikingMenu* v = &duels;
    SceneObject& top = Panel(ui, &screen, std::string("TopMenu") + suffix);
    Label(ui, &top, "duelText", ui.Pick("Dört akıncıdan birine meydan oku. Her gün bir düello kazanabilirsin.",
                                        "Challenge one of four raiders. You can win one duel a day."));
    // Challenges count from 1 while the opponent table counts from 0: the first button reads
    // kOpponents[0] and calls Checkind(1). The detail buttons further down count from 0 and pass
    // the table index itself, so the two numbers must not be mixed.
    for (int i = 1; i <= 4; ++i) {
        const quests::Opponent& o = quests::kOpponents[size_t(i - 1)];
        const std::string caption = turkish ? std::string(o.name) + " ile düello (seviye " + Num(o.minimumLevel) + ")"
                                            : "Duel " + std::string(o.name) + " (level " + Num(o.minimumLevel) + ")";
        MakeButton(ui, &top, o.name, caption, [v, i] { v->Checkind(i); });
    }
    SceneObject& bottom = Panel(ui, &screen, std::string("BottomMenu") + suffix);
    for (int i = 0; i < 4; ++i) {
        const quests::Opponent& o = quests::kOpponents[size_t(i)];
        MakeButton(ui, &bottom, "about" + std::string(o.name),
                   turkish ? std::string(o.name) + " hakkında" : "About " + std::string(o.name),
                   [v, i] { v->OpenDetail(i); });
    }

    SceneObject& detailFrame = Panel(ui, &screen, std::string("DetailFrame") + suffix);
    // A reference, so the panels made in the loop land directly in the component's array for this
    // language; a copy would leave the component without them. The array's index is the one that
    // OpenDetail gets, and it also selects the opponent.
    auto& details = turkish ? duels.details : duels.detailsEN;
    for (size_t i = 0; i < details.size(); ++i) {
        const quests::Opponent& o = quests::kOpponents[i];
        SceneObject& detail = Panel(ui, &detailFrame, std::string("Detail") + o.name);
        Label(ui, &detail, "detailText",
              turkish ? std::string(o.name) + ": en az seviye " + Num(o.minimumLevel) + ".\nÖdül: " + o.rewardTR
                      : std::string(o.name) + ": level " + Num(o.minimumLevel) + " or more.\nReward: " + o.rewardEN);
        details[i] = &detail;
    }
    // Closing hides the surrounding frame and leaves the active flag of the opponent panel inside
    // it as it was. Code that opens the frame again has to see to it that just the wanted detail
    // is on.
    SceneObject* df = &detailFrame;
    MakeButton(ui, &detailFrame, "detailClose", ui.Pick("Kapat", "Close"), [df] { df->SetActive(false); });

    SceneObject& warningFrame = Panel(ui, &screen, std::string("WarningFrame") + suffix);
    auto& warnings = turkish ? duels.uyarilar : duels.uyarilarEN;
    // The position selects the warning: 0 no opponent chosen, 1 already won today, 2 to 5 level
    // too low, 6 duels closed. For an opponent numbered from 1, the level warning is at that
    // number plus one, so opponent 2 (Saga) uses index 3. The names and levels are written out
    // here, while the captions take theirs from kOpponents, so a change to the table needs a
    // change to these texts as well.
    const std::array<std::pair<const char*, const char*>, 7> texts = {{
        {"Bir rakip seç.", "Choose an opponent."},
        {"Bugün zaten bir düello kazandın.\nYarın yine gel!", "You have already won a duel today.\nCome back tomorrow!"},
        {"Ulf ile düello için en az 5. seviye olmalısın.", "You need level 5 to duel Ulf."},
        {"Saga ile düello için en az 20. seviye olmalısın.", "You need level 20 to duel Saga."},
        {"Frig ile düello için en az 40. seviye olmalısın.", "You need level 40 to duel Frig."},
        {"Olof ile düello için en az 60. seviye olmalısın.", "You need level 60 to duel Olof."},
        {"Düellolar şu an kapalı.", "Duels are closed right now."},
    }};
    // Bounded by the component's array, which must not be longer than the seven texts. The objects
    // are numbered from 1, so warnings[0] is "Warning1".
    for (size_t i = 0; i < warnings.size(); ++i) {
        SceneObject& w = Panel(ui, &warningFrame, "Warning" + Num(int(i) + 1));
        Label(ui, &w, "warningText", ui.Pick(texts[i].first, texts[i].second));
        warnings[i] = &w;
    }
    SceneObject* wf = &warningFrame;
    MakeButton(ui, &warningFrame, "warningClose", ui.Pick("Tamam", "OK"), [wf] { wf->SetActive(false); });

    SceneObject* self = &screen;
    SceneObject* home = m.home;
    // The back button is made here because the duel screen has one per language. It starts hidden:
    // with both on the same screen, the component has to show the one that fits.
    SceneObject& back = MakeButton(ui, &screen, "duelBack", ui.Pick("Geri", "Back"), [self, home] { Switch(self, home); },
                                   false).Owner();
    // The only place where the finished frames reach the component. Each branch must fill all five
    // fields of its language, as the screen is shared and the component tells the languages apart
    // by these fields.
    if (turkish) {
        duels.ustMenuTR = &top;
        duels.altMenuTR = &bottom;
        duels.detailGO = &detailFrame;
        duels.uyariGO = &warningFrame;
        duels.backTR = &back;
    } else {
        duels.ustMenuEN = &top;
        duels.altMenuEN = &bottom;
        duels.detailGOEN = &detailFrame;
        duels.uyariGOEN = &warningFrame;
        duels.backEN = &back;
    }
}

// Uses Panel instead of Menu::Screen, because Screen would queue a further back button beside the
// two that DuelParts makes. The title sits outside both language parts and is picked in the
// scene's language.
void Duels(Menu& m) {
    const Ui& ui = m.ui;
    SceneObject& screen = Panel(ui, m.canvas, "DuelPanel");
    Label(ui, &screen, "DuelPanelTitle", ui.Pick("Düellolar", "Duels"));
    VikingMenu& duels = screen.AddComponent<VikingMenu>();
    DuelParts(m, screen, duels, true);
    DuelParts(m, screen, duels, false);
    m.Opens(*m.home, "duels", ui.Pick("Düellolar", "Duels"), screen);
}

// `count` rows of two columns.
void Rows(const Ui& ui, SceneObject& parent, const std::string& prefix, size_t count,
          std::vector<platform::Ref<platform::Text>>& left, std::vector<platform::Ref<platform::Text>>& right) {
    // Appends to the two vectors instead of filling fixed slots, so they are expected to be empty
    // at the start: a second call with the same pair would add rows behind the first ones. Entry i
    // of both vectors belongs to the same row; with the prefix "Rank", entry 0 lies in "Rank1".
    for (size_t i = 0; i < count; ++i) {
        SceneObject& row = Row(ui, &parent, prefix + Num(int(i) + 1));
        left.push_back(&Label(ui, &row, "name", ""));
        right.push_back(&Label(ui, &row, "value", ""));
    }
}

void Leaderboards(Menu& m) {
    const Ui& ui = m.ui;
    SceneObject& board = m.Screen("LeaderboardPanel", ui.Pick("En Güçlü Oyuncular", "Strongest Players"), "leaderboardBack");
    HighScores& scores = board.AddComponent<HighScores>();
    Rows(ui, board, "Rank", HighScores::ROWS, scores.names, scores.scores);
    m.Opens(*m.home, "leaderboard", ui.Pick("Liderlik", "Leaderboard"), board);

    SceneObject& conquerors = m.Screen("ConquerorsPanel", ui.Pick("Fatihler", "Conquerors"), "conquerorsBack");
    FatihlerList& list = conquerors.AddComponent<FatihlerList>();
    Label(ui, &conquerors, "latestTitle", ui.Pick("Son fatihler", "Latest conquerors"));
    // The conquerors' component holds two separate lists of the same length. The plain names and
    // scores take the latest conquerors, and the ones ending in 2 take the first conquerors; the
    // row prefixes keep the two groups distinct under one panel.
    Rows(ui, conquerors, "Latest", FatihlerList::ROWS, list.names, list.scores);
    Label(ui, &conquerors, "firstTitle", ui.Pick("İlk fatihler", "First conquerors"));
    Rows(ui, conquerors, "First", FatihlerList::ROWS, list.names2, list.scores2);
    m.Opens(*m.home, "conquerors", ui.Pick("Fatihler", "Conquerors"), conquerors);
}

void News(Menu& m) {
    const Ui& ui = m.ui;
    SceneObject& screen = m.Screen("NewsPanel", ui.Pick("Haberler", "News"), "newsBack");
    NewsHandler& news = screen.AddComponent<NewsHandler>();
    // This order is the opponent's place within a news line's group of four icons, so it must
    // agree with the order by which the component looks them up.
    static constexpr const char* kOpponentIcons[] = {"UlfIcon", "SagaIcon", "FrigIcon", "OlofIcon"};
    for (size_t i = 0; i < news.noticeTexts.size(); ++i) {
        SceneObject& line = Row(ui, &screen, "News" + Num(int(i) + 1));
        news.kaleicons[i] = &Icon(ui, &line, "CastleIcon").Owner();
        news.isyanicons[i] = &Icon(ui, &line, "RebellionIcon").Owner();
        news.esiricons[i] = &Icon(ui, &line, "CaptivesIcon").Owner();
        // The opponent icons of all lines share one flat array, four per line. The second line (i
        // = 1) with the Frig icon (k = 2) is at 4 * 1 + 2 = 6, so the array needs four times as
        // many slots as there are news texts.
        for (size_t k = 0; k < 4; ++k) news.vikingicons[4 * i + k] = &Icon(ui, &line, kOpponentIcons[k]).Owner();
        news.noticeTexts[i] = &Label(ui, &line, "newsText", "");
    }
    m.Opens(*m.home, "news", ui.Pick("Haberler", "News"), screen);
}

void Profile(Menu& m) {
    const Ui& ui = m.ui;
    SceneObject& screen = m.Screen("ProfilePanel", ui.Pick("Profil", "Profile"), "profileBack");
    ProfileHandler& card = screen.AddComponent<ProfileHandler>();
    card.nameText = &Label(ui, &screen, "profileName", "");
    card.powerText = &Label(ui, &screen, "power", "");
    // Makes one row with a fixed caption and an empty value, and hands back the value so that it
    // can be assigned to the card's field. It captures by reference, which is fine because it is
    // called only inside this function and never stored.
    auto stat = [&](const std::string& name, const char* tr, const char* en) {
        SceneObject& row = Row(ui, &screen, name);
        Label(ui, &row, "label", ui.Pick(tr, en));
        return platform::Ref<platform::Text>(&Label(ui, &row, "value", ""));
    };
    card.kaleText = stat("CastlesRow", "Fethedilen kaleler", "Castles conquered");
    card.kale2Text = stat("LevelRow", "Seviye", "Level");
    card.minD = stat("MinDamageRow", "En az hasar", "Minimum damage");
    card.maxD = stat("MaxDamageRow", "En çok hasar", "Maximum damage");
    card.HP = stat("HealthRow", "Can", "Health");

    // The forms stay inactive until everything below is wired, including the message panel and its
    // two buttons, so the sign-in component does not become active with half its fields set.
    SceneObject& forms = Node(ui, &screen, "Forms", false);
    SigninManager& signin = forms.AddComponent<SigninManager>();
    SigninManager* s = &signin;
    SceneObject& rename = Panel(ui, &forms, "RenameForm", true);
    signin.u1 = &Input(ui, &rename, "newName", ui.Pick("Yeni isim", "New name"));
    MakeButton(ui, &rename, "rename", ui.Pick("İsmi Değiştir", "Change Name"), [s] { s->ChangeName(); });
    SceneObject& login = Panel(ui, &forms, "LoginForm", true);
    signin.u2 = &Input(ui, &login, "loginName", ui.Pick("İsim", "Name"));
    signin.p2 = &Input(ui, &login, "loginPassword", ui.Pick("Şifre", "Password"), true);
    MakeButton(ui, &login, "login", ui.Pick("Giriş Yap", "Log In"), [s] { s->Login(); });

    SceneObject& message = Panel(ui, &forms, "MessagePanel");
    signin.uyariPanel = &message;
    SceneObject& icons = Row(ui, &message, "MessageIcons");
    // The order is in progress, success, failure. The component receives them as a plain list with
    // no names, so the position is all that tells them apart.
    signin.uyariGOs = {&Icon(ui, &icons, "InProgressIcon").Owner(), &Icon(ui, &icons, "SuccessIcon").Owner(),
                       &Icon(ui, &icons, "FailIcon").Owner()};
    signin.uyariText = &Label(ui, &message, "message", "");
    signin.done = &Icon(ui, &message, "Done").Owner();
    signin.fail = &Icon(ui, &message, "Failed").Owner();
    // Closing the message also clears its outcome marks for the next request.
    auto close = [s] {
        s->UyariKapa();
        // Goes through the addresses of the component's fields, not their present values: the two
        // buttons are assigned only after this lambda is made, and are looked up when it is
        // pressed. A field that holds no object is skipped.
        for (auto* part : {&s->done, &s->back2, &s->fail, &s->back})
            if (SceneObject* o = part->Get()) o->SetActive(false);
    };
    // Two buttons with the same action but different captions, one for a good outcome and one for
    // a bad one. Both start hidden, and closing hides them again, so the next request begins
    // without a leftover button.
    signin.back2 = &MakeButton(ui, &message, "successBack", ui.Pick("Tamam", "OK"), close, false).Owner();
    signin.back = &MakeButton(ui, &message, "failBack", ui.Pick("Geri", "Back"), close, false).Owner();
    forms.SetActive(true);
    m.Opens(*m.home, "profile", ui.Pick("Profil", "Profile"), screen);
}

void Potions(Menu& m) {
    const Ui& ui = m.ui;
    SceneObject& screen = m.Screen("PotionsPanel", ui.Pick("Heybe", "Potion Bag"), "potionsBack");
    HeybeHandler& bag = screen.AddComponent<HeybeHandler>();
    auto count = [&](const std::string& name, const char* tr, const char* en) {
        SceneObject& row = Row(ui, &screen, name);
        Label(ui, &row, "label", ui.Pick(tr, en));
        return platform::Ref<platform::Text>(&Label(ui, &row, "count", ""));
    };
    bag.ix1 = count("HealRow", "Can iksiri", "Healing potions");
    bag.ix2 = count("BerserkRow", "Öfke iksiri", "Berserk potions");
    bag.ix3 = count("SteadyRow", "Denge iksiri", "Steadiness potions");
    bag.infos = {&Label(ui, &screen, "bagHint0",
                        ui.Pick("Ana menüye her girişte iksirlerin beşe tamamlanır.",
                                "Your potions refill to five each time you enter the main menu."),
                        false).Owner(),
                 &Label(ui, &screen, "bagHint1",
                        ui.Pick("Heybende her iksirden üç tane var.", "Your bag holds three of each potion."), false)
                     .Owner()};
    GetPots& refill = screen.AddComponent<GetPots>();
    // Here the object shown when the offer is granted is a line of text. The same component on the
    // castle screen has the loading screen in this field, so there the reward leads into the game
    // and here the player stays in the bag.
    refill.done = &Label(ui, &screen, "refilled", ui.Pick("İksirler dolduruldu!", "Potions refilled!"), false).Owner();
    // Unlike on the castle screen, each language slot gets a notice of its own with fixed text.
    // The close buttons can share a name because each lies under a different notice; their
    // captions still follow the scene's language.
    refill.offlineTR = &Notice(ui, &screen, "PotionsOfflineTR", "İnternet bağlantın yok.", "potionsOfflineClose");
    refill.offlineEN = &Notice(ui, &screen, "PotionsOfflineEN", "You are offline.", "potionsOfflineClose");
    refill.noadsTR = &Notice(ui, &screen, "PotionsNoAdvertTR", "Şu an reklam yok.\nBir daha dene.", "potionsNoAdvertClose");
    refill.noadsEN = &Notice(ui, &screen, "PotionsNoAdvertEN", "No advert is available now.\nTry once more.",
                             "potionsNoAdvertClose");
    GetPots* offer = &refill;
    MakeButton(ui, &screen, "refill", ui.Pick("İksirleri Doldur", "Refill Potions"), [offer] { offer->ShowRewarded(); });
    CheckElixirs& elixirs = screen.AddComponent<CheckElixirs>();
    elixirs.button = &MakeButton(ui, &screen, "elixirs", ui.Pick("İksir Al", "Buy Elixirs"), nullptr, false).Owner();
    m.Opens(*m.home, "potions", ui.Pick("Heybe", "Potion Bag"), screen);
}

void Settings(Menu& m) {
    const Ui& ui = m.ui;
    SceneObject& screen = m.Screen("SettingsPanel", ui.Pick("Ayarlar", "Settings"), "settingsBack");
    MenuHandler& menu = screen.AddComponent<MenuHandler>();
    MenuHandler* h = &menu;
    SceneObject& sound = Row(ui, &screen, "Sound");
    Label(ui, &sound, "soundLabel", ui.Pick("Ses", "Sound"));
    menu.sesA = &Icon(ui, &sound, "SoundOnIcon").Owner();
    menu.sesK = &Icon(ui, &sound, "SoundOffIcon").Owner();
    MakeButton(ui, &screen, "soundOn", ui.Pick("Sesi Aç", "Sound On"), [h] { h->OpenSounds(); });
    MakeButton(ui, &screen, "soundOff", ui.Pick("Sesi Kapat", "Sound Off"), [h] { h->CloseSounds(); });
    // Both language buttons are captioned in the language they lead to and skip Pick, so a player
    // who landed in the wrong language can still read the way out.
    MakeButton(ui, &screen, "english", "English", [h] { h->PlayEnglish(); });
    MakeButton(ui, &screen, "turkish", "Türkçe", [h] { h->PlayTurkish(); });

    DeleteAccount& deleter = screen.AddComponent<DeleteAccount>();
    SceneObject& confirm = Panel(ui, &screen, "DeleteConfirm");
    Label(ui, &confirm, "deleteText", ui.Pick("Hesabın silinsin mi?\nTüm ilerlemen kaybolacak.",
                                              "Delete your account?\nAll your progress will be lost."));
    SceneObject& deleting = Panel(ui, &screen, "Deleting");
    Label(ui, &deleting, "deletingText", ui.Pick("Hesabın siliniyor...", "Deleting your account..."));
    SceneObject& deleteFailed = Panel(ui, &screen, "DeleteFailed");
    deleter.deleting = &deleting;
    deleter.failed = &deleteFailed;
    // The failure text comes from the login manager, which takes the language as a number: 1 is
    // passed for Turkish and 2 for English.
    deleter.failedText = &Label(ui, &deleteFailed, "deleteFailedText", LoginManager::DeleteFailedText(ui.turkish ? 1 : 2));
    SceneObject* failedPanel = &deleteFailed;
    MakeButton(ui, &deleteFailed, "deleteFailedClose", ui.Pick("Tamam", "OK"), [failedPanel] { failedPanel->SetActive(false); });
    DeleteAccount* d = &deleter;
    SceneObject* c = &confirm;
    SceneObject* busy = &deleting;
    // The busy panel is put up before the deletion is requested. In the other order, a request
    // that failed at once could have its failure panel followed by a busy panel that nothing takes
    // down.
    MakeButton(ui, &confirm, "deleteConfirm", ui.Pick("Sil", "Delete"), [d, c, busy] {
        Switch(c, busy);
        d->DeleteAcc();
    });
    MakeButton(ui, &confirm, "deleteCancel", ui.Pick("Vazgeç", "Cancel"), [c] { c->SetActive(false); });
    // Only opens the question. The deletion itself hangs on the confirm button inside that panel,
    // and cancelling just hides the panel again.
    MakeButton(ui, &screen, "deleteAccount", ui.Pick("Hesabı Sil", "Delete Account"), [c] { c->SetActive(true); });
    m.Opens(*m.home, "settings", ui.Pick("Ayarlar", "Settings"), screen);
}

// The older mission screens, still reached from the home screen: the list of
// missions 1..20 with the player's place in it, and the mission start with
// its hint. The mission lines are the game's own Turkish texts in both menus.
void Missions(Menu& m) {
    const Ui& ui = m.ui;
    SceneObject& screen = m.Screen("MissionsPanel", ui.Pick("Görevler", "Missions"), "missionsBack");
    QuestUIManager& list = screen.AddComponent<QuestUIManager>();
    // By mission number, so that every line's number matches its name (the
    // lines of mission n read levelNames[n]); 0 is the time before the first.
    list.levelNames = {"Hazırlık",    "Kaleye Giriş", "Sığınak",      "Haydutlar",   "Orman Yolu",
                       "Köprü Baskını", "Değirmen",   "Kuşatma Hazırlığı", "Gece Baskını", "Kayıp Kervan",
                       "Dağ Geçidi",  "Eski Kule",    "Nehir Kıyısı", "Zindan",      "Kale Kapısı",
                       "Surlar",      "İç Avlu",      "Hazine Odası", "Taht Salonu", "Son Savaş",
                       "Zafer"};
    list.levelNameText = &Label(ui, &screen, "missionName", "");
    SceneObject& marks = Row(ui, &screen, "MissionMarks");
    // The marks count from 0 but the missions from 1: mission 1 is levels[0], named "Mission1",
    // while its title is levelNames[1]. Each entry holds two icons, first the done mark and then
    // the current mark.
    for (size_t i = 0; i < list.levels.size(); ++i) {
        SceneObject& entry = Node(ui, &marks, "Mission" + Num(int(i) + 1));
        Icon(ui, &entry, "Done" + Num(int(i) + 1));
        Icon(ui, &entry, "Current" + Num(int(i) + 1));
        list.levels[i] = &entry;
    }
    list.b1 = &Panel(ui, &screen, "FirstMissions");
    Label(ui, list.b1.Get(), "firstMissionsText", ui.Pick("İlk görevlerin", "Your first missions"));
    list.b2 = &Panel(ui, &screen, "NextMissions");
    Label(ui, list.b2.Get(), "nextMissionsText", ui.Pick("Sıradaki görevlerin", "Your next missions"));
    list.b3 = &Panel(ui, &screen, "MissionsDone");
    Label(ui, list.b3.Get(), "missionsDoneText", ui.Pick("Bütün görevler tamam!", "Every mission is done!"));
    list.t1 = &Label(ui, &screen, "mission1", "");
    list.t2 = &Label(ui, &screen, "mission2", "");
    list.t3 = &Label(ui, &screen, "mission3", "");

    MainMenuHandler& start = screen.AddComponent<MainMenuHandler>();
    const std::array<std::pair<const char*, const char*>, 3> hints = {{
        {"İpucu: kapıdaki muhafızları tek tek yakala.", "Hint: take the gate guards one at a time."},
        {"İpucu: sığınakta kalkanını hazır tut.", "Hint: keep your shield ready in the shelter."},
        {"İpucu: haydutlar kalabalık gelir, geri çekilmeyi bil.", "Hint: the bandits come in numbers; know when to fall back."},
    }};
    // One hint for each of the first three missions, all hidden at first: hints[0] belongs to
    // "missionHint1". The component's array needs room for three.
    for (size_t i = 0; i < hints.size(); ++i)
        start.hints[i] = &Label(ui, &screen, "missionHint" + Num(int(i) + 1), ui.Pick(hints[i].first, hints[i].second),
                                false).Owner();
    // The row of buttons and the loading panel are siblings under the screen. If the panel lay
    // inside the row, hiding the row on start would hide the loading panel as well.
    SceneObject& buttons = Row(ui, &screen, "MissionButtons");
    SceneObject& loading = Panel(ui, &screen, "MissionLoading");
    Label(ui, &loading, "missionLoadingText", ui.Pick("Görev başlıyor...", "The mission is starting..."));
    platform::Animation& anim = loading.AddComponent<platform::Animation>();
    // The animation waits for an explicit play, so merely showing the panel does not run it. The
    // clip takes its length from the handler's own LOAD_DELAY, which keeps the picture and the
    // wait the same length when that constant changes.
    anim.playAutomatically = false;
    anim.AddClip(platform::AnimationClip{"QuestStarting", MainMenuHandler::LOAD_DELAY});
    start.buttons = &buttons;
    start.loadScreen = &loading;
    start.loadAnim = &anim;
    MainMenuHandler* handler = &start;
    SceneObject* row = &buttons;
    SceneObject* wait = &loading;
    // The address of the world itself, taken through the reference in ui. It stays good after the
    // local Menu is gone, which a captured reference to ui would not.
    platform::World* world = &ui.world;
    platform::Button& go = MakeButton(ui, &buttons, "startMission", ui.Pick("Göreve Başla", "Start Mission"),
                                      [handler, row, wait] {
                                          // The loading panel becomes active before the handler
                                          // starts the quest, because the handler's animation sits
                                          // on that panel and an object that is still hidden would
                                          // not show it.
                                          Switch(row, wait);
                                          handler->StartQuest();
                                      });
    SceneObject* goButton = &go.Owner();
    QuestUIManager* missions = &list;
    // Each time the screen opens: the player's place, the hint, and the start
    // button only where a scene of the mission's number exists to load.
    screen.AddComponent<OnShown>().action = [missions, handler, goButton, world] {
        missions->SetUIs();
        handler->QuestStartUI();
        const LoginManager* lm = quests::Manager();
        // The manager is fetched anew on each showing, so the level is the current one and not the
        // one from when the menu was built. Without a manager the button is hidden. At level 3 it
        // appears only if the world has a scene named "3".
        goButton->SetActive(lm && world->HasScene(Num(lm->level)));
    };
    m.Opens(*m.home, "missions", ui.Pick("Görevler", "Missions"), screen);
}

}  // namespace

// The order of the steps matters. Canvas and home come first since the screens are attached to
// them, loading comes before the castles that lead to it, and the back buttons wait until the last
// screen exists. Entry panels and banners follow, which places them after the screens in the
// canvas.
void BuildMainMenu(platform::World& world, bool turkish) {
    Menu m(Ui{world, turkish});
    const Ui& ui = m.ui;
    m.canvas = &Canvas(ui);
    m.home = &Panel(ui, m.canvas, "Home", true);
    Label(ui, m.home, "title", "Varkun");
    SceneObject& player = Row(ui, m.home, "Player");
    if (turkish) {
        // The Turkish menu has one label for the whole name line and uses NameText2. The English
        // one has a fixed "Player" caption and leaves just the name to NameText, so the two
        // components are not interchangeable.
        player.AddComponent<NameText2>().text = &Label(ui, &player, "playerName", "");
    } else {
        Label(ui, &player, "playerLabel", "Player");
        player.AddComponent<NameText>().text = &Label(ui, &player, "playerName", "");
    }
    // The same constant is given to the entry handler as its version, so the number the player
    // reads is the one the update check works with.
    Label(ui, m.home, "version", std::string(ui.Pick("Sürüm ", "Version ")) + kGameVersion);

    SceneObject& loading = Loading(m);
    Castles(m, loading);
    // The loading screen replaces the castle screen.
    SceneObject* castleScreen = m.canvas->FindChild("CastlePanel");
    // The castle screen is found by its object name, which must stay equal to the one given in
    // Castles. If it is not found, the action does nothing and the castle screen would stay
    // visible behind the loading screen.
    loading.AddComponent<OnShown>().action = [castleScreen] {
        if (castleScreen) castleScreen->SetActive(false);
    };
    Daily(m);
    Raid(m);
    Duels(m);
    Leaderboards(m);
    News(m);
    Profile(m);
    Potions(m);
    Settings(m);
    Missions(m);
    // Runs after the last builder that calls Screen and while `m` still exists, since the queued
    // steps read its ui.
    m.AddBackButtons();
    EntryPanels(m);
    Banners(ui, *m.canvas);
}

}  // namespace scenes
