/*
 * Connects menu objects to the player's state in LoginManager: labels and icons are filled from
 * it, and buttons write choices and bonuses back to it. The manager is looked up at the time of
 * use, and its absence is handled at each place. Work that finishes later takes two forms: the
 * advertisement offers pass a callback that holds the component by handle, while account deletion
 * sets a flag and lets Update poll the manager for a refusal. The remaining behaviours fit
 * canvases, copy the camera's direction, open a link, and show, hide or place objects.
 */
#include "social/menus.h"

#include "game/main_menu.h"
#include "platform/engine/application.h"
#include "platform/engine/world.h"
#include "platform/framework/variables.h"
#include "platform/presentation/audio.h"
#include "platform/presentation/camera.h"
#include "platform/presentation/screen.h"
#include "quests/screen_support.h"

using quests::SetShown;
using quests::SetText;

namespace {

// Prefers the manager remembered by the component and falls back to the current one when that
// handle is empty or its object is gone. The result can still be null, so callers check it.
LoginManager* Live(const platform::Ref<LoginManager>& held) {
    if (LoginManager* lm = held.Get()) return lm;
    return quests::Manager();
}

}  // namespace

// ---------------------------------------------------------------- sound and language

void MenuHandler::OnEnable() {
    lm = quests::Manager();
    // Without a manager the sound-off icon is shown. Only the icons are set here, not the volume.
    const bool on = lm && lm->isSoundsOn;
    SetShown(sesA, on);
    SetShown(sesK, !on);
}

// Volume and icons change even without a manager; only remembering the choice needs one. The field
// is set before SaveLogin so that the save contains the new value.
void MenuHandler::OpenSounds() {
    platform::AudioListener::SetVolume(1.0f);
    SetShown(sesA, true);
    SetShown(sesK, false);
    if (LoginManager* m = Live(lm)) {
        m->isSoundsOn = true;
        m->SaveLogin();
    }
}

void MenuHandler::CloseSounds() {
    platform::AudioListener::SetVolume(0.0f);
    SetShown(sesA, false);
    SetShown(sesK, true);
    if (LoginManager* m = Live(lm)) {
        m->isSoundsOn = false;
        m->SaveLogin();
    }
}

// Both the manager and the global "Language" are set before the scene loads, so the next menu
// finds the choice in either place; without a manager the global still carries it. English is 2,
// Turkish 1.
void MenuHandler::PlayEnglish() {
    if (LoginManager* m = Live(lm)) {
        m->language = 2;
        m->SaveLogin();
    }
    platform::GlobalVariables::Set("Language", 2);
    quests::Load(*this, "Main Menu EN");
}

void MenuHandler::PlayTurkish() {
    if (LoginManager* m = Live(lm)) {
        m->language = 1;
        m->SaveLogin();
    }
    platform::GlobalVariables::Set("Language", 1);
    quests::Load(*this, "Main Menu");
}

void SoundsHandler::Start() {
    const LoginManager* lm = quests::Manager();
    // No manager means silence, in line with the icon MenuHandler shows in that case.
    platform::AudioListener::SetVolume(lm && lm->isSoundsOn ? 1.0f : 0.0f);
}

// ---------------------------------------------------------------- profile and labels

void ProfileHandler::OnEnable() { Fill(); }

// A rename or a log-in while the card is open changes what it shows at once.
void ProfileHandler::Update() { Fill(); }

// Without a manager the card keeps the text it had.
void ProfileHandler::Fill() {
    const LoginManager* m = Live(lm);
    if (!m) return;
    SetText(nameText, quests::Pick("Oyundaki adın <color=lime>", "Your username in the game <color=lime>") + m->username);
    SetText(powerText, quests::Pick("Gücün: ", "Your Power: ") + std::to_string(m->Power));
    SetText(kale2Text, std::to_string(m->level));
    SetText(minD, std::to_string(m->minD));
    SetText(maxD, std::to_string(m->maxD));
    SetText(HP, std::to_string(m->can));
    // Five levels make one castle, so level 10 shows 2.
    SetText(kaleText, std::to_string(m->level / 5));
}

void NameText::Update() {
    if (const LoginManager* m = quests::Manager()) SetText(text, m->username);
}

void NameText2::Update() {
    if (const LoginManager* m = quests::Manager()) SetText(text, "Oyundaki adın <color=lime>" + m->username + "</color>,");
}

// ---------------------------------------------------------------- potion bag

void HeybeHandler::OnEnable() {
    // Both hints are hidden first, since the one shown at the last opening may not be the one
    // chosen now.
    SetShown(infos[0], false);
    SetShown(infos[1], false);
    const LoginManager* m = Live(lm);
    // Counts of 3, 3, 3 choose hint 1; 3, 3, 2 or a missing manager choose hint 0. The choice is
    // made only on enabling, while Update keeps the counts current.
    const bool allThree = m && m->hp == 3 && m->zp == 3 && m->sp == 3;
    SetShown(infos[allThree ? 1 : 0], true);
}

void HeybeHandler::Update() {
    const LoginManager* m = Live(lm);
    if (!m) return;
    SetText(ix1, std::to_string(m->hp));
    SetText(ix2, std::to_string(m->zp));
    SetText(ix3, std::to_string(m->sp));
}

// Repeated in each update, so a button shown by other code is hidden again.
void CheckElixirs::Update() { SetShown(button, false); }

// ---------------------------------------------------------------- rewarded offers

namespace {

// The one place where the potions are granted, shared by the advertisement's callback and the
// direct path.
void GrantPots(const platform::Ref<GetPots>& offer) {
    GetPots* pots = offer.Get();
    if (!pots) return;  // the screen went while the video played
    SetShown(pots->done, true);
    if (LoginManager* lm = quests::Manager()) lm->GivePots(true);
}

}  // namespace

void GetPots::ShowRewarded() {
    const bool tr = quests::Turkish();
    // A handle instead of `this`, because the callback may run after this screen is destroyed.
    platform::Ref<GetPots> self(this);
    game::RewardAfterAdvert((tr ? offlineTR : offlineEN).Get(), (tr ? noadsTR : noadsEN).Get(),
                            [self] { GrantPots(self); });
}

void GetPots::DenemeRewarded() { GrantPots(platform::Ref<GetPots>(this)); }

// In each pair exactly one object is shown: the button while the bonus is not held, the done mark
// once it is. Without a manager all three buttons are shown.
void DestekAl::OnEnable() {
    const LoginManager* lm = quests::Manager();
    const bool g = lm && lm->destekG, c = lm && lm->destekC, h = lm && lm->destekH;
    SetShown(buttonG, !g);
    SetShown(doneG, g);
    SetShown(buttonC, !c);
    SetShown(doneC, c);
    SetShown(buttonH, !h);
    SetShown(doneH, h);
}

void DestekAl::clickAd(int ind) {
    rekindex = ind;
    platform::Ref<DestekAl> self(this);
    game::RewardAfterAdvert(offline.Get(), rekYok.Get(), [self, ind] {
        DestekAl* offer = self.Get();
        LoginManager* lm = quests::Manager();
        if (!offer) return;
        // The bonus asked for when the request was made, whatever was clicked since.
        if (ind == 1) {
            // Gives the pair the same look OnEnable gives a held bonus, so the screen need not be
            // reopened.
            SetShown(offer->buttonG, false);
            SetShown(offer->doneG, true);
            if (lm) lm->destekG = true;
        } else if (ind == 2) {
            SetShown(offer->buttonC, false);
            SetShown(offer->doneC, true);
            if (lm) lm->destekC = true;
        } else {
            SetShown(offer->buttonH, false);
            SetShown(offer->doneH, true);
            if (lm) lm->destekH = true;
        }
    });
}

// ---------------------------------------------------------------- account, screen, camera, link

void DeleteAccount::Start() { lm = quests::Manager(); }

// The outcome is not returned here: `awaiting` makes Update watch for it, so even a refusal
// recorded during the call itself is noticed.
void DeleteAccount::DeleteAcc() {
    LoginManager* m = Live(lm);
    if (!m) return;
    m->DeleteAccount();
    awaiting = true;
}

void DeleteAccount::Update() {
    // While no request is pending m is null, so one test covers both the idle case and a missing
    // manager.
    LoginManager* m = awaiting ? Live(lm) : nullptr;
    if (!m || m->deletion != LoginManager::Deletion::Refused) return;
    // Clearing both marks makes a refusal show once and lets a new attempt start from None.
    awaiting = false;
    m->deletion = LoginManager::Deletion::None;
    if (platform::SceneObject* o = deleting.Get()) o->SetActive(false);
    if (platform::Text* t = failedText.Get()) t->text = LoginManager::DeleteFailedText(m->language);
    if (platform::SceneObject* o = failed.Get()) o->SetActive(true);
}

// The tests run from the widest shape down, so the first match wins: 2.1 gives a width of 1720,
// and 16:9 (about 1.78) falls through to 1500. The height stays 800.
glm::vec2 ScreenFitter::ReferenceFor(double aspect) {
    if (aspect >= 2.16) return {1820, 800};
    if (aspect >= 2.05) return {1720, 800};
    if (aspect >= 2.0) return {1700, 800};
    return {1500, 800};
}

void ScreenFitter::Start() {
    // The cast keeps the fraction: 2340 by 1080 gives about 2.167 and so a width of 1820, where
    // whole-number division would give 2 and 1700.
    const double aspect = static_cast<double>(platform::Screen::Width()) / platform::Screen::Height();
    const glm::vec2 reference = ReferenceFor(aspect);
    for (const auto& c : canvas)
        if (platform::CanvasScaler* scaler = c.Get()) scaler->referenceResolution = reference;
}

void FaceToCam::Start() {
    // Looked up once; with no main camera, `cam` keeps what it held.
    if (platform::Camera* main = platform::Camera::Main()) cam = &main->Owner();
}

void FaceToCam::Update() {
    // Copies the camera's direction instead of aiming at its position, so labels away from the
    // centre are not turned.
    if (const platform::SceneObject* camera = cam.Get()) Owner().SetForward(camera->Forward());
}

void LinkAc::Click() { platform::Application::OpenURL(link); }

// ---------------------------------------------------------------- show / hide, placement

void GOActivation::ActiveTek() { SetShown(go, true); }
void GOActivation::DeactiveTek() { SetShown(go, false); }
void GOActivation::ActiveCoklu() {
    for (const auto& o : gos) SetShown(o, true);
}
void GOActivation::DeactiveCoklu() {
    for (const auto& o : gos) SetShown(o, false);
}
// The delayed forms call the immediate ones, so `go` and `gos` are read when the delay ends, not
// when the button is pressed.
void GOActivation::ActiveTek05() { Invoke([this] { ActiveTek(); }, DELAY); }
void GOActivation::DeactiveTek05() { Invoke([this] { DeactiveTek(); }, DELAY); }
void GOActivation::DeactiveCoklu05() { Invoke([this] { DeactiveCoklu(); }, DELAY); }

void EnemyPlacement::OnEnable() {
    // Set on each enabling, so an object that has moved returns to `vec`.
    if (platform::SceneObject* o = GO.Get()) o->SetLocalPosition(vec);
}
