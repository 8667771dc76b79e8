// [Ui][Input] taps reach the control under them: the topmost active, interactable button or
// toggle of the screen-space canvases, before Update of the tap's frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/pointer_input.h"

namespace vantrel::test {

/// Receives the calls of the controls under test.
class TapListener : public RoutineBehaviour {
  VANTREL_OBJECT(TapListener, RoutineBehaviour)
 public:
  std::vector<std::string> calls;
  void Pressed(std::string what) { calls.push_back(what); }
  void OnSwitch(bool on) { calls.push_back(on ? "toggle on" : "toggle off"); }
};

VANTREL_REGISTER(TapListener) {
  t.op("Pressed", &TapListener::Pressed);
  t.op("OnSwitch", &TapListener::OnSwitch);
}

namespace {

// A phone screen of 360 x 640 with canvases laid out for 1080 x 1920, as the preview's are:
// a canvas unit is a third of a pixel, and (0, 0) is the middle of the screen.
Vector2 screenPoint(float x, float y) { return {(x + 540) / 3, (y + 960) / 3}; }

TEST(PointerInput, ATapClicksTheTopmostControlUnderIt) {
  Player player;
  player.screenWidth = 360;
  player.screenHeight = 640;
  TemplateBuilder b;
  int root = b.object("Root");
  b.component(root, "TapListener", {}, "listener");
  auto canvas = [&](const char* name, int sortingOrder) {
    int cv = b.object(name, root);
    b.transform(cv, RectTransform::staticType());
    b.component(cv, "Canvas",
                {{"referenceResolution", {1080, 1920}}, {"matchWidthOrHeight", 0}, {"sortingOrder", sortingOrder}});
    return cv;
  };
  auto button = [&](int parent, const char* name, Vector2 at, Vector2 size, Json extra = Json::object()) {
    int bt = b.object(name, parent);
    b.transform(bt, RectTransform::staticType(), {{"anchoredPosition", {at.x, at.y}}, {"sizeDelta", {size.x, size.y}}});
    Json fields = {{"onClick", {{{"target", {{"ref", "listener"}}}, {"operation", "Pressed"}, {"argument", name}}}}};
    fields.update(extra);
    b.component(bt, "Button", fields);
    return bt;
  };
  // The dialog's canvas comes first in the hierarchy but sorts above the controls' canvas.
  int dialog = canvas("Dialog", 1);
  button(dialog, "dialog", {0, 400}, {300, 100});
  int controls = canvas("Controls", 0);
  button(controls, "back", {-448.2f, 860}, {110, 110});
  button(controls, "behind the dialog", {0, 400}, {300, 100});
  button(controls, "under", {0, 0}, {200, 200});
  button(controls, "over", {150, 0}, {200, 200});
  int hidden = button(controls, "hidden", {0, -600}, {200, 200});
  b.active(hidden, false);
  button(controls, "locked", {300, -600}, {150, 150}, {{"interactable", false}});
  int mute = b.object("Mute", controls);
  b.transform(mute, RectTransform::staticType(), {{"anchoredPosition", {-300, -600}}, {"sizeDelta", {100, 100}}});
  b.component(mute, "Toggle", {{"onValueChanged", {{{"target", {{"ref", "listener"}}}, {"operation", "OnSwitch"}}}}});
  auto go = Instantiate(b.build());
  auto listener = go->GetComponent<TapListener>();
  player.frame();

  struct Case {
    const char* what;
    Vector2 at;  // canvas units from the middle of the screen
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"the back control", {-448.2f, 860}, {"back"}},
      {"the corner of the back control", {-448.2f + 54, 860 - 54}, {"back"}},
      {"just beside the back control", {-448.2f + 60, 860}, {}},
      {"where two overlap: the one drawn last", {100, 0}, {"over"}},
      {"the part only the lower one covers", {-80, 0}, {"under"}},
      {"a canvas sorted higher wins", {0, 400}, {"dialog"}},
      {"a hidden control", {0, -600}, {}},
      {"a control that does not interact", {300, -600}, {}},
      {"a toggle flips", {-300, -600}, {"toggle off"}},
      {"nothing there", {-300, 300}, {}},
  };
  for (const Case& c : cases) {
    listener->calls.clear();
    player.injectTap(screenPoint(c.at.x, c.at.y));
    player.frame();
    EXPECT_EQ(listener->calls, c.calls) << c.what;
  }
  // A tap reaches a control once, in its own frame only.
  listener->calls.clear();
  player.frame();
  EXPECT_TRUE(listener->calls.empty());
}

}  // namespace
}  // namespace vantrel::test
