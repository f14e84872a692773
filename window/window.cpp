/*
 * Runs the game in an SDL window drawn with OpenGL and ImGui, either played by hand or showing a
 * scenario. WindowMain opens one Presenter and picks the loop: Play polls events, steps the world
 * and draws, while a scenario steps its own world and a FrameHook in it calls the presenter.
 * Session offers the same presenter to a caller with its own loop. Held keys and axes go into the
 * platform's input state, whereas clicks and entered text are queued as actions for the world.
 * Open and Attach must come before the first Frame, and so must InitShots.
 */
#include "window/window.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <stb_image_write.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "combat/targeting.h"
#include "frontend/play.h"
#include "game/scenes.h"
#include "melee/character_melee.h"
#include "platform/character/camera.h"
#include "platform/character/character.h"
#include "platform/engine/application.h"
#include "platform/engine/component.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/input.h"
#include "platform/engine/settings.h"
#include "platform/presentation/camera.h"
#include "platform/presentation/screen.h"
#include "scenes/menu_driver.h"
#include "scenes/scenes.h"
#include "terminal/screen.h"
#include "window/gl_backend.h"
#include "window/scene_view.h"

// AddressSanitizer builds: g++ says so with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VARKUN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARKUN_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef VARKUN_ADDRESS_SANITIZER
#define VARKUN_ADDRESS_SANITIZER 0
#endif

namespace window {

using platform::KeyCode;
using frontend::ActionPump;
using platform::SceneObject;
namespace Input = platform::Input;

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr glm::vec4 kMenuBackground{0.13f, 0.14f, 0.17f, 1.0f};


// Draws each frame of a world another loop steps (a scenario's).
class FrameHook : public platform::Component {
public:
    // Set by Attach and not owned; the presenter has to outlive the world this component sits in.
    Presenter* presenter = nullptr;

protected:
    void LateUpdate() override;
};

#if VARKUN_ADDRESS_SANITIZER
// Sanitizer builds: the OpenGL driver (Mesa's software renderer and the loaders
// above it) and the desktop-bus client SDL opens keep allocations until the
// process ends. A leak report names the library an allocation came from only
// while it is still mapped, so these stay loaded to the end, and their own
// allocations (theirs alone: ours are still reported) are not leaks.
void KeepDriversMapped() {
    // The handles are dropped on purpose, as RTLD_NODELETE keeps a library mapped without one. A
    // library that is not installed just yields null.
    for (const char* library : {"libGLX_mesa.so.0", "libglapi.so.0", "libdbus-1.so.3"})
        dlopen(library, RTLD_LAZY | RTLD_NODELETE);
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/dri/", "/usr/lib/dri/", "/usr/lib64/dri/"}) {
        const std::string driver = std::string(folder) + "swrast_dri.so";
        if (std::filesystem::exists(driver)) dlopen(driver.c_str(), RTLD_LAZY | RTLD_NODELETE);
    }
}
#else
void KeepDriversMapped() {}
#endif

// Reads back what has been drawn in the current context, so it must run after the drawing and
// before the buffers are swapped. The size must be that of the drawing area.
bool WritePng(const std::string& file, int width, int height, std::string& error) {
    const std::vector<uint8_t> pixels = GlBackend::ReadPixels(width, height);
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    // A failure to make the folder is not reported here, because the write below then fails and
    // gives the error.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // The last argument is the length of a row in bytes: three bytes a pixel with no padding
    // between rows.
    if (!stbi_write_png(file.c_str(), width, height, 3, pixels.data(), width * 3)) {
        error = "cannot write " + file;
        return false;
    }
    return true;
}

}  // namespace

class Presenter {
public:
    // Keeps a reference, not a copy, so the options must live at least as long as the presenter.
    explicit Presenter(const WindowOptions& options) : options(options) {}
    ~Presenter() { Close(); }

    // Builds the window in stages and stops at the first that fails, with the reason in `error`.
    // What was made up to then is recorded in the members, so Close can undo a half-finished
    // start.
    bool Open(std::string& error) {
        KeepDriversMapped();
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
            error = std::string("cannot start the window system: ") + SDL_GetError();
            return false;
        }
        // Recorded at once, so that a failure further down still leads to SDL_Quit.
        sdl = true;
        // Without a display SDL falls back to drawing off the screen: nobody would see the game.
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        // Someone who names a driver in SDL_VIDEODRIVER has asked for unseen drawing, so it is
        // refused only when SDL chose it.
        if ((driver == "offscreen" || driver == "dummy") && !std::getenv("SDL_VIDEODRIVER")) {
            error = "no display to open a window on (is DISPLAY or WAYLAND_DISPLAY set?)";
            return false;
        }
        // The attributes only affect windows and contexts made after them, so they must stay ahead
        // of both creations below.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
        window = SDL_CreateWindow("Varkun", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                  options.height, flags);
        if (!window) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        context = SDL_GL_CreateContext(window);
        if (!context) {
            error = std::string("cannot draw with OpenGL 3.3: ") + SDL_GetError();
            return false;
        }
        SDL_GL_MakeCurrent(window, context);
        SDL_GL_SetSwapInterval(0);  // the loop keeps its own pace
        // Comes after the context is made current, as OpenGL calls need one.
        if (!backend.Start(error)) return false;
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // no layout file next to the program
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        // Pairs of first and last character, ended by a zero. The second pair holds Turkish
        // letters such as ğ, ı and ş. The array is static because ImGui keeps the pointer and
        // reads it later, when it builds the font's texture.
        static const ImWchar kRanges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F, 0};
        if (std::filesystem::exists(kFont))
            io.Fonts->AddFontFromFileTTF(kFont, 18.0f, nullptr, kRanges);
        else
            std::cerr << "varkun: " << kFont << " is missing; Turkish letters may not show\n";
        ImGui::StyleColorsDark();
        ImGuiStyle& style = ImGui::GetStyle();
        style.Colors[ImGuiCol_Button] = ImVec4(0.20f, 0.40f, 0.75f, 1.0f);
        style.Colors[ImGuiCol_ButtonHovered] = ImVec4(0.28f, 0.50f, 0.85f, 1.0f);
        style.Colors[ImGuiCol_ButtonActive] = ImVec4(0.15f, 0.32f, 0.65f, 1.0f);
        // The panel's gauges start from the same red as the bars drawn over the foes' heads.
        style.Colors[ImGuiCol_PlotHistogram] = ImVec4(kHealthBarColour.r, kHealthBarColour.g, kHealthBarColour.b, 1.0f);
        imgui = true;
        ImGui_ImplSDL2_InitForOpenGL(window, context);
        ImGui_ImplOpenGL3_Init("#version 330 core");
        // Opens the controllers already plugged in; later ones come through Events. SDL counts how
        // often a controller was opened, so one listed twice is rightly closed twice.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_IsGameController(i))
                if (SDL_GameController* c = SDL_GameControllerOpen(i)) controllers.push_back(c);
        return true;
    }

    // Takes everything down in the reverse order of Open. Each member is cleared once undone, so
    // the destructor's call after WindowMain's own finds those stages already finished.
    void Close() {
        for (SDL_GameController* c : controllers) SDL_GameControllerClose(c);
        controllers.clear();
        if (imgui) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext();
            imgui = false;
        }
        // Must precede the deletion of the context, since OpenGL objects can only be released
        // while their context exists.
        backend.Stop();
        if (context) SDL_GL_DeleteContext(context);
        context = nullptr;
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        if (sdl) SDL_Quit();
        sdl = false;
    }

    // Makes the pump and the hook in `world`, kept across scene loads.
    void Attach(platform::World& w, bool drawEachFrame) {
        world = &w;
        SceneObject& holder = w.CreateObject("(window)");
        w.KeepAcrossLoads(holder);
        pump = &holder.AddComponent<ActionPump>();
        // Only for a world stepped by a scenario. In Play, which calls Frame itself, the hook
        // would draw each frame twice.
        if (drawEachFrame) holder.AddComponent<FrameHook>().presenter = this;
        // Only marks that the new scene may need a camera; Frame sets it up once a fight is on.
        // The handler holds this presenter, which must therefore outlive the world's scene loads.
        w.SceneLoaded.Add([this](const std::string&) { cameraPending = true; });
    }

    // The window's events since the last frame; false once it was closed or Esc pressed.
    bool Events(double now) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // ImGui sees each event first but does not hold it back, so Key and MouseButton ask it
            // themselves whether it wants the input.
            ImGui_ImplSDL2_ProcessEvent(&e);
            switch (e.type) {
                case SDL_QUIT: open = false; break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP: Key(e.key, e.type == SDL_KEYDOWN); break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP: MouseButton(e.button, e.type == SDL_MOUSEBUTTONDOWN); break;
                case SDL_MOUSEMOTION:
                    // SDL measures y from the top and the game from the bottom: in a window 360
                    // high, y = 100 becomes 260. The height is the one the last Frame found.
                    Input::SetMousePosition(glm::vec2(static_cast<float>(e.motion.x),
                                                      static_cast<float>(height - e.motion.y)));
                    // Turns the camera 0.3 degrees a pixel, so a drag of 100 pixels gives 30
                    // degrees.
                    if (orbiting) yaw += static_cast<float>(e.motion.xrel) * 0.3f;
                    break;
                case SDL_CONTROLLERDEVICEADDED:
                    if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) controllers.push_back(c);
                    break;
                case SDL_CONTROLLERBUTTONDOWN:
                case SDL_CONTROLLERBUTTONUP: PadButton(e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN); break;
                case SDL_CONTROLLERAXISMOTION: PadAxis(e.caxis.axis, e.caxis.value); break;
                default: break;
            }
        }
        (void)now;
        // Once false it stays false, as nothing sets `open` back to true.
        return open;
    }

    // Before a world step: the movement held now, seen from the camera.
    void Drive() {
        if (!world || !frontend::InFight(*world)) {
            direction = glm::vec2(0.0f);
            return;
        }
        // Read afresh on each call, because Key and PadButton translate presses through these
        // codes and should follow the current player.
        keys = frontend::ReadFightCodes(*world, frontend::PlayerObject(*world));
        // Each flag counts as 0 or 1, so opposite keys held together cancel out.
        glm::vec2 d(static_cast<float>(held[kRight] - held[kLeft]), static_cast<float>(held[kUp] - held[kDown]));
        d += stick;
        // Caps the length at 1 so that diagonals are not faster: up and right together make (1,
        // 1), which becomes about (0.71, 0.71). A half-tilted stick keeps its shorter length.
        if (glm::length(d) > 1.0f) d = glm::normalize(d);
        // A fully tilted right stick turns the view 2.5 degrees a call, so the speed of turning
        // follows the frame rate.
        if (std::abs(stickYaw) > 0.15f) yaw += stickYaw * 2.5f;
        Input::SetAxis("Horizontal", d.x);
        Input::SetAxis("Vertical", d.y);
        SceneObject* player = frontend::PlayerObject(*world);
        auto* character = player ? player->GetComponent<platform::Character>() : nullptr;
        // Also entered when the movement has just ended, so that the character gets one zero
        // direction and stops. After that it is left alone until there is movement again.
        if (character && (d != glm::vec2(0.0f) || direction != glm::vec2(0.0f))) {
            glm::vec3 forward(0.0f, 0.0f, 1.0f);
            if (platform::Camera* camera = platform::Camera::Main()) forward = camera->Owner().Forward();
            forward.y = 0.0f;
            // A camera looking straight down has no direction left once flattened, and normalizing
            // a zero vector would give NaN, so the world's z axis stands in.
            forward = glm::length(forward) < 1e-4f ? glm::vec3(0, 0, 1) : glm::normalize(forward);
            // The flattened direction turned a quarter in the ground plane: forward (0, 0, 1)
            // gives right (1, 0, 0).
            const glm::vec3 right(forward.z, 0.0f, -forward.x);
            glm::vec3 way = right * d.x + forward * d.y;
            if (glm::length(way) > 1e-4f) way = glm::normalize(way) * std::min(1.0f, glm::length(d));
            character->characterLocomotion.SetDirectionalDirection(way);
        }
        // Remembered for the next call's check on whether movement has just ended.
        direction = d;
    }

    // Draws the world as it is now and takes the shots that are due.
    void Frame() {
        // Draws nothing before a window is open and a world attached.
        if (!window || !world) return;
        SDL_GL_GetDrawableSize(window, &width, &height);
        // A window without an area has nothing to draw; shots that fall due meanwhile wait for the
        // next frame that does get drawn.
        if (width < 1 || height < 1) return;
        platform::Screen::SetResolution(width, height);
        // The mark survives any number of menu frames and is cleared only when a fight gets its
        // camera.
        if (cameraPending && frontend::InFight(*world)) {
            EnsureFightCamera(*world);
            cameraPending = false;
        }
        Orbit();
        using Clock = std::chrono::steady_clock;
        const auto begun = Clock::now();
        // Adds up the time spent in the scene's draw call, which is taken off the frame's own time
        // below.
        Clock::duration driver{};
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        // Refilled by the panels below, so that Shots and Facts report only the buttons of this
        // frame.
        buttons.clear();
        if (frontend::InFight(*world)) {
            BuildFightView(*world, width, height, list);
            const auto drawing = Clock::now();
            backend.Draw(list, width, height);
            driver += Clock::now() - drawing;
            FightPanels();
        } else {
            backend.Clear(width, height, kMenuBackground);
            MenuPanel();
        }
        Banners();
        ImGui::Render();
        // The time spent building the scene and panels without drawing the scene: if 6 ms passed
        // since `begun` and 2 ms of them went to backend.Draw, this is 4 ms. The panels' own
        // drawing below is not counted either.
        ownSeconds = std::chrono::duration<double>(Clock::now() - begun - driver).count();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        ++frames;
        // Has to stay between the drawing and the swap, because the back buffer's contents are
        // undefined once it has been swapped.
        Shots();
        SDL_GL_SwapWindow(window);
    }

    // A scenario plays its own input, so the handlers below ignore the person's fight keys,
    // buttons and closing keys while one runs. Closing the window and F12 still work.
    bool Scripted() const { return !options.scenario.empty(); }
    // The shots still to be taken.
    std::vector<Shot> Missing() const {
        std::vector<Shot> missing;
        // A shot whose file could not be written counts as taken, so it is not listed here; its
        // error has been printed already.
        for (size_t i = 0; i < options.shots.size(); ++i)
            if (!taken[i]) missing.push_back(options.shots[i]);
        return missing;
    }
    long Frames() const { return frames; }
    // What the last frame showed.
    FrameFacts Facts() const {
        FrameFacts f;
        f.frame = frames;
        f.width = width;
        f.height = height;
        f.fight = world && frontend::InFight(*world);
        f.buttons = buttons;
        f.ownSeconds = ownSeconds;
        return f;
    }
    // Taken by the next Frame. Only one file is held, so a second request before then replaces the
    // first.
    void RequestShot(std::string file) { requested = std::move(file); }
    // A scenario's frame shown to whoever watches it; a watcher's false closes the window.
    void Watch() {
        if (!options.eachFrame || !world) return;
        // The watcher gets facts it may change: a file name it puts in `shot` asks for a picture
        // of the following frame.
        FrameFacts facts = Facts();
        if (!options.eachFrame(*world, facts)) open = false;
        if (!facts.shot.empty()) RequestShot(facts.shot);
    }
    bool IsOpen() const { return open; }
    // Makes one flag for each shot. Shots and Missing index this list by the options' positions,
    // so it must be sized before either runs.
    void InitShots() { taken.assign(options.shots.size(), false); }

private:
    enum { kUp, kDown, kLeft, kRight, kDirections };

    // Queues the action in the world's pump instead of running it at once, since a click may
    // change the scene while a panel is still walking through its choices. If the pump is gone,
    // the action is dropped.
    void Later(std::function<void()> action) {
        if (ActionPump* p = pump.Get()) p->pending.push_back(std::move(action));
    }

    void Key(const SDL_KeyboardEvent& e, bool down) {
        const SDL_Keycode k = e.keysym.sym;
        // Checked ahead of everything else, so a screenshot can be taken while typing, in a menu
        // or during a scenario.
        if (down && k == SDLK_F12 && !e.repeat) {
            wantScreenshot = true;
            return;
        }
        // While a text field has the keyboard, letters are typing and not moves, and Esc leaves
        // the field instead of closing the window.
        if (ImGui::GetIO().WantTextInput) return;
        if (down && k == SDLK_ESCAPE && !Scripted()) {
            open = false;
            return;
        }
        if (!world || !frontend::InFight(*world) || Scripted()) return;
        // Keys repeated by the system while held would otherwise be sent as new presses.
        if (e.repeat) return;
        switch (k) {
            case SDLK_w: case SDLK_UP: held[kUp] = down; return;
            case SDLK_s: case SDLK_DOWN: held[kDown] = down; return;
            case SDLK_a: case SDLK_LEFT: held[kLeft] = down; return;
            case SDLK_d: case SDLK_RIGHT: held[kRight] = down; return;
            case SDLK_j: case SDLK_SPACE: Input::SetKey(keys.attack, down); return;
            case SDLK_k: Input::SetKey(keys.block, down); return;
            case SDLK_l: case SDLK_LSHIFT: Input::SetKey(keys.evade, down); return;
            // Only keys without a fixed role reach the letters below, where the distance from A is
            // carried over: Q lands 16 codes after KeyCode::A.
            default: break;
        }
        // The letters the attacker and targeter read by their own codes.
        if (k >= SDLK_a && k <= SDLK_z) Input::SetKey(static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (k - SDLK_a)), down);
    }

    void MouseButton(const SDL_MouseButtonEvent& e, bool down) {
        if (e.button == SDL_BUTTON_RIGHT) orbiting = down;
        // Only presses are held back over a panel. A release always gets past this check, so a
        // button pressed over the scene and let go over a panel does not stay down for the game.
        if (ImGui::GetIO().WantCaptureMouse && down) return;
        if (!world || !frontend::InFight(*world) || Scripted()) return;
        if (e.button == SDL_BUTTON_LEFT) Input::SetKey(KeyCode::Mouse0, down);
        if (e.button == SDL_BUTTON_RIGHT) Input::SetKey(KeyCode::Mouse1, down);
        if (e.button == SDL_BUTTON_MIDDLE) Input::SetKey(KeyCode::Mouse2, down);
    }

    void PadButton(uint8_t button, bool down) {

        if (button == SDL_CONTROLLER_BUTTON_START && down && !Scripted()) {
            open = false;
            return;
        }
        if (!world || !frontend::InFight(*world) || Scripted()) return;
        switch (button) {
            case SDL_CONTROLLER_BUTTON_A: Input::SetKey(keys.attack, down); break;
            case SDL_CONTROLLER_BUTTON_X: Input::SetKey(keys.block, down); break;
            case SDL_CONTROLLER_BUTTON_B: Input::SetKey(keys.evade, down); break;
            case SDL_CONTROLLER_BUTTON_Y: Input::SetKey(keys.draw, down); break;
            case SDL_CONTROLLER_BUTTON_RIGHTSTICK: Input::SetKey(keys.lock, down); break;
            case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: Input::SetKey(keys.next, down); break;
            case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: Input::SetKey(keys.previous, down); break;
            // Shares the flags with the keyboard's movement keys, so whichever event came last
            // decides.
            case SDL_CONTROLLER_BUTTON_DPAD_UP: held[kUp] = down; break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN: held[kDown] = down; break;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT: held[kLeft] = down; break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: held[kRight] = down; break;
            default: break;
        }
    }

    void PadAxis(uint8_t axis, int16_t value) {
        // Scales the axis to about -1 to 1. Tilts under a fifth count as none: 5000 gives 0.15 and
        // becomes 0, while 8000 gives 0.24 and is kept as it is.
        float v = static_cast<float>(value) / 32767.0f;
        if (std::abs(v) < 0.2f) v = 0.0f;  // the stick's dead zone
        switch (axis) {
            case SDL_CONTROLLER_AXIS_LEFTX: stick.x = v; break;
            // SDL's vertical axis grows downwards, so pushing the stick up reports a negative
            // value; the sign is turned to make up positive.
            case SDL_CONTROLLER_AXIS_LEFTY: stick.y = -v; break;
            case SDL_CONTROLLER_AXIS_RIGHTX: stickYaw = v; break;
            default: break;
        }
    }

    // The follow camera's offset turned by the orbit angle.
    void Orbit() {
        platform::CameraController* controller = platform::CameraController::Main();
        platform::CameraMotor* motor = controller ? controller->CurrentCameraMotor() : nullptr;
        auto* follow = motor ? motor->GetMotorType<platform::CameraMotorTypeFollow>() : nullptr;
        // Without a follow motor there is no offset to turn; the angle is kept for when there is
        // one.
        if (!follow) return;
        // A different motor brings its own offset, which is noted once as the base. Turning always
        // starts from that base: turning the already turned offset would add the angle again on
        // every frame.
        if (!baseOffset || follow != followed) {
            baseOffset = follow->offset;
            followed = follow;
        }
        const float a = glm::radians(yaw);
        const glm::vec3 o = *baseOffset;
        // Turns the offset about the vertical axis and leaves its height alone. At 90 degrees, (0,
        // 2, -5) becomes (-5, 2, 0).
        follow->offset = glm::vec3(o.x * std::cos(a) + o.z * std::sin(a), o.y, -o.x * std::sin(a) + o.z * std::cos(a));
    }

    // Draws one choice as a text field or a button. Neither changes the world here; the change
    // goes through Later.
    void Choice(const frontend::Choice& c, float buttonWidth) {
        if (platform::InputField* field = c.field.Get()) {
            // The typed text is kept by the field's name from frame to frame, because the game's
            // field only receives it once it is entered.
            std::string& text = edits[c.name];
            if (editing != c.name) text = field->Text();  // not being typed into: as the field holds it
            char buffer[256];
            // Text beyond 255 bytes is cut here, and the cut copy is what gets edited.
            std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
            ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue;
            // Tries the field on a sample letter: if it would not show "x" as "x", it hides its
            // text, and so does the box here.
            if (frontend::Shown(*field, "x") != "x") flags |= ImGuiInputTextFlags_Password;
            ImGui::SetNextItemWidth(buttonWidth);
            const bool entered = ImGui::InputTextWithHint(("##" + c.name).c_str(), field->placeholder.c_str(), buffer,
                                                          sizeof buffer, flags);
            text = buffer;
            // Marks this field as being typed into, so that the copy from the game's field above
            // does not wipe the letters on the next frame.
            if (ImGui::IsItemActive()) editing = c.name;
            // Enter hands the text over, and so does leaving the field after a change.
            if (entered || ImGui::IsItemDeactivatedAfterEdit()) {
                editing.clear();
                // The action holds a Ref and looks the field up when it runs, since a scene load
                // may have removed it by then. The text is copied for the same reason.
                platform::Ref<platform::InputField> ref = c.field;
                Later([ref, value = text] {
                    if (platform::InputField* f = ref.Get()) {
                        f->SetText(value);
                        f->EndEdit();
                    }
                });
            }
            return;
        }
        // What follows ## is not shown but is part of ImGui's id, so two buttons with the same
        // caption remain distinct.
        const bool pressed = ImGui::Button((c.caption + "##" + c.name).c_str(), ImVec2(buttonWidth, 0.0f));
        // Listed (for the shots' report) when it shows whole inside its panel.
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const float top = ImGui::GetWindowPos().y, bottom = top + ImGui::GetWindowHeight();
        // A button partly scrolled out of its panel is left out, as a point taken from its
        // rectangle could lie on pixels where it was not drawn.
        if (a.y >= top && b.y <= bottom) buttons.push_back({c.name, a.x, a.y, b.x - a.x, b.y - a.y});
        if (pressed) {
            platform::Ref<platform::Button> ref = c.button;
            Later([ref] {
                if (platform::Button* button = ref.Get()) button->Click();
            });
        }
    }

    void MenuPanel() {
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        // A window 640 wide gives a panel of 600 with 20 pixels on each side; from 800 up the
        // panel stays 760.
        const float panelWidth = std::min(w - 40.0f, 760.0f);
        ImGui::SetNextWindowPos(ImVec2((w - panelWidth) / 2.0f, 30.0f));
        ImGui::SetNextWindowSize(ImVec2(panelWidth, h - 60.0f));
        // ImGui takes only the part from ### on as the window's id, so the panel stays the same
        // window when the scene's title changes.
        ImGui::Begin(("Varkun  " + scenes::SceneTitle(world->ActiveSceneName()) + "###menu").c_str(), nullptr,
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
        std::ostringstream describe;
        // The scene is described as lines of text, which are then laid out one by one instead of
        // being read from the scene's objects.
        scenes::DescribeScene(*world, describe);
        std::istringstream lines(describe.str());
        std::string line;
        std::getline(lines, line);  // the scene's name: the title
        ImGui::BeginChild("text", ImVec2(panelWidth * 0.58f, 0.0f));
        while (std::getline(lines, line)) {
            const size_t start = line.find_first_not_of(' ');
            // Blank lines become a small gap; skipping them also keeps substr from being called
            // with npos.
            if (start == std::string::npos) {
                ImGui::Spacing();
                continue;
            }
            const std::string shown = terminal::StripMarkup(line.substr(start));
            // A line wholly in square brackets is set apart by colour.
            if (shown.front() == '[' && shown.back() == ']')
                ImGui::TextColored(ImVec4(0.45f, 0.85f, 0.95f, 1.0f), "%s", shown.c_str());
            else
                ImGui::TextWrapped("%s", shown.c_str());
        }
        ImGui::EndChild();
        ImGui::SameLine();
        // A scrolling region of its own takes the rest of the width, so a long list of choices
        // does not move the text beside it.
        ImGui::BeginChild("choices", ImVec2(0.0f, 0.0f));
        const std::vector<frontend::Choice> choices = frontend::ListChoices(*world, 0);
        if (choices.empty()) ImGui::TextDisabled("(nothing to press)");
        for (const frontend::Choice& c : choices) Choice(c, ImGui::GetContentRegionAvail().x);
        ImGui::EndChild();
        ImGui::End();
    }

    static void Gauge(const char* label, const std::optional<frontend::Gauge>& g, const ImVec4& colour) {
        ImGui::TextUnformatted(label);
        ImGui::SameLine(80.0f);
        // A character without this value gets a dash, so the rows keep their places.
        if (!g) {
            ImGui::TextDisabled("-");
            return;
        }
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, colour);
        // A width of -1 stretches the bar to the right edge of the panel.
        ImGui::ProgressBar(g->fill, ImVec2(-1.0f, 0.0f), g->text.c_str());
        ImGui::PopStyleColor();
    }

    void Describe(Korvane::Melee::CharacterMelee& m, const std::string& heading) {
        SceneObject& o = m.Owner();
        ImGui::TextUnformatted((heading + o.Name()).c_str());
        const ImVec4 red(kHealthBarColour.r, kHealthBarColour.g, kHealthBarColour.b, 1.0f);
        Gauge("Health", frontend::Health(*world, o), red);
        Gauge("Poise", frontend::Poise(*world, m), ImVec4(0.9f, 0.75f, 0.1f, 1.0f));
        Gauge("Defense", frontend::Defense(*world, m), ImVec4(0.2f, 0.7f, 0.9f, 1.0f));
    }

    void FightPanels() {
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        // Name tags and the foes' health bars over their heads.
        ImDrawList* draw = ImGui::GetBackgroundDrawList();
        for (const Tag& tag : list.tags) {
            const std::optional<glm::vec2> at = ToScreen(list, tag.at, width, height);
            // A tag whose position has no point on the screen is skipped.
            if (!at) continue;
            const ImVec2 size = ImGui::CalcTextSize(tag.name.c_str());
            const ImU32 textColour = tag.target ? IM_COL32(255, 220, 40, 255) : IM_COL32(240, 240, 205, 255);
            // Centred over the point, with its lower edge 12 pixels above it. The bar below starts
            // 9 pixels above the point and is 7 high, which leaves 3 pixels between name and bar.
            draw->AddText(ImVec2(at->x - size.x / 2.0f, at->y - size.y - 12.0f), textColour, tag.name.c_str());
            // The hero, defeated characters and those without health keep their name but get no
            // bar.
            if (tag.hero || !tag.health || tag.defeated) continue;
            const float barWidth = 60.0f, barHeight = 7.0f;
            const ImVec2 a(at->x - barWidth / 2.0f, at->y - 9.0f);
            draw->AddRectFilled(a, ImVec2(a.x + barWidth, a.y + barHeight), IM_COL32(20, 20, 20, 220));
            // Covers the dark bar from the left by the share of health left: a fill of 0.5 colours
            // 30 of the 60 pixels.
            draw->AddRectFilled(a, ImVec2(a.x + barWidth * tag.health->fill, a.y + barHeight),
                                ImGui::ColorConvertFloat4ToU32(ImVec4(kHealthBarColour.r, kHealthBarColour.g,
                                                                      kHealthBarColour.b, 1.0f)));
        }
        // The side panel: the player, the target, the scene's buttons and what it shows.
        const float panelWidth = std::min(340.0f, w * 0.3f);
        // At 640 pixels wide the panel takes 192 and starts at x = 438; from about 1134 pixels up
        // its width stays 340.
        ImGui::SetNextWindowPos(ImVec2(w - panelWidth - 10.0f, 10.0f));
        // A height of 0 leaves it to the contents, so the panel grows and shrinks with the target
        // and the choices.
        ImGui::SetNextWindowSize(ImVec2(panelWidth, 0.0f));
        ImGui::SetNextWindowBgAlpha(0.75f);
        ImGui::Begin(("Varkun  " + scenes::SceneTitle(world->ActiveSceneName()) + "###fight").c_str(), nullptr,
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_AlwaysAutoResize);
        SceneObject* player = frontend::PlayerObject(*world);
        Brastoke::Combat::Targeter* targeter = frontend::PlayerTargeter(*world, player);
        SceneObject* target = targeter ? targeter->GetCurrentTarget() : nullptr;
        ImGui::Text("%.1f s", world->GameTime());
        // Player, targeter and target may each be null, between deaths or before a lock for
        // instance, and then their rows are left out.
        if (auto* m = player ? player->GetComponent<Korvane::Melee::CharacterMelee>() : nullptr) Describe(*m, "");
        if (targeter) ImGui::TextDisabled("target lock %s", targeter->isTargetingEnabled ? "on" : "off");
        if (auto* m = target ? target->GetComponent<Korvane::Melee::CharacterMelee>() : nullptr) {
            ImGui::Separator();
            Describe(*m, "Target: ");
        }
        const std::vector<frontend::Choice> choices = frontend::ListChoices(*world, 0);
        if (!choices.empty()) ImGui::Separator();
        for (const frontend::Choice& c : choices) Choice(c, panelWidth - 20.0f);
        ImGui::End();
        (void)h;
    }

    void Banners() {
        const std::vector<std::string> texts = frontend::BannerTexts(*world);
        if (texts.empty()) return;
        const float w = static_cast<float>(width);
        // The last argument puts the window's own top centre at the given point, so the banner
        // stays centred whatever its text's width.
        ImGui::SetNextWindowPos(ImVec2(w / 2.0f, 60.0f), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
        ImGui::SetNextWindowBgAlpha(0.85f);
        ImGui::Begin("###banners", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs |
                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
        for (const std::string& text : texts)
            ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.2f, 1.0f), "%s", terminal::StripMarkup(text).c_str());
        ImGui::End();
    }

    void Shots() {
        const double now = world->GameTime();
        const bool fight = frontend::InFight(*world);
        for (size_t i = 0; i < options.shots.size(); ++i) {
            // The small allowance is for game time that adds up to a hair under the asked second.
            // A shot falls due at the first frame drawn at or after its time, so several can be
            // taken from one frame.
            if (taken[i] || now + 1e-9 < options.shots[i].at) continue;
            // Set before the write, so a file that cannot be written is reported once and not
            // tried again on every later frame.
            taken[i] = true;
            std::string error;
            if (!WritePng(options.shots[i].file, width, height, error)) {
                std::cerr << "varkun: " << error << "\n";
                continue;
            }
            // The window's tests take this line apart with a pattern, so its order and wording are
            // a format to keep. It reports the frame's real time, which may be later than the one
            // asked for.
            std::cerr << "varkun window: shot " << options.shots[i].file << " at " << now << " s, " << width << "x"
                      << height << ", " << (fight ? "fight" : "menu") << ", striking " << (fight ? list.striking : 0) << ", meshes " << (fight ? list.meshes.size() : 0);
            // Outside a fight the list still holds what the last fight frame drew, so its sparks
            // are left out, as its strikes and meshes are above.
            if (fight)
                for (const Spark& s : list.sparks)
                    if (const std::optional<glm::vec2> at = ToScreen(list, s.position, width, height))
                        std::cerr << "; spark at " << at->x << "," << at->y;
            for (const auto& b : buttons)
                std::cerr << "; button \"" << b.name << "\" at " << b.x << "," << b.y << " " << b.width << "x" << b.height;
            std::cerr << "\n";
        }
        if (!requested.empty()) {
            std::string error;
            if (!WritePng(requested, width, height, error)) std::cerr << "varkun: " << error << "\n";
            // Cleared even when the write failed, so a request is tried once.
            requested.clear();
        }
        if (wantScreenshot) {
            wantScreenshot = false;
            // The frame number keeps two pictures taken within the same second from sharing a
            // name.
            const std::filesystem::path file =
                platform::DataFolder::Path() / ("screenshot-" + std::to_string(std::time(nullptr)) + "-" +
                                                std::to_string(frames) + ".png");
            std::string error;
            if (WritePng(file.string(), width, height, error))
                std::cerr << "varkun window: saved " << file.string() << "\n";
            else
                std::cerr << "varkun: " << error << "\n";
        }
    }


    const WindowOptions& options;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool sdl = false, imgui = false, open = true;
    GlBackend backend;
    DrawList list;
    platform::World* world = nullptr;
    // A Ref and not a pointer: Later checks it before each use, since the world may take the pump
    // with it.
    platform::Ref<ActionPump> pump;
    std::vector<SDL_GameController*> controllers;
    int width = 0, height = 0;
    frontend::FightCodes keys;
    bool held[kDirections] = {false, false, false, false};
    // `stick` is the left stick as last reported, and `direction` the movement Drive last worked
    // out.
    glm::vec2 stick{0.0f}, direction{0.0f};
    float stickYaw = 0.0f, yaw = 0.0f;
    bool orbiting = false;
    // The follow camera's offset before any turning, and below it the motor it was read from; that
    // pointer is only compared in Orbit.
    std::optional<glm::vec3> baseOffset;
    platform::CameraMotorTypeFollow* followed = nullptr;
    // Starts true so that a fight already running when the world is attached gets its camera too.
    bool cameraPending = true, wantScreenshot = false;
    std::map<std::string, std::string> edits;
    std::string editing;
    std::vector<ShownButton> buttons;
    std::vector<bool> taken;
    long frames = 0;
    double ownSeconds = 0;
    std::string requested;  // a PNG the watcher asked for
};

namespace {

// Defined down here because it calls into Presenter, which is only declared where the class
// stands. Drive is left out, as the scenario moves the player itself. The watcher comes last, so
// it is told about the frame just drawn.
void FrameHook::LateUpdate() {
    if (!presenter) return;
    presenter->Events(GetWorld().GameTime());
    presenter->Frame();
    presenter->Watch();
}

// Plays until the window is closed or the watcher returns false. Status 1 means the game's data or
// the world could not be set up.
int Play(Presenter& presenter, const WindowOptions& options) {
    if (!frontend::PrepareGame(options.dataDir, options.systemLanguage)) return 1;
    int status = 0;
    {
        platform::World world;
        if (!frontend::SetUpWorld(world, options.setUpWorld)) return 1;
        // No hook here, as the loop below calls Frame itself.
        presenter.Attach(world, false);
        world.LoadScene(game::kStartingScene);
        frontend::FrameClock clock(options.fps, options.fixedStep);
        while (true) {
            // Events and movement come before the step so that it acts on this frame's input, and
            // drawing comes after it to show the result.
            if (!presenter.Events(clock.Begin())) break;
            presenter.Drive();
            world.Step(clock.Step());
            presenter.Frame();
            if (options.eachFrame) {
                FrameFacts facts = presenter.Facts();
                if (!options.eachFrame(world, facts)) break;
                // This frame has already been swapped, so the picture is taken from the next one.
                if (!facts.shot.empty()) presenter.RequestShot(facts.shot);
            }
            clock.Wait();
        }
        // The input state is not part of the world, so keys still held at the end would otherwise
        // carry over into whatever runs next in this process.
        Input::Reset();
        std::fprintf(stderr, "varkun window: %s\n", clock.Summary(presenter.Frames()).c_str());
    }
    // Done after the block above has destroyed the world, so that anything queued during its
    // teardown is handled too.
    platform::MainThreadQueue::Main().Drain();
    return status;
}

}  // namespace

// Splits at the first colon, so a file name may hold more of them: "1:a:b.png" is second 1 and
// file "a:b.png". `shot` is only written once every check has passed.
bool ParseShot(const std::string& text, Shot& shot, std::string& error) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) {
        error = "a shot is SECONDS:FILE.png, not \"" + text + "\"";
        return false;
    }
    const std::string seconds = text.substr(0, colon);
    char* end = nullptr;
    const double at = std::strtod(seconds.c_str(), &end);
    // strtod stops at the first character it cannot use, so "2s" leaves `end` short of the end. It
    // does accept "nan" and "inf", which isfinite then refuses.
    if (end != seconds.c_str() + seconds.size() || !std::isfinite(at) || at < 0) {
        error = "a shot's time is a number of seconds, 0 or more, not \"" + seconds + "\"";
        return false;
    }
    const std::string file = text.substr(colon + 1);
    // Five characters are the least that leave a name before the ending, so ".png" alone is
    // refused. The comparison minds case, and "a.PNG" is refused too.
    if (file.size() < 5 || file.compare(file.size() - 4, 4, ".png") != 0) {
        error = "a shot is written as a PNG: \"" + file + "\" does not end in .png";
        return false;
    }
    shot.at = at;
    shot.file = file;
    return true;
}

// The presenter refers to the session's own copy of the options, so they must be initialised
// before it; the caller's argument may go away.
Session::Session(WindowOptions o) : options(std::move(o)), presenter(std::make_unique<Presenter>(options)) {
    presenter->InitShots();
}
// Defined here because deleting the presenter needs its full class, which only this file has.
Session::~Session() = default;
bool Session::Open(std::string& error) { return presenter->Open(error); }
// The caller steps the world and calls Frame itself, so no hook is added.
void Session::Attach(platform::World& world) { presenter->Attach(world, false); }
// The time passed is of no matter, as Presenter::Events does not use it.
bool Session::Events() { return presenter->Events(0.0); }
void Session::Frame() { presenter->Frame(); }
FrameFacts Session::Facts() const { return presenter->Facts(); }

#if VARKUN_ADDRESS_SANITIZER
// LeakSanitizer looks this function up by name and skips leaks whose call stack matches one of the
// patterns. The names lack full version endings because a pattern matches any part of a library's
// name.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libGLX_mesa.so\nleak:swrast_dri.so\nleak:libglapi.so\nleak:libLLVM-\nleak:libdbus-1.so\n";
}
#endif

// Returns 2 for options out of range, checked before anything opens, and 1 when the window cannot
// be opened. Otherwise the status is that of the game or the scenario.
int WindowMain(const WindowOptions& options) {
    if (!frontend::CheckFrameRate(options.fps)) return 2;
    if (options.width < 64 || options.height < 64 || options.width > 16384 || options.height > 16384) {
        std::cerr << "varkun: --size takes 64x64 to 16384x16384\n";
        return 2;
    }
    Presenter presenter(options);
    presenter.InitShots();
    std::string error;
    if (!presenter.Open(error)) {
        std::cerr << "varkun: " << error << "\n";
        return 1;
    }
    int status = 0;
    if (options.scenario.empty()) {
        status = Play(presenter, options);
    } else {
        // A copy, because the hooks that tie the run to this window are added to it.
        autoplay::ScenarioOptions run = options.scenarioOptions;
        // Passes true for the hook, as the scenario steps the world and nothing here would call
        // Frame.
        run.watchWorld = [&presenter](platform::World& world) { presenter.Attach(world, true); };
        // Lets closing the window end the scenario.
        run.stopped = [&presenter] { return !presenter.IsOpen(); };
        status = autoplay::ScenarioMain(options.scenario, run, std::cout);
        // Puts the scenario's report out before the messages below, which go to the error stream.
        std::cout.flush();
        // Needs only the options and the flags, not the scenario's world, which may be gone by
        // now.
        for (const Shot& shot : presenter.Missing()) {
            std::cerr << "varkun: the shot at " << shot.at << " s (" << shot.file
                      << ") was not taken: the scenario ended before it\n";
            // A shot that was not taken fails a run that went well otherwise, but does not hide
            // the scenario's own failure status.
            if (status == 0) status = 1;
        }
    }
    presenter.Close();
    return status;
}

}  // namespace window
