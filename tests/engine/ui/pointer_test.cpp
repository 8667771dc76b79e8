// Taps on screen-space controls: the control drawn on top under the point is pressed, through
// labels that take no taps, not through an element that covers it, and never an inactive one.
#include <gtest/gtest.h>

#include "engine/assets/asset_readers.h"
#include "engine/assets/template_reader.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "engine/core/template.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"

namespace vantrel::test {

/// Counts the presses of the controls of the fixture.
class TapListener : public Behaviour {
  VANTREL_OBJECT(TapListener, Behaviour)
 public:
  // Entries stand in call order. The test clears the list before each tap, so a comparison sees
  // only what that tap caused.
  std::vector<std::string> calls;
  // `what` is the fixed "argument" of the onClick entry in the scene. Each button passes its own
  // letter, which tells the test which one was reached.
  void Pressed(std::string what) { calls.push_back(what); }
  // The scene's entry for this operation has no "argument"; the value is the toggle's new state,
  // so the text shows which way it flipped.
  void Switched(bool on) { calls.push_back(on ? "toggle on" : "toggle off"); }
};

// The scene names operations as strings, so the names given here must match its "operation" values
// exactly.
VANTREL_REGISTER(TapListener) {
  t.op("Pressed", &TapListener::Pressed);
  t.op("Switched", &TapListener::Switched);
}

namespace {

// A 1080 x 1920 layout on a 720 x 1280 screen: a canvas unit is 2/3 of a pixel, and the canvas
// centre is the screen's.
const char* const kScene = R"({"roots": [
 {"name": "Listener", "components": [{"type": "TapListener", "id": "l"}]},
 {"name": "Canvas", "rectTransform": {},
  "components": [{"type": "Canvas", "fields": {"referenceResolution": [1080, 1920]}}],
  "children": [
   {"name": "A", "rectTransform": {"anchoredPosition": [-300, 600], "sizeDelta": [200, 200]},
    "components": [{"type": "Image"},
                   {"type": "Button", "fields": {"onClick": [{"target": {"ref": "l"}, "operation": "Pressed", "argument": "A"}]}}],
    "children": [{"name": "Label", "rectTransform": {"anchoredPosition": [0, -80], "sizeDelta": [300, 60]},
                  "components": [{"type": "Text", "fields": {"text": "A", "raycastTarget": false}}]}]},
   {"name": "B", "rectTransform": {"anchoredPosition": [-200, 600], "sizeDelta": [200, 200]},
    "components": [{"type": "Image"},
                   {"type": "Button", "fields": {"onClick": [{"target": {"ref": "l"}, "operation": "Pressed", "argument": "B"}]}}]},
   {"name": "C", "rectTransform": {"anchoredPosition": [300, 600], "sizeDelta": [200, 200]},
    "components": [{"type": "Image"},
                   {"type": "Button", "fields": {"onClick": [{"target": {"ref": "l"}, "operation": "Pressed", "argument": "C"}]}}]},
   {"name": "Cover", "rectTransform": {"anchoredPosition": [300, 600], "sizeDelta": [100, 100]},
    "components": [{"type": "Image"}]},
   {"name": "D", "active": false, "rectTransform": {"anchoredPosition": [0, 0], "sizeDelta": [200, 200]},
    "components": [{"type": "Image"},
                   {"type": "Button", "fields": {"onClick": [{"target": {"ref": "l"}, "operation": "Pressed", "argument": "D"}]}}]},
   {"name": "Switch", "rectTransform": {"anchoredPosition": [0, -600], "sizeDelta": [200, 200]},
    "components": [{"type": "Toggle", "fields": {"isOn": false, "onValueChanged": [{"target": {"ref": "l"}, "operation": "Switched"}]}}],
    "children": [{"name": "Under", "rectTransform": {"sizeDelta": [150, 150]}, "components": [{"type": "RawImage"}]},
                 {"name": "Over", "rectTransform": {"sizeDelta": [150, 150]}, "components": [{"type": "Image", "id": "over"}]}]}]},
 {"name": "Top", "rectTransform": {},
  "components": [{"type": "Canvas", "fields": {"referenceResolution": [1080, 1920], "sortingOrder": 5}}],
  "children": [
   {"name": "E", "rectTransform": {"anchoredPosition": [300, -300], "sizeDelta": [200, 200]},
    "components": [{"type": "Image"},
                   {"type": "Button", "fields": {"onClick": [{"target": {"ref": "l"}, "operation": "Pressed", "argument": "E"}]}}]}]},
 {"name": "Below", "rectTransform": {},
  "components": [{"type": "Canvas", "fields": {"referenceResolution": [1080, 1920]}}],
  "children": [
   {"name": "F", "rectTransform": {"anchoredPosition": [300, -300], "sizeDelta": [200, 200]},
    "components": [{"type": "Image"},
                   {"type": "Button", "fields": {"onClick": [{"target": {"ref": "l"}, "operation": "Pressed", "argument": "F"}]}}]}]}
]})";

// The screen pixel (from the bottom left) of a canvas point.
Vector2 screenOf(float x, float y) { return {(x + 540) * 2 / 3, (y + 960) * 2 / 3}; }

// Calls pressControlAt directly, without running a frame, and reads the listener right after. The
// cases share one scene and its state: the toggle starts off, the table turns it on once, and the
// check after the loop expects it to go off again. Another tap on the toggle in the table would
// reverse that last result.
TEST(Pointer, TheControlOnTopUnderTheTapIsPressed) {
  Player player;
  player.screenWidth = 720;
  player.screenHeight = 1280;
  // The scene refers to no asset, so the resolver only throws: a lookup that did happen would show
  // up as an error.
  auto tmpl = readTemplateJson(kScene, [](const std::string& p) -> Ref<Object> { throw AssetError("no asset " + p); });
  // The scene has four roots, the listener and three canvases, hence InstantiateAll.
  auto objects = InstantiateAll(tmpl);
  auto listener = GameObject::Find("Listener")->GetComponent<TapListener>();
  // Stops the test here if the listener is not found, since the loop below dereferences it.
  ASSERT_TRUE(listener);

  struct Case {
    const char* what;
    // In screen pixels, not canvas units; screenOf converts. Canvas point (0, 300) becomes (540 *
    // 2 / 3, 1260 * 2 / 3) = (360, 840).
    Vector2 at;
    // An empty list also means that pressControlAt must return false.
    std::vector<std::string> pressed;
  };
  // Points are picked from the edges of the rectangles. A spans x -400..-200 and B -300..-100, so
  // -340 is A alone and -250 is in both. A's label spans -450..-150, so -430 is on the label but
  // outside A. Cover spans 250..350 inside C's 200..400, so (370, 670) misses Cover and still hits
  // C. E and F have the same rectangle, and F comes later in the hierarchy, so only the sorting
  // order can put E first.
  const Case cases[] = {
      {"the middle of a button", screenOf(-340, 600), {"A"}},
      {"a label that takes no taps, inside its button", screenOf(-390, 520), {"A"}},
      {"a label that takes no taps, outside its button", screenOf(-430, 520), {}},
      {"where a later button lies over an earlier one", screenOf(-250, 600), {"B"}},
      {"a graphic without a control over a button", screenOf(300, 600), {}},
      {"the button around that graphic", screenOf(370, 670), {"C"}},
      {"an inactive button", screenOf(0, 0), {}},
      {"a toggle, through its child image", screenOf(0, -600), {"toggle on"}},
      {"the canvas of a higher sorting order", screenOf(300, -300), {"E"}},
      {"nothing", screenOf(0, 300), {}},
      {"off the screen", {-10, 2000}, {}},
  };
  for (const Case& c : cases) {
    listener->calls.clear();
    // The result is kept so that both the return value and the recorded calls are checked: one
    // could be right while the other is wrong.
    const bool pressed = pressControlAt(c.at);
    EXPECT_EQ(pressed, !c.pressed.empty()) << c.what;
    EXPECT_EQ(listener->calls, c.pressed) << c.what;
  }

  // A disabled image takes no taps: the one under it still leads to the toggle.
  auto over = GameObject::Find("Over")->GetComponent<Graphic>();
  // Over is the later of two children of equal size and place, so with it disabled the tap has to
  // go through Under, the raw image.
  over->SetEnabled(false);
  listener->calls.clear();
  EXPECT_TRUE(pressControlAt(screenOf(0, -600)));
  // The toggle was left on by the table, so this press turns it off.
  EXPECT_EQ(listener->calls, std::vector<std::string>{"toggle off"});
}

}  // namespace
}  // namespace vantrel::test
