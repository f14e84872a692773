// What the screens of the side quests, the castle campaign and the social
// menus share: the game manager and the gateway they read, the player's
// language, and showing or hiding the scene parts they hold.
#pragma once

#include <string>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/presentation/ui.h"

class LoginManager;
class DBManager;

namespace quests {

// The live game manager, or null (screens then keep their defaults).
LoginManager* Manager();
// The gateway of the world `screen` lives in: the one its world holds, else
// the single instance. Null when there is none.
DBManager* Gateway(const platform::Component& screen);

// The player's language: Turkish exactly when the manager's code is 1.
bool Turkish();
// `turkish` when the player's language is Turkish, otherwise `english`.
const char* Pick(const char* turkish, const char* english);

// Whether `date` is today's server date; never when today is not known yet.
bool IsToday(const DBManager* gateway, const std::string& date);

// A framework number variable truncated to an integer; 0 when it has no value.
int IntVariable(const std::string& name);

// Shows or hides an object the screen refers to; nothing when it is gone.
void SetShown(const platform::Ref<platform::SceneObject>& object, bool shown);
// Sets a text widget's text; nothing when it is gone.
void SetText(const platform::Ref<platform::Text>& text, const std::string& value);

// Loads a scene in the world of `screen`.
void Load(const platform::Component& screen, const std::string& scene);

}  // namespace quests
