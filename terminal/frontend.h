// The game in a terminal, without the terminal: turns keys into clicks,
// typing and fight controls, and draws the world into a Screen each frame.
//
// A scene with live melee fighters is drawn as a fight: a top-down view of
// the arena centred on the player (a column is half as wide as a row is
// tall, so the view keeps its proportions), every fighter a letter with a
// facing mark beside it, the player's held target in reverse video, a blade
// in its strike phase as a line from its wielder, a spawner that has not yet
// brought its fighters as a + in a ring of : (its trigger sphere), the
// captives (objects tagged "Captive") as &, and a side panel with the
// health, poise and defense of the player and the target, the fighters, the
// scene's buttons and what the scene shows. Any other scene is a menu: the
// scene as text (scenes::DescribeScene) and its buttons and fields, chosen by
// key. Banners of notices are drawn on top of either while they show.
//
// Menu keys: 1-9, 0 and then the letters press the button or open the field
// shown beside them; arrows move the highlight and Enter presses it;
// PageUp/PageDown scroll the scene text; q or Esc quits. In a field: type,
// Backspace, Enter keeps the text, Esc leaves it as it was.
// Fight keys: see controls.h, and 1-9, 0 press the buttons; Esc quits.
//
// Clicks and typing run inside the next frame (where the world defers scene
// loads and destroys), through a component kept across scene loads.
#pragma once

#include <string>
#include <vector>

#include "frontend/facts.h"
#include "platform/engine/object.h"
#include "platform/engine/world.h"
#include "platform/presentation/ui.h"
#include "terminal/controls.h"
#include "terminal/screen.h"

namespace terminal {

using frontend::ActionPump;

using Choice = frontend::Choice;

class Frontend {
public:
    explicit Frontend(platform::World& world);
    ~Frontend();
    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    // A key at real time `now` (s). False when the player asked to quit.
    bool HandleKey(const Key& key, double now);
    // Before each world step.
    void BeforeStep(double now);
    // The world as it is now into `screen` (its size is kept).
    void Draw(Screen& screen);

    // What is on offer now (read from the world).
    bool InFight();
    std::vector<Choice> Choices();
    int Selected() const { return selected; }
    bool Editing() const { return editing.Get() != nullptr; }
    const Controls& FightControls() const { return controls; }
    // Log lines shown at the foot of the screen (the newest last).
    void AddMessage(std::string line);

private:
    bool MenuKey(const Key& key, std::vector<Choice>& choices);
    bool EditKey(const Key& key);
    void Choose(const Choice& choice);
    void Later(std::function<void()> action);
    void DrawMenu(Screen& screen, std::vector<Choice>& choices);
    void DrawFight(Screen& screen, std::vector<Choice>& choices);
    void DrawBanners(Screen& screen);
    void DrawFooter(Screen& screen, const std::string& help);
    void DrivePlayer();

    platform::World& world;
    platform::Ref<ActionPump> pump;
    Controls controls;
    int selected = 0;
    std::string selectedName;
    int scroll = 0;
    platform::Ref<platform::InputField> editing;
    std::string editText;
    std::vector<std::string> messages;
    glm::ivec2 appliedDirection{0};
    bool wasFight = false;
};

}  // namespace terminal
