// Interface widgets: fill clamping, clicks, input limits and events, canvas scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/presentation/screen.h"
#include "platform/presentation/ui.h"

using namespace platform;

TEST(Image, FillAmountIsClampedAndNaNKeepsTheLastValue) {
    World world;
    Image& image = world.CreateObject("bar").AddComponent<Image>();
    EXPECT_EQ(image.FillAmount(), 1.0f);
    // Infinity is clamped like any other number; only NaN is refused. The last case leaves 0.75, a
    // value that neither a reset to 0 nor one to 1 could produce for the NaN check.
    const struct {
        float set, expected;
    } cases[] = {{0.25f, 0.25f}, {-0.5f, 0.0f}, {1.5f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f},
                 {-std::numeric_limits<float>::infinity(), 0.0f}, {0.75f, 0.75f}};
    for (const auto& c : cases) {
        image.SetFillAmount(c.set);
        EXPECT_EQ(image.FillAmount(), c.expected) << "set " << c.set;
    }
    LogCapture log;
    image.SetFillAmount(std::nanf(""));
    EXPECT_EQ(image.FillAmount(), 0.75f);
    EXPECT_TRUE(log.ContainsSubstring("fill amount is not a number"));
}

TEST(Button, ClickRaisesOnlyWhileInteractableAndLive) {
    World world;
    SceneObject& o = world.CreateObject("ok");
    Button& button = o.AddComponent<Button>();
    int clicks = 0;
    button.onClick.Add([&] { ++clicks; });

    // The result tells whether the click was raised, so each refusal below can be seen at once.
    EXPECT_TRUE(button.Click());
    button.interactable = false;
    EXPECT_FALSE(button.Click());
    button.interactable = true;
    // The component's own switch and the object's are tested apart, since either one alone must
    // block the click.
    button.SetEnabled(false);
    EXPECT_FALSE(button.Click());
    button.SetEnabled(true);
    o.SetActive(false);
    EXPECT_FALSE(button.Click());
    o.SetActive(true);
    // Four attempts, one event: the refused clicks are not kept and raised later.
    EXPECT_EQ(clicks, 1);

    // A pointer click clicks it with the primary button only.
    PointerEventData data;
    // Delivered through the event system, so this also covers the button as a pointer handler.
    data.button = 1;
    EventSystem::Execute(o, PointerEvent::Click, data);
    EXPECT_EQ(clicks, 1);
    data.button = 0;
    EventSystem::Execute(o, PointerEvent::Click, data);
    EXPECT_EQ(clicks, 2);
}

TEST(InputField, CharacterLimitCountsCharactersNotBytes) {
    World world;
    InputField& field = world.CreateObject("name").AddComponent<InputField>();
    std::vector<std::string> changes, ends;
    // The listeners store copies of the text, which gives the order and content of the events and
    // not just their number.
    field.onValueChanged.Add([&](const std::string& t) { changes.push_back(t); });
    field.onEndEdit.Add([&](const std::string& t) { ends.push_back(t); });
    field.characterLimit = 5;

    field.Type("Gü");      // ü is two bytes, one character
    // Two of five characters are held, so "ğış" goes in and ç is dropped. Counted in bytes, "Gü"
    // would already take three of the five.
    field.Type("ğışç");    // only three more fit
    EXPECT_EQ(field.Text(), "Güğış");
    field.Type("x");       // full: nothing changes, nothing is raised
    EXPECT_EQ(changes, (std::vector<std::string>{"Gü", "Güğış"}));

    field.Backspace();     // removes the whole two-byte ş
    EXPECT_EQ(field.Text(), "Güğı");
    field.SetText("abcdefgh");  // code is held to the limit too
    EXPECT_EQ(field.Text(), "abcde");
    field.SetText("abcde");     // unchanged: no event
    // The four are "Gü", "Güğış", "Güğı" and "abcde"; the full field and the unchanged text added
    // none.
    EXPECT_EQ(changes.size(), 4u);

    // Ending the edit reports the current text to its own event and does not count as a change.
    field.EndEdit();
    EXPECT_EQ(ends, (std::vector<std::string>{"abcde"}));

    // This blocks the player's typing and deleting, while SetText still works and still raises the
    // event.
    field.interactable = false;
    field.Type("z");
    field.Backspace();
    EXPECT_EQ(field.Text(), "abcde");
    field.SetText("");          // code may still empty a field that the player cannot type into
    EXPECT_TRUE(field.ShowsPlaceholder());
    EXPECT_EQ(changes.back(), "");
}

TEST(CanvasScaler, LogSpaceMatchOfWidthAndHeight) {
    // For 1600x800 against 800x800 the ratios are 2 and 1, with logarithms 1 and 0. Halfway is
    // 0.5, and 2 to the power 0.5 is 1.414; for 3200x800 it is 2 to the power 1, so 2.
    const struct {
        glm::vec2 screen, reference;
        float match, expected;
    } cases[] = {
        {{1920, 1080}, {1920, 1080}, 0.5f, 1.0f},
        {{3840, 2160}, {1920, 1080}, 0.0f, 2.0f},
        {{1600, 800}, {800, 800}, 0.0f, 2.0f},    // follows the width
        {{1600, 800}, {800, 800}, 1.0f, 1.0f},    // follows the height
        {{1600, 800}, {800, 800}, 0.5f, std::sqrt(2.0f)},  // geometric mean, not 1.5
        {{3200, 800}, {800, 800}, 0.5f, 2.0f},
        {{1600, 800}, {800, 800}, 7.0f, 1.0f},    // match clamped to 1
        {{1600, 800}, {800, 800}, -3.0f, 2.0f},   // and to 0
        {{2340, 1080}, {1820, 800}, 0.5f, std::sqrt((2340.0f / 1820) * (1080.0f / 800))},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CanvasScaler::ScaleFactorFor(c.screen, c.reference, c.match), c.expected, 1e-5f)
            << c.screen.x << "x" << c.screen.y << " ref " << c.reference.x << "x" << c.reference.y << " match "
            << c.match;

    LogCapture log;
    // One zero side of the reference is enough for the fallback, though the height alone would
    // give a usable ratio.
    EXPECT_EQ(CanvasScaler::ScaleFactorFor({1920, 1080}, {0, 800}, 0.5f), 1.0f);
    EXPECT_TRUE(log.ContainsSubstring("is not positive; scale 1 is used"));
}

TEST(RectTransform, ScreenPlacementGoesThroughTheCanvasScale) {
    World world;
    Screen::SetResolution(1600, 800);
    SceneObject& canvas = world.CreateObject("canvas");
    CanvasScaler& scaler = canvas.AddComponent<CanvasScaler>();
    // Both sides give a ratio of 2, so the result does not hang on the default match value.
    scaler.referenceResolution = {800, 400};  // scale 2
    // The canvas has a rect too, at zero, so it takes part in the parent sum without moving the
    // panel.
    canvas.AddComponent<RectTransform>();
    SceneObject& panel = world.CreateObject("panel", &canvas);
    RectTransform& rect = panel.AddComponent<RectTransform>();
    rect.anchoredPosition = {100, 50};
    rect.sizeDelta = {40, 20};

    EXPECT_EQ(rect.ScreenPosition(), glm::vec2(200, 100));
    // The size is (40, 20) * 2 = (80, 40). With the pivot in the middle, half of it lies on each
    // side of (200, 100).
    const RectTransform::Rect r = rect.ScreenRect();
    EXPECT_EQ(r.min, glm::vec2(160, 80));
    EXPECT_EQ(r.max, glm::vec2(240, 120));
    // A corner of the rect: the edges count as inside, and one pixel past the right edge at 240
    // does not.
    EXPECT_TRUE(rect.Contains({160, 120}));
    EXPECT_FALSE(rect.Contains({241, 100}));

    rect.SetScreenPosition({600, 300});  // a dragged panel follows the pointer
    // Back from pixels to canvas units: 600 / 2 and 300 / 2.
    EXPECT_EQ(rect.anchoredPosition, glm::vec2(300, 150));
    // Screen is static, so the usual size is put back for the tests that run after this one.
    Screen::SetResolution(1920, 1080);
}
