/*
 * Builds the parts that scenes share: the canvas, the notice banners, the potion row and the
 * button back to the menu. A scene makes a Ui with SceneUi(), creates its canvas from it and
 * passes both to the other builders. A potion button lowers a global variable and runs its action
 * list, while a component on the row reads the same variable every frame to keep the captions
 * current. SetPotionDrinker() tells an existing row how to find out that the hero is down, so it
 * must come after PotionBar().
 */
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

// The language is read once, here. Captions built from this Ui do not follow a later change.
Ui SceneUi(platform::World& world) { return Ui{world, quests::Turkish()}; }

platform::SceneObject& Canvas(const Ui& ui) {
    platform::SceneObject& canvas = Node(ui, nullptr, "Canvas");
    platform::CanvasScaler& scaler = canvas.AddComponent<platform::CanvasScaler>();
    canvas.AddComponent<ScreenFitter>().canvas = {&scaler};
    canvas.AddComponent<SoundsHandler>();
    return canvas;
}

void Banners(const Ui& ui, platform::SceneObject& canvas) {
    // Created inactive so that the handler does not wake before its references are filled in. The
    // holder is switched on as the last step, and anything added to the handler belongs before
    // that.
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
// The rows are built in this order, so it is also the order of the buttons. A `variable` names the
// global count that both the click and the caption read.
constexpr Potion kPotions[] = {
    {"HealPot", 1, "healPot", "Can iksiri", "Healing potion"},
    {"ZerkPot", 2, "berserkPot", "Öfke iksiri", "Berserk potion"},
    {"SteadyPot", 3, "steadyPot", "Denge iksiri", "Steadiness potion"},
};

// Keeps each potion button's caption at "<name> (<count>)". While the
// drinker is down the buttons are disabled and their captions say why.
class PotionCounts : public platform::Component {
public:
    // `variable` is kept as a bare pointer, which holds because the names are string literals from
    // the table above.
    struct Entry {
        platform::Ref<platform::Button> button;
        platform::Ref<platform::Text> caption;
        std::string name;
        const char* variable;
    };
    std::vector<Entry> entries;
    std::string downReason;        // appended to each caption while the drinker is down
    std::function<bool()> isDown;  // none: nobody to stop

    // Calling an empty std::function throws, so it is tested first; a row without a check counts
    // its drinker as up.
    bool DrinkerDown() const { return isDown && isDown(); }

protected:
    // Rebuilds every caption from the variable, so a count changed elsewhere shows as well. With 3
    // left it reads "Healing potion (3)", and ": the hero is down" is added while the drinker is
    // down. The check runs once a frame, so all buttons agree.
    void Update() override {
        const bool down = DrinkerDown();
        for (const Entry& e : entries) {
            if (platform::Button* button = e.button.Get()) button->interactable = !down;
            quests::SetText(e.caption, e.name + " (" + std::to_string(quests::IntVariable(e.variable)) + ")" +
                                           (down ? downReason : ""));
        }
    }
};

}  // namespace

void PotionBar(const Ui& ui, platform::SceneObject& canvas) {
    platform::SceneObject& bar = Row(ui, &canvas, "Potions");
    PotionCounts& counts = bar.AddComponent<PotionCounts>();
    counts.downReason = ui.Pick(": kahraman yenik düştü", ": the hero is down");
    platform::Ref<PotionCounts> guard = &counts;
    for (const Potion& p : kPotions) {
        platform::ActionList& use = Node(ui, &bar, std::string(p.button) + "Script").AddComponent<platform::ActionList>();
        use.Add<Korvane::Core::UsePot>().ind = p.ind;
        // The click handler holds a raw pointer, so the script node must live as long as its
        // button. Both are children of the row.
        platform::ActionList* script = &use;
        const char* variable = p.variable;
        platform::Button& button = MakeButton(ui, &bar, p.button, ui.Pick(p.tr, p.en), [script, variable, guard] {
            const int left = quests::IntVariable(variable);
            if (left <= 0) return;
            // The buttons are disabled only in the next Update(), so a click arriving before it
            // has to be refused here. This stands ahead of the deduction, so a refused click costs
            // no potion.
            if (const PotionCounts* c = guard.Get(); c && c->DrinkerDown()) return;  // the dead drink nothing
            platform::GlobalVariables::Set(variable, left - 1);
            script->Execute(&script->Owner());
        });
        // The caption is looked up on the button's own object, so MakeButton() has to place its
        // text there.
        counts.entries.push_back({&button, button.Owner().GetComponent<platform::Text>(), ui.Pick(p.tr, p.en), variable});
    }
}

// Does nothing on an object without the potion component. The function is called every frame and
// on clicks, so whatever it captures must outlive the row.
void SetPotionDrinker(platform::SceneObject& bar, std::function<bool()> isDown) {
    if (auto* counts = bar.GetComponent<PotionCounts>()) counts->isDown = std::move(isDown);
}

// The handler keeps a pointer to the world, not the Ui, which may be gone by the time of the
// click. The menu scene is chosen at the click, so it follows the language of that moment.
platform::Button& MenuButton(const Ui& ui, platform::SceneObject* parent) {
    platform::World* world = &ui.world;
    return MakeButton(ui, parent, "menu", ui.Pick("Ana Menü", "Main Menu"), [world] { LoadMenu(*world); });
}

// Anything but language 1 leads to the English menu, and so does having no manager.
std::string MenuSceneName() {
    const LoginManager* lm = quests::Manager();
    return lm && lm->language == 1 ? "Main Menu" : "Main Menu EN";
}

void LoadMenu(platform::World& world) { world.LoadScene(MenuSceneName()); }

}  // namespace scenes
