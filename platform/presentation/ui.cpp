/*
 * Turns widget state into screen pixels, guards the values set on widgets and raises their events.
 * Positions are kept in canvas units: a rect adds up the anchored positions of the rects above it
 * and multiplies by the canvas scale, which is computed from the current screen size on each
 * request. Text is UTF-8 and is measured and cut by code point, so limits and deletion never split
 * a character. Input from the player passes the interactable and enabled checks, while text set
 * from code skips them but obeys the same length limit.
 */
#include "platform/presentation/ui.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/engine/log.h"
#include "platform/engine/scene_object.h"
#include "platform/presentation/screen.h"

namespace platform {
namespace {

// In UTF-8 the bytes after the first of a character have the form 10xxxxxx. For ü, the bytes C3
// BC, the second gives BC & C0 = 80.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Number of code points; a stray continuation byte counts as one character.
size_t CodePoints(std::string_view s) {
    // Counts the bytes that start a character: "Gü" has three bytes and counts 2. The first byte
    // counts whatever it is; a continuation byte further on belongs to the character before it.
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (!IsContinuation(static_cast<unsigned char>(s[i])) || i == 0) ++n;
    return n;
}

// The first `limit` code points of `s`, never cutting a character in two.
std::string_view FirstCodePoints(std::string_view s, size_t limit) {
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i > 0 && IsContinuation(static_cast<unsigned char>(s[i]))) continue;
        // Here i is the start of the first character too many, so the cut falls between
        // characters: "Gü" with limit 1 is cut at byte 1. The result is a view into s and lives no
        // longer than its text.
        if (count == limit) return s.substr(0, i);
        ++count;
    }
    return s;
}

// The search starts at the owner's parent, since starting at the owner could find the same rect
// again and ParentOffset would never end.
const RectTransform* ParentRect(const Component& c) {
    const SceneObject* parent = c.Owner().Parent();
    return parent ? parent->GetComponentInParent<RectTransform>() : nullptr;
}

}  // namespace

// --- RectTransform ------------------------------------------------------------

glm::vec2 RectTransform::ParentOffset() const {
    glm::vec2 sum{0.0f};
    // Only anchored positions are added; the size and pivot of a parent do not shift its children.
    for (const RectTransform* p = ParentRect(*this); p; p = ParentRect(*p)) sum += p->anchoredPosition;
    return sum;
}

float RectTransform::CanvasScale() const {
    const CanvasScaler* scaler = Owner().GetComponentInParent<CanvasScaler>();
    // Without a scaler above, one canvas unit is one pixel.
    return scaler ? scaler->ScaleFactor() : 1.0f;
}

glm::vec2 RectTransform::ScreenPosition() const { return (ParentOffset() + anchoredPosition) * CanvasScale(); }

void RectTransform::SetScreenPosition(const glm::vec2& pixel) {
    // The inverse of ScreenPosition, in reverse order: the scale is divided out first, because the
    // parent offset is in canvas units. With scale 2 and offset (10, 0), pixel (600, 300) gives
    // (290, 150).
    anchoredPosition = pixel / CanvasScale() - ParentOffset();
}

RectTransform::Rect RectTransform::ScreenRect() const {
    const float scale = CanvasScale();
    // A negative size would put min beyond max, and Contains would then refuse every point.
    const glm::vec2 size = glm::abs(sizeDelta) * scale;
    // The pivot is the fraction of the size that lies before the position: 0 puts min on it, 1
    // puts max on it.
    const glm::vec2 min = ScreenPosition() - pivot * size;
    return {min, min + size};
}

bool RectTransform::Contains(const glm::vec2& screenPixel) const {
    const Rect r = ScreenRect();
    return screenPixel.x >= r.min.x && screenPixel.x <= r.max.x && screenPixel.y >= r.min.y &&
           screenPixel.y <= r.max.y;
}

// --- Image --------------------------------------------------------------------

void Image::SetFillAmount(float amount) {
    // Tested first because std::clamp would let NaN through: each of its comparisons with NaN is
    // false.
    if (std::isnan(amount)) {
        Log::Warning("image " + Owner().Name() + ": fill amount is not a number; it stays " +
                     std::to_string(fillAmount));
        return;
    }
    fillAmount = std::clamp(amount, 0.0f, 1.0f);
}

// --- Button -------------------------------------------------------------------

bool Button::Click() {
    if (!interactable || !IsActiveAndEnabled()) return false;
    onClick.Raise();
    return true;
}

void Button::OnPointerClick(PointerEventData& data) {
    // The filter is for pointer events alone; code that calls Click directly does not pass it.
    if (data.button == 0) Click();
}

// --- InputField ---------------------------------------------------------------

bool InputField::Apply(std::string_view value) {
    // Zero or less means no limit. The test comes before the cast, which would turn a negative
    // limit into a huge one.
    if (characterLimit > 0) value = FirstCodePoints(value, static_cast<size_t>(characterLimit));
    // Compared after the cut, so a longer text that shortens to the present one is no change and
    // raises no event.
    if (value == text) return false;
    text.assign(value);
    return true;
}

void InputField::SetText(std::string_view value) {
    if (Apply(value)) onValueChanged.Raise(text);
}

// Same limit as SetText; the result is dropped, so listeners hear nothing.
void InputField::SetTextWithoutNotify(std::string_view value) { Apply(value); }

void InputField::Type(std::string_view characters) {
    if (!interactable || !IsActiveAndEnabled() || characters.empty()) return;
    if (characterLimit > 0) {
        const size_t held = CodePoints(text);
        const size_t limit = static_cast<size_t>(characterLimit);
        // The text can be longer than the limit if the limit was lowered later. Returning here
        // also keeps the unsigned limit - held from wrapping round.
        if (held >= limit) return;
        characters = FirstCodePoints(characters, limit - held);
    }
    text.append(characters);
    // At least one character was added by now, as empty input and a full field have returned, so
    // the event always reports a real change.
    onValueChanged.Raise(text);
}

void InputField::Backspace() {
    // The test for empty text also protects size() - 1 below from wrapping.
    if (!interactable || !IsActiveAndEnabled() || text.empty()) return;
    // Steps back from the last byte to the start of its character: in the nine bytes of "Güğış"
    // from 8 to 7, and both bytes of ş go.
    size_t cut = text.size() - 1;
    while (cut > 0 && IsContinuation(static_cast<unsigned char>(text[cut]))) --cut;
    text.erase(cut);
    onValueChanged.Raise(text);
}

void InputField::EndEdit() {
    // A field that is not interactable still reports the end of an edit, and so does one whose
    // text has not changed.
    if (!IsActiveAndEnabled()) return;
    onEndEdit.Raise(text);
}

// --- CanvasScaler -------------------------------------------------------------

float CanvasScaler::ScaleFactor() const {
    return ScaleFactorFor({static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())},
                          referenceResolution, matchWidthOrHeight);
}

float CanvasScaler::ScaleFactorFor(const glm::vec2& screen, const glm::vec2& reference, float match) {
    // Written as a negated test so that NaN, which fails each comparison, is caught along with
    // zero and negative sizes before the logarithms.
    if (!(screen.x > 0 && screen.y > 0 && reference.x > 0 && reference.y > 0)) {
        Log::Warning("canvas scaler: screen " + std::to_string(screen.x) + "x" + std::to_string(screen.y) +
                     " or reference " + std::to_string(reference.x) + "x" + std::to_string(reference.y) +
                     " is not positive; scale 1 is used");
        return 1.0f;
    }
    // A NaN match follows the width, as 0 does.
    const float m = std::isnan(match) ? 0.0f : std::clamp(match, 0.0f, 1.0f);
    const float logWidth = std::log2(screen.x / reference.x);
    const float logHeight = std::log2(screen.y / reference.y);
    // Blending logarithms treats growing and shrinking alike: a screen twice as wide and half as
    // high as the reference has 1 and -1, and a match of 0.5 gives 2 to the power 0, scale 1.
    // Averaging the ratios would give 1.25.
    return std::exp2(logWidth + (logHeight - logWidth) * m);
}

}  // namespace platform
