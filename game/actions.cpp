/*
 * Carries out the actions of the scenes' scripts by passing them on to the login manager, the
 * database manager or a component of a scene object. RegisterGameActions ties the names used in
 * content to these types and to the readers that fill their fields, so it must run before such
 * content is read. When a script runs, the instant steps look up their manager or object afresh,
 * skip the work if it is absent, and report done either way, so a missing target does not hold up
 * the script.
 */
#include "game/actions.h"

#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "platform/engine/log.h"
#include "platform/framework/registry.h"
#include "platform/presentation/animation.h"
#include "platform/presentation/particles.h"

namespace Korvane::Core {

// The object comes from `go`, not from the target passed in, and is resolved on each run, so one
// destroyed since loading is skipped.
bool ActionAnim::InstantExecute(platform::SceneObject*) {
    if (platform::SceneObject* o = go.Get())
        if (auto* player = o->GetComponent<platform::Animation>()) player->Play(animName);
    return true;
}

bool OpenNotice::InstantExecute(platform::SceneObject*) {
    if (DBManager* db = DBManager::Instance()) db->OpenListenNotices();
    return true;
}

bool PlayParticle::InstantExecute(platform::SceneObject*) {
    if (platform::SceneObject* o = part.Get())
        if (auto* effect = o->GetComponent<platform::ParticleSystem>()) effect->Play();
    return true;
}

bool SavePlayerStats::InstantExecute(platform::SceneObject*) {
    platform::Log::Info(std::to_string(example));
    return true;
}

platform::Routine SavePlayerStats::Execute(platform::Ref<platform::SceneObject>) {
    // The profile is saved before the routine waits for the next frame.
    if (LoginManager* lm = LoginManager::instance.Get()) lm->SaveLogin();
    co_await platform::NextFrame{};
}

bool SendFati::InstantExecute(platform::SceneObject*) {
    if (DBManager* db = DBManager::Instance()) db->SendFatih();
    return true;
}

bool SendLevel::InstantExecute(platform::SceneObject*) {
    if (LoginManager* lm = LoginManager::instance.Get()) lm->SendUserLevel();
    return true;
}

bool SendNoticeQ::InstantExecute(platform::SceneObject*) {
    LoginManager* lm = LoginManager::instance.Get();
    DBManager* db = DBManager::Instance();
    // Needs both managers: one sends the notice, the other supplies the name, read now so that a
    // rename is picked up.
    if (lm && db) db->AddNotice(ind, lm->username);
    return true;
}

bool ShowintAd::InstantExecute(platform::SceneObject*) {
    LoginManager* lm = LoginManager::instance.Get();
    // Zero leaves before SaveLogin, so it does not write the profile either.
    if (!lm || ind == 0) return true;
    // 30 sets the value, others add to it: from 5, an `ind` of 10 gives 15, while 30 gives 30
    // however often it runs.
    lm->rekind = ind == 30 ? 30 : lm->rekind + ind;
    lm->SaveLogin();
    return true;
}

bool SQuestSayac::InstantExecute(platform::SceneObject*) {
    if (LoginManager* lm = LoginManager::instance.Get()) lm->SQuestSay(end);
    return true;
}

bool UsePot::InstantExecute(platform::SceneObject*) {
    if (LoginManager* lm = LoginManager::instance.Get()) lm->UsePot(ind);
    return true;
}

void RegisterGameActions() {
    // The flag outlives the call, so the names are registered once per process.
    static bool done = false;
    if (done) return;
    done = true;
    auto& r = platform::Registry::Actions();
    r.Register<ActionAnim>("ActionAnim", [](ActionAnim& a, platform::ContentReader& c) {
        // The object's name sits in a nested entry. Without that entry the reference stays empty
        // and the action does nothing.
        if (c.Has("go")) {
            platform::ContentReader go = c.Child("go");
            go.ReadObjectName(a.go);
        }
        c.Field("animName", a.animName);
    });
    // `ind` is still read because authored content may carry it, though the action ignores it.
    r.Register<OpenNotice>("OpenNotice", [](OpenNotice& a, platform::ContentReader& c) { c.Field("ind", a.ind); });
    r.Register<PlayParticle>("PlayParticle", [](PlayParticle& a, platform::ContentReader& c) {
        if (c.Has("part")) {
            platform::ContentReader part = c.Child("part");
            part.ReadObjectName(a.part);
        }
    });
    r.Register<SavePlayerStats>("SavePlayerStats",
                                [](SavePlayerStats& a, platform::ContentReader& c) { c.Field("example", a.example); });
    // No reader is given because this action has no fields.
    r.Register<SendFati>("SendFati");
    r.Register<SendLevel>("SendLevel", [](SendLevel& a, platform::ContentReader& c) { c.Field("ind", a.ind); });
    r.Register<SendNoticeQ>("SendNoticeQ", [](SendNoticeQ& a, platform::ContentReader& c) { c.Field("ind", a.ind); });
    r.Register<ShowintAd>("ShowintAd", [](ShowintAd& a, platform::ContentReader& c) { c.Field("ind", a.ind); });
    r.Register<SQuestSayac>("SQuestSayac", [](SQuestSayac& a, platform::ContentReader& c) { c.Field("end", a.end); });
    r.Register<UsePot>("UsePot", [](UsePot& a, platform::ContentReader& c) { c.Field("ind", a.ind); });
}

}  // namespace Korvane::Core
