/*
 * Gives the quest screens null-tolerant access to the manager, the gateway, number variables and
 * widgets, so that they can run with parts absent.
 */
#include "quests/screen_support.h"

#include <cmath>

#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "platform/engine/world.h"
#include "platform/framework/variables.h"

namespace quests {

LoginManager* Manager() { return LoginManager::instance.Get(); }

DBManager* Gateway(const platform::Component& screen) {
    if (DBManager* own = screen.GetWorld().FindObjectOfType<DBManager>(true)) return own;
    return DBManager::Instance();
}

bool Turkish() {
    // Without a manager the language falls back to English.
    const LoginManager* lm = Manager();
    return lm && lm->language == 1;
}

const char* Pick(const char* turkish, const char* english) { return Turkish() ? turkish : english; }

bool IsToday(const DBManager* gateway, const std::string& date) { return gateway && gateway->IsToday(date); }

int IntVariable(const std::string& name) {
    const std::optional<double> value = platform::GlobalVariables::GetNumber(name);
    // NaN passes through the range checks below, since its comparisons are false, so it is caught
    // here.
    if (!value || std::isnan(*value)) return 0;
    const double whole = std::trunc(*value);
    // Converting a double outside the int range is undefined, so such values are clamped first. In
    // range, 7.9 gives 7 and -7.9 gives -7.
    if (whole >= 2147483647.0) return 2147483647;
    if (whole <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(whole);
}

void SetShown(const platform::Ref<platform::SceneObject>& object, bool shown) {
    if (platform::SceneObject* o = object.Get()) o->SetActive(shown);
}

void SetText(const platform::Ref<platform::Text>& text, const std::string& value) {
    if (platform::Text* t = text.Get()) t->text = value;
}

void Load(const platform::Component& screen, const std::string& scene) { screen.GetWorld().LoadScene(scene); }

}  // namespace quests
