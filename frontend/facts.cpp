/*
 * Turns the live state of a world into plain values a front end can draw or bind: choices, gauges,
 * key codes and banner lines. Apart from the action queue nothing is kept between calls; each
 * function searches the world afresh. The gauges start from the fighter's own numbers and then let
 * a matching on-screen display override fill and text, so both views agree and a scene without a
 * display still gives a result.
 */
#include "frontend/facts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "combat/attacker.h"
#include "combat/targeting.h"
#include "melee/character_melee.h"
#include "melee/character_melee_ui.h"
#include "platform/engine/number_format.h"
#include "platform/framework/hooks.h"
#include "scenes/widgets.h"
#include "stats/stats.h"
#include "stats/ui.h"

namespace frontend {

using Korvane::Melee::CharacterMelee;
using platform::SceneObject;

namespace {

// Without a line break, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string CaptionOf(const SceneObject& o) {
    const platform::Text* t = o.GetComponent<platform::Text>();
    return t && t->Enabled() ? FirstLine(t->text) : std::string();
}

// Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx), so a two-byte "é" counts
// once.
size_t CodePoints(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The negated test also turns away NaN bounds, and an empty range gives 0 instead of a division by
// zero.
float Fraction(float value, float low, float high) {
    if (!(high > low)) return 0.0f;
    return std::clamp((value - low) / (high - low), 0.0f, 1.0f);
}

// The health attribute of a fighter's stats: the one named like health, else the first.
std::optional<std::string> HealthName(Korvane::Stats::Stats& stats) {
    std::optional<std::string> first;
    for (const auto& [id, data] : stats.runtimeAttrsData()) {
        if (!data.attrAsset) continue;
        std::string name = data.attrAsset->attribute.uniqueName;
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The comparison ignores case, but the name goes back in its own spelling because callers
        // look the attribute up by it.
        if (lower == "health" || lower == "hp" || lower == "can" || lower == "life") return name;
        if (!first) first = name;
    }
    return first;
}

// Matches by the identity of the melee character, so another fighter's display is not picked up;
// on null, callers keep their computed numbers.
Korvane::Melee::CharacterMeleeUI* MeleeDisplay(platform::World& world, const CharacterMelee& melee) {
    for (auto* ui : world.FindObjectsOfType<Korvane::Melee::CharacterMeleeUI>())
        if (ui->Melee() == &melee) return ui;
    return nullptr;
}

}  // namespace

void ActionPump::Update() {
    std::vector<std::function<void()>> run;
    // The queue is emptied before anything runs, so an action that queues another neither disturbs
    // this loop nor runs before the next Update.
    run.swap(pending);
    for (auto& f : run) f();
}

std::string Fixed(float value, int decimals) { return platform::DeviceFixed(value, decimals); }

// A secret field shows one star per code point, not per byte, so the count matches the characters
// typed in plain accented text.
std::string Shown(const platform::InputField& field, const std::string& text) {
    return field.Owner().GetComponent<scenes::SecretField>() ? std::string(CodePoints(text), '*') : text;
}

std::vector<Choice> ListChoices(platform::World& world, size_t keyed) {
    std::vector<Choice> choices;
    VisitActive(world, [&](SceneObject& o) {
        Choice c;
        // An object with both a usable button and a usable field is listed once, as the button.
        if (platform::Button* b = o.GetComponent<platform::Button>(); b && b->IsActiveAndEnabled() && b->interactable) {
            c.button = b;
            c.caption = CaptionOf(o);
        } else if (platform::InputField* f = o.GetComponent<platform::InputField>();
                   f && f->IsActiveAndEnabled() && f->interactable) {
            c.field = f;
            c.caption = f->Text().empty() ? "(" + f->placeholder + ")" : Shown(*f, f->Text());
        } else {
            return;
        }
        c.name = o.Name();
        if (c.caption.empty()) c.caption = c.name;
        choices.push_back(std::move(c));
    });
    // Captions that repeat (two "OK"s) carry the object's name.
    std::map<std::string, int> uses;
    // The counts are complete before any caption changes, so each of the repeats gets its suffix:
    // two "OK" buttons on objects Yes and No become "OK (Yes)" and "OK (No)".
    for (const Choice& c : choices) ++uses[c.caption];
    for (Choice& c : choices)
        if (uses[c.caption] > 1 && c.caption != c.name) c.caption += " (" + c.name + ")";
    // Keys go out in list order until the caller's limit or the key table runs out; later choices
    // stay in the list without one.
    for (size_t i = 0; i < choices.size() && i < keyed && i < std::size(kMenuKeys); ++i) choices[i].key = kMenuKeys[i];
    return choices;
}

std::optional<Gauge> Health(platform::World& world, SceneObject& fighter, bool* defeated) {
    Korvane::Stats::Stats* stats = fighter.GetComponent<Korvane::Stats::Stats>();
    if (!stats) return std::nullopt;
    std::optional<std::string> name = HealthName(*stats);
    if (!name) return std::nullopt;
    const float value = stats->GetAttrValue(*name);
    const float high = stats->GetAttrMaxValue(*name);
    float low = 0.0f;
    if (const auto* data = stats->runtimeAttrsData().Find(*name); data && data->attrAsset)
        low = data->attrAsset->attribute.minValue;
    // Written only once a health attribute is found, so the caller must set a starting value.
    // Defeat is measured against the attribute's minimum, while the bar below is measured from
    // zero: 30 of 120 fills 0.25.
    if (defeated) *defeated = value <= low;
    Gauge g{Fraction(value, 0.0f, high), Fixed(value, 0) + "/" + Fixed(high, 0)};
    for (Korvane::Stats::AttributeUI* ui : world.FindObjectsOfType<Korvane::Stats::AttributeUI>()) {
        if (ui->target.Get(&ui->Owner()) != &fighter) continue;
        // A display with no attribute set is accepted for this fighter whatever it shows; the
        // first display that passes both tests ends the search.
        if (ui->attribute && ui->attribute->attribute.uniqueName != *name) continue;
        if (platform::Image* fill = ui->valueFillImage.Get()) g.fill = fill->FillAmount();
        if (platform::Text* text = ui->value.Get(); text && !text->text.empty()) g.text = FirstLine(text->text);
        break;
    }
    return g;
}

// The display's text replaces the computed one only when both its current and maximum parts exist,
// so the two sources are not mixed within one text. The fill is taken over separately.
Gauge Poise(platform::World& world, CharacterMelee& melee) {
    Gauge g{Fraction(melee.Poise(), 0.0f, melee.MaxPoiseValue()),
            Fixed(melee.Poise(), 1) + "/" + Fixed(melee.MaxPoiseValue(), 1)};
    if (auto* ui = MeleeDisplay(world, melee)) {
        if (platform::Image* fill = ui->poiseImageFill.Get()) g.fill = fill->FillAmount();
        if (ui->poiseTextCurrentValue.Get() && ui->poiseTextMaxValue.Get())
            g.text = ui->poiseTextCurrentValue->text + "/" + ui->poiseTextMaxValue->text;
    }
    return g;
}

// Works like Poise, but gives nothing when the maximum is not above zero, so a caller can leave
// the bar out.
std::optional<Gauge> Defense(platform::World& world, CharacterMelee& melee) {
    const float high = melee.MaxDefenseValue();
    if (!(high > 0.0f)) return std::nullopt;  // no shield
    Gauge g{Fraction(melee.Defense(), 0.0f, high), Fixed(melee.Defense(), 1) + "/" + Fixed(high, 1)};
    if (auto* ui = MeleeDisplay(world, melee)) {
        if (platform::Image* fill = ui->defenseImageFill.Get()) g.fill = fill->FillAmount();
        if (ui->defenseTextCurrentValue.Get() && ui->defenseTextMaxValue.Get())
            g.text = ui->defenseTextCurrentValue->text + "/" + ui->defenseTextMaxValue->text;
    }
    return g;
}

// An inactive hooked player is passed over for the owner of the first targeter found; null when
// there is none either.
SceneObject* PlayerObject(platform::World& world) {
    if (SceneObject* p = platform::PlayerHook::Object(); p && p->ActiveInHierarchy()) return p;
    std::vector<Brastoke::Combat::Targeter*> targeters = world.FindObjectsOfType<Brastoke::Combat::Targeter>();
    return targeters.empty() ? nullptr : &targeters.front()->Owner();
}

// Accepts a null player, and prefers the player's own targeter to the first one in the world.
Brastoke::Combat::Targeter* PlayerTargeter(platform::World& world, SceneObject* player) {
    if (player)
        if (auto* t = player->GetComponent<Brastoke::Combat::Targeter>()) return t;
    std::vector<Brastoke::Combat::Targeter*> targeters = world.FindObjectsOfType<Brastoke::Combat::Targeter>();
    return targeters.empty() ? nullptr : targeters.front();
}

FightCodes ReadFightCodes(platform::World& world, SceneObject* player) {
    // Codes whose component is not found keep the defaults of FightCodes.
    FightCodes codes;
    if (player)
        if (auto* a = player->GetComponent<Brastoke::Combat::Attacker>()) {
            codes.attack = a->meleeAttackKey.FinalKeyCode();
            codes.block = a->blockKey.FinalKeyCode();
            codes.evade = a->evadeKey.FinalKeyCode();
            codes.draw = a->unsheatheWeaponKey.FinalKeyCode();
            codes.drop = a->dropWeaponKey.FinalKeyCode();
        }
    // Stands outside the player check, so the targeting keys can be read even without a player.
    if (auto* t = PlayerTargeter(world, player)) {
        codes.lock = t->targetLockEnabledOnKeyUp;
        codes.next = t->selectNextTargetOnKeyUp;
        codes.previous = t->selectPreviousTargetOnKeyUp;
    }
    return codes;
}

bool InFight(platform::World& world) { return !world.FindObjectsOfType<CharacterMelee>().empty(); }

// Each direct child of an object named "Banners" gives at most one line. Its enabled, non-empty
// texts are joined by two spaces and their line breaks become single spaces, so "Round 1\nFight"
// reads "Round 1 Fight".
std::vector<std::string> BannerTexts(platform::World& world) {
    std::vector<std::string> texts;
    VisitActive(world, [&](SceneObject& o) {
        if (!o.Parent() || o.Parent()->Name() != "Banners") return;
        std::string text;
        o.Visit(false, [&](SceneObject& part) {
            const platform::Text* t = part.GetComponent<platform::Text>();
            if (t && t->Enabled() && !t->text.empty()) {
                std::string flat = t->text;
                std::replace(flat.begin(), flat.end(), '\n', ' ');
                text += (text.empty() ? "" : "  ") + flat;
            }
            return true;
        });
        if (!text.empty()) texts.push_back(text);
    });
    return texts;
}

// Skips leading digits and signs: "3rd guard" gives "R", and a name with no letter gives "?".
std::string Letter(const SceneObject& o) {
    for (char c : o.Name())
        if (std::isalpha(static_cast<unsigned char>(c))) return std::string(1, static_cast<char>(std::toupper(c)));
    return "?";
}

}  // namespace frontend
