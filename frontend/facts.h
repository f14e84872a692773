// What a screen shows of the game, read from the world the same way by every
// front end (the terminal and the window): the buttons and fields on offer,
// a fighter's health, poise and defense, the player and its targeter, the
// banners showing now. Front ends decide only how to draw them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/input.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/world.h"
#include "platform/presentation/ui.h"

namespace Brastoke::Combat {
class Targeter;
}
namespace Korvane::Melee {
class CharacterMelee;
}

namespace frontend {

// Runs the clicks and the typing a front end chose inside the next frame, where the world defers scene loads and
// destroys to the frame's end.
class ActionPump : public platform::Component {
public:
    std::vector<std::function<void()>> pending;

protected:
    void Update() override;
};

// The objects a quest tags as captives to be freed (not fighters).
inline constexpr const char* kCaptiveTag = "Captive";

// The keys a menu offers its choices by, in order: the digits, then letters.
inline constexpr const char* kMenuKeys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "a", "b",
                                            "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
                                            "o", "p", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
// In a fight only the digits: the letters are the fight's controls.
inline constexpr size_t kFightKeys = 10;

// A button or field the player can choose.
struct Choice {
    std::string name;     // the object's name
    std::string caption;  // its first line of text (a field: its text or placeholder)
    std::string key;      // the key that chooses it ("1", ..., "0", "a", ...); empty: none
    platform::Ref<platform::Button> button;
    platform::Ref<platform::InputField> field;
};

// Every active, interactable button and field in scene order; repeated
// captions carry the object's name; the first `keyed` get a key of kMenuKeys.
std::vector<Choice> ListChoices(platform::World& world, size_t keyed);

// A bar: how full, and what it says ("120/200").
struct Gauge {
    float fill = 0.0f;  // 0..1
    std::string text;
};

// From the fighter's own health display when the scene has one, else from
// its stats; none without stats. `defeated`: the health at its lowest.
std::optional<Gauge> Health(platform::World& world, platform::SceneObject& fighter, bool* defeated = nullptr);
Gauge Poise(platform::World& world, Korvane::Melee::CharacterMelee& melee);
std::optional<Gauge> Defense(platform::World& world, Korvane::Melee::CharacterMelee& melee);  // none: no shield

// The player's fighter (the player hook's object, else the first targeter's), or null.
platform::SceneObject* PlayerObject(platform::World& world);
Brastoke::Combat::Targeter* PlayerTargeter(platform::World& world, platform::SceneObject* player);

// The codes the fight's controls are read by: the player's attacker's and
// targeter's own (their defaults when the player has none).
struct FightCodes {
    platform::KeyCode attack = platform::KeyCode::Mouse0;
    platform::KeyCode block = platform::KeyCode::Mouse1;
    platform::KeyCode evade = platform::KeyCode::LeftShift;
    platform::KeyCode draw = platform::KeyCode::E;
    platform::KeyCode drop = platform::KeyCode::T;
    platform::KeyCode lock = platform::KeyCode::Q;
    platform::KeyCode next = platform::KeyCode::C;
    platform::KeyCode previous = platform::KeyCode::Z;
};
FightCodes ReadFightCodes(platform::World& world, platform::SceneObject* player);

// A scene with live melee fighters is a fight; any other is a menu.
bool InFight(platform::World& world);

// The texts of every banner that shows now (an active child of a "Banners"
// holder), its parts joined by two spaces, line breaks flattened.
std::vector<std::string> BannerTexts(platform::World& world);

// The first letter of a name, upper case ("?" without one).
std::string Letter(const platform::SceneObject& object);

// What a field shows of `text`: a secret one, a star a character.
std::string Shown(const platform::InputField& field, const std::string& text);

// `value` with `decimals` decimals, in the device's number format.
std::string Fixed(float value, int decimals);

// Calls `fn` for every active object not being destroyed, in scene order.
template <class Fn>
void VisitActive(platform::World& world, Fn&& fn) {
    for (size_t i = 0; i < world.RootCount(); ++i)
        world.RootAt(i).Visit(false, [&](platform::SceneObject& o) {
            if (!o.IsBeingDestroyed()) fn(o);
            return true;
        });
}

}  // namespace frontend
