// The published-instances home: an instance published from Awake and cleared with the module's
// state, and the one way every Part shows the current orientation's variant.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "module/animation/images_loop.h"
#include "module/animation/test_scene.h"
#include "module/published.h"

namespace vantrel::moduletest {
namespace {

// Checks two shared helpers with objects made inside a ModuleScene. A component publishes itself
// as the static instance when it is added, a later one replaces it, and resetState() empties it;
// from then on published() throws, with the caller's text if one was given. The orientation
// helpers take a code that counts from 1: showOrientation() first hides the variants, then reads
// the code and shows the one at code - 1, or none if the list has no such place.
TEST(PublishedInstance, AwakePublishesAndTheModuleResetClearsIt) {
  ModuleScene scene;
  ASSERT_FALSE(ImagesLoop::instance);
  Ref<ImagesLoop> first = GameObject::Create("first")->AddComponent<ImagesLoop>();
  EXPECT_EQ(ImagesLoop::instance.get(), first.get());
  Ref<ImagesLoop> second = GameObject::Create("second")->AddComponent<ImagesLoop>();
  EXPECT_EQ(ImagesLoop::instance.get(), second.get()) << "the last awakened one is published";
  module::resetState();
  EXPECT_FALSE(ImagesLoop::instance);
  EXPECT_THROW(published<ImagesLoop>(), NullReferenceException);
  try {
    published<ImagesLoop>("no slideshow sequencer is published");
    ADD_FAILURE() << "no NullReferenceException";
  } catch (const NullReferenceException& e) {
    EXPECT_STREQ(e.what(), "no slideshow sequencer is published");
  }
}

TEST(OrientationVariant, ShowsOnlyTheVariantOfTheCurrentCode) {
  struct Case {
    int variants;
    int code;
    int shown;  // index, or -1 for none
  };
  // Code 2 of three variants shows index 1. Code 3 fits a list of three but not one of two, so the
  // limit has to come from the list's length; 0 and -1 must not turn into an index either.
  const Case cases[] = {{3, 1, 0}, {3, 2, 1}, {3, 3, 2}, {3, 0, -1}, {3, 4, -1}, {3, -1, -1}, {2, 3, -1}, {2, 2, 1}};
  ModuleScene scene;
  for (const Case& c : cases) {
    std::vector<Ref<GameObject>> list;
    // New objects are active, so a variant found inactive below was hidden by the call.
    for (int i = 0; i < c.variants; ++i) list.push_back(GameObject::Create("v" + std::to_string(i)));
    showOrientation(list, [&] { return c.code; }, [](const Ref<GameObject>& v, size_t) -> GameObject& { return *v; });
    for (int i = 0; i < c.variants; ++i)
      EXPECT_EQ(list[static_cast<size_t>(i)]->activeSelf(), i == c.shown)
          << c.variants << " variants, code " << c.code << ", variant " << i;
    // The lookup must agree with what is shown: it returns null for exactly those codes that leave
    // every variant hidden.
    EXPECT_EQ(orientationVariant(list, c.code) != nullptr, c.shown >= 0);
  }
}

TEST(OrientationVariant, AMissingVariantFailsAfterHidingThoseBeforeIt) {
  ModuleScene scene;
  // The gap is in the middle, so that there is one variant before the failure and one after it.
  const std::array<Ref<GameObject>, 3> list = {GameObject::Create("portrait"), Ref<GameObject>(),
                                               GameObject::Create("square")};
  bool asked = false;
  // Code 3 would select the last variant, which exists. The exception therefore comes from the
  // hiding pass, when it reaches index 1.
  EXPECT_THROW(showOrientation(list, [&] { asked = true; return 3; },
                               [](const Ref<GameObject>& v, size_t i) -> GameObject& {
                                 // Turning a list element into its object is left to the caller's
                                 // function, so this is where an empty reference is noticed and
                                 // named by its index.
                                 if (!v) throw NullReferenceException("variant " + std::to_string(i) + " is missing");
                                 return *v;
                               }),
               NullReferenceException);
  EXPECT_FALSE(list[0]->activeSelf());
  EXPECT_TRUE(list[2]->activeSelf()) << "the variants after the failure are not touched";
  EXPECT_FALSE(asked) << "the orientation is read only once every variant is hidden";
}

}  // namespace
}  // namespace vantrel::moduletest
