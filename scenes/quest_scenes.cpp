// The side-quest scenes "G1".."G4" and the castle stage scenes "0".."4".
//
// The fighting is not built here. Each scene holds the components that start
// and end its quest (outcome objects, timers, the castle-quest start, enemy
// tags, the progress meter, wave release), the potion buttons, and the
// scripts that end it, as action lists of the game's actions. A "debug win"
// and a "debug lose" button run those endings the way the fight would.
#include <array>
#include <string>

#include "game/actions.h"
#include "game/login_manager.h"
#include "game/main_menu.h"
#include "platform/engine/number_format.h"
#include "platform/framework/action_list.h"
#include "platform/framework/variables.h"
#include "quests/castles.h"
#include "quests/screen_support.h"
#include "quests/side_quests.h"
#include "scenes/common.h"
#include "scenes/scenes.h"
#include "social/menus.h"

namespace scenes {
namespace {

using platform::SceneObject;

// Each builder lays out one scene as a tree of named objects, hands the scene's quest component
// pointers to the panels, texts and icons it works with, and wires the buttons to lambdas. The
// captive, duel and raid components sit on holders that are created inactive and switched on once
// those pointers are set, so that enabling them finds their fields filled. A quest ends when an
// outcome object is activated; an OnShown hook on it then hides the debug panel, so the ending
// buttons go with the first outcome. The lambdas hold plain pointers into the scene and are meant
// for use while it is loaded.
std::string Num(int n) { return std::to_string(n); }

// An action list on its own object under `scripts`.
platform::ActionList& Script(const Ui& ui, SceneObject& scripts, const std::string& name) {
    // One child object per script, so that Owner() of a list stands for that script alone. The
    // list belongs to its object and outlives this call, which is why the builders may keep its
    // address in button lambdas.
    return Node(ui, &scripts, name).AddComponent<platform::ActionList>();
}

// The stage heading, written when the stage's quest starts (after the start
// component has set the quest's variables).
class StageHeading : public platform::Component {
public:
    // BuildStage must set both before the panel holding this component is activated, since
    // OnEnable writes to them.
    platform::Ref<platform::Text> title, bonuses;

protected:
    // Takes a snapshot of the global quest variables when the panel is enabled; a later change
    // shows only if the panel is enabled again. A new player's first stage reads "Kulacahisar
    // Castle, stage 1 of 5" and "Health 1000, critical x1, cooldown x1".
    void OnEnable() override {
        const bool tr = quests::Turkish();
        const int castle = quests::IntVariable("Kaleindex");
        const int stage = quests::IntVariable("Spotindex");
        // Keeps the index inside the name tables. With a castle out of range the title stays as it
        // was built, while the bonuses line below is still written.
        if (castle >= 0 && castle < quests::kCastleCount) {
            const std::string name = tr ? quests::kCastleNamesTR[size_t(castle)] : quests::kCastleNamesEN[size_t(castle)];
            quests::SetText(title, tr ? name + ", " + Num(stage + 1) + ". aşama"
                                      : name + ", stage " + Num(stage + 1) + " of 5");
        }
        const int can = quests::IntVariable("Can");
        // A factor that was not set counts as 1.0, which reads as no bonus.
        const double crit = platform::GlobalVariables::GetNumber("Critx").value_or(1.0);
        const double cd = platform::GlobalVariables::GetNumber("CDind").value_or(1.0);
        auto factor = [](double v) {
            std::string s = std::to_string(v);
            // to_string gives six decimals, so the trailing zeros go first: 0.5 becomes "0.500000"
            // and then "0.5", while 2.0 becomes "2.000000" and then "2.", whose bare point the
            // next line drops.
            s.erase(s.find_last_not_of('0') + 1);
            if (!s.empty() && s.back() == '.') s.pop_back();
            // Converted last, because the trimming above looks for a "." and the device's format
            // may use a comma: "0.5" reads "0,5" on a Turkish device.
            return platform::DeviceNumber(s);
        };
        quests::SetText(bonuses, (tr ? "Can " : "Health ") + Num(can) + (tr ? ", kritik x" : ", critical x") +
                                     factor(crit) + (tr ? ", bekleme x" : ", cooldown x") + factor(cd));
    }
};

// A debug panel with the two ending buttons.
void DebugButtons(const Ui& ui, SceneObject& canvas, std::function<void()> win, std::function<void()> lose,
                  SceneObject** panelOut) {
    // The panel goes back through panelOut because the callers hook their outcome objects to hide
    // it, and the raid adds a third button to it.
    SceneObject& debug = Panel(ui, &canvas, "Debug", true);
    MakeButton(ui, &debug, "debug win", "debug win", std::move(win));
    MakeButton(ui, &debug, "debug lose", "debug lose", std::move(lose));
    *panelOut = &debug;
}

// An end panel with its text, a retry button for `scene` and the menu button.
SceneObject& EndPanel(const Ui& ui, SceneObject& canvas, const std::string& name, const std::string& text,
                      const std::string& scene) {
    SceneObject& panel = Panel(ui, &canvas, name);
    Label(ui, &panel, name + "Text", text);
    platform::World* w = &ui.world;
    // An empty `scene` gives a panel without a retry button. The name is captured by value, since
    // the parameter is a reference that may not outlive this call, while the button is pressed
    // much later.
    if (!scene.empty()) MakeButton(ui, &panel, "retry", ui.Pick("Tekrar Dene", "Try Again"), [w, scene] { w->LoadScene(scene); });
    MenuButton(ui, &panel);
    return panel;
}

// The daily quest's two outcome objects: success and failure.
void Outcomes(const Ui& ui, SceneObject& canvas, int ind, const std::string& scene, const std::string& won,
              const std::string& lost, SceneObject** success, SceneObject** failure) {
    // Both outcomes carry a QuestComplete with the same `ind` and differ in `completed`. The
    // fields are set while the panels are still hidden, so they are in place when one of them is
    // shown.
    SceneObject& ok = Panel(ui, &canvas, "QuestComplete");
    QuestComplete& c = ok.AddComponent<QuestComplete>();
    c.ind = ind;
    c.completed = true;
    Label(ui, &ok, "completeText", won);
    MenuButton(ui, &ok);
    // Only the failure goes through EndPanel with a scene to reload; the success panel above
    // offers the menu and no retry.
    SceneObject& fail = EndPanel(ui, canvas, "QuestFailed", lost, scene);
    QuestComplete& f = fail.AddComponent<QuestComplete>();
    f.ind = ind;
    f.completed = false;
    *success = &ok;
    *failure = &fail;
}

}  // namespace

// Starts on the intro panel; the fight button swaps it for the battle panel with the rebels' tags.
// Unlike the other side quests it has no holder component running the quest: its two outcomes are
// reached through the ending lambdas alone.
void BuildRebellion(platform::World& world) {
    const Ui ui = SceneUi(world);
    SceneObject& canvas = Canvas(ui);
    SceneObject& intro = Panel(ui, &canvas, "RebellionIntro", true);
    Label(ui, &intro, "introText", ui.Pick("Kulacahisar Kalesi'nde isyan çıktı.\nİsyanı bastır!",
                                           "Rebels have risen in Kulacahisar Castle.\nSuppress the rebellion!"));
    SceneObject& battle = Panel(ui, &canvas, "Battle");
    // The lambdas below copy these pointers. Capturing the local references by reference would
    // leave the buttons with dangling captures after the builder returns.
    SceneObject* introPanel = &intro;
    SceneObject* battlePanel = &battle;
    MakeButton(ui, &intro, "fight", ui.Pick("Savaş", "Fight"), [introPanel, battlePanel] { Switch(introPanel, battlePanel); });
    SceneObject& enemies = Row(ui, &battle, "Rebels");
    EnemyNames& tags = enemies.AddComponent<EnemyNames>();
    // The castle stages use 0..4 for this field, so the rebels take the next number.
    tags.ind = 5;
    // The tags are created empty and handed over in order, "rebel1" to "rebel11"; the texts are
    // left to EnemyNames.
    for (int i = 0; i < 11; ++i) tags.names.push_back(&Label(ui, &enemies, "rebel" + Num(i + 1), ""));

    SceneObject *success = nullptr, *failure = nullptr, *debug = nullptr;
    Outcomes(ui, canvas, 1, "G1",
             ui.Pick("İsyan bastırıldı!\n+10 en çok hasar kazandın.", "The rebellion is suppressed!\nYou earned +10 maximum damage."),
             ui.Pick("İsyancılar bu sefer kazandı.", "The rebels won this time."), &success, &failure);
    // A factory: called with an outcome, it returns the action that ends the quest with it. Both
    // the intro and the battle panel are hidden because a debug button can be pressed before or
    // after the fight has started.
    auto end = [introPanel, battlePanel](SceneObject* outcome) {
        return [introPanel, battlePanel, outcome] {
            introPanel->SetActive(false);
            battlePanel->SetActive(false);
            outcome->SetActive(true);
        };
    };
    // Has to follow Outcomes: end() copies the pointer it is given, and before that call both are
    // still null.
    DebugButtons(ui, canvas, end(success), end(failure), &debug);
    // The debug panel goes once the quest has an outcome.
    for (SceneObject* outcome : {success, failure}) {
        SceneObject* d = debug;
        // Hooked to the outcome rather than to the debug buttons, so the panel also goes when
        // something else shows the outcome.
        outcome->AddComponent<OnShown>().action = [d] { d->SetActive(false); };
    }
    PotionBar(ui, canvas);
    Banners(ui, canvas);
}

// Builds the start and time-up panels in both languages and gives QuestEsir each pair, so the
// component can pick one when the quest runs. The timer, the map and the outcomes are built once,
// in the language the scene was loaded with.
void BuildCaptiveRescue(platform::World& world) {
    const Ui ui = SceneUi(world);
    SceneObject& canvas = Canvas(ui);
    // Inactive until the end of the builder: QuestEsir must not be enabled while its panels, timer
    // text and position arrays are still unset.
    SceneObject& holder = Node(ui, nullptr, "Quest", false);
    QuestEsir& quest = holder.AddComponent<QuestEsir>();
    QuestEsir* q = &quest;
    for (bool tr : {true, false}) {
        // Fixes the language for this pass whatever the game's own is, so that Pick gives the
        // Turkish text in the first pass and the English one in the second.
        const Ui lang{world, tr};
        SceneObject& start = Panel(lang, &canvas, tr ? "RescueIntroTR" : "RescueIntroEN");
        Label(lang, &start, "introText", lang.Pick("Esir alpler Bursa Kalesi'nde tutuluyor.\n120 saniye içinde kurtar!",
                                                   "Captive alps are held in Bursa Castle.\nRescue them within 120 seconds!"));
        MakeButton(lang, &start, "startRescue", lang.Pick("Başla", "Start"), [q] { q->QuestStart(); });
        (tr ? quest.startPanelTR : quest.startPanelEN) = &start;
        SceneObject& end = Panel(lang, &canvas, tr ? "TimeUpTR" : "TimeUpEN");
        Label(lang, &end, "timeUpText", lang.Pick("Süre doldu!\nEsirler başka yere götürüldü.",
                                                  "Time is up!\nThe captives have been moved."));
        MakeButton(lang, &end, "retry", lang.Pick("Tekrar Dene", "Try Again"), [q] { q->RestartQuest(); });
        MenuButton(lang, &end);
        (tr ? quest.endPanelTR : quest.endPanelEN) = &end;
    }
    SceneObject& hud = Row(ui, &canvas, "Timer");
    Label(ui, &hud, "timerLabel", ui.Pick("Kalan süre", "Time left"));
    quest.timerText = &Label(ui, &hud, "timerText", "");
    // The five positions: a map marker each for the captives and the guards,
    // and their groups in the castle.
    SceneObject& map = Row(ui, &canvas, "Map");
    SceneObject& castle = Node(ui, nullptr, "Castle");
    // The index ties four arrays together: entry i of enemyUIs, esirUIs, enemyGO and esirGO is the
    // same position. The names count from 1, so i = 0 gives "GuardsAt1", "CaptivesAt1" and
    // "Position1". Every position starts with its guards on and its captives off.
    for (size_t i = 0; i < 5; ++i) {
        const std::string n = Num(int(i) + 1);
        quest.enemyUIs[i] = &Icon(ui, &map, "GuardsAt" + n, true).Owner();
        quest.esirUIs[i] = &Icon(ui, &map, "CaptivesAt" + n, false).Owner();
        SceneObject& place = Node(ui, &castle, "Position" + n);
        quest.enemyGO[i] = &Node(ui, &place, "Guards", true);
        quest.esirGO[i] = &Node(ui, &place, "Captives", false);
    }
    SceneObject *success = nullptr, *failure = nullptr, *debug = nullptr;
    Outcomes(ui, canvas, 2, "G2",
             ui.Pick("Esirler kurtarıldı!\n+10 en az hasar kazandın.", "The captives are free!\nYou earned +10 minimum damage."),
             ui.Pick("Esirleri kurtaramadın.", "You could not rescue the captives."), &success, &failure);
    auto end = [q](SceneObject* outcome) {
        return [q, outcome] {
            // The scene stops the countdown when the quest ends.
            q->StopAllRoutines();
            // The debug buttons work before the rescue is started, so a start panel may still be
            // open. The time-up panels need no such step: showing one has already removed the
            // debug buttons.
            quests::SetShown(q->startPanelTR, false);
            quests::SetShown(q->startPanelEN, false);
            outcome->SetActive(true);
        };
    };
    DebugButtons(ui, canvas, end(success), end(failure), &debug);
    // Running out of time is an ending too, though no debug button was pressed, so both time-up
    // panels get the hook as well. The loop relies on the language passes above having set them,
    // as it uses each pointer unchecked.
    for (SceneObject* outcome : {success, failure, quest.endPanelTR.Get(), quest.endPanelEN.Get()}) {
        SceneObject* d = debug;
        outcome->AddComponent<OnShown>().action = [d] { d->SetActive(false); };
    }
    PotionBar(ui, canvas);
    // Switched on only here, with all of the quest's fields set and the hooks in place, so that a
    // panel shown from now on is already wired.
    holder.SetActive(true);
    Banners(ui, canvas);
}

// VikingQuest is given the whole stage: the intro with the opponent's icon, the fight controls,
// the player's frame, the timer, the four figures in the arena and a lost panel for each language.
// The won panel is not among its fields; it works the other way round, through a VikingDone that
// points back at the duel.
void BuildDuel(platform::World& world) {
    const Ui ui = SceneUi(world);
    SceneObject& canvas = Canvas(ui);
    SceneObject& holder = Node(ui, nullptr, "Duel", false);
    VikingQuest& duel = holder.AddComponent<VikingQuest>();
    VikingQuest* v = &duel;

    SceneObject& start = Panel(ui, &canvas, "DuelIntro", true);
    duel.startText = &Label(ui, &start, "startText", "");
    SceneObject& icons = Row(ui, &start, "Opponent");
    // Icon i and the arena figure i further down are made from the same kOpponents entry. The two
    // loops must keep the same order, or the intro would announce one opponent and the arena show
    // another.
    for (size_t i = 0; i < 4; ++i) duel.vicons[i] = &Icon(ui, &icons, std::string(quests::kOpponents[i].name) + "Icon").Owner();
    duel.enemyText = &Label(ui, &icons, "enemyText", "");
    duel.startPanel = &start;

    SceneObject& controls = Panel(ui, &canvas, "FightControls");
    Label(ui, &controls, "fightText", ui.Pick("Savaş!", "Fight!"));
    duel.buttons = &controls;
    SceneObject& frame = Row(ui, &canvas, "PlayerFrame", false);
    frame.AddComponent<NameText>().text = &Label(ui, &frame, "playerName", "");
    duel.userframe = &frame;
    SceneObject& timer = Row(ui, &canvas, "DuelTimer", false);
    Label(ui, &timer, "timerLabel", ui.Pick("Kalan süre", "Time left"));
    duel.timerText = &Label(ui, &timer, "timerText", "");
    duel.timer = &timer;
    SceneObject& arena = Node(ui, nullptr, "Arena");
    for (size_t i = 0; i < 4; ++i) {
        const char* name = quests::kOpponents[i].name;
        // All four figures start hidden; showing the chosen one is left to the duel.
        SceneObject& enemy = Node(ui, &arena, name, false);
        enemy.AddComponent<platform::Text>().text = name;  // the opponent's name tag
        duel.enemies[i] = &enemy;
    }
    for (bool tr : {true, false}) {
        const Ui lang{world, tr};
        SceneObject& lost = Panel(lang, &canvas, tr ? "DuelLostTR" : "DuelLostEN");
        Label(lang, &lost, "lostText", lang.Pick("Düelloyu kaybettin.", "You have lost the duel."));
        // Retries through the component, whereas the retry button of EndPanel loads the scene
        // anew.
        MakeButton(lang, &lost, "retry", lang.Pick("Tekrar Dene", "Try Again"), [v] { v->RestartQuest(); });
        MenuButton(lang, &lost);
        (tr ? duel.endPanelTR : duel.endPanelEN) = &lost;
    }
    SceneObject& won = Panel(ui, &canvas, "DuelWon");
    Label(ui, &won, "wonText", ui.Pick("Zafer!", "Victory!"));
    platform::Text& reward = Label(ui, &won, "reward", "");
    MenuButton(ui, &won);
    // The reward text and the duel are set while the won panel is still hidden, so both are there
    // when it is shown.
    VikingDone& done = won.AddComponent<VikingDone>();
    done.odulText = &reward;
    done.vk = &duel;

    // The duel ends: the opponent falls (won) or the hero does (lost). Either
    // way the opponent's entrance and the countdown are over.
    auto settle = [v] {
        // The delayed call is cancelled by name, apart from the routines. A duel ended during the
        // intro could otherwise still have StartQuest run behind the outcome panel.
        v->CancelInvoke("StartQuest");
        v->StopAllRoutines();
        quests::SetShown(v->startPanel, false);
        quests::SetShown(v->buttons, false);
        quests::SetShown(v->timer, false);
    };
    SceneObject* debug = nullptr;
    SceneObject* wonPanel = &won;
    DebugButtons(
        ui, canvas, [settle, wonPanel] { settle(); wonPanel->SetActive(true); },
        [settle, v] {
            settle();
            // The language is read when the button is pressed, which is why both lost panels exist
            // by then.
            quests::SetShown(quests::Turkish() ? v->endPanelTR : v->endPanelEN, true);
        },
        &debug);
    for (SceneObject* outcome : {&won, duel.endPanelTR.Get(), duel.endPanelEN.Get()}) {
        SceneObject* d = debug;
        outcome->AddComponent<OnShown>().action = [d] { d->SetActive(false); };
    }
    holder.SetActive(true);
    PotionBar(ui, canvas);
    Banners(ui, canvas);
}

// The raid has no success or failure, only a count of kills, so there are no QuestComplete
// outcomes here. Two scripts feed the count, and a "raid over" panel in the player's language
// closes it.
void BuildRaid(platform::World& world) {
    const Ui ui = SceneUi(world);
    SceneObject& canvas = Canvas(ui);
    SceneObject& holder = Node(ui, nullptr, "Raid", false);
    LastQuestManager& raid = holder.AddComponent<LastQuestManager>();
    SceneObject& kills = Row(ui, &canvas, "Kills");
    Label(ui, &kills, "killsLabel", ui.Pick("Öldürülen düşman", "Enemies killed"));
    raid.sayacText = &Label(ui, &kills, "killCount", "");
    SceneObject& waves = Row(ui, nullptr, "Waves");
    // The order of the list is the order of the waves, "Wave1" first; the index is all that tells
    // them apart.
    for (int i = 0; i < 12; ++i) raid.waves.push_back(&Icon(ui, &waves, "Wave" + Num(i + 1)).Owner());

    SceneObject& scripts = Node(ui, nullptr, "Scripts");
    platform::ActionList& onKill = Script(ui, scripts, "EnemyDown");
    // Both scripts run the same action and differ in `end`: false counts one enemy down, true
    // closes the raid.
    onKill.Add<Korvane::Core::SQuestSayac>().end = false;
    platform::ActionList& onEnd = Script(ui, scripts, "RaidOver");
    onEnd.Add<Korvane::Core::SQuestSayac>().end = true;

    // Index 0 holds the Turkish panel and 1 the English one; the loop that fills it and the lambda
    // that picks from it must agree on this.
    std::array<SceneObject*, 2> over{};
    for (bool tr : {true, false}) {
        const Ui lang{world, tr};
        SceneObject& end = Panel(lang, &canvas, tr ? "RaidOverTR" : "RaidOverEN");
        Label(lang, &end, "overText", lang.Pick("Akın bitti.", "The raid is over."));
        SceneObject& count = Row(lang, &end, "Count");
        Label(lang, &count, "countLabel", lang.Pick("Öldürülen düşman", "Enemies killed"));
        (tr ? raid.textTR : raid.textEN) = &Label(lang, &count, "count", "");
        platform::World* w = &world;
        MakeButton(lang, &end, "again", lang.Pick("Yeni Akın", "Raid Again"), [w] { w->LoadScene(quests::kRaidScene); });
        MenuButton(lang, &end);
        over[tr ? 0 : 1] = &end;
    }
    LastQuestManager* r = &raid;
    platform::ActionList* killed = &onKill;
    platform::ActionList* ended = &onEnd;
    SceneObject* debug = nullptr;
    // The raid ends when the hero falls or every wave is beaten; either way the
    // kills are counted against the record and the waves stop coming.
    auto finish = [r, ended, over] {
        // The next wave is called off before the closing script runs, so none appears once the
        // raid is over. `over` is captured by copy, so this lambda has to be made after the loop
        // has filled the array.
        r->CancelInvoke("ActivateWave");
        ended->Execute(&r->Owner());
        over[quests::Turkish() ? 0 : 1]->SetActive(true);
    };
    // Winning and losing do the same here, so one action serves both buttons.
    DebugButtons(ui, canvas, finish, finish, &debug);
    // Comes after DebugButtons, which sets `debug`. As it sits on that panel, it disappears with
    // it and no kill can be added from here after the end.
    MakeButton(ui, debug, "debug kill", "debug kill", [killed, r] { killed->Execute(&r->Owner()); });
    for (SceneObject* outcome : over) {
        SceneObject* d = debug;
        outcome->AddComponent<OnShown>().action = [d] { d->SetActive(false); };
    }
    holder.SetActive(true);
    PotionBar(ui, canvas);
    Banners(ui, canvas);
}

// Works in two steps: the heading panel is prepared while hidden, then the start component is
// switched on, sets the quest's variables and activates the panel. Winning runs a script that
// raises the level; losing only shows a panel.
void BuildStage(platform::World& world, int stage) {
    const Ui ui = SceneUi(world);
    SceneObject& canvas = Canvas(ui);
    // The quest's scripts start when the start component activates this.
    SceneObject& hud = Panel(ui, &canvas, "StageHud");
    StageHeading& heading = hud.AddComponent<StageHeading>();
    heading.title = &Label(ui, &hud, "stageTitle", "");
    heading.bonuses = &Label(ui, &hud, "stageBonuses", "");
    SceneObject& start = Node(ui, nullptr, "QuestStart", false);
    start.AddComponent<CheckT>().trig1 = &hud;
    // Must follow the heading's setup, because this activation leads to StageHeading::OnEnable,
    // which writes to the title and bonuses.
    start.SetActive(true);

    // The guards' tags: the gate, citadel and tower guards, the knights, then the castle lords.
    SceneObject& guards = Row(ui, nullptr, "Enemies");
    EnemyNames& tags = guards.AddComponent<EnemyNames>();
    tags.ind = stage;
    for (int i = 0; i < 4; ++i) tags.names.push_back(&Label(ui, &guards, "enemy" + Num(i + 1), ""));

    // Stays hidden through the stage; the winning action is what switches it on.
    SceneObject& meter = Node(ui, &canvas, "QuestMeter", false);
    QuestMeter& progress = meter.AddComponent<QuestMeter>();
    progress.img = &Icon(ui, &meter, "progressFill", true);

    SceneObject& scripts = Node(ui, nullptr, "Scripts");
    platform::ActionList& onWin = Script(ui, scripts, "StageWon");
    onWin.Add<Korvane::Core::SendLevel>();
    // The last castle's lord down: every castle is taken and the player is a conqueror.
    const int castle = static_cast<int>(platform::GlobalVariables::GetNumber("Kaleindex").value_or(0));
    // Decided while the scene is built, from the castle chosen at that time; a missing variable
    // counts as castle 0. With 5 stages and 16 castles this holds for stage 4 of castle 15 alone.
    // The action is added second, so it follows the level-up.
    if (stage == quests::kStagesPerCastle - 1 && castle == quests::kCastleCount - 1) onWin.Add<Korvane::Core::SendFati>();

    SceneObject& won = Panel(ui, &canvas, "StageWon");
    Label(ui, &won, "wonText", ui.Pick("Aşama kazanıldı!", "Stage won!"));
    MakeButton(ui, &won, "continue", ui.Pick("Devam", "Continue"), [w = &world] { LoadMenu(*w); });
    SceneObject& lost = Panel(ui, &canvas, "StageLost");
    Label(ui, &lost, "lostText", ui.Pick("Yenildin. Bir daha dene!", "You have fallen. Try again!"));
    // The stage number is also the scene's registered name, so retrying stage 0 loads scene "0".
    // The lambda keeps its own copy of the text.
    const std::string name = Num(stage);
    MakeButton(ui, &lost, "retry", ui.Pick("Tekrar Dene", "Try Again"), [w = &world, name] { w->LoadScene(name); });
    MenuButton(ui, &lost);

    platform::ActionList* winScript = &onWin;
    SceneObject* meterObject = &meter;
    SceneObject* wonPanel = &won;
    SceneObject* lostPanel = &lost;
    SceneObject* debug = nullptr;
    DebugButtons(
        ui, canvas,
        [winScript, meterObject, wonPanel] {
            // The goal is met: the meter shows it full, then the level-up.
            platform::GlobalVariables::Set("QuestPer", 1.0);
            // Set before the meter is activated, so that it finds the full value when it is
            // enabled.
            meterObject->SetActive(true);
            winScript->Execute(&winScript->Owner());
            wonPanel->SetActive(true);
        },
        [lostPanel] { lostPanel->SetActive(true); }, &debug);
    for (SceneObject* outcome : {&won, &lost}) {
        SceneObject* d = debug;
        outcome->AddComponent<OnShown>().action = [d] { d->SetActive(false); };
    }
    PotionBar(ui, canvas);
    Banners(ui, canvas);
}

}  // namespace scenes
