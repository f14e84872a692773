// Building blocks of the game's screens: panels, labels, buttons, input
// fields and icons as named scene objects, and the marks a headless front end
// reads to show them (a panel, a row printed on one line, an icon).
//
// Every builder returns the object or widget it made; `parent` null makes a
// root object. Texts are chosen once, when the scene is built, by the
// scene's language (Pick).
#pragma once

#include <functional>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/world.h"
#include "platform/presentation/ui.h"

namespace scenes {

// Tags a front end reads.
inline constexpr const char* kPanelTag = "Panel";  // a screen or a part of one, shown with its name
inline constexpr const char* kRowTag = "Row";      // its visible parts are one line
inline constexpr const char* kIconTag = "Icon";    // a picture, shown by its name

// The builder's context: the world the scene is built in and its language.
struct Ui {
    platform::World& world;
    bool turkish = false;
    const char* Pick(const char* tr, const char* en) const { return turkish ? tr : en; }
};

// A plain object (a group, a holder of components).
platform::SceneObject& Node(const Ui& ui, platform::SceneObject* parent, const std::string& name,
                            bool shown = true);
// A panel: a screen, a dialog or a part of one.
platform::SceneObject& Panel(const Ui& ui, platform::SceneObject* parent, const std::string& name,
                             bool shown = false);
// A row: its texts, buttons and icons are read as one line.
platform::SceneObject& Row(const Ui& ui, platform::SceneObject* parent, const std::string& name, bool shown = true);
// A text widget on an object of its own.
platform::Text& Label(const Ui& ui, platform::SceneObject* parent, const std::string& name, const std::string& text,
                      bool shown = true);
// A button whose caption is a text on the same object; `onClick` runs on a click.
platform::Button& MakeButton(const Ui& ui, platform::SceneObject* parent, const std::string& name,
                             const std::string& caption, std::function<void()> onClick, bool shown = true);
// A single-line input field; `secret` fields are shown masked.
platform::InputField& Input(const Ui& ui, platform::SceneObject* parent, const std::string& name,
                            const std::string& placeholder, bool secret = false);
// A picture shown by its name.
platform::Image& Icon(const Ui& ui, platform::SceneObject* parent, const std::string& name, bool shown = false);

// Marks an input field whose text is never shown.
class SecretField : public platform::Component {};

// Runs `action` each time its object becomes enabled (scene scripts such as
// "when the loading screen shows, the castle screen goes").
class OnShown : public platform::Component {
public:
    std::function<void()> action;

protected:
    void OnEnable() override {
        if (action) action();
    }
};

// Runs `action` once, when its scene starts.
class OnStart : public platform::Component {
public:
    std::function<void()> action;

protected:
    void Start() override {
        if (action) action();
    }
};

// Shows `to` and hides `from` (either may be null).
void Switch(platform::SceneObject* from, platform::SceneObject* to);
// Hides and shows `panel` again, so that its screens refresh.
void Refresh(platform::SceneObject* panel);

}  // namespace scenes
