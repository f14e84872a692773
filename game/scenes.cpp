/*
 * Gives the world a builder for each scene name; the start scene's builder hands three hidden
 * panels to a LoginManager, and a menu scene gets one object bearing its own name.
 */
#include "game/scenes.h"

#include "game/login_manager.h"

namespace game {
namespace {

platform::SceneObject& Panel(platform::World& world, const char* name) {
    platform::SceneObject& panel = world.CreateObject(name);
    panel.SetActive(false);
    return panel;
}

void BuildStartingScene(platform::World& world) {
    platform::SceneObject& offTr = Panel(world, "offTr");
    platform::SceneObject& offEN = Panel(world, "offEN");
    platform::SceneObject& languagePanel = Panel(world, "languagePanel");
    platform::SceneObject& manager = world.CreateObject("LoginManager");
    LoginManager& lm = manager.AddComponent<LoginManager>();
    lm.offTr = &offTr;
    lm.offEN = &offEN;
    lm.languagePanel = &languagePanel;
}

}  // namespace

void RegisterScenes(platform::World& world) {
    world.RegisterScene(kStartingScene, BuildStartingScene);
    // The name is captured by value, since the builder runs after the loop variable is gone.
    for (const char* menu : {kMainMenu, kMainMenuEN, kLobby})
        world.RegisterScene(menu, [menu](platform::World& w) { w.CreateObject(menu); });
}

}  // namespace game
