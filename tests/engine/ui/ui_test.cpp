// UI elements: rectangle layout, canvases, images, texts, controls and effects.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/image.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_effects.h"

namespace vantrel::test {

/// Receives the calls of toggles and buttons.
class UiListener : public RoutineBehaviour {
  VANTREL_OBJECT(UiListener, RoutineBehaviour)
 public:
  // Holds the calls in the order they were made, which the toggle test compares as a whole.
  std::vector<std::string> calls;
  void OnSwitch(bool on) { calls.push_back(on ? "on" : "off"); }
  // The prefix keeps a call with a fixed argument apart from the "on" and "off" of OnSwitch.
  void Pressed(std::string what) { calls.push_back("pressed " + what); }
  // Throws on purpose, so that a test can see what a control does with the operations listed after
  // a failing one.
  void Broken() { throw std::runtime_error("listener broke"); }
};

// Templates find operations by these names. "Nowhere", which the toggle test uses, must stay
// unregistered, because that test expects the lookup to fail.
VANTREL_REGISTER(UiListener) {
  t.op("OnSwitch", &UiListener::OnSwitch);
  t.op("Pressed", &UiListener::Pressed);
  t.op("Broken", &UiListener::Broken);
}

namespace {

// GoogleTest builds a new fixture for each TEST_F, so the player is constructed before the test
// body and destroyed after it.
class Ui : public ::testing::Test {
 protected:
  Player player;
};

// For objects whose transform was built as a RectTransform; the tests ask for that type through
// TemplateBuilder::transform.
Ref<RectTransform> rectOf(const Ref<GameObject>& go) { return go->transformRef().as<RectTransform>(); }

// `path` is relative to `root`, with slashes between levels, as in "Fill/Inner". It must name an
// existing object, since the result of Find is used at once.
Ref<GameObject> child(const Ref<GameObject>& root, const char* path) { return root->transform().Find(path)->gameObject(); }

// Compares with a tolerance because layout works in floats. `what` names the case in the failure
// text.
void expectRect(const Rect& r, const Rect& want, const std::string& what) {
  EXPECT_NEAR(r.x, want.x, 1e-3) << what;
  EXPECT_NEAR(r.y, want.y, 1e-3) << what;
  EXPECT_NEAR(r.width, want.width, 1e-3) << what;
  EXPECT_NEAR(r.height, want.height, 1e-3) << what;
}

// Covers three ways to write the value: the setter, the reflected field that animation curves use,
// and a template. Each must end within 0..1, so 1.7 reads back as 1 and -0.5 as 0.
TEST_F(Ui, FillAmountIsClampedOnEveryWritePath) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN has a row of its own because it compares false with both bounds, so a clamp made of plain
  // comparisons could let it through; it must become 0.
  const std::pair<float, float> cases[] = {{-0.5f, 0}, {0, 0}, {0.3f, 0.3f}, {1, 1}, {1.7f, 1}, {nan, 0}};
  auto go = GameObject::Create("Fill");
  auto img = go->AddComponent<Image>();
  const FieldInfo* f = Image::staticType().findField("fillAmount");
  // The loop dereferences the field, so a missing one ends the test here.
  ASSERT_NE(f, nullptr);
  for (auto [in, want] : cases) {
    img->setFillAmount(in);
    EXPECT_FLOAT_EQ(img->fillAmount(), want) << "setter, " << in;
    // Puts a value between the two writes that no case expects. Without it the curve check could
    // pass on what the setter had left behind.
    img->setFillAmount(0.5f);
    ASSERT_TRUE(f->setFloat(TypeInfo::fieldOwnerPtr(*f, *img), "", in));  // animation curves
    EXPECT_FLOAT_EQ(img->fillAmount(), want) << "curve, " << in;
  }

  TemplateBuilder b;
  int root = b.object("Meter");
  // 2.5 lies above the range, so loading has to clamp it to 1. The enum fields are given by name.
  b.component(root, "Image", {{"type", "Filled"}, {"fillMethod", "Vertical"}, {"fillOrigin", 1}, {"fillAmount", 2.5}});
  auto meter = Instantiate(b.build())->GetComponent<Image>();
  EXPECT_EQ(meter->imageType, ImageType::Filled);
  EXPECT_EQ(meter->fillMethod, FillMethod::Vertical);
  EXPECT_EQ(meter->fillOrigin, 1);
  EXPECT_FLOAT_EQ(meter->fillAmount(), 1) << "template values are clamped too";
}

// An element's size is the parent's size times the anchor span, plus sizeDelta. With the margin
// case the width is 400 * 1 - 20 = 380, and the centred pivot puts the left edge at -190.
TEST_F(Ui, RectangleFollowsAnchorsPivotAndSizeDelta) {
  struct Case {
    const char* name;
    Json fields;
    // In the element's own space, with the pivot as origin. The top strip has its pivot on its
    // upper edge, so its rectangle runs from y = -40 to 0 while the pivot itself sits at the
    // parent's top, y = 100.
    Rect rect;
    Vector2 local;  // pivot position in the parent's space
  };
  // The parent is 400 x 200 with its pivot in the middle: its rectangle runs -200..200, -100..100.
  const Case cases[] = {
      {"fixed size at the centre", {{"sizeDelta", {100, 50}}, {"anchoredPosition", {10, 20}}}, {-50, -25, 100, 50}, {10, 20}},
      {"stretched", {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}}, {-200, -100, 400, 200}, {0, 0}},
      {"stretched with a margin",
       {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {-20, -10}}},
       {-190, -95, 380, 190},
       {0, 0}},
      {"bottom-left corner",
       {{"anchoredPosition", {5, 5}}, {"anchorMin", {0, 0}}, {"anchorMax", {0, 0}}, {"pivot", {0, 0}}, {"sizeDelta", {50, 50}}},
       {0, 0, 50, 50},
       {-195, -95}},
      {"top strip",
       {{"anchorMin", {0, 1}}, {"anchorMax", {1, 1}}, {"pivot", {0.5, 1}}, {"sizeDelta", {0, 40}}},
       {-200, -40, 400, 40},
       {0, 100}},
  };
  for (const auto& c : cases) {
    TemplateBuilder b;
    int root = b.object("Panel");
    // The panel has no parent to stretch against, so its sizeDelta is its size.
    b.transform(root, RectTransform::staticType(), {{"sizeDelta", {400, 200}}});
    int e = b.object("Element", root);
    b.transform(e, RectTransform::staticType(), c.fields);
    auto panel = Instantiate(b.build());
    auto rt = rectOf(child(panel, "Element"));
    expectRect(rt->rect(), c.rect, c.name);
    // The position is the anchor point plus anchoredPosition. For the bottom-left corner that is
    // (-200, -100) + (5, 5) = (-195, -95).
    EXPECT_NEAR(rt->localPosition.x, c.local.x, 1e-3) << c.name;
    EXPECT_NEAR(rt->localPosition.y, c.local.y, 1e-3) << c.name;
  }
}

// Checks that a new size reaches children and grandchildren without a frame in between: the
// positions are read straight after the setter.
TEST_F(Ui, ResizingAParentRelaysOutItsDescendants) {
  TemplateBuilder b;
  int root = b.object("Panel");
  b.transform(root, RectTransform::staticType(), {{"sizeDelta", {400, 200}}});
  int corner = b.object("Corner", root);
  // Anchored to the panel's top right corner at (200, 100), so an offset of -10 puts it at x =
  // 190.
  b.transform(corner, RectTransform::staticType(),
              {{"anchorMin", {1, 1}}, {"anchorMax", {1, 1}}, {"sizeDelta", {20, 20}}, {"anchoredPosition", {-10, -10}}});
  int fill = b.object("Fill", root);
  b.transform(fill, RectTransform::staticType(), {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}});
  // Anchored to the bottom left of Fill, which itself stretches over the panel. Its position can
  // change only if the layout passes through Fill.
  int inner = b.object("Inner", fill);
  b.transform(inner, RectTransform::staticType(), {{"anchorMin", {0, 0}}, {"anchorMax", {0, 0}}, {"sizeDelta", {10, 10}}});
  auto panel = Instantiate(b.build());
  auto cornerRt = rectOf(child(panel, "Corner"));
  auto innerRt = rectOf(child(panel, "Fill/Inner"));
  EXPECT_NEAR(cornerRt->localPosition.x, 190, 1e-3);
  EXPECT_NEAR(innerRt->localPosition.x, -200, 1e-3);

  // The panel's half size becomes 300 x 150, so the corner moves to (300 - 10, 150 - 10) = (290,
  // 140).
  rectOf(panel)->setSizeDelta({600, 300});
  EXPECT_NEAR(cornerRt->localPosition.x, 290, 1e-3) << "the corner stays at its anchor";
  EXPECT_NEAR(cornerRt->localPosition.y, 140, 1e-3);
  EXPECT_EQ(cornerRt->anchoredPosition(), (Vector2{-10, -10}));
  EXPECT_NEAR(innerRt->localPosition.x, -300, 1e-3) << "a grandchild follows its stretched parent";

  // A direct write to the local position moves the element; the anchored position follows it.
  cornerRt->localPosition.x = 250;
  // The anchor is at x = 300, so a local position of 250 reads back as 250 - 300 = -50.
  EXPECT_NEAR(cornerRt->anchoredPosition().x, -50, 1e-3);
  rectOf(panel)->setSizeDelta({400, 200});
  // With the anchor back at x = 200, the offset of -50 gives 150. The old offset of -10 would give
  // 190, so this shows that the direct write was kept through the new layout.
  EXPECT_NEAR(cornerRt->localPosition.x, 150, 1e-3);

  rectOf(panel)->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, 80);
  EXPECT_NEAR(rectOf(child(panel, "Fill"))->rect().height, 80, 1e-3);
}

// Each case is measured twice: by the canvas's own size and by the width of a background stretched
// over it, which shows that the size also reaches the children.
TEST_F(Ui, CanvasMeasuresItsTargetInCanvasUnits) {
  player.screenWidth = 720;
  player.screenHeight = 1280;
  // Its size differs from the 720 x 1280 screen, so the camera case can pass only if the canvas
  // measures the texture.
  auto target = makeObject<RenderTexture>(480, 854, 24, RenderTextureFormat::RGB565);
  struct Case {
    const char* name;
    Json canvas;
    Vector2 size;
  };
  // The canvas size is the target's pixels divided by the scale. Matching the width gives 720 /
  // 1080 = 2/3, and 1280 / (2/3) = 1920. Matching the height gives 1280 / 720 = 16/9, and 720 /
  // (16/9) = 405. The world space canvas keeps the 300 x 500 of its sizeDelta.
  const Case cases[] = {
      {"overlay, scale 1", {}, {720, 1280}},
      {"overlay, scale 2", {{"scaleFactor", 2}}, {360, 640}},
      {"reference width", {{"referenceResolution", {1080, 1920}}, {"matchWidthOrHeight", 0}}, {1080, 1920}},
      {"reference height", {{"referenceResolution", {720, 720}}, {"matchWidthOrHeight", 1}}, {405, 720}},
      {"camera with a target", {{"renderMode", "ScreenSpaceCamera"}, {"worldCamera", {{"ref", "cam"}}}}, {480, 854}},
      {"world space", {{"renderMode", "WorldSpace"}}, {300, 500}},
  };
  for (const auto& c : cases) {
    TemplateBuilder b;
    int root = b.object("Root");
    // Present in each case, but only the ScreenSpaceCamera case refers to it; the overlay cases
    // must still measure the screen.
    b.component(root, "Camera", {{"targetTexture", {{"asset", "rt"}}}}, "cam");
    int cv = b.object("Canvas", root);
    b.transform(cv, RectTransform::staticType(), {{"sizeDelta", {300, 500}}});
    b.component(cv, "Canvas", c.canvas);
    int bg = b.object("Background", cv);
    b.transform(bg, RectTransform::staticType(), {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}});
    b.asset("rt", target);
    auto go = Instantiate(b.build());
    auto canvas = child(go, "Canvas")->GetComponent<Canvas>();
    EXPECT_NEAR(canvas->rectSize().x, c.size.x, 1e-2) << c.name;
    EXPECT_NEAR(canvas->rectSize().y, c.size.y, 1e-2) << c.name;
    EXPECT_NEAR(rectOf(child(go, "Canvas/Background"))->rect().width, c.size.x, 1e-2) << c.name;
    // Removes this case's objects and runs a frame before the next case builds a hierarchy with
    // the same names.
    Destroy(go);
    player.frame();
  }
}

// The canvas exists before the resolution changes, so it has to pick up the new size during the
// frame. It also writes that size to its own rectangle transform, which was given no size here.
TEST_F(Ui, ScreenSpaceCanvasFollowsAScreenChange) {
  TemplateBuilder b;
  int cv = b.object("Canvas");
  b.transform(cv, RectTransform::staticType());
  b.component(cv, "Canvas");
  auto go = Instantiate(b.build());
  Screen::SetResolution(480, 800, true);
  player.frame();
  EXPECT_EQ(go->GetComponent<Canvas>()->rectSize(), (Vector2{480, 800}));
  EXPECT_EQ(rectOf(go)->sizeDelta(), (Vector2{480, 800}));
}

// Goes through the forms a template value can take: assets by name, rectangles and vectors as
// arrays, enums by name, and colours as a hex string or an array.
TEST_F(Ui, ElementsLoadTheirFieldsFromTemplates) {
  auto tex = makeObject<Texture>(4, 4);
  TemplateBuilder b;
  b.asset("tex.png", tex);
  int root = b.object("Root");
  b.transform(root, RectTransform::staticType());
  // The last two hex digits are the alpha: 80 is 128, so the test expects 128 / 255.
  b.component(root, "RawImage", {{"texture", {{"asset", "tex.png"}}}, {"uvRect", {0, 0.5, 1, 0.5}}, {"color", "#FF000080"}});
  int t1 = b.object("Label", root);
  b.component(t1, "Text", {{"text", "Hello"}, {"fontSize", 30}, {"alignment", "MiddleCenter"}});
  int t2 = b.object("Title", root);
  // The outline colour has three numbers, and its alpha is then expected to be 1. "enabled" stands
  // among the fields, though it is the state of the component itself.
  b.component(t2, "StyledText",
              {{"text", "Title"}, {"outlineWidth", 0.2}, {"outlineColor", {1, 1, 0}}, {"enabled", false}});
  int fx = b.object("Effects", root);
  b.component(fx, "UIGradient", {{"color1", {1, 0, 0}}, {"color2", {0, 0, 1}}, {"offset", 0.25}, {"offset2D", {0.1, -0.1}}});
  b.component(fx, "UIToneEffect", {{"toneMode", "Grayscale"}, {"toneLevel", 0.4}});
  auto go = Instantiate(b.build());

  auto raw = go->GetComponent<RawImage>();
  // The field holds the very texture registered under the name, not a copy.
  EXPECT_EQ(raw->texture, tex);
  EXPECT_EQ(raw->uvRect, (Rect{0, 0.5f, 1, 0.5f}));
  EXPECT_NEAR(raw->color.a, 128 / 255.0, 1e-6);
  auto label = child(go, "Label")->GetComponent<Text>();
  EXPECT_EQ(label->text, "Hello");
  EXPECT_EQ(label->alignment, TextAnchor::MiddleCenter);
  EXPECT_FALSE(child(go, "Title")->GetComponent<Text>()) << "a styled text is not a plain text";
  auto title = child(go, "Title")->GetComponent<StyledText>();
  EXPECT_FLOAT_EQ(title->outlineWidth, 0.2f);
  EXPECT_EQ(title->outlineColor, (Color{1, 1, 0, 1}));
  EXPECT_FALSE(title->enabled());
  auto tone = child(go, "Effects")->GetComponent<UIToneEffect>();
  EXPECT_EQ(tone->toneMode, ToneMode::Grayscale);
  EXPECT_FLOAT_EQ(tone->toneLevel, 0.4f);
  auto grad = child(go, "Effects")->GetComponent<UIGradient>();
  EXPECT_FLOAT_EQ(grad->offset, 0.25f);
  EXPECT_EQ(grad->offset2D, (Vector2{0.1f, -0.1f}));
}

// The rotation is read from the direction, and setting it can change the direction. Writing 0 to a
// vertical gradient, which already reports 0, must not turn it into an Angle gradient; 6 is
// neither of the values reported before, so it does.
TEST_F(Ui, GradientReportsItsRotationByDirection) {
  auto g = GameObject::Create("G")->AddComponent<UIGradient>();
  EXPECT_FLOAT_EQ(g->rotation(), -90);
  g->direction = GradientDirection::Vertical;
  EXPECT_FLOAT_EQ(g->rotation(), 0);
  g->setRotation(0);
  EXPECT_EQ(g->direction, GradientDirection::Vertical) << "writing back the reported value changes nothing";
  g->setRotation(6);
  EXPECT_EQ(g->direction, GradientDirection::Angle);
  EXPECT_FLOAT_EQ(g->rotation(), 6);
}

// The four entries run in order: one that takes the new state, one that throws, one that does not
// exist and one with a fixed argument. The last proves that the two failures before it do not end
// the run.
TEST_F(Ui, ToggleCallsItsOperationsAfterAChange) {
  TemplateBuilder b;
  // The id "mute" names the object, while "listener" names the component. Targets of both kinds
  // are used below, so Broken has to be found through the object.
  int root = b.object("Mute", -1, "mute");
  b.component(root, "UiListener", {}, "listener");
  b.component(root, "Toggle",
              {{"isOn", false},
               {"onValueChanged",
                {{{"target", {{"ref", "listener"}}}, {"operation", "OnSwitch"}},
                 {{"target", {{"ref", "mute"}}}, {"operation", "Broken"}},
                 {{"target", {{"ref", "mute"}}}, {"operation", "Nowhere"}},
                 {{"target", {{"ref", "listener"}}}, {"operation", "Pressed"}, {"argument", "mute"}}}}});
  auto go = Instantiate(b.build());
  auto toggle = go->GetComponent<Toggle>();
  auto listener = go->GetComponent<UiListener>();
  EXPECT_FALSE(toggle->isOn());
  EXPECT_TRUE(listener->calls.empty()) << "loading the state calls nothing";

  // Created before the click, so that it catches the messages the click causes.
  LogCapture log;
  toggle->Click();
  EXPECT_TRUE(toggle->isOn());
  EXPECT_EQ(listener->calls, (std::vector<std::string>{"on", "pressed mute"}));
  EXPECT_TRUE(log.has("listener broke")) << "a failing operation is logged and the rest still run";
  EXPECT_TRUE(log.has("Toggle 'Mute': 'Mute' has no operation 'Nowhere'"));

  listener->calls.clear();
  toggle->SetIsOn(true);
  EXPECT_TRUE(listener->calls.empty()) << "no change, no call";
  // Changes the state silently and leaves the toggle off, which the last check relies on: a click
  // that got through would turn it on.
  toggle->SetIsOnWithoutNotify(false);
  EXPECT_TRUE(listener->calls.empty());
  toggle->interactable = false;
  toggle->Click();
  EXPECT_FALSE(toggle->isOn());
}

TEST_F(Ui, ButtonCallsItsOperationsWhenClickedWhileActive) {
  TemplateBuilder b;
  int root = b.object("Panel");
  b.component(root, "UiListener", {}, "listener");
  // A child of the listener's object, so that hiding the button leaves its target active.
  int bt = b.object("Replay", root);
  b.component(bt, "Button",
              {{"onClick", {{{"target", {{"ref", "listener"}}}, {"operation", "Pressed"}, {"argument", "replay"}}}}});
  auto go = Instantiate(b.build());
  auto button = child(go, "Replay")->GetComponent<Button>();
  button->Click();
  EXPECT_EQ(go->GetComponent<UiListener>()->calls, (std::vector<std::string>{"pressed replay"}));
  button->gameObject()->SetActive(false);
  button->Click();
  // The count stays at the one call of the first click.
  EXPECT_EQ(go->GetComponent<UiListener>()->calls.size(), 1u) << "a hidden button does nothing";

  LogCapture log;
  // The button must be active again, or the next click would be ignored for that reason and the
  // missing target never reached.
  button->gameObject()->SetActive(true);
  // Destroys the component at once, because no frame runs before the next click. Its object stays,
  // so only the target of the entry is gone.
  DestroyImmediate(go->GetComponent<UiListener>());
  button->Click();
  EXPECT_TRUE(log.has("Button 'Replay': the target of 'Pressed' is missing"));
}

}  // namespace
}  // namespace vantrel::test
