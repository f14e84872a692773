// The start scene (the game manager with its offline notices and language
// chooser) and the lobby an explicit automatic log-in leads to.
#include "game/login_manager.h"
#include "game/scenes.h"
#include "quests/castles.h"
#include "quests/screen_support.h"
#include "quests/side_quests.h"
#include "scenes/common.h"
#include "scenes/scenes.h"
#include "social/menus.h"

namespace scenes {

// Turns scene names into titles, builds the start scene and the lobby, and registers a builder for
// each scene name. Scenes are loaded by name, so RegisterAll has to run before the first load. The
// start scene gives its offline notices and language chooser to LoginManager, whose methods the
// buttons call in turn; the manager is enabled only after that wiring. From the lobby, the play
// button goes on to the main menu of the player's language.
std::string SceneTitle(const std::string& scene) {
    const bool tr = quests::Turkish();
    // Only the one-character names "0".."4" are stages; "G1" and the others go on to the table.
    // Scene "0" is read as stage 1.
    if (scene.size() == 1 && scene[0] >= '0' && scene[0] <= '4') {
        const int castle = quests::IntVariable("Kaleindex");
        const std::string stage = std::to_string(scene[0] - '0' + 1);
        // With no valid castle index the name tables cannot be read, so the title does without the
        // castle: "Stage 1 of 5".
        if (castle < 0 || castle >= quests::kCastleCount) return tr ? stage + ". aşama" : "Stage " + stage + " of 5";
        const std::string name = tr ? quests::kCastleNamesTR[size_t(castle)] : quests::kCastleNamesEN[size_t(castle)];
        return tr ? name + ", " + stage + ". aşama" : name + ", stage " + stage + " of 5";
    }
    struct Title {
        const char* scene;
        const char* tr;
        const char* en;
    };
    // The language follows the game and not the scene, so both main menus have the same pair of
    // titles.
    static const Title kTitles[] = {
        {quests::kRebellionScene, "İsyan", "Rebellion"},
        {quests::kCaptiveScene, "Esir kurtarma", "Captive rescue"},
        {quests::kDuelScene, "Düello", "Duel"},
        {quests::kRaidScene, "Akın", "Raid"},
        {game::kMainMenu, "Ana menü", "Main menu"},
        {game::kMainMenuEN, "Ana menü", "Main menu"},
        {game::kStartingScene, "Başlangıç", "Starting"},
        {game::kLobby, "Lobi", "Lobby"},
    };
    for (const Title& t : kTitles)
        if (scene == t.scene) return tr ? t.tr : t.en;
    return scene;
}

void BuildStartingScene(platform::World& world) {
    // Before the game manager runs nobody has chosen a language: the texts
    // here are the system's (the offline notices) or both (the chooser).
    const Ui ui{world, false};
    platform::SceneObject& canvas = Node(ui, nullptr, "Canvas");
    Label(ui, &canvas, "title", "Varkun");
    platform::SceneObject& manager = world.CreateObject("LoginManager");
    // Switched off before the component is added, so that LoginManager does not start while its
    // three panel pointers are still empty.
    manager.SetActive(false);
    LoginManager& lm = manager.AddComponent<LoginManager>();
    LoginManager* game = &lm;

    platform::SceneObject& offTr = Panel(ui, &canvas, "OfflineTR");
    Label(ui, &offTr, "offlineText", "İnternet bağlantınız yok,\nlütfen bağlantınızı açıp tekrar deneyin.");
    // Only asks for another check; the button does not hide the notice itself.
    MakeButton(ui, &offTr, "retry", "Tekrar Dene", [game] { game->Checkinternet(); });
    platform::SceneObject& offEN = Panel(ui, &canvas, "OfflineEN");
    Label(ui, &offEN, "offlineText", "No internet connection,\nopen your connection and try again.");
    MakeButton(ui, &offEN, "retry", "Try Again", [game] { game->Checkinternet(); });

    platform::SceneObject& chooser = Panel(ui, &canvas, "LanguagePanel");
    Label(ui, &chooser, "chooseText", "Dilini seç / Choose your language");
    platform::SceneObject* chooserPanel = &chooser;
    MakeButton(ui, &chooser, "turkish", "Türkçe", [game, chooserPanel] {
        // The chooser closes before the choice is passed on, so whatever SelectLanguage shows does
        // not have the chooser over it. Turkish is passed as 1, English as 2.
        chooserPanel->SetActive(false);
        game->SelectLanguage(1);
    });
    MakeButton(ui, &chooser, "english", "English", [game, chooserPanel] {
        chooserPanel->SetActive(false);
        game->SelectLanguage(2);
    });

    lm.offTr = &offTr;
    lm.offEN = &offEN;
    lm.languagePanel = &chooser;
    // Starts the game manager, and so must stay after the assignments above.
    manager.SetActive(true);
}

void BuildLobby(platform::World& world) {
    const Ui ui = SceneUi(world);
    platform::SceneObject& canvas = Canvas(ui);
    platform::SceneObject& lobby = Panel(ui, &canvas, "Lobby", true);
    platform::SceneObject& signedIn = Row(ui, &lobby, "SignedIn");
    Label(ui, &signedIn, "signedInText", ui.Pick("Giriş yapıldı:", "Signed in as"));
    signedIn.AddComponent<NameText>().text = &Label(ui, &signedIn, "playerName", "");
    platform::World* w = &world;
    // The menu is chosen when the button is pressed, not when the lobby is built.
    MakeButton(ui, &lobby, "play", ui.Pick("Oyna", "Play"), [w] { LoadMenu(*w); });
    Banners(ui, canvas);
}

void RegisterAll(platform::World& world) {
    world.RegisterScene(game::kStartingScene, BuildStartingScene);
    // Both menus share one builder; the lambda supplies the language, since a registered builder
    // takes the world alone.
    world.RegisterScene(game::kMainMenu, [](platform::World& w) { BuildMainMenu(w, true); });
    world.RegisterScene(game::kMainMenuEN, [](platform::World& w) { BuildMainMenu(w, false); });
    world.RegisterScene(game::kLobby, BuildLobby);
    // These names must match the ones the quest scenes pass on for their retry buttons, such as
    // "G1" in BuildRebellion.
    world.RegisterScene("G1", BuildRebellion);
    world.RegisterScene("G2", BuildCaptiveRescue);
    world.RegisterScene("G3", BuildDuel);
    world.RegisterScene("G4", BuildRaid);
    // The number is captured by value, so each of the five builders keeps its own. A reference
    // would point at a loop variable that is gone by the time a scene loads.
    for (int stage = 0; stage < 5; ++stage)
        world.RegisterScene(std::to_string(stage), [stage](platform::World& w) { BuildStage(w, stage); });
}

}  // namespace scenes
