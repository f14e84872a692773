#include "scenes/common.h"

#include "game/actions.h"
#include "game/login_manager.h"
#include "platform/framework/action_list.h"
#include "platform/framework/variables.h"
#include "quests/screen_support.h"
#include "scenes/scenes.h"
#include "social/menus.h"
#include "social/notices.h"

namespace scenes {

Ui SceneUi(platform::World& world) { return Ui{world, quests::Turkish()}; }

platform::SceneObject& Canvas(const Ui& ui) {
    platform::SceneObject& canvas = Node(ui, nullptr, "Canvas");
    platform::CanvasScaler& scaler = canvas.AddComponent<platform::CanvasScaler>();
    canvas.AddComponent<ScreenFitter>().canvas = {&scaler};
    canvas.AddComponent<SoundsHandler>();
    return canvas;
}

void Banners(const Ui& ui, platform::SceneObject& canvas) {
    platform::SceneObject& holder = Node(ui, &canvas, "Banners", false);
    NoticeHandler& notices = holder.AddComponent<NoticeHandler>();
    platform::SceneObject& kale = Panel(ui, &holder, "CastleBanner");
    notices.textF = &Label(ui, &kale, "castleBannerText", "");
    platform::SceneObject& quest = Panel(ui, &holder, "RebellionBanner");
    notices.textQ = &Label(ui, &quest, "rebellionBannerText", "");
    platform::SceneObject& captive = Panel(ui, &holder, "CaptivesBanner");
    notices.textC = &Label(ui, &captive, "captivesBannerText", "");
    platform::SceneObject& viking = Panel(ui, &holder, "DuelBanner");
    platform::SceneObject& markers = Row(ui, &viking, "Opponent");
    notices.v1 = &Icon(ui, &markers, "UlfMarker").Owner();
    notices.v2 = &Icon(ui, &markers, "SagaMarker").Owner();
    notices.v3 = &Icon(ui, &markers, "FrigMarker").Owner();
    notices.v4 = &Icon(ui, &markers, "OlofMarker").Owner();
    notices.textV = &Label(ui, &viking, "duelBannerText", "");
    notices.kale = &kale;
    notices.quest = &quest;
    notices.captive = &captive;
    notices.viking = &viking;
    holder.SetActive(true);
}

namespace {

struct Potion {
    const char* variable;
    int ind;  // the UsePot kind: 1 healing, 2 berserk, 3 steadiness
    const char* button;
    const char* tr;
    const char* en;
};
constexpr Potion kPotions[] = {
    {"HealPot", 1, "healPot", "Can iksiri", "Healing potion"},
    {"ZerkPot", 2, "berserkPot", "Öfke iksiri", "Berserk potion"},
    {"SteadyPot", 3, "steadyPot", "Denge iksiri", "Steadiness potion"},
};

// Keeps each potion button's caption at "<name> (<count>)".
class PotionCounts : public platform::Component {
public:
    std::vector<std::pair<platform::Ref<platform::Text>, std::string>> captions;  // caption, name
    std::vector<const char*> variables;

protected:
    void Update() override {
        for (size_t i = 0; i < captions.size(); ++i)
            quests::SetText(captions[i].first,
                            captions[i].second + " (" + std::to_string(quests::IntVariable(variables[i])) + ")");
    }
};

}  // namespace

void PotionBar(const Ui& ui, platform::SceneObject& canvas) {
    platform::SceneObject& bar = Row(ui, &canvas, "Potions");
    PotionCounts& counts = bar.AddComponent<PotionCounts>();
    for (const Potion& p : kPotions) {
        platform::ActionList& use = Node(ui, &bar, std::string(p.button) + "Script").AddComponent<platform::ActionList>();
        use.Add<Korvane::Core::UsePot>().ind = p.ind;
        platform::ActionList* script = &use;
        const char* variable = p.variable;
        platform::Button& button = MakeButton(ui, &bar, p.button, ui.Pick(p.tr, p.en), [script, variable] {
            const int left = quests::IntVariable(variable);
            if (left <= 0) return;
            platform::GlobalVariables::Set(variable, left - 1);
            script->Execute(&script->Owner());
        });
        counts.captions.emplace_back(button.Owner().GetComponent<platform::Text>(), ui.Pick(p.tr, p.en));
        counts.variables.push_back(p.variable);
    }
}

platform::Button& MenuButton(const Ui& ui, platform::SceneObject* parent) {
    platform::World* world = &ui.world;
    return MakeButton(ui, parent, "menu", ui.Pick("Ana Menü", "Main Menu"), [world] { LoadMenu(*world); });
}

std::string MenuSceneName() {
    const LoginManager* lm = quests::Manager();
    return lm && lm->language == 1 ? "Main Menu" : "Main Menu EN";
}

void LoadMenu(platform::World& world) { world.LoadScene(MenuSceneName()); }

}  // namespace scenes
