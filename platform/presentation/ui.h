// Interface widgets: rectangles, texts, images with fill, buttons, input
// fields and the canvas scaler that sizes the interface to the screen.
//
// Interface coordinates are canvas units; the nearest canvas scaler above an
// element turns them into screen pixels (scale factor, below). Widgets do not
// draw: a front end reads their fields. Main thread only.
#pragma once

#include <glm/glm.hpp>
#include <string>
#include <string_view>

#include "platform/engine/component.h"
#include "platform/engine/event.h"
#include "platform/presentation/color.h"
#include "platform/presentation/pointer.h"

namespace platform {

// Where an interface element sits and how big it is.
class RectTransform : public Component {
public:
    glm::vec2 anchoredPosition{0.0f};      // canvas units: this pivot's offset from the parent element's pivot
    glm::vec2 sizeDelta{100.0f, 100.0f};   // canvas units: width and height
    glm::vec2 pivot{0.5f, 0.5f};           // 0..1 across the rectangle: the point anchoredPosition places

    struct Rect {
        glm::vec2 min{0.0f};  // px, lower-left corner
        glm::vec2 max{0.0f};  // px, upper-right corner
    };
    // The pivot in screen pixels: the element's and its parent elements' offsets times the canvas scale.
    glm::vec2 ScreenPosition() const;
    // Places the pivot at `pixel` by changing anchoredPosition.
    void SetScreenPosition(const glm::vec2& pixel);
    Rect ScreenRect() const;                                // px
    bool Contains(const glm::vec2& screenPixel) const;      // faces included
    float CanvasScale() const;                              // the nearest scaler's factor above, 1 without one

private:
    glm::vec2 ParentOffset() const;  // canvas units of the parent elements' pivots
};

// Something the interface shows with a colour.
class Graphic : public Component {
public:
    Color color = Colors::White;  // tint, each channel 0..1
    bool raycastTarget = true;    // whether it can sit under the pointer
};

class Text : public Graphic {
public:
    std::string text;             // UTF-8; may carry inline colour markup, shown as is
};

// A picture, optionally drawn only in part (health bars, progress meters).
class Image : public Graphic {
public:
    std::string sprite;           // name of the picture; empty: a plain rectangle of `color`

    float FillAmount() const { return fillAmount; }  // 0..1, default 1 (whole picture)
    // Clamped to 0..1; NaN is logged and the amount is kept.
    void SetFillAmount(float amount);

private:
    float fillAmount = 1.0f;
};

// A clickable element. A primary-button pointer click clicks it.
class Button : public Component, public IPointerClickHandler {
public:
    bool interactable = true;     // off: clicks are ignored

    Event<> onClick;              // raised inside Click()

    // Raises onClick when interactable and live; returns whether it did.
    bool Click();
    void OnPointerClick(PointerEventData& data) override;
};

// A single-line text box the player types into.
class InputField : public Component {
public:
    int characterLimit = 0;       // most characters (code points) held; 0 or less: no limit
    std::string placeholder;      // shown while the text is empty
    bool interactable = true;     // off: typing is ignored (code may still set the text)

    Event<const std::string&> onValueChanged;  // the new text, after every change
    Event<const std::string&> onEndEdit;       // the text, when editing ends

    const std::string& Text() const { return text; }
    // Replaces the text, cut to the limit; raises onValueChanged when it changed.
    void SetText(std::string_view value);
    void SetTextWithoutNotify(std::string_view value);  // same, without the event
    // The player types `characters` at the end; what exceeds the limit is dropped.
    void Type(std::string_view characters);
    void Backspace();             // the player deletes the last character
    void EndEdit();               // the player confirms or leaves the field: raises onEndEdit
    bool ShowsPlaceholder() const { return text.empty(); }

private:
    bool Apply(std::string_view value);  // true when the text changed
    std::string text;
};

// Scales an interface made for a reference resolution to the screen.
class CanvasScaler : public Component {
public:
    glm::vec2 referenceResolution{800.0f, 600.0f};  // px the interface was laid out for
    float matchWidthOrHeight = 0.0f;                 // 0 follows the width, 1 the height; clamped to 0..1

    // The factor for the current screen (Screen::Width/Height).
    float ScaleFactor() const;
    // Interpolates the width and height ratios in log space:
    // 2 ^ lerp(log2(screen.x / reference.x), log2(screen.y / reference.y), match).
    // Sizes that are not positive are logged and give 1.
    static float ScaleFactorFor(const glm::vec2& screen, const glm::vec2& reference, float match);
};

}  // namespace platform
