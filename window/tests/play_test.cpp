// The window played as a person plays it, in this process under a virtual X
// server: clicks on the menu's buttons, a key and a game controller's stick
// and button sent as SDL events, a mouse-look drag, a resize, and closing the
// window, also in the middle of a scenario.
#include <gtest/gtest.h>
#include <SDL.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "arena/arena.h"
#include "autoplay/game.h"
#include "cloud/auth_manager.h"
#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "game/session_start.h"
#include "platform/framework/variables.h"
#include "frontend/facts.h"
#include "game/scenes.h"
#include "melee/character_melee.h"
#include "platform/engine/application.h"
#include "platform/engine/settings.h"
#include "platform/presentation/camera.h"
#include "scenes/menu_driver.h"
#include "virtual_screen.h"
#include "window/window.h"

namespace fs = std::filesystem;

namespace {

// The fixed step of a session in seconds, so 32 frames are half a second of play. One 64th is
// exact in binary and adds up without rounding drift.
constexpr double kFrame = 1.0 / 64;

// SDL copies the event into its queue, so a pointer to this local copy is enough.
void Push(SDL_Event e) { SDL_PushEvent(&e); }

void Key(SDL_Keycode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    // The input helpers take the window from the GL context current on this thread, so they are
    // meant to be called from a frame callback while a session runs.
    e.key.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    Push(e);
}

// The pointer to (x, y) and the left button down or up there.
void Mouse(float x, float y, bool down) {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    // Pushed events do not change the mouse state SDL keeps, so the real pointer is moved as well.
    // The step that releases the button reads its place back with SDL_GetMouseState.
    SDL_WarpMouseInWindow(window, static_cast<int>(x), static_cast<int>(y));
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.windowID = SDL_GetWindowID(window);
    m.motion.x = static_cast<int>(x);
    m.motion.y = static_cast<int>(y);
    Push(m);
    SDL_Event b{};
    b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    b.button.windowID = SDL_GetWindowID(window);
    b.button.button = SDL_BUTTON_LEFT;
    b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    b.button.clicks = 1;
    b.button.x = static_cast<int>(x);
    b.button.y = static_cast<int>(y);
    Push(b);
}

// The right mouse button down or up, and the pointer dragged `dx` pixels across.
void RightDrag(bool down, int dx) {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    SDL_Event b{};
    b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    b.button.windowID = SDL_GetWindowID(window);
    b.button.button = SDL_BUTTON_RIGHT;
    b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    b.button.clicks = 1;
    b.button.x = x;
    b.button.y = y;
    Push(b);
    // The drag lives in the relative motion alone; x and y stay put. A `dx` of 300 sends 15 moves
    // of 20, a `dx` of 0 sends none, and a distance between steps is rounded up, so 50 sends 60.
    for (int moved = 0; moved < dx; moved += 20) {
        SDL_Event m{};
        m.type = SDL_MOUSEMOTION;
        m.motion.windowID = SDL_GetWindowID(window);
        m.motion.state = SDL_BUTTON_RMASK;
        m.motion.xrel = 20;
        m.motion.x = x;
        m.motion.y = y;
        Push(m);
    }
}

// A picture read back from disk as tightly packed RGB rows from the top, used to judge what the
// window really drew.
struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    bool Load(const fs::path& file) {
        int n = 0;
        // The last argument asks for three channels whatever the file holds, which is why the size
        // below and At count 3 bytes a pixel.
        unsigned char* data = stbi_load(file.string().c_str(), &width, &height, &n, 3);
        if (!data) return false;
        pixels.assign(data, data + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
        stbi_image_free(data);
        return true;
    }
    // No bounds check: callers keep x and y inside the loaded picture.
    const unsigned char* At(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
    // The hero's green in the (2 r) x (2 r) pixels at the centre.
    int GreenAtCentre(int r) const {
        int green = 0;
        for (int y = height / 2 - r; y < height / 2 + r; ++y)
            for (int x = width / 2 - r; x < width / 2 + r; ++x) {
                const unsigned char* c = At(x, y);
                // Green must lead red and blue by more than 60 each. The hero's colour at full
                // light is about (51, 199, 82) and passes; the foe's red and the ground's dull
                // green (92, 107, 76) do not.
                if (c[1] > c[0] + 60 && c[1] > c[2] + 60) ++green;
            }
        return green;
    }
};

// Finds the player's line in the text description of the scene and returns it whole, or an empty
// string while no name is shown. Tests use the empty result to wait for the profile and the full
// line to compare two sessions.
std::string PlayerLine(platform::World& world) {
    std::ostringstream out;
    scenes::DescribeScene(world, out);
    std::istringstream lines(out.str());
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("Player ");
        // "Player " is 7 characters, so the search starts right after it; a label followed by
        // blanks alone does not count.
        if (at != std::string::npos && line.find_first_not_of(' ', at + 7) != std::string::npos) return line;
    }
    return {};
}

// Gives each test an empty folder of its own and puts process-wide state back afterwards. Play
// runs a whole session and returns WindowMain's status; calling it twice in one test reuses the
// same stored data, which lets a second session look for the first one's player.
class WindowPlay : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's folders;
        // leftovers under the same name are removed first.
        folder = fs::temp_directory_path() / ("varkun-window-play-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        autoplay::RegisterScriptTypes();
    }
    void TearDown() override {
        // Play already uninstalls the cloud after its session, but a test that calls WindowMain
        // directly relies on this. The folder goes last, after the data root has stopped pointing
        // anywhere in it.
        cloud::Uninstall();
        platform::DataFolder::SetRoot({});
        platform::Application::ResetSystemLanguage();
        fs::remove_all(folder);
    }
    // A session on the embedded store in `folder`, `watch` called each frame.
    int Play(const std::function<bool(platform::World&, window::FrameFacts&)>& watch) {
        // A program runs one session; a second in this process starts from fresh game managers.
        game::StartTestSession();
        window::WindowOptions options;
        // The same path on each call, so a later session in the same test opens the earlier one's
        // store.
        options.dataDir = (folder / "data").string();
        options.systemLanguage = "en_US";
        options.width = 640;
        options.height = 360;
        options.fixedStep = kFrame;
        options.setUpWorld = [](platform::World& world) {
            // The environment variable, when set, wins over the source path built into the
            // program.
            const char* source = std::getenv("VARKUN_TEST_SOURCE");
            if (!arena::LoadContent(fs::path(source ? source : VARKUN_SOURCE) / "content")) return false;
            arena::Install(world, /*automaticHero=*/false);
            return true;
        };
        // Called with the world and the frame's facts; returning false ends the session.
        options.eachFrame = watch;
        const int status = window::WindowMain(options);
        cloud::Uninstall();
        return status;
    }
    fs::path folder;
};

// Plays one long session as a list of steps, built up front and worked off by the frame callback
// at one step a frame at most. The checks on pictures and camera angles come after the window has
// closed, and a second session then confirms that the profile survived.
TEST_F(WindowPlay, ClicksKeysAControllerAResizeAndClosingAsAPersonWould) {
    // Declared first so that it lives through both sessions; DISPLAY has to be set before the
    // window is opened.
    VirtualScreen screen;
    if (screen.display.empty()) GTEST_SKIP() << "no X server could be started (is xvfb installed?)";
    ::setenv("DISPLAY", screen.display.c_str(), 1);

    // A step is a condition waited for (at most `frames` frames), then an action.
    struct Step {
        std::string what;
        std::function<bool(platform::World&, window::FrameFacts&)> ready;
        std::function<void(platform::World&, window::FrameFacts&)> act;
        // Counted in frames where the condition was not met. The default of 1500 is about 23
        // seconds of game time.
        long frames = 1500;
    };
    std::vector<Step> steps;
    // The index of the current step and the frames it has waited. The step closures hold these
    // locals by reference, so they must outlive the call to Play.
    size_t at = 0;
    long since = 0;
    std::string failed, playerLine;
    glm::vec3 from(0.0f);
    SDL_Joystick* pad = nullptr;
    auto hero = [](platform::World& w) { return frontend::PlayerObject(w); };
    // Null while there is no hero. Steps after "the stage's fight" use the result unchecked,
    // because that step waits until it is set.
    auto melee = [&](platform::World& w) {
        platform::SceneObject* h = hero(w);
        return h ? h->GetComponent<Korvane::Melee::CharacterMelee>() : nullptr;
    };
    // The pointer leads into this frame's facts and must not be kept, so a click looks its button
    // up again when it acts.
    auto button = [](const window::FrameFacts& f, const std::string& name) -> const window::ShownButton* {
        for (const window::ShownButton& b : f.buttons)
            if (b.name == name) return &b;
        return nullptr;
    };
    // Adds two steps, a press in the middle of the button and a release one frame later, so that
    // the window sees them in separate frames. The closures copy the name because they run long
    // after this call has returned.
    auto click = [&](const std::string& name) {
        steps.push_back({"the " + name + " button shows", [=](platform::World&, window::FrameFacts& f) {
                             return button(f, name) != nullptr;
                         },
                         [=](platform::World&, window::FrameFacts& f) {
                             const window::ShownButton* b = button(f, name);
                             Mouse(b->x + b->width / 2, b->y + b->height / 2, true);
                         }});
        steps.push_back({"the mouse lets go", [](platform::World&, window::FrameFacts&) { return true; },
                         [](platform::World&, window::FrameFacts&) {
                             int x = 0, y = 0;
                             SDL_GetMouseState(&x, &y);
                             Mouse(static_cast<float>(x), static_cast<float>(y), false);
                         }});
    };
    // True on the n-th time it is asked. The count lives inside the closure, so each use has its
    // own and the step must be called in place, not through a copy.
    auto after = [](long frames) {
        return [frames, n = 0L](platform::World&, window::FrameFacts&) mutable { return ++n >= frames; };
    };
    auto nothing = [](platform::World&, window::FrameFacts&) {};

    // Waits for the player's name as well as the button, since that line is what the second
    // session is compared with.
    steps.push_back({"the main menu", [&](platform::World& w, window::FrameFacts& f) {
                         return w.ActiveSceneName() == game::kMainMenuEN && button(f, "castles") && !PlayerLine(w).empty();
                     },
                     [&](platform::World& w, window::FrameFacts&) { playerLine = PlayerLine(w); }});
    click("castles");
    click("start");
    steps.push_back({"the stage's fight", [&](platform::World& w, window::FrameFacts& f) {
                         return f.fight && hero(w) && melee(w);
                     },
                     [&](platform::World&, window::FrameFacts&) { Key(SDLK_e, true); }});
    steps.push_back({"the draw key let go", after(2), [](platform::World&, window::FrameFacts&) { Key(SDLK_e, false); }});
    steps.push_back({"the weapon drawn", [&](platform::World& w, window::FrameFacts&) {
                         // Having a weapon is not enough: walking starts once the drawing move has
                         // finished as well.
                         return melee(w)->currentWeapon && !melee(w)->IsDrawing();
                     },
                     [&](platform::World& w, window::FrameFacts&) {
                         from = hero(w)->Position();
                         Key(SDLK_w, true);
                     }});
    steps.push_back({"W held half a second", after(32), [](platform::World&, window::FrameFacts&) { Key(SDLK_w, false); }});
    // The distance was covered while the key was held, so 10 frames are plenty to notice it; a
    // hero who has not gone 0.3 m by then fails the step.
    steps.push_back({"the hero walked", [&](platform::World& w, window::FrameFacts&) {
                         return glm::length(hero(w)->Position() - from) > 0.3f;
                     },
                     nothing, 10});
    // Pressed again and again, as a person does when a stagger swallowed a press.
    auto tapping = [&](std::function<void(bool)> press) {
        // Asks for the attack first, so no further press is sent once one has begun; the step's
        // action then lets the button go. Counts 1 to 3 press, 4 to 7 release, 8 to 11 press, and
        // so on in fours.
        return [&, press, n = 0L](platform::World& w, window::FrameFacts&) mutable {
            if (melee(w)->IsAttacking()) return true;
            press(++n % 8 < 4);
            return false;
        };
    };
    steps.push_back({"J attacks", tapping([](bool down) { Key(SDLK_j, down); }),
                     [](platform::World&, window::FrameFacts&) { Key(SDLK_j, false); }, 200});
    steps.push_back({"the attack over", [&](platform::World& w, window::FrameFacts&) { return !melee(w)->IsAttacking(); },
                     [&](platform::World&, window::FrameFacts&) {
                         // A virtual controller with SDL's full set of axes and buttons and no
                         // hats. A negative index means it could not be attached; `pad` then stays
                         // null and the later steps send no stick or button input.
                         const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER,
                                                                     SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
                         pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
                     }, 300});
    // Three frames give the window time to notice the new device before the stick moves. Negative
    // on the left stick's Y axis is up, which stands for walking forward.
    steps.push_back({"a controller plugged in", after(3), [&](platform::World& w, window::FrameFacts&) {
                         from = hero(w)->Position();
                         if (pad) SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32767);
                     }});
    steps.push_back({"the stick pushed half a second", after(32), [&](platform::World&, window::FrameFacts&) {
                         if (pad) SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
                     }});
    steps.push_back({"the stick moved the hero", [&](platform::World& w, window::FrameFacts&) {
                         return glm::length(hero(w)->Position() - from) > 0.3f;
                     },
                     nothing, 10});
    // `pad` is captured by reference because it is still null when this list is built; it is
    // opened by an earlier step during the run.
    steps.push_back({"the controller's A attacks", tapping([&](bool down) {
                         if (pad) SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, down ? 1 : 0);
                     }),
                     [&](platform::World&, window::FrameFacts&) {
                         if (pad) SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
                         // Only a request to the window system, so the next step waits until the
                         // frame facts report the new size.
                         SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 800, 450);
                     }, 200});
    steps.push_back({"the window resized", [](platform::World&, window::FrameFacts& f) {
                         return f.width == 800 && f.height == 450;
                     },
                     [&](platform::World&, window::FrameFacts& f) { f.shot = (folder / "resized.png").string(); }, 60});
    // Mouse-look: a drag with the right button turns the camera about the hero
    // (last: the hero standing among the guards for it would spoil the moves above).
    glm::vec3 lookBefore(0.0f), lookAfter(0.0f);  // from the hero to the camera, level
    // The height is dropped so that only the turn around the hero counts. Without a camera the
    // result is zero, which the length checks after the run catch.
    auto look = [&](platform::World& w) {
        const platform::Camera* camera = platform::Camera::Main();
        glm::vec3 d = camera ? camera->Owner().Position() - hero(w)->Position() : glm::vec3(0.0f);
        d.y = 0.0f;
        return d;
    };
    // About a second for the camera to come to rest after the moves and the resize, so that the
    // drag alone explains the change.
    steps.push_back({"the camera settled", after(60), [&](platform::World& w, window::FrameFacts& f) {
                         lookBefore = look(w);
                         f.shot = (folder / "before-orbit.png").string();
                     }});
    // Waiting two frames keeps the drag out of the picture asked for in the step before.
    steps.push_back({"the shot before the drag", after(2), [](platform::World&, window::FrameFacts&) { RightDrag(true, 300); }});
    steps.push_back({"the drag", after(2), [](platform::World&, window::FrameFacts&) { RightDrag(false, 0); }});
    // About 1.4 seconds for the camera to finish its turn before its direction and the second
    // picture are taken.
    steps.push_back({"the camera turned", after(90), [&](platform::World& w, window::FrameFacts& f) {
                         lookAfter = look(w);
                         f.shot = (folder / "after-orbit.png").string();
                     }});
    // The close goes through the event queue as a real one would, two frames after the last
    // picture was asked for.
    steps.push_back({"the window closed", after(2), [](platform::World&, window::FrameFacts&) {
                         SDL_Event e{};
                         e.type = SDL_QUIT;
                         Push(e);
                     }});

    const int status = Play([&](platform::World& w, window::FrameFacts& f) {
        if (at >= steps.size()) return true;  // the close is on its way
        Step& step = steps[at];
        // One step a frame: the next condition is first asked on the following frame. That spacing
        // keeps a press and its release apart.
        if (step.ready(w, f)) {
            step.act(w, f);
            ++at;
            // The wait starts afresh for each step, so one slow step does not eat into the next
            // one's frames.
            since = 0;
        } else if (++since > step.frames) {
            failed = "waited " + std::to_string(step.frames) + " frames in vain for " + step.what;
            return false;
        }
        return true;
    });
    if (pad) SDL_JoystickClose(pad);
    // Checked before the status, since the name of the step that was never reached explains a
    // failed run best.
    ASSERT_TRUE(failed.empty()) << failed;
    EXPECT_EQ(status, 0);
    // Reaching the end means the close was sent by the last step and not caused by something
    // earlier.
    ASSERT_EQ(at, steps.size());

    // The resized picture: its new size, and the hero's green in the middle.
    Rgb resized;
    ASSERT_TRUE(resized.Load(folder / "resized.png"));
    EXPECT_EQ(resized.width, 800);
    EXPECT_EQ(resized.height, 450);
    // More than 60 of the 900 pixels in the middle 30 x 30 must be the hero's green.
    EXPECT_GT(resized.GreenAtCentre(15), 60);

    // Around the drag: the camera went round the hero by about the 90 degrees
    // dragged, the hero still at the centre, the yard behind it moved.
    ASSERT_GT(glm::length(lookBefore), 0.5f);
    // Also guards the next line, where a zero vector could not be normalized.
    ASSERT_GT(glm::length(lookAfter), 0.5f);
    // The dot product of two unit vectors is the cosine of the angle between them: perpendicular
    // directions give 0 and so 90 degrees. The angle has no sign, so the direction of the turn is
    // not tested.
    const float turn = glm::degrees(std::acos(glm::dot(glm::normalize(lookBefore), glm::normalize(lookAfter))));
    EXPECT_GT(turn, 60.0f);
    EXPECT_LT(turn, 120.0f);
    Rgb before, turned;
    ASSERT_TRUE(before.Load(folder / "before-orbit.png"));
    ASSERT_TRUE(turned.Load(folder / "after-orbit.png"));
    // The loop below walks both pictures by the first one's size, so they have to match.
    ASSERT_EQ(before.width, turned.width);
    ASSERT_EQ(before.height, turned.height);
    EXPECT_GT(before.GreenAtCentre(12), 60);
    EXPECT_GT(turned.GreenAtCentre(12), 60);
    const int scene = before.width - 200;  // left of the side panel
    int changed = 0, outside = 0;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < scene; ++x) {
            // Leaves out the block around the hero, who stays in the middle and could hide or fake
            // a change. In an 800 x 450 picture that is 79 x 119 pixels, leaving 260599 of the
            // 270000 in view.
            if (std::abs(x - before.width / 2) < 40 && std::abs(y - before.height / 2) < 60) continue;
            ++outside;
            const unsigned char *a = before.At(x, y), *b = turned.At(x, y);
            // The three channel differences are added up, so small shifts in shade are ignored: 20
            // in each makes 60 and does not count.
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60) ++changed;
        }
    // One pixel in a hundred is enough, 2605 at that size, because plain ground looks much the
    // same from any side.
    EXPECT_GT(changed, outside / 100) << changed << " of " << outside << " pixels changed";

    // Closed mid-fight, the profile is intact: the next session comes back to the same player.
    ASSERT_NE(playerLine, "");
    std::string again, seen;
    EXPECT_EQ(Play([&](platform::World& w, window::FrameFacts& f) {
                  seen = w.ActiveSceneName();
                  // Keeps the session going until the menu shows the player, but for 1500 frames
                  // at most. After that it ends with `again` empty, and the comparison fails,
                  // naming the last scene seen.
                  if (w.ActiveSceneName() != game::kMainMenuEN || PlayerLine(w).empty()) return f.frame < 1500;
                  again = PlayerLine(w);
                  return false;
              }),
              0);
    EXPECT_EQ(again, playerLine) << "the second session ended in " << seen;
}

// Closing the window while a scenario runs: the run ends there as failed,
// with status 1, as a scenario whose player walked away does.
TEST_F(WindowPlay, ClosingTheWindowDuringAScenarioFailsTheRun) {
    // Calls WindowMain directly instead of Play, because here the scenario file sets the course of
    // the run; the callback does no more than watch for the fight and close the window.
    VirtualScreen screen;
    if (screen.display.empty()) GTEST_SKIP() << "no X server could be started (is xvfb installed?)";
    ::setenv("DISPLAY", screen.display.c_str(), 1);
    const fs::path source = std::getenv("VARKUN_TEST_SOURCE") ? fs::path(std::getenv("VARKUN_TEST_SOURCE"))
                                                               : fs::path(VARKUN_SOURCE);
    window::WindowOptions options;
    options.width = 640;
    options.height = 360;
    options.scenario = (source / "window/tests/data/fight_shots.json").string();
    options.scenarioOptions.dataDir = (folder / "data").string();
    options.scenarioOptions.content = source / "content";
    options.scenarioOptions.cheapPasswordHashing = true;
    // Below zero means not closed yet; it makes sure that the close is sent just once.
    double closedAt = -1;
    options.eachFrame = [&](platform::World& w, window::FrameFacts& f) {
        if (f.fight && closedAt < 0) {
            closedAt = w.GameTime();
            SDL_Event e{};
            e.type = SDL_QUIT;
            Push(e);
        }
        // Always true, so the run is ended by the close event and not by the callback.
        return true;
    };
    // The capture wraps just the run and is collected before the checks, so that each failure
    // message can show the full output.
    testing::internal::CaptureStdout();
    const int status = window::WindowMain(options);
    const std::string out = testing::internal::GetCapturedStdout();
    // Still -1 if no fight was ever shown, in which case the checks below would say nothing about
    // closing.
    EXPECT_GT(closedAt, 0.0) << "the scenario's fight never showed:\n" << out;
    EXPECT_EQ(status, 1) << out;
    // Closed as the fight showed: after the stage's expectation, before its last steps.
    EXPECT_NE(out.find("ok: ["), std::string::npos) << out;
    // Together these lines place the stop: some expectation had passed, a later step was reported
    // as not reached, the wait near the end never began, and no success summary was printed.
    EXPECT_NE(out.find("FAILED: stopped before step"), std::string::npos) << out;
    EXPECT_EQ(out.find("> wait 6"), std::string::npos) << out;
    EXPECT_EQ(out.find("passed:"), std::string::npos) << out;
}

}  // namespace
