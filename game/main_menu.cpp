/*
 * Copies the player state from LoginManager into the global variables, picks the main menu's
 * panel, and decides when a rewarded video pays out. The menu step refills the potions first; a
 * castle quest's start step later writes the support bonuses over the plain values. Both work on
 * the one LoginManager instance, which also carries the flags remembered between scenes.
 */
#include "game/main_menu.h"

#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/framework/variables.h"

using platform::GlobalVariables::Set;

namespace {

bool Online() {
    return platform::Application::InternetReachability() != platform::NetworkReachability::NotReachable;
}

void Show(const platform::Ref<platform::SceneObject>& panel) {
    if (platform::SceneObject* p = panel.Get()) p->SetActive(true);
}

}  // namespace

void VariableHandler::Start() { Invoke("Startt", [this] { Startt(); }, 1.0); }

void VariableHandler::Startt() {
    LoginManager* lm = LoginManager::instance.Get();
    if (!lm) return;
    // Potions left from before are overwritten, not added to: 2 becomes 5, and so does 9.
    lm->hp = lm->zp = lm->sp = LoginManager::POTION_ALLOTMENT;
    Set("Level", lm->level);
    Set("HealPot", lm->hp);
    Set("ZerkPot", lm->zp);
    Set("SteadyPot", lm->sp);
    Set("MinD", lm->minD);
    Set("MaxD", lm->maxD);
    Set("Can", lm->can);
    DBManager* db = DBManager::Instance();
    // An unread version counts as different.
    if (!db || !db->currentVersion || *db->currentVersion != version) Show(updatePanel);
    // The update panel does not end the step, so it can show together with one of the panels
    // below.
    if (!Online()) {
        Show(offlinePanel);
        return;
    }
    if (lm->yeniOyuncu) {
        Show(hosgPanel);
        lm->yeniOyuncu = false;
        lm->SaveLogin();
        return;
    }
    if (!lm->isHosgShown) {
        Show(hosgPanel2);
        lm->isHosgShown = true;
        return;
    }
    if (lm->rateSayac >= 1000) return;
    const std::optional<std::string> today = db ? db->todaysDate : std::nullopt;
    // With either date unknown the visit still counts.
    if (lm->rateDate && today && *lm->rateDate == *today) return;
    ++lm->rateSayac;
    lm->SaveLogin();
    // Visits 1 to 4 only count; the fifth prompts, restarts at 0 and stores today's date, which
    // stops counting until the date changes.
    if (lm->rateSayac == 5) {
        Show(puanlaPanel);
        lm->rateSayac = 0;
        lm->rateDate = today;
        lm->SaveLogin();
    }
}

void VariableHandler::ClickRate() {
    if (LoginManager* lm = LoginManager::instance.Get()) {
        // 1000 meets the limit tested in Startt, so the prompt stays away.
        lm->rateSayac = 1000;
        lm->SaveLogin();
    }
}

void VariableHandler::SendFatih() {
    if (DBManager* db = DBManager::Instance()) db->SendFatih();
}

void VariableHandler::ListenNotice() {
    if (DBManager* db = DBManager::Instance()) db->OpenListenNotices();
}

void VariableHandler::SendNotice() {
    if (DBManager* db = DBManager::Instance()) db->AddNotice(5, "Diz4444");
}

void CheckT::Start() {
    LoginManager* lm = LoginManager::instance.Get();
    if (lm) {
        // Only the global is doubled: a can of 40 gives 80 here while lm->can stays 40, so bonuses
        // do not pile up.
        Set("Can", lm->destekC ? 2 * lm->can : lm->can);
        Set("Critx", lm->destekG ? 2 : 1);
        Set("CDind", lm->destekH ? 0.5 : 1.0);
        lm->destekG = lm->destekC = lm->destekH = false;
    }
    // Last, so that scripts started by it find the variables set.
    if (platform::SceneObject* t = trig1.Get()) t->SetActive(true);
}

namespace game {

void RewardAfterAdvert(platform::SceneObject* offlineNotice, platform::SceneObject* noAdvertNotice,
                       std::function<void()> grant) {
    auto& ads = cloud::Services().ads;
    if (ads && ads->IsRewardedVideoReady()) {
        ads->ShowRewardedVideo([grant](bool rewarded) {
            // The service answers on the main thread.
            if (rewarded && grant) grant();
        });
        return;
    }
    if (!Online()) {
        if (offlineNotice) offlineNotice->SetActive(true);
        return;
    }
    LoginManager* lm = LoginManager::instance.Get();
    // Online misses alternate: the first shows the notice, the second grants, the third shows the
    // notice again.
    if (lm && lm->rekOff) {
        lm->rekOff = false;
        if (grant) grant();
        return;
    }
    if (lm) lm->rekOff = true;
    if (noAdvertNotice) noAdvertNotice->SetActive(true);
}

}  // namespace game
