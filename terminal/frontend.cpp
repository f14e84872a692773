/*
 * Turns keys into actions on the world, and the world into a Screen. HandleKey rebuilds the
 * choices and passes the key to the open field, the menu or the fight controls; clicks and
 * finished typing are queued on a pump component, while held movement is applied by BeforeStep,
 * which has to run before each world step. Draw reads the world afresh and picks the fight or the
 * menu layout with the same InFight test that HandleKey uses, then lays the banners on top. The
 * highlight, the scroll position and the text being typed are kept between calls.
 */
#include "terminal/frontend.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "combat/attacker.h"
#include "frontend/facts.h"
#include "combat/spawning.h"
#include "combat/targeting.h"
#include "melee/blade.h"
#include "melee/character_melee.h"
#include "melee/character_melee_ui.h"
#include "platform/character/character.h"
#include "platform/engine/component.h"
#include "platform/engine/number_format.h"
#include "platform/engine/scene_object.h"
#include "platform/framework/hooks.h"
#include "platform/physics/collider.h"
#include "scenes/menu_driver.h"
#include "scenes/scenes.h"
#include "scenes/widgets.h"
#include "stats/stats.h"
#include "stats/ui.h"

namespace terminal {

using frontend::Defense;
using frontend::Fixed;
using frontend::Gauge;
using frontend::Health;
using frontend::kCaptiveTag;
using frontend::kFightKeys;
using frontend::kMenuKeys;
using frontend::Letter;
using frontend::PlayerObject;
using frontend::PlayerTargeter;
using frontend::Poise;
using frontend::Shown;
using frontend::VisitActive;
using platform::SceneObject;
using Korvane::Melee::CharacterMelee;


namespace {

// AddMessage drops the oldest line beyond this many; the footer draws just the newest.
constexpr size_t kMessages = 50;

const Style kTitle{Color::Default, Color::Default, true, true, false};
const Style kDim{Color::Default, Color::Default, false, false, true};
const Style kBold{Color::Default, Color::Default, true, false, false};
const Style kPanel{Color::Cyan, Color::Default, true, false, false};
const Style kSelected{Color::Default, Color::Default, true, true, false};
const Style kBanner{Color::Yellow, Color::Default, true, true, false};
const Style kHero{Color::Green, Color::Default, true, false, false};
const Style kEnemy{Color::Red, Color::Default, true, false, false};
const Style kBlade{Color::Yellow, Color::Default, true, false, false};
const Style kSpawner{Color::Magenta, Color::Default, true, false, false};
const Style kCaptive{Color::Cyan, Color::Default, true, false, false};

// Splits at newlines without keeping them. Blank lines in the middle are kept, a final newline
// adds no extra line, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The scene as the menu driver shows it, without its first line (the scene's name).
std::vector<std::string> SceneText(platform::World& world) {
    std::ostringstream out;
    scenes::DescribeScene(world, out);
    std::vector<std::string> lines = Lines(out.str());
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

// ---------------------------------------------------------------- gauges

// "Label   [#####-----] text" from column x.
void DrawGauge(Screen& s, int x, int y, int width, const std::string& label, const std::optional<Gauge>& g,
               Color color) {
    // A fixed label column, so that gauges drawn under each other line up.
    const int labelWidth = 8;
    s.Put(x, y, Clip(label, labelWidth), kDim);
    // The bar gives way to the numbers: they are what a narrow panel must keep.
    const int textWidth = g ? static_cast<int>(CodePoints(g->text)) : 0;
    // The 3 stands for the two brackets and the space before the numbers. With 8 characters of
    // text, a width of 25 leaves 25 - 8 - 3 - 8 = 6 bar cells, and a width of 40 would leave 21,
    // which is cut to 12.
    const int barWidth = std::clamp(width - labelWidth - 3 - textWidth, 4, 12);
    const int bx = x + labelWidth;
    if (!g) {
        s.Put(bx, y, "-", kDim);
        return;
    }
    // Rounds to the nearest cell, so on a 12-cell bar a fill of 0.5 gives 6, while 0.04 already
    // looks empty and 0.96 looks full. A fill outside 0..1 does no harm to the layout, since the
    // loop below draws exactly barWidth cells.
    const int filled = static_cast<int>(std::lround(g->fill * static_cast<float>(barWidth)));
    s.Put(bx, y, "[", kDim);
    for (int i = 0; i < barWidth; ++i)
        s.Set(bx + 1 + i, y, i < filled ? "#" : "-", i < filled ? Style{color, Color::Default, true} : kDim);
    s.Put(bx + 1 + barWidth, y, "]", kDim);
    // On a very narrow panel the room left can be negative; it is raised to 0 before the cast to
    // an unsigned size, which would otherwise turn it into a huge limit.
    s.Put(bx + barWidth + 3, y, Clip(g->text, static_cast<size_t>(std::max(0, width - labelWidth - barWidth - 3))));
}

// Writes `text` (inline markup allowed) from (x, y) in lines of at most
// `width` cells, broken at spaces (a word longer than a line is cut), on rows
// before `end`. Returns the row after the last one written.
int PutWrapped(Screen& s, int x, int y, int width, int end, const std::string& text, Style style) {
    if (width <= 0) return y;
    std::string line;
    auto flush = [&] {
        if (y < end) s.PutMarked(x, y, line, style, width);
        ++y;
        line.clear();
    };
    size_t at = 0;
    // Each pass takes one word up to the next space. Two spaces in a row give an empty word, which
    // keeps the gap inside a line. Empty text passes through once, leaves the line empty and so
    // uses no row.
    while (at <= text.size() && y < end) {
        size_t space = text.find(' ', at);
        if (space == std::string::npos) space = text.size();
        const std::string word = text.substr(at, space - at);
        const std::string joined = line.empty() ? word : line + " " + word;
        // Measured without markup, since tags take no cells. At width 10, "hello big world" breaks
        // after "hello big" (9 cells), because adding "world" makes 15. An empty line takes the
        // word whatever its length, so an overlong word cannot stall the loop.
        if (!line.empty() && CodePoints(StripMarkup(joined)) > static_cast<size_t>(width)) {
            flush();
            line = word;
        } else {
            line = joined;
        }
        at = space + 1;
    }
    if (!line.empty()) flush();
    return y;
}

// ---------------------------------------------------------------- directions

// The eight directions on the screen (dx right, dy down) for a world facing.
glm::ivec2 Octant(const glm::vec3& forward) {
    // Looking straight up or down has no direction on the floor plan, so it is shown as up the
    // screen.
    if (std::abs(forward.x) < 1e-4f && std::abs(forward.z) < 1e-4f) return {0, -1};
    const double angle = std::atan2(static_cast<double>(forward.x), static_cast<double>(forward.z));  // 0 = +z
    // Eighths of a turn, clockwise from +z. Facing +x gives an angle of pi/2, so octant 2 and the
    // step {1, 0}. Facing -x gives -2, which the mask turns into 6 and the step {-1, 0}. Both pi
    // and -pi end up as 4, down the screen.
    const int octant = static_cast<int>(std::lround(angle / (M_PI / 4))) & 7;
    static constexpr glm::ivec2 kSteps[] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    return kSteps[octant];
}

// Screen y grows downwards, so {1, -1} is up and to the right and gives "/", while {1, 1} gives a
// backslash. Opposite diagonals share a glyph.
const char* FacingGlyph(glm::ivec2 d) {
    if (d.x == 0) return d.y < 0 ? "^" : "v";
    if (d.y == 0) return d.x > 0 ? ">" : "<";
    return (d.x > 0) == (d.y < 0) ? "/" : "\\";
}

// Like FacingGlyph, but a blade is a line without an arrowhead, so opposite directions look the
// same.
const char* BladeGlyph(glm::ivec2 d) {
    if (d.x == 0) return "|";
    if (d.y == 0) return "-";
    return (d.x > 0) == (d.y < 0) ? "/" : "\\";
}

}  // namespace

// ---------------------------------------------------------------- the front end

Frontend::Frontend(platform::World& w) : world(w) {
    // The pump gets an object of its own that is kept across loads, because a queued click may
    // itself load another scene and the pump is needed again afterwards.
    SceneObject& holder = world.CreateObject("(terminal)");
    world.KeepAcrossLoads(holder);
    pump = &holder.AddComponent<ActionPump>();
}

Frontend::~Frontend() {
    controls.ReleaseAll();
    // The holder object stays in the world after this destructor, so actions still waiting are
    // dropped here instead of running once the front end is gone.
    if (ActionPump* p = pump.Get()) p->pending.clear();
}

void Frontend::AddMessage(std::string line) {
    messages.push_back(std::move(line));
    if (messages.size() > kMessages) messages.erase(messages.begin());
}

void Frontend::Later(std::function<void()> action) {
    // If the pump no longer exists the action is silently dropped.
    if (ActionPump* p = pump.Get()) p->pending.push_back(std::move(action));
}

bool Frontend::InFight() { return frontend::InFight(world); }

// Rebuilds the list from the world on each call and also repairs `selected` and `selectedName`, so
// call it before using either. The index is valid for the returned list, or 0 when that list is
// empty.
std::vector<Choice> Frontend::Choices() {
    std::vector<Choice> choices = frontend::ListChoices(world, InFight() ? kFightKeys : std::size(kMenuKeys));
    // The highlight follows the object it was on.
    auto it = std::find_if(choices.begin(), choices.end(), [&](const Choice& c) { return c.name == selectedName; });
    if (it != choices.end())
        selected = static_cast<int>(it - choices.begin());
    else
        selected = choices.empty() ? 0 : std::clamp(selected, 0, static_cast<int>(choices.size()) - 1);
    // Stored again even after a fallback: when the highlighted object disappears, the old index is
    // clamped (5 in a list of 3 becomes 2) and later calls follow the object now found there.
    selectedName = choices.empty() ? std::string() : choices[static_cast<size_t>(selected)].name;
    return choices;
}

void Frontend::Choose(const Choice& choice) {
    // A choice with a field is opened for typing instead of clicked. The edit works on a copy of
    // the field's text, so the field itself stays as it is until Enter.
    if (choice.field.Get()) {
        editing = choice.field;
        editText = choice.field->Text();
        return;
    }
    // The queued action holds a Ref, not a raw pointer, and looks it up again when it runs, since
    // the button may be gone by then.
    platform::Ref<platform::Button> button = choice.button;
    Later([button] {
        if (platform::Button* b = button.Get()) b->Click();
    });
}

// Takes every key while a field is open and returns true in each branch, so typing a q or pressing
// Escape here does not quit.
bool Frontend::EditKey(const Key& key) {
    switch (key.kind) {
        case Key::Kind::Escape: editing = nullptr; return true;
        case Key::Kind::Enter: {
            platform::Ref<platform::InputField> field = editing;
            // The text is copied into the action, because another field may be opened, and
            // editText overwritten, before the action runs.
            Later([field, text = editText] {
                if (platform::InputField* f = field.Get()) {
                    f->SetText(text);
                    f->EndEdit();
                }
            });
            editing = nullptr;
            return true;
        }
        case Key::Kind::Backspace:
            if (!editText.empty()) {
                // Removes one whole character: bytes of the form 10xxxxxx continue a UTF-8
                // sequence, so the loop steps back to its first byte. For "é" both bytes go.
                size_t n = editText.size() - 1;
                while (n > 0 && (static_cast<unsigned char>(editText[n]) & 0xC0) == 0x80) --n;
                editText.erase(n);
            }
            return true;
        case Key::Kind::Char:
            // Control characters below 0x20 are ignored. The unsigned cast matters: where char is
            // signed, the first byte of a multi-byte character would be negative and be rejected
            // too.
            if (!key.text.empty() && static_cast<unsigned char>(key.text[0]) >= 0x20) editText += key.text;
            return true;
        default: return true;
    }
}

bool Frontend::MenuKey(const Key& key, std::vector<Choice>& choices) {
    const int count = static_cast<int>(choices.size());
    auto select = [&](int index) {
        if (count == 0) return;
        // Wraps at both ends. With 5 choices, going up from 0 gives -1 % 5 = -1, then -1 + 5 = 4,
        // the last one.
        selected = (index % count + count) % count;
        selectedName = choices[static_cast<size_t>(selected)].name;
    };
    switch (key.kind) {
        case Key::Kind::Up: select(selected - 1); return true;
        case Key::Kind::Down: select(selected + 1); return true;
        case Key::Kind::PageUp: scroll = std::max(0, scroll - 10); return true;
        // No upper limit is applied here, as the length of the text is not known; DrawMenu clamps
        // the value at the next draw.
        case Key::Kind::PageDown: scroll += 10; return true;
        case Key::Kind::Enter:
            if (count > 0) Choose(choices[static_cast<size_t>(selected)]);
            return true;
        case Key::Kind::Char:
            // Tested before the shortcuts, so q quits the menu even if a choice carries that
            // letter.
            if (key.Is('q')) return false;
            for (int i = 0; i < count; ++i)
                if (!choices[static_cast<size_t>(i)].key.empty() && choices[static_cast<size_t>(i)].key == key.text) {
                    // Moves the highlight to the pressed choice as well, so a later Enter repeats
                    // it.
                    select(i);
                    Choose(choices[static_cast<size_t>(i)]);
                    return true;
                }
            return true;
        default: return true;
    }
}

bool Frontend::HandleKey(const Key& key, double now) {
    if (key.kind == Key::Kind::Resize) return true;
    if (editing.Get()) return EditKey(key);
    // Reached when no field is open or when the field was destroyed during typing; clearing the
    // Ref lets this key be handled as an ordinary one.
    editing = nullptr;
    // Must come after the field check, where Escape just cancels the typing.
    if (key.kind == Key::Kind::Escape) return false;
    std::vector<Choice> choices = Choices();
    if (!InFight()) return MenuKey(key, choices);
    // Digits press the scene's buttons; the rest are the fight's controls.
    if (key.kind == Key::Kind::Char)
        for (const Choice& c : choices)
            if (!c.key.empty() && c.key == key.text) {
                Choose(c);
                return true;
            }
    // The result is ignored on purpose of the return value's meaning: a key the fight does not
    // know must not be reported as a request to quit.
    controls.OnKey(key, now);
    return true;
}

void Frontend::BeforeStep(double now) {
    const bool fight = InFight();
    if (!fight) {
        // Released once, on the step that leaves the fight, so that no movement key or raised
        // guard carries over into the menu.
        if (wasFight) controls.ReleaseAll();
        wasFight = false;
        appliedDirection = {0, 0};
        return;
    }
    wasFight = true;
    SceneObject* player = PlayerObject(world);
    // Read again on each step, before Apply, so that a new player object or changed bindings take
    // effect at once.
    controls.keys = frontend::ReadFightCodes(world, player);
    // Brings the held keys up to `now` first, because DrivePlayer reads the direction from them.
    controls.Apply(now);
    DrivePlayer();
}

// The player's character walks the way the movement keys point (a top-down
// view: up the screen is +z).
void Frontend::DrivePlayer() {
    SceneObject* player = PlayerObject(world);
    platform::Character* character = player ? player->GetComponent<platform::Character>() : nullptr;
    if (!character) return;
    const glm::ivec2 d = controls.Direction();
    // Nothing is sent while the keys stay idle. On the step after a release, appliedDirection is
    // still non-zero, so one zero direction goes through and stops the character.
    if (d == glm::ivec2(0) && appliedDirection == glm::ivec2(0)) return;
    glm::vec3 direction(static_cast<float>(d.x), 0.0f, static_cast<float>(d.y));
    // Makes a diagonal as long as a straight step: (1, 0, 1) becomes about (0.71, 0, 0.71). Zero
    // is left alone, since normalizing it would divide by zero.
    if (d != glm::ivec2(0)) direction = glm::normalize(direction);
    character->characterLocomotion.SetDirectionalDirection(direction);
    appliedDirection = d;
}

// ---------------------------------------------------------------- drawing

void Frontend::Draw(Screen& screen) {
    screen.Clear();
    // Fetched before drawing, because this call also corrects the highlight that DrawMenu uses.
    std::vector<Choice> choices = Choices();
    if (InFight())
        DrawFight(screen, choices);
    else
        DrawMenu(screen, choices);
    DrawBanners(screen);
}

void Frontend::DrawFooter(Screen& s, const std::string& help) {
    // The footer owns the last two rows, which is why the layouts take h - 3 rows after the title
    // row. An open field uses both, hiding the help and the latest message.
    const int h = s.Height();
    if (Editing()) {
        const std::string prompt = "Typing into " + editing->Owner().Name() + ": " + Shown(*editing.Get(), editText) + "_";
        s.Put(0, h - 2, prompt, kBold);
        s.Put(0, h - 1, "Enter keep   Backspace delete   Esc cancel", kDim);
        return;
    }
    s.Put(0, h - 2, help, kDim);
    if (!messages.empty()) s.Put(0, h - 1, messages.back(), kDim);
}

void Frontend::DrawMenu(Screen& s, std::vector<Choice>& choices) {
    const int w = s.Width(), h = s.Height();
    for (int x = 0; x < w; ++x) s.Set(x, 0, " ", kTitle);
    s.Put(1, 0, "Varkun  " + scenes::SceneTitle(world.ActiveSceneName()), kTitle);

    // On a 100 by 30 screen the list is 33 wide, the text 66 with the divider in column 66, and
    // the body fills rows 1 to 27, leaving 28 and 29 to the footer.
    const int listWidth = std::clamp(w / 3, 20, 40);
    const int textWidth = w - listWidth - 1;
    const int top = 1, rows = std::max(1, h - 3);

    std::vector<std::string> text = SceneText(world);
    // The text can shrink between draws, so the limit is worked out each time: 30 lines in 27 rows
    // allow a scroll of 3 at most, and a text that fits allows none.
    scroll = std::clamp(scroll, 0, std::max(0, static_cast<int>(text.size()) - rows));
    for (int i = 0; i < rows && scroll + i < static_cast<int>(text.size()); ++i) {
        const std::string& line = text[static_cast<size_t>(scroll + i)];
        const size_t indent = line.find_first_not_of(' ');
        // A line wholly in square brackets, apart from its indent, is drawn as a panel heading.
        // The first test keeps blank lines away from the indexing and from back().
        const bool panel = indent != std::string::npos && line[indent] == '[' && line.back() == ']';
        s.PutMarked(0, top + i, line, panel ? kPanel : Style{}, textWidth);
    }
    if (scroll > 0) s.Put(textWidth - 9, top, " (PgUp) ", kDim);
    if (scroll + rows < static_cast<int>(text.size())) s.Put(textWidth - 9, top + rows - 1, " (PgDn) ", kDim);

    const int lx = textWidth + 1;
    for (int y = top; y < top + rows; ++y) s.Set(textWidth, y, "|", kDim);
    s.Put(lx, top, choices.empty() ? "(nothing to press)" : "Press", kBold);
    const int listRows = rows - 1;
    // Scrolls the list just far enough to show the highlight on its last row: with 26 rows and
    // choice 30 selected, it starts at 5 and ends at 30.
    const int first = std::max(0, selected - listRows + 1);
    for (int i = first; i < static_cast<int>(choices.size()) && i - first < listRows; ++i) {
        const Choice& c = choices[static_cast<size_t>(i)];
        // A choice without a key gets three spaces, as wide as "[1]", so the captions line up.
        std::string line = (c.key.empty() ? "   " : "[" + c.key + "]") + " " + c.caption;
        if (c.field.Get()) line += " {edit}";
        s.PutMarked(lx, top + 1 + i - first, line, i == selected ? kSelected : Style{}, listWidth - 1);
    }
    DrawFooter(s, "keys: number/letter press   arrows+Enter   PgUp/PgDn scroll   q/Esc quit");
}

void Frontend::DrawFight(Screen& s, std::vector<Choice>& choices) {
    const int w = s.Width(), h = s.Height();
    // At 100 columns the side panel takes 33 and the arena 66; the divider stands in column 66 and
    // the panel text starts at 68.
    const int sideWidth = std::clamp(w / 3, 26, 48);
    const int arenaWidth = std::max(10, w - sideWidth - 1);
    const int top = 1, arenaRows = std::max(3, h - 3);
    for (int x = 0; x < w; ++x) s.Set(x, 0, " ", kTitle);
    s.Put(1, 0, "Varkun  " + scenes::SceneTitle(world.ActiveSceneName()) + "  " +
                    Fixed(static_cast<float>(world.GameTime()), 1) + " s",
          kTitle);

    std::vector<CharacterMelee*> fighters = world.FindObjectsOfType<CharacterMelee>();
    SceneObject* player = PlayerObject(world);
    Brastoke::Combat::Targeter* targeter = PlayerTargeter(world, player);
    SceneObject* target = targeter ? targeter->GetCurrentTarget() : nullptr;

    // The view: centred on the player (else on the fighters), zoomed out until everyone fits.
    glm::vec3 centre(0.0f);
    if (player) {
        centre = player->Position();
    } else if (!fighters.empty()) {
        for (CharacterMelee* m : fighters) centre += m->Owner().Position();
        centre /= static_cast<float>(fighters.size());
    }
    // Half the arena less a margin, so that the outermost fighter keeps some room for its facing
    // mark. The lower limit of 1 also prevents a division by zero below.
    const int halfCols = std::max(1, arenaWidth / 2 - 2), halfRows = std::max(1, arenaRows / 2 - 1);
    float perColumn = 0.5f;  // m; a row is two columns
    for (CharacterMelee* m : fighters) {
        const glm::vec3 d = m->Owner().Position() - centre;
        // Takes the largest scale that any fighter needs. With 31 half columns and 12 half rows,
        // one standing 31 m to the side needs 1.0, and one 36 m ahead needs 36 / 24 = 1.5.
        perColumn = std::max({perColumn, std::abs(d.x) / static_cast<float>(halfCols),
                              std::abs(d.z) / (2.0f * static_cast<float>(halfRows))});
    }
    // Rounded up to the next half metre, 1.2 becoming 1.5, so the zoom changes in steps and not
    // with every small movement. Beyond the cap, fighters can fall outside the view and are
    // skipped.
    perColumn = std::min(std::ceil(perColumn * 2.0f) / 2.0f, 1000.0f);
    const int cx = arenaWidth / 2, cy = top + arenaRows / 2;
    // World position to screen cell. Rows grow downwards while +z points up, hence the minus. At
    // 0.5 m a column, a point 2 m right and 3 m ahead of the centre lands 4 columns right and 3
    // rows up.
    auto project = [&](const glm::vec3& p) {
        return glm::ivec2(cx + static_cast<int>(std::lround((p.x - centre.x) / perColumn)),
                          cy - static_cast<int>(std::lround((p.z - centre.z) / (2.0f * perColumn))));
    };
    // Everything projected is checked with this, so that marks never spill onto the title, the
    // divider or the side panel.
    auto inside = [&](glm::ivec2 c) { return c.x >= 0 && c.x < arenaWidth && c.y >= top && c.y < top + arenaRows; };

    // The floor: a dot every fourth column and second row, fixed to the world.
    for (int y = top; y < top + arenaRows; ++y)
        for (int x = 0; x < arenaWidth; ++x) {
            // The inverse of project: from the cell back to the world, then to the nearest grid
            // column and row. At 0.5 m a column the dots are 2 m apart both ways, and they slide
            // past as the player walks.
            const double wx = centre.x + (x - cx) * static_cast<double>(perColumn);
            const double wz = centre.z - (y - cy) * 2.0 * static_cast<double>(perColumn);
            const long column = std::lround(wx / perColumn), row = std::lround(wz / (2.0 * perColumn));
            // The second modulo turns negative remainders positive, so -3 counts as 1 and the
            // pattern runs on evenly across the origin.
            const bool dot = ((column % 4) + 4) % 4 == 0 && ((row % 2) + 2) % 2 == 0;
            if (dot) s.Set(x, y, ".", kDim);
        }
    for (int y = top; y < top + arenaRows; ++y) s.Set(arenaWidth, y, "|", kDim);
    s.Put(1, top + arenaRows - 1, Fixed(perColumn * 2.0f, 1) + " m a row", kDim);
    // Spawners that have not yet brought their fighters: a + in the ring of their trigger.
    for (Brastoke::Combat::Spawner* spawner : world.FindObjectsOfType<Brastoke::Combat::Spawner>()) {
        if (spawner->hasDespawned && !spawner->isRespawningEnabled) continue;  // never again
        const std::vector<SceneObject*> pool = spawner->SelectInstancePool(true);
        // One active object in the pool is enough to count the fighters as brought, and the marker
        // is left out.
        if (std::any_of(pool.begin(), pool.end(), [](SceneObject* o) { return o->ActiveInHierarchy(); })) continue;
        const glm::vec3 at = spawner->Owner().Position();
        float radius = 1.0f;
        if (auto* sphere = spawner->Owner().GetComponent<platform::SphereCollider>()) radius = sphere->radius;
        // More points for a ring that looks larger: a radius of 5 m at 0.5 m a column gives 40.
        // The limits keep a tiny ring recognisable and a huge one cheap.
        const int steps = std::clamp(static_cast<int>(radius / perColumn * 4.0f), 8, 96);
        for (int k = 0; k < steps; ++k) {
            const double a = 2.0 * M_PI * k / steps;
            const glm::ivec2 c = project(at + glm::vec3(radius * static_cast<float>(std::cos(a)), 0.0f,
                                                        radius * static_cast<float>(std::sin(a))));
            if (inside(c)) s.Set(c.x, c.y, ":", kDim);
        }
        if (const glm::ivec2 c = project(at); inside(c)) s.Set(c.x, c.y, "+", kSpawner);
    }
    // Captives waiting to be freed.
    VisitActive(world, [&](SceneObject& o) {
        if (!o.CompareTag(kCaptiveTag)) return;
        if (const glm::ivec2 c = project(o.Position()); inside(c)) s.Set(c.x, c.y, "&", kCaptive);
    });

    // The fighters, the player last (on top).
    std::stable_sort(fighters.begin(), fighters.end(),
                     [&](CharacterMelee* a, CharacterMelee* b) { return &a->Owner() != player && &b->Owner() == player; });
    for (CharacterMelee* m : fighters) {
        SceneObject& o = m->Owner();
        const glm::ivec2 at = project(o.Position());
        const glm::vec3 forward = o.Forward();
        const glm::ivec2 step = Octant(forward);
        bool defeated = false;
        const bool hasHealth = Health(world, o, &defeated).has_value();
        const bool isPlayer = &o == player;
        Style style = isPlayer ? kHero : kEnemy;
        // Later rules win: blocking replaces the colour, being the target adds reverse video, and
        // defeat replaces the whole style.
        if (m->IsBlocking()) style.fg = Color::Cyan;
        if (&o == target) style.reverse = true;
        if (hasHealth && defeated) style = kDim;
        if (!inside(at)) continue;
        s.Set(at.x, at.y, hasHealth && defeated ? "x" : (isPlayer ? "@" : Letter(o)), style);
        if (hasHealth && defeated) continue;
        if (m->GetCurrentPhase() == 1) {
            // The blade in its strike: from the wielder towards the tip.
            glm::vec3 tip = o.Position() + forward * 1.2f;
            if (Korvane::Melee::BladeComponent* blade = m->Blade()) tip = blade->Owner().TransformPoint(blade->pointB);
            const glm::ivec2 end = project(tip);
            // The longer of the column and row distances, so a tip 3 columns and 1 row away gives
            // 3 cells. At least 2 keeps a strike visible when zoomed out. The line follows the
            // facing step, not the exact angle to the tip.
            const int length = std::clamp(std::max(std::abs(end.x - at.x), std::abs(end.y - at.y)), 2, 6);
            for (int k = 1; k <= length; ++k) {
                const glm::ivec2 c = at + step * k;
                if (inside(c)) s.Set(c.x, c.y, BladeGlyph(step), kBlade);
            }
        } else {
            const glm::ivec2 c = at + step;
            if (inside(c)) s.Set(c.x, c.y, FacingGlyph(step), Style{style.fg, Color::Default, false, false, true});
        }
    }

    // The side panel.
    const int sx = arenaWidth + 2, sw = w - sx;
    int y = top;
    // Writes five rows (heading, three gauges, state) and moves the shared `y` past them, so
    // whatever is drawn next continues below.
    auto describe = [&](CharacterMelee* m, const std::string& heading, Style headingStyle) {
        SceneObject& o = m->Owner();
        s.Put(sx, y++, Clip(heading + o.Name(), static_cast<size_t>(sw)), headingStyle);
        DrawGauge(s, sx, y++, sw, "Health", Health(world, o), Color::Red);
        DrawGauge(s, sx, y++, sw, "Poise", Poise(world, *m), Color::Yellow);
        DrawGauge(s, sx, y++, sw, "Defense", Defense(world, *m), Color::Cyan);
        std::string state = !m->currentWeapon ? "unarmed" : "armed";
        // Drawing and sheathing replace the word "armed" or "unarmed"; the states after them are
        // appended, as in "armed, attacking".
        if (m->IsDrawing()) state = "drawing";
        if (m->IsSheathing()) state = "sheathing";
        if (m->IsAttacking()) state += ", attacking";
        if (m->IsBlocking()) state += ", blocking";
        if (m->IsStaggered()) state += ", staggered";
        s.Put(sx, y++, Clip(state, static_cast<size_t>(sw)), kDim);
    };
    CharacterMelee* playerMelee = player ? player->GetComponent<CharacterMelee>() : nullptr;
    if (playerMelee) {
        describe(playerMelee, "@ ", kHero);
        if (targeter)
            s.Put(sx, y++, std::string("target lock ") + (targeter->isTargetingEnabled ? "on" : "off"), kDim);
    }
    CharacterMelee* targetMelee = target ? target->GetComponent<CharacterMelee>() : nullptr;
    if (targetMelee) {
        ++y;
        describe(targetMelee, "Target: ", Style{Color::Red, Color::Default, true, true});
    } else if (target) {
        s.Put(sx, y++, Clip("Target: " + target->Name(), static_cast<size_t>(sw)), kBold);
    }
    ++y;
    const int bottom = h - 3;
    int shown = 0;
    for (CharacterMelee* m : fighters) {
        if (&m->Owner() == player) continue;
        // Stops early to leave rows for the "more" line and the start of the buttons.
        if (y >= bottom - 3) break;
        bool defeated = false;
        std::optional<Gauge> g = Health(world, m->Owner(), &defeated);
        std::string line = Letter(m->Owner()) + " " + m->Owner().Name();
        if (g) line += "  " + std::to_string(static_cast<int>(std::lround(g->fill * 100))) + "%";
        s.Put(sx, y++, Clip(line, static_cast<size_t>(sw)), defeated ? kDim : Style{Color::Red});
        ++shown;
    }
    // The loop skips the player, so it is taken off the total too: 6 fighters including the
    // player, with 3 listed, give "(+2 more)".
    const int others = static_cast<int>(fighters.size()) - (playerMelee ? 1 : 0);
    if (shown < others) s.Put(sx, y++, "(+" + std::to_string(others - shown) + " more)", kDim);
    if (!choices.empty() && y < bottom) {
        ++y;
        for (const Choice& c : choices) {
            if (y >= bottom) break;
            y = PutWrapped(s, sx, y, sw, bottom, (c.key.empty() ? "   " : "[" + c.key + "]") + " " + c.caption, Style{});
        }
    }
    // What the scene shows besides (its heading, outcome panels).
    if (y < bottom) {
        ++y;
        // This text may run one row further than the buttons, to row h - 3, the last one above the
        // footer.
        for (const std::string& line : SceneText(world)) {
            if (y >= bottom + 1) break;
            const size_t start = line.find_first_not_of(' ');
            if (start == std::string::npos) continue;
            y = PutWrapped(s, sx, y, sw, bottom + 1, line.substr(start), line[start] == '[' ? kPanel : kDim);
        }
    }
    // The long help is exactly 106 cells wide, so it is used just where it fits whole.
    DrawFooter(s, w >= 106 ? "move wasd/arrows  j attack  k block  l evade  e draw  t drop  q lock  c/z next/prev  "
                             "1-9 buttons  Esc quit"
                           : "wasd move  j attack  k block  l evade  e draw  t drop  q/c/z target  1-9  Esc");
}

// Every banner that shows now (an active child of a "Banners" holder), over the top rows.
void Frontend::DrawBanners(Screen& s) {
    const std::vector<std::string> texts = frontend::BannerTexts(world);
    int y = 1;
    for (const std::string& text : texts) {
        // Stops above the two footer rows, so that many banners cannot cover the help or a typing
        // prompt.
        if (y >= s.Height() - 2) break;
        const std::string line = " " + text + " ";
        // Measured without markup, so tags do not push the banner off centre: 20 cells on an
        // 80-column screen start at column 30.
        const int cells = std::min(static_cast<int>(CodePoints(StripMarkup(line))), s.Width());
        const int x = std::max(0, (s.Width() - cells) / 2);
        s.PutMarked(x, y++, line, kBanner);
    }
}

}  // namespace terminal
