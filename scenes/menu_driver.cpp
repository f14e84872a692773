/*
 * Plays the game's menu scenes from lines of text and prints what a player would see. MenuMain
 * applies the options, opens or takes over the database and account service, starts a game session
 * and hands each input line to a Session. Session owns the world and steps it in fixed frames; a
 * click or typed text is queued on a component and happens inside the next frame. After each frame
 * the Session waits until the wrapped account service has answered its calls, so work done on
 * another thread lands before the next frame. The show and buttons commands read the live object
 * tree and change nothing.
 */
#include "scenes/menu_driver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "cloud/auth_manager.h"
#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "cloud/store.h"
#include "game/login_manager.h"
#include "game/scenes.h"
#include "game/session_start.h"
#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/engine/settings.h"
#include "platform/framework/variables.h"
#include "platform/presentation/ui.h"
#include "platform/services/embedded_ad_service.h"
#include "platform/services/embedded_auth_service.h"
#include "platform/services/embedded_tree_database.h"
#include "quests/castles.h"
#include "scenes/scenes.h"
#include "scenes/widgets.h"

namespace scenes {
namespace {

using platform::SceneObject;

// A power of two is exact in binary, so whole seconds are whole frames: 64 to a second, 768 for
// "wait 12".
constexpr double kFrame = 1.0 / 64;
// At 64 frames a second this is 230400 frames, well within the int that Wait counts with.
constexpr double kLongestWait = 3600.0;  // s a single wait may step
// Applies to each frame anew, not to the session. The warning in Frame spells out the 30 s, so the
// two change together.
constexpr auto kSettleLimit = std::chrono::seconds(30);

// ---------------------------------------------------------------- a settled account service

// Passes every call to the embedded account service and keeps count of the
// calls not yet answered, so that the driver can let the service finish the
// work of one frame before the next frame runs.
class SettledAuth final : public platform::AuthService {
public:
    explicit SettledAuth(std::shared_ptr<platform::AuthService> inner)
        : inner(std::move(inner)), tracker(std::make_shared<Tracker>()) {}

    void CreateAccount(std::string email, std::string password, platform::AuthCallback done) override {
        inner->CreateAccount(std::move(email), std::move(password), Track(std::move(done)));
    }
    void SignIn(std::string email, std::string password, platform::AuthCallback done) override {
        inner->SignIn(std::move(email), std::move(password), Track(std::move(done)));
    }
    void Reauthenticate(std::string email, std::string password, platform::AuthCallback done) override {
        inner->Reauthenticate(std::move(email), std::move(password), Track(std::move(done)));
    }
    void ChangeEmail(std::string newEmail, platform::AuthCallback done) override {
        inner->ChangeEmail(std::move(newEmail), Track(std::move(done)));
    }
    void ChangePassword(std::string newPassword, platform::AuthCallback done) override {
        inner->ChangePassword(std::move(newPassword), Track(std::move(done)));
    }
    void DeleteAccount(platform::AuthCallback done) override { inner->DeleteAccount(Track(std::move(done))); }
    void SignOut() override {
        inner->SignOut();
        // Sign-out finishes on the service's worker without an answer; a call
        // queued behind it (refused at once: nobody is signed in) answers once it has.
        inner->Reauthenticate({}, {}, Track({}));
    }
    std::optional<platform::AuthUser> CurrentUser() const override { return inner->CurrentUser(); }
    // State handlers go straight to the inner service and are not counted: Settle waits for
    // answers to calls, not for notifications.
    platform::EventHandle AddStateChanged(platform::AuthStateHandler handler) override {
        return inner->AddStateChanged(std::move(handler));
    }
    void RemoveStateChanged(platform::EventHandle handle) override { inner->RemoveStateChanged(handle); }

    // Waits until every call has been answered; false when `limit` passed first.
    bool Settle(std::chrono::milliseconds limit) {
        // The predicate is tested before any waiting, so a frame without account calls costs
        // nothing. While it waits, the lock is released so that answers can lower the count.
        std::unique_lock<std::mutex> lock(tracker->mutex);
        return tracker->changed.wait_for(lock, limit, [&] { return tracker->inFlight == 0; });
    }

private:
    // Shared by the service and by each callback handed out. An answer that comes after the
    // SettledAuth is gone still finds a live mutex and counter.
    struct Tracker {
        std::mutex mutex;
        std::condition_variable changed;
        // Read and written only under the mutex.
        int inFlight = 0;
    };
    // Wraps a callback so that its call is counted until answered. The count goes up here, before
    // the inner service sees the call, so even an immediate answer cannot lower it first.
    platform::AuthCallback Track(platform::AuthCallback done) {
        {
            std::lock_guard<std::mutex> lock(tracker->mutex);
            ++tracker->inFlight;
        }
        // Holds the tracker itself rather than `this`, which may no longer exist when the answer
        // comes.
        return [t = tracker, done = std::move(done)](const platform::AuthResult& result) {
            // The callback runs before the count drops. If it starts another account call, the
            // count goes 1, 2, 1 and not 1, 0, 1, so Settle cannot return between two chained
            // calls. It also runs without the mutex, since that nested call locks it in Track. An
            // empty callback, as SignOut passes, is only counted.
            if (done) done(result);
            {
                std::lock_guard<std::mutex> lock(t->mutex);
                --t->inFlight;
            }
            t->changed.notify_all();
        };
    }

    std::shared_ptr<platform::AuthService> inner;
    std::shared_ptr<Tracker> tracker;
};

// Runs the clicks and the typing of a command inside a frame, where the
// world defers scene loads and destroys to the end of the frame.
class CommandPump : public platform::Component {
public:
    // Filled by Session between frames and emptied by the next Update.
    std::vector<std::function<void()>> pending;

protected:
    void Update() override {
        std::vector<std::function<void()>> run;
        // Taking the list out first means that an entry added while these run waits for the next
        // frame and does not disturb the loop.
        run.swap(pending);
        for (auto& f : run) f();
    }
};

// ---------------------------------------------------------------- reading the scene

std::string Path(const SceneObject& o) {
    // Names from the root down, joined with slashes: c under b under a is "a/b/c". Commands accept
    // this wherever they accept a name.
    return o.Parent() ? Path(*o.Parent()) + "/" + o.Name() : o.Name();
}

template <class Fn>
void VisitActive(platform::World& world, Fn&& fn) {
    for (size_t i = 0; i < world.RootCount(); ++i)
        world.RootAt(i).Visit(false, [&](SceneObject& o) {
            fn(o);
            return true;
        });
}

// Gives the button only if a player could click it now, otherwise null. It serves as the filter
// for Resolve and ListButtons; Part makes its own test because it also shows buttons that are not
// interactable.
platform::Button* ActiveButton(const SceneObject& o) {
    platform::Button* b = o.GetComponent<platform::Button>();
    return b && b->IsActiveAndEnabled() && b->interactable ? b : nullptr;
}

platform::InputField* ActiveField(const SceneObject& o) {
    platform::InputField* f = o.GetComponent<platform::InputField>();
    return f && f->IsActiveAndEnabled() && f->interactable ? f : nullptr;
}

size_t CodePoints(const std::string& s) {
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. "ç" is C3 A7; A7
    // & C0 is 80, so the two bytes count as one and a masked field shows one star for it.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Looks at the object's own text only. A label on a child object is not part of the caption;
// Describe reaches it as an object of its own.
std::string Caption(const SceneObject& o) {
    const platform::Text* t = o.GetComponent<platform::Text>();
    return t && t->Enabled() ? t->text : std::string();
}

// What one object shows by itself, or nothing.
std::optional<std::string> Part(const SceneObject& o) {
    // The first kind that fits wins: button, input field, icon, then plain text. A button Start
    // with the text Go gives "(Start) Go". If the button component is not active, the object falls
    // through and may still show its text.
    if (platform::Button* b = o.GetComponent<platform::Button>(); b && b->IsActiveAndEnabled()) {
        std::string s = "(" + o.Name() + (b->interactable ? "" : ", disabled") + ")";
        const std::string caption = Caption(o);
        return caption.empty() ? s : s + " " + caption;
    }
    if (platform::InputField* f = o.GetComponent<platform::InputField>(); f && f->IsActiveAndEnabled()) {
        std::string shown;
        // An empty field shows its placeholder, and this comes before the secret test, so an empty
        // secret field shows the placeholder too and not a blank.
        if (f->Text().empty())
            shown = "(" + f->placeholder + ")";
        else if (o.GetComponent<SecretField>())
            shown = std::string(CodePoints(f->Text()), '*');
        else
            shown = f->Text();
        return "{" + o.Name() + "} " + shown;
    }
    // Tested before the text, so an icon object is shown by name even if it also carries text.
    if (o.CompareTag(kIconTag)) return "*" + o.Name();
    const platform::Text* t = o.GetComponent<platform::Text>();
    if (t && t->Enabled() && !t->text.empty()) return t->text;
    return std::nullopt;
}

std::string Indent(int depth) { return std::string(static_cast<size_t>(depth) * 2, ' '); }

// Splits the text so that each of its lines gets the indent. An empty text prints nothing, and a
// final newline adds no blank line.
void PrintLines(std::ostream& out, int depth, const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) out << Indent(depth) << line << "\n";
}

// Prints an object and what lies below it. An inactive object, or one already marked for
// destruction, hides its whole subtree.
void Describe(SceneObject& o, int depth, std::ostream& out) {
    if (!o.ActiveInHierarchy() || o.IsBeingDestroyed()) return;
    // A row puts the parts of its descendants on one line, two spaces apart, and returns, so that
    // the walk below does not print the children a second time. A row with nothing to show prints
    // no line.
    if (o.CompareTag(kRowTag)) {
        std::string line;
        o.Visit(false, [&](SceneObject& part) {
            // The row object's own part is left out; only what lies below it makes up the line.
            if (&part == &o) return true;
            if (std::optional<std::string> p = Part(part)) {
                std::string flat = *p;
                // A line break inside a part would split the row, so it becomes a space.
                for (char& c : flat)
                    if (c == '\n') c = ' ';
                line += (line.empty() ? "" : "  ") + flat;
            }
            return true;
        });
        if (!line.empty()) out << Indent(depth) << line << "\n";
        return;
    }
    int inner = depth;
    // A panel prints its name and moves its content one step in: [Login] at depth 0 has its
    // children at two spaces. The panel's own part is printed only if it has a text component.
    // Other objects leave the depth as it is, so plain containers do not show in the layout.
    if (o.CompareTag(kPanelTag)) {
        out << Indent(depth) << "[" << o.Name() << "]\n";
        inner = depth + 1;
        if (std::optional<std::string> p = Part(o); p && o.GetComponent<platform::Text>()) PrintLines(out, inner, *p);
    } else if (std::optional<std::string> p = Part(o)) {
        PrintLines(out, depth, *p);
    }
    for (size_t i = 0; i < o.ChildCount(); ++i) Describe(o.Child(i), inner, out);
}

// ---------------------------------------------------------------- the session

const char* kHelp =
    "commands:\n"
    "  press NAME        click the active button NAME (or its path, a/b/c)\n"
    "  type NAME TEXT    set the text of the input field NAME (TEXT may be empty)\n"
    "  wait SECONDS      let game time pass (frames of 1/64 s)\n"
    "  show              the scene: visible panels [..], texts, buttons (name), fields {name}, icons *name\n"
    "  buttons           the buttons that can be pressed now\n"
    "  state             the player state\n"
    "  network on|off    switch the device's network\n"
    "  help              this list\n"
    "  quit              end the session (so does the end of the input)\n";

// Cuts off the first word and returns the rest with its inner blanks intact: "type Mail a  b"
// gives "type" and "Mail a  b", and a second cut gives "Mail" and "a  b". Blank input gives two
// empty strings. Trailing blanks stay, which is why Execute trims the line first.
std::pair<std::string, std::string> SplitWord(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    const size_t end = text.find_first_of(" \t", start);
    if (end == std::string::npos) return {text.substr(start), {}};
    const size_t rest = text.find_first_not_of(" \t", end);
    return {text.substr(start, end - start), rest == std::string::npos ? std::string() : text.substr(rest)};
}

// The carriage return is cut as well, so lines with Windows endings match the command names. A
// text given to the type command therefore never ends in a blank.
std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

// One run of the game in a world of its own. The order is: construct, check SetUp, call StartUp
// once, then Execute for each line until it returns false. The stream and the options are held by
// reference and must outlive it.
class Session {
public:
    Session(std::ostream& out, const MenuOptions& options, std::shared_ptr<SettledAuth> auth)
        : out(out), options(options), auth(std::move(auth)) {
        world = std::make_unique<platform::World>();
        RegisterAll(*world);
        // Without this hook setUp keeps its initial true. If it reports false, MenuMain must not
        // go on to StartUp.
        if (options.setUpWorld) setUp = options.setUpWorld(*world);
        // Inside the lambda a bare `out` would name the constructor's parameter, which is not
        // captured, so the member is reached through `this`.
        world->SceneLoaded.Add([this](const std::string& name) {
            this->out << "scene: " << name << "\n";
            loadedInFrame = true;
        });
        SceneObject& pumpHolder = world->CreateObject("(menu driver)");
        // The holder has to survive scene changes, because `pump` is a plain pointer to its
        // component and is used for the whole session.
        world->KeepAcrossLoads(pumpHolder);
        pump = &pumpHolder.AddComponent<CommandPump>();
    }
    // Destroys the world while the other members still exist, since its SceneLoaded handler writes
    // to `out` and loadedInFrame.
    ~Session() { world.reset(); }
    bool SetUp() const { return setUp; }

    // Steps frames until the player could act: a question or notice is up, or the main menu has
    // settled with the player record read. Otherwise it stops at the time-out.
    void StartUp() {
        world->LoadScene(game::kStartingScene);
        // A time-out of 10 s allows 640 frames. Rounding up gives even a very small time-out one
        // frame.
        const int limit = static_cast<int>(std::ceil(options.startTimeout / kFrame));
        // Game time at which the menu became the active scene; negative while it is not.
        double menuSince = -1;
        for (int i = 0; i < limit; ++i) {
            Frame();
            const std::string& scene = world->ActiveSceneName();
            const bool menu = scene == game::kMainMenu || scene == game::kMainMenuEN;
            // Leaving the menu clears the mark, so the 1.25 s below count from the latest unbroken
            // stay. They are 80 frames, 16 more than the entry step needs.
            if (!menu) menuSince = -1;
            if (menu && menuSince < 0) menuSince = world->GameTime();
            // The chooser and the offline notice wait for the player.
            if (world->Find("LanguagePanel") || world->Find("OfflineTR") || world->Find("OfflineEN")) break;
            // The main menu's entry step runs 1 s after it opens.
            if (menu && RecordRead() && world->GameTime() - menuSince >= 1.25) break;
        }
        // Only a warning: the session goes on and takes commands either way.
        if (!RecordRead())
            out << "warning: the player record was not read within " << options.startTimeout << " s\n";
        out << "ready: " << world->ActiveSceneName() << "\n";
    }

    // False once the session should end.
    bool Execute(const std::string& raw) {
        const std::string line = TrimRight(raw);
        const auto [command, rest] = SplitWord(line);
        // Blank lines and # lines do nothing, are not echoed and do not let a frame pass.
        if (command.empty() || command[0] == '#') return true;
        // Echoed before the command runs, as Echoed looks up the named field in the scene as it
        // stands now.
        if (options.echo) out << "> " << Echoed(command, rest, line) << "\n";
        if (command == "quit" || command == "exit") return false;
        if (command == "help") {
            out << kHelp;
        } else if (command == "press") {
            Press(rest);
        } else if (command == "type") {
            Type(rest);
        } else if (command == "wait") {
            Wait(rest);
        } else if (command == "show") {
            DescribeScene(*world, out, !options.markup);
        } else if (command == "buttons") {
            ListButtons(*world, out, !options.markup);
        } else if (command == "state") {
            State();
        } else if (command == "network") {
            Network(rest);
        } else {
            out << "error: unknown command \"" << command << "\" (help lists the commands)\n";
        }
        return true;
    }

private:
    // The command as echoed: what is typed into a secret field is masked.
    std::string Echoed(const std::string& command, const std::string& rest, const std::string& line) {
        if (command != "type") return line;
        // Named, not bound: a lambda may not capture a structured binding before clang 16.
        const auto word = SplitWord(rest);
        const auto& name = word.first;
        const auto& text = word.second;
        bool secret = false;
        VisitActive(*world, [&](SceneObject& o) {
            // One secret match among several objects is enough to mask the text, even if Type then
            // refuses the name as ambiguous. With a secret field Pass, "type Pass ab" is echoed as
            // "type Pass **".
            secret = secret || ((o.Name() == name || Path(o) == name) && o.GetComponent<SecretField>());
        });
        return secret ? "type " + name + " " + std::string(CodePoints(text), '*') : line;
    }

    void Frame() {
        // Cleared before the step, so that afterwards the flag speaks of this frame alone.
        loadedInFrame = false;
        world->Step(kFrame);
        // Account calls made during the step have had their callbacks run before the next frame
        // begins. On a time-out the session warns and carries on.
        if (!auth->Settle(kSettleLimit)) out << "warning: the account service has not answered for 30 s\n";
    }
    // After a wait: a scene loaded at the end of its last frame gets the
    // next frame too, in which its components start.
    void Settled() {
        if (loadedInFrame) Frame();
    }
    // After a click or typing: the frame in which it happens, and the next, in
    // which what it showed starts (and a scene it loaded, too).
    void Acted() {
        Frame();
        Frame();
        Settled();
    }

    // StartUp asks this after each frame. A missing manager, an empty user id or no completed read
    // all count as not yet.
    bool RecordRead() const {
        const LoginManager* lm = LoginManager::instance.Get();
        const DBManager* db = DBManager::Quitting() ? nullptr : world->FindObjectOfType<DBManager>(true);
        return lm && !lm->userId.empty() && db && db->recordReads > 0;
    }

    template <class T>
    std::vector<SceneObject*> Matches(const std::string& name, T* (*accept)(const SceneObject&)) {
        // Filtered by kind as well as name, so a label with the same name as a button does not
        // make the button ambiguous. The pointers are for use before the next frame, which may
        // destroy objects.
        std::vector<SceneObject*> found;
        VisitActive(*world, [&](SceneObject& o) {
            if (accept(o) && (o.Name() == name || Path(o) == name)) found.push_back(&o);
        });
        return found;
    }

    // One object of the kind named `name`, or an error printed.
    template <class T>
    SceneObject* Resolve(const std::string& name, const char* kind, T* (*accept)(const SceneObject&)) {
        if (name.empty()) {
            out << "error: " << kind << " needs a name\n";
            return nullptr;
        }
        std::vector<SceneObject*> found = Matches(name, accept);
        if (found.size() == 1) return found[0];
        if (found.empty()) {
            out << "error: no active " << kind << " named \"" << name << "\"; there are:";
            std::vector<std::string> names;
            VisitActive(*world, [&](SceneObject& o) {
                if (accept(o)) names.push_back(o.Name());
            });
            if (names.empty()) out << " none";
            for (size_t i = 0; i < names.size(); ++i) out << (i ? ", " : " ") << names[i];
            out << "\n";
            return nullptr;
        }
        out << "error: " << found.size() << " active " << kind << "s are named \"" << name << "\":";
        for (size_t i = 0; i < found.size(); ++i) out << (i ? ", " : " ") << Path(*found[i]);
        out << "; give its path\n";
        return nullptr;
    }

    void Press(const std::string& name) {
        SceneObject* o = Resolve<platform::Button>(name, "button", ActiveButton);
        if (!o) return;
        // The click runs later, inside the frame, and other components may have removed the button
        // by then. The reference is therefore looked up again at that moment.
        platform::Ref<platform::Button> button(o->GetComponent<platform::Button>());
        pump->pending.push_back([button] {
            if (platform::Button* b = button.Get()) b->Click();
        });
        Acted();
    }

    void Type(const std::string& args) {
        // Everything after the name is the text, blanks included. With a name alone the text is
        // empty, which clears the field.
        const auto [name, text] = SplitWord(args);
        SceneObject* o = Resolve<platform::InputField>(name, "input field", ActiveField);
        if (!o) return;
        platform::Ref<platform::InputField> field(o->GetComponent<platform::InputField>());
        pump->pending.push_back([field, value = text] {
            if (platform::InputField* f = field.Get()) {
                // The text is set before the edit ends, so whatever reacts to the end of the edit
                // finds the new value.
                f->SetText(value);
                f->EndEdit();
            }
        });
        Acted();
    }

    void Wait(const std::string& arg) {
        char* end = nullptr;
        const std::string text = SplitWord(arg).first;
        const double seconds = text.empty() ? NAN : std::strtod(text.c_str(), &end);
        // The whole word must be a number: "12s" stops strtod at the s and is refused, as are
        // infinity, NaN and a second word. The empty test comes first because `end` is still null
        // in that case.
        if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds <= 0 ||
            seconds > kLongestWait || !SplitWord(arg).second.empty()) {
            out << "error: wait takes a number of seconds above 0 and at most " << kLongestWait << ", e.g. wait 12\n";
            return;
        }
        // Rounds to the nearest frame, with at least one: 0.1 s is 6.4 and becomes 6 frames, 0.001
        // s would round to 0 and becomes 1.
        const int frames = std::max(1, static_cast<int>(std::lround(seconds / kFrame)));
        for (int i = 0; i < frames; ++i) Frame();
        Settled();
    }

    // Only flips the setting; no frame runs here, so the game can react at the earliest in the
    // next command that lets time pass.
    void Network(const std::string& arg) {
        const std::string value = SplitWord(arg).first;
        if (value == "on")
            platform::Application::SetInternetReachability(platform::NetworkReachability::ReachableViaLocalAreaNetwork);
        else if (value == "off")
            platform::Application::SetInternetReachability(platform::NetworkReachability::NotReachable);
        else
            out << "error: network takes on or off\n";
    }

    // Reads the managers as they are, without running a frame.
    void State() {
        const LoginManager* lm = LoginManager::instance.Get();
        if (!lm) {
            out << "no game manager: the game has not started (offline?)\n";
            return;
        }
        const DBManager* db = DBManager::Quitting() ? nullptr : world->FindObjectOfType<DBManager>(true);
        const char* languages[] = {"not chosen", "Turkish", "English"};
        // Counted from zero. With five stages to a castle, level 7 gives 7 / 5 = 1 and 7 % 5 = 2,
        // printed as castle 2, stage 3.
        const int castle = lm->level / quests::kStagesPerCastle;
        out << "name: " << lm->username << "\n"
            << "signed in: " << (lm->userId.empty() ? "no" : "yes") << "\n"
            << "language: " << languages[lm->language >= 0 && lm->language <= 2 ? lm->language : 0] << "\n"
            << "level: " << lm->level;
        // The final level is handled before a castle name is looked up, so a finished game does
        // not index the name table. The 16 and the 5 in the text are written out and have to
        // follow the quest constants.
        if (lm->level >= quests::kFinalLevel)
            out << " (every castle conquered)\n";
        else
            out << " (castle " << castle + 1 << " of 16, " << quests::kCastleNames[size_t(castle < 0 ? 0 : castle)]
                << ", stage " << lm->level % quests::kStagesPerCastle + 1 << " of 5)\n";
        out << "potions (heal, berserk, steady): " << lm->hp << ", " << lm->zp << ", " << lm->sp << "\n"
            << "damage: " << lm->minD << ".." << lm->maxD << "\n"
            << "health: " << lm->can << "\n"
            << "power: " << lm->Power << "\n"
            << "raid record: " << lm->sQuestRec << "\n"
            << "support bonuses (critical, health, cooldown): " << (lm->destekG ? "yes" : "no") << ", "
            << (lm->destekC ? "yes" : "no") << ", " << (lm->destekH ? "yes" : "no") << "\n"
            << "today: " << (db && db->todaysDate ? *db->todaysDate : std::string("(not read)")) << "\n";
    }

    std::ostream& out;
    const MenuOptions& options;
    // The same object MenuMain puts into the backend, so the game's account calls are the ones
    // Settle waits for.
    std::shared_ptr<SettledAuth> auth;
    std::unique_ptr<platform::World> world;
    // Owned by the holder object in the world, not by the session.
    CommandPump* pump = nullptr;
    bool loadedInFrame = false;
    bool setUp = true;
};

// Takes the exact lower-case words; anything else gives no value, and MenuMain then ends with
// status 2.
std::optional<platform::AdBehaviour> AdsFrom(const std::string& text) {
    if (text == "ready") return platform::AdBehaviour::AlwaysReady;
    if (text == "never") return platform::AdBehaviour::NeverReady;
    if (text == "fail") return platform::AdBehaviour::Fails;
    return std::nullopt;
}

}  // namespace

void DescribeScene(platform::World& world, std::ostream& out, bool plain) {
    // Collected in full first, so that markup is stripped in one pass over the finished text.
    std::ostringstream text;
    text << "scene: " << world.ActiveSceneName() << "\n";
    for (size_t i = 0; i < world.RootCount(); ++i) Describe(world.RootAt(i), 0, text);
    out << (plain ? PlainText(text.str()) : text.str());
}

// Drops the known markup tags and keeps all other text, including any other "<". In "<b>5 < 6</b>"
// both b tags go, while the middle "<" stays because the next delimiter after it is another "<"
// and not ">". Tags are judged one at a time; an opening tag needs no partner to be dropped.
std::string PlainText(std::string_view text) {
    static constexpr std::string_view kTags[] = {"color", "b", "i", "u", "size"};
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            size_t at = i + 1;
            const bool closing = at < text.size() && text[at] == '/';
            if (closing) ++at;
            // Stopping at "<" or a line break as well as ">" keeps a stray "<" from swallowing
            // text up to some later tag.
            const size_t end = text.find_first_of("<>\n", at);
            if (end != std::string_view::npos && text[end] == '>') {
                const std::string_view inside = text.substr(at, end - at);
                const size_t equals = inside.find('=');
                // Without "=" this is the whole inside, so "<b>" and "<color=red>" are matched by
                // the same lookup. A closing tag with a value, such as "</color=red>", is kept as
                // text.
                const std::string_view name = inside.substr(0, equals);
                const bool known = std::find(std::begin(kTags), std::end(kTags), name) != std::end(kTags);
                if (known && !(closing && equals != std::string_view::npos)) {
                    i = end + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

void ListButtons(platform::World& world, std::ostream& out, bool plain) {
    bool any = false;
    VisitActive(world, [&](SceneObject& o) {
        if (!ActiveButton(o)) return;
        any = true;
        // Stripped before the comparison below, so a caption that equals the name apart from its
        // markup is not printed twice. Only the first line of a caption is shown, to keep one
        // button to a line.
        const std::string caption = plain ? PlainText(Caption(o)) : Caption(o);
        out << o.Name();
        if (!caption.empty() && caption != o.Name()) out << "  " << caption.substr(0, caption.find('\n'));
        out << "\n";
    });
    if (!any) out << "(no buttons)\n";
}

int MenuMain(std::istream& in, std::ostream& out, const MenuOptions& options) {
    return MenuMain([&in](std::string& line) { return static_cast<bool>(std::getline(in, line)); }, out, options);
}

// Returns 0 after a normal session, 1 if a store or the world could not be set up and 2 for a bad
// option. Both option checks come before any process-wide setting is touched.
int MenuMain(const std::function<bool(std::string& line)>& next, std::ostream& out, const MenuOptions& options) {
    const std::optional<platform::AdBehaviour> ads = AdsFrom(options.ads);
    if (!ads) {
        out << "error: ads takes ready, never or fail\n";
        return 2;
    }
    // Written as a negation so that NaN is refused too.
    if (!(options.startTimeout > 0)) {
        out << "error: the start-up time-out must be above 0 s\n";
        return 2;
    }
    // The folder comes first, so the settings reload and the store lookups below run with the new
    // root in place.
    if (!options.dataDir.empty()) platform::DataFolder::SetRoot(options.dataDir);
    platform::Settings::Reload();
    platform::Application::SetInternetReachability(options.offline ? platform::NetworkReachability::NotReachable
                                                                   : platform::NetworkReachability::ReachableViaLocalAreaNetwork);
    if (!options.systemLanguage.empty())
        platform::Application::SetSystemLanguage(platform::Application::LanguageFromLocale(options.systemLanguage));
    // Tests whether a seed was given, not its value, so 0 is a valid seed.
    if (options.seed) platform::Random::InitState(*options.seed);
    if (options.localOffsetMinutes) cloud::SetLocalOffsetMinutes(*options.localOffsetMinutes);

    std::shared_ptr<platform::TreeDatabase> tree = options.database;
    std::shared_ptr<platform::AuthService> accounts = options.auth;
    // The two services are taken as a pair: if the caller leaves out either one, both are replaced
    // by the embedded ones.
    if (!tree || !accounts) {
        platform::EmbeddedTreeOptions treeOptions = cloud::StoreOptions();
        if (options.serverClock) treeOptions.clock = options.serverClock;
        auto embedded = platform::EmbeddedTreeDatabase::Open(treeOptions);
        if (!embedded->IsOpen()) {
            out << "error: cannot open the cloud store " << treeOptions.file.string() << ": " << embedded->OpenError() << "\n";
            return 1;
        }
        platform::EmbeddedAuthOptions authOptions;
        authOptions.file = cloud::StoreFile();
        authOptions.completionQueue = nullptr;  // answers on the service's worker, as the hosted service gives them
        if (options.cheapPasswordHashing) authOptions.MinimumCost();
        auto service = std::make_shared<platform::EmbeddedAuthService>(authOptions);
        if (!service->IsOpen()) {
            out << "error: cannot open the account service in " << authOptions.file.string() << ": " << service->OpenError()
                << "\n";
            return 1;
        }
        tree = embedded;
        accounts = service;
    }
    // A caller's own account service is wrapped as well. The session and the backend share this
    // one wrapper.
    auto settled = std::make_shared<SettledAuth>(accounts);
    cloud::Backend backend;
    backend.database = tree;
    backend.auth = settled;
    backend.ads = std::make_shared<platform::EmbeddedAdService>(*ads);
    backend.cheapPasswordHashing = options.cheapPasswordHashing;
    // Runs last, so the caller can replace anything set above before the backend is moved into the
    // session.
    if (options.adjustBackend) options.adjustBackend(backend);
    // Each session starts with fresh managers (several may run in one process).
    game::StartSession(std::move(backend));

    int status = 0;
    {
        // The inner block ends the session, and with it the world, before the backend is
        // uninstalled below. A failed set-up takes the same way out, so the clean-up runs in both
        // cases.
        Session session(out, options, settled);
        if (!session.SetUp()) {
            out << "error: the game's world could not be set up (see the log)\n";
            status = 1;
        } else {
            session.StartUp();
            std::string line;
            while (next(line))
                if (!session.Execute(line)) break;
        }
    }
    cloud::Uninstall();
    settled.reset();
    accounts.reset();
    tree.reset();
    // Runs what is still queued for the main thread after the local references to the services are
    // gone, so that it does not spill into a later session in the same process.
    platform::MainThreadQueue::Main().Drain();
    // The offset is shared by the whole process, so it is taken back, but only if this call set
    // it.
    if (options.localOffsetMinutes) cloud::SetLocalOffsetMinutes(std::nullopt);
    return status;
}

}  // namespace scenes
