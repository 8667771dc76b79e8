// The small behaviours theme templates attach to their objects.
#include <gtest/gtest.h>

#include "engine/core/reflect.h"
#include "module/animation/scene_behaviours.h"
#include "module/animation/test_scene.h"

namespace vantrel::moduletest {
namespace {

using Strings = std::vector<std::string>;

// Moves and turns its object every frame, as a parent animation would.
class Mover : public RoutineBehaviour {
  VANTREL_OBJECT(Mover, RoutineBehaviour)
 public:
  // The step is per frame and ignores the frame time: an object that began at the origin stands at
  // (i, 2i, 0) after frame i, turned by 10i degrees. The line test below counts on these numbers.
  void Update() override {
    transform().localPosition = transform().localPosition + Vector3{1, 2, 0};
    transform().localRotation = transform().localRotation * Quaternion::Euler(0, 0, 10);
  }
};
VANTREL_REGISTER(Mover) {}

// Changes an image's picture in Update, before the late hooks run.
class PictureSwitcher : public RoutineBehaviour {
  VANTREL_OBJECT(PictureSwitcher, RoutineBehaviour)
 public:
  Ref<Image> target;
  std::vector<Ref<Sprite>> pictures;
  size_t next = 0;
  // The index is taken modulo the list size, so pictures must not be empty, and target must be set
  // before the first frame. Three pictures show as 0, 1, 2, 0.
  void Update() override { target->sprite = pictures[next++ % pictures.size()]; }
};
VANTREL_REGISTER(PictureSwitcher) {}

class Behaviours : public ::testing::Test {
 protected:
  Player player{std::make_unique<FixedStepClock>(0.1)};
  LogCapture log;
};

TEST_F(Behaviours, StopRotationHoldsWorldPlacementUnderAMovingParent) {
  auto parent = GameObject::Create("Parent");
  parent->AddComponent<Mover>();
  struct Case {
    const char* name;
    Vector3 curPos;
  } cases[] = {{"CurPos left at zero: the world origin", {0, 0, 0}}, {"a set position", {5, -3, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = GameObject::Create("Held");
    child->transform().SetParent(parent->transformRef(), false);
    child->transform().setRotation(Quaternion::Euler(0, 0, 30));
    // In the second case the parent has already moved and turned for five frames, so the rotation
    // to hold is read back in world space.
    const Quaternion start = child->transform().rotation();
    child->AddComponent<StopRotation>()->CurPos = c.curPos;
    for (int i = 0; i < 5; ++i) {
      player.frame();
      const Vector3 p = child->transform().position();
      EXPECT_NEAR(p.x, c.curPos.x, 1e-3);
      EXPECT_NEAR(p.y, c.curPos.y, 1e-3);
      EXPECT_NEAR(p.z, c.curPos.z, 1e-3);
      // The parent turns 10 degrees a frame, so a child that merely followed it would go from 30
      // to 80 degrees in five frames.
      EXPECT_NEAR(child->transform().eulerAngles().z, start.eulerAngles().z, 1e-2);
    }
    // Without this check the ones above would also pass under a parent that stood still.
    EXPECT_NE(parent->transform().position().x, 0) << "the parent did move";
  }
}

TEST_F(Behaviours, ImageFlipFollowsItsSourceInTheSameFrame) {
  auto source = GameObject::Create("Source")->AddComponent<Image>();
  auto mirror = GameObject::Create("Mirror");
  auto mirrorImage = mirror->AddComponent<Image>();
  mirror->AddComponent<VideoImageFlip>()->imgDuplicate = source;
  // The switcher is created after the mirror, so with updates in creation order a copy made in the
  // mirror's Update would still show the previous picture. The copy has to come later in the
  // frame.
  auto switcher = GameObject::Create("Switcher")->AddComponent<PictureSwitcher>();
  switcher->target = source;
  switcher->pictures = photos(3);
  for (int i = 0; i < 4; ++i) {
    player.frame();
    EXPECT_EQ(shown(mirrorImage), shown(source)) << "frame " << i;
  }
}

TEST_F(Behaviours, ColorChangeStepsThroughTheColoursAfterAQuietFirstCall) {
  const Color c0{1, 0, 0, 1}, c1{0, 1, 0, 1}, c2{0, 0, 1, 1};
  auto go = GameObject::Create("Travel");
  auto cc = go->AddComponent<ColorChangeForTravel>();
  auto a = uiChild<Image>(go, "A");
  auto b = uiChild<Image>(go, "B");
  const Color start{0.5f, 0.5f, 0.5f, 1};
  // A grey that is not in the colour list, so that a first call without effect can be told from
  // one that sets a colour.
  a->color = b->color = start;
  cc->img = {a, b};
  cc->imgColor = {c0, c1, c2};
  // Call 1 changes nothing, call 2 takes index 1, call 3 index 2, and call 4 wraps round to index
  // 0.
  const Color expected[] = {start, c1, c2, c0, c1, c2};
  for (const auto& e : expected) {
    ASSERT_TRUE(invokeOp(*cc, "ColorChange", {})) << "reached by name, as an animation event does";
    EXPECT_EQ(a->color, e);
    EXPECT_EQ(b->color, e);
  }
}

TEST_F(Behaviours, ColorChangeEdgeCases) {
  auto go = GameObject::Create("Travel");
  auto empty = go->AddComponent<ColorChangeForTravel>();
  empty->imgColor = {Color::white(), Color::black(), Color::clear()};
  empty->ColorChange();
  empty->ColorChange();
  EXPECT_EQ(empty->counter(), 2) << "no image: only the counter advances";

  auto one = go->AddComponent<ColorChangeForTravel>();
  auto img = uiChild<Image>(go, "A");
  one->img = {img};
  one->imgColor = {Color::black()};
  one->ColorChange();
  // The second call needs index 1 in a list of one. It must throw before it touches the image or
  // the counter, which stays at 1 from the first call.
  EXPECT_THROW(one->ColorChange(), std::out_of_range) << "one colour is not enough";
  EXPECT_EQ(img->color, Color::white());
  EXPECT_EQ(one->counter(), 1);
}

TEST_F(Behaviours, LinePointsFollowTheirTransforms) {
  // The moving point updates first (components update in creation order).
  auto p0 = GameObject::Create("P0");
  auto p1 = GameObject::Create("P1");
  p1->AddComponent<Mover>();
  auto go = GameObject::Create("Line");
  auto lr = go->AddComponent<LineRenderer>();
  lr->setPositionCount(2);
  // Added after the Mover, so the updater sees P1 where this frame has put it. A line one frame
  // behind would read (0, 0, 0) in the first check instead of (1, 2, 0).
  auto updater = go->AddComponent<LineRendererPositionUpdater>();
  updater->Position = {p0->transformRef(), p1->transformRef()};
  p0->transform().setPosition({3, 4, 0});
  for (int i = 1; i <= 3; ++i) {
    player.frame();
    EXPECT_EQ(lr->GetPosition(0), (Vector3{3, 4, 0}));
    EXPECT_EQ(lr->GetPosition(1), (Vector3{1.0f * i, 2.0f * i, 0}));
  }
}

}  // namespace
}  // namespace vantrel::moduletest
