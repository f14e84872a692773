// Broadcast banners and the five-line news list.
//
// A deed sent by any player reaches every listening client through the
// gateway (DBManager), which calls StartNotice on the scene's banner display.
// The banner shows for 5.25 s; a notice about another player is prepended to
// this client's copy of the news (the sender rotated its own when it sent).
#pragma once

#include <array>
#include <string>

#include "cloud/db_manager.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/presentation/ui.h"

namespace social {

inline constexpr int kNoticeRebellion = 20;
inline constexpr int kNoticeCaptives = 21;
inline constexpr int kNoticeFirstDuel = 22;  // 22..25: Ulf, Saga, Frig, Olof
inline constexpr int kNoticeLastDuel = 25;
inline constexpr double BANNER_SECONDS = 5.25;

// Whether `type` names a deed: a castle 1..16, 20, 21 or a duel 22..25.
bool IsDeed(int type);
// The banner and news texts of a deed about `name`; empty for a type that names no deed.
std::string BannerText(int type, const std::string& name, bool turkish);
std::string NewsText(int type, const std::string& name, bool turkish);

}  // namespace social

// The banner panels of a scene: castle, rebellion, captives and duel.
class NoticeHandler : public NoticeDisplay {
public:
    platform::Ref<platform::SceneObject> kale, quest, captive, viking;
    platform::Ref<platform::Text> textF, textQ, textC, textV;
    platform::Ref<platform::SceneObject> v1, v2, v3, v4;  // opponent markers inside the duel banner

    // Shows the banner of LoginManager's noticeType / noticeName.
    void StartNotice() override;
    // Hides the four banner panels.
    void EndNotice();
};

// The main menu's news panel: five lines, newest first, each with its icon.
class NewsHandler : public platform::Component {
public:
    std::array<platform::Ref<platform::Text>, 5> noticeTexts;
    std::array<platform::Ref<platform::SceneObject>, 5> kaleicons, isyanicons, esiricons;
    std::array<platform::Ref<platform::SceneObject>, 20> vikingicons;  // line i: 4i Ulf .. 4i+3 Olof

protected:
    void OnEnable() override;
};
