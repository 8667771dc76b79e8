// Templates: instantiation, reference remapping, independence, validation.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/reflect.h"
#include "test_components.h"

namespace vantrel::test {

// A settings record shared by a component, flattened into its fields.
struct Tuning {
  VANTREL_RECORD(Tuning)
  float gain = 1;
  // A reference inside the record takes part in template id lookup and in clearing on destruction,
  // just like a reference declared in the component.
  Ref<GameObject> target;
};

// The record is a second base class, so its part of the object has a different address from the
// component's. Access to a flattened field must therefore go through the owner that the field
// belongs to, which the tests check by reading and writing on both sides of the record.
class Tuned : public RoutineBehaviour, public Tuning {
  VANTREL_OBJECT(Tuned, RoutineBehaviour)
 public:
  std::string label;
  int after = 0;
};

VANTREL_REGISTER_RECORD(Tuning) {
  t.field("gain", &Tuning::gain);
  t.field("target", &Tuning::target);
}

VANTREL_REGISTER(Tuned) {
  t.field("label", &Tuned::label);
  // The position of this call decides where the record's fields land in the field list: label,
  // gain, target, after.
  t.flatten<Tuning>();
  t.field("after", &Tuned::after);
}

namespace {

class Templates : public ::testing::Test {
 protected:
  void SetUp() override { journal().clear(); }
  Player player;
};

// Two Recorders under one root refer to each other and back to the root, which makes a cycle on
// purpose. A's peer names the component id "recB", while B's peer names the object id "a", so both
// kinds of reference are covered. "recB" is used before it is added, so ids cannot be looked up
// until the template is built.
Ref<Template> pairTemplate() {
  TemplateBuilder b;
  int root = b.object("Root", -1, "root");
  b.tag(root, "Theme");
  b.transformFields(root, {{"localPosition", {1, 2, 3}}, {"localRotation", {0, 0, 90}}});
  int a = b.object("A", root, "a");
  int c = b.object("B", root, "b");
  b.component(a, "Recorder", {{"label", "a"}, {"target", {{"ref", "b"}}}, {"peer", {{"ref", "recB"}}}}, "recA");
  b.component(c, "Recorder", {{"label", "b"}, {"target", {{"ref", "root"}}}, {"peer", {{"ref", "a"}}}}, "recB");
  return b.build();
}

TEST_F(Templates, InternalReferencesPointIntoTheirOwnInstance) {
  auto t = pairTemplate();
  auto one = Instantiate(t);
  auto two = Instantiate(t);
  auto a1 = one->transform().Find("A")->GetComponent<Recorder>();
  auto b1 = one->transform().Find("B")->GetComponent<Recorder>();
  auto a2 = two->transform().Find("A")->GetComponent<Recorder>();

  EXPECT_EQ(a1->target, b1->gameObject());
  EXPECT_EQ(a1->peer, b1);
  // The target must be the root of this very instance; a reference left pointing at the template
  // or at the second instance would fail here.
  EXPECT_EQ(b1->target, one);
  EXPECT_EQ(b1->peer, a1) << "a reference to an object where a component is wanted finds the component";
  EXPECT_EQ(one->tag, "Theme");
  EXPECT_NEAR(one->transform().localPosition.y, 2, 1e-6);
  EXPECT_NEAR(one->transform().localEulerAngles().z, 90, 1e-3);

  EXPECT_FALSE(a2->peer == a1->peer) << "instances are independent";
  a1->label = "changed";
  EXPECT_EQ(a2->label, "a");
  // Four entries for each Instantiate call, with A before B as in the template. No frame has run.
  EXPECT_EQ(journal(), (std::vector<std::string>{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable", "a.Awake",
                                                 "a.OnEnable", "b.Awake", "b.OnEnable"}))
      << "Awake runs inside Instantiate, after every field is set";
}

TEST_F(Templates, DestroyedInstancePointingAtItselfIsFreedButHeldPartsStayReadable) {
  auto one = Instantiate(pairTemplate());
  // Weak pointers watch the objects without keeping them alive, so expiry proves that they were
  // really freed.
  std::weak_ptr<GameObject> rootSeen = one.shared();
  std::weak_ptr<Recorder> aSeen = one->transform().Find("A")->GetComponent<Recorder>().shared();
  Ref<Recorder> held = one->transform().Find("B")->GetComponent<Recorder>();
  held->texts = {"kept"};
  Destroy(one);
  // The test's own handle would keep the root alive, so it is dropped before the frame in which
  // the destruction takes effect.
  one.reset();
  player.frame();
  EXPECT_TRUE(rootSeen.expired()) << "references inside a destroyed tree must not keep it alive";
  EXPECT_TRUE(aSeen.expired());
  EXPECT_FALSE(held);
  EXPECT_EQ(held->texts, std::vector<std::string>{"kept"}) << "a held destroyed component keeps its plain fields";
  // B's target was the root. Had it not been cleared, the component held here would have kept the
  // root alive and the check on rootSeen would fail.
  EXPECT_TRUE(held->target == nullptr);
}

TEST_F(Templates, InstantiateUnderAParentKeepsTheLocalPlacement) {
  auto parent = GameObject::Create("Holder");
  parent->transform().localPosition = {100, 0, 0};
  auto go = Instantiate(pairTemplate(), parent->transformRef());
  EXPECT_EQ(go->parent(), parent);
  EXPECT_NEAR(go->transform().localPosition.x, 1, 1e-6);
  // The template's local x of 1 is kept and added to the holder's 100.
  EXPECT_NEAR(go->transform().position().x, 101, 1e-4);

  parent->SetActive(false);
  journal().clear();
  auto hidden = Instantiate(pairTemplate(), parent->transformRef());
  EXPECT_TRUE(journal().empty()) << "nothing wakes under an inactive parent";
}

TEST_F(Templates, ValidationNamesTheFaultAndInstantiatesNothing) {
  struct Case {
    const char* name;
    nlohmann::ordered_json fields;
    const char* message;
  };
  // Each entry puts one fault into the fields of the Recorder on the root. "q" is a component of
  // the wrong type and "bare" an object without a Recorder, so both ids exist and fail for their
  // kind, unlike "ghost", which is unknown.
  const Case cases[] = {
      {"unknown field", {{"nope", 1}}, "unknown field 'nope' of Recorder"},
      {"wrong type", {{"counter", "three"}}, "field 'counter': expected an integer, found string"},
      {"dangling ref", {{"target", {{"ref", "ghost"}}}}, "no object or component with id \"ghost\""},
      {"wrong kind of ref", {{"peer", {{"ref", "q"}}}}, "\"q\" is a Quiet, not a Recorder"},
      {"bad list item", {{"texts", {"x", 3}}}, "field 'texts[1]': expected a string, found number"},
      {"missing asset", {{"target", {{"asset", "a.png"}}}}, "no asset \"a.png\""},
      {"object without the component", {{"peer", {{"ref", "bare"}}}}, "object \"bare\" has no Recorder"},
  };
  for (const auto& c : cases) {
    TemplateBuilder b;
    int root = b.object("Root");
    b.component(root, "Quiet", {}, "q");
    b.object("Bare", root, "bare");
    b.component(root, "Recorder", c.fields);
    try {
      // The faults surface in build(), before any Instantiate, which is why the world and the
      // journal are still empty after the loop. The message must tell both the fault and the
      // place, here object 0, 'Root' and its Recorder.
      b.build();
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("object 0 'Root' Recorder"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(journal().empty());
  EXPECT_TRUE(player.roots().empty());
}

TEST_F(Templates, ADetachedInstanceHoldsTheFieldsButWakesNothingAndIsFreed) {
  auto t = pairTemplate();
  std::weak_ptr<GameObject> rootSeen;
  {
    DetachedInstance d(*t);
    ASSERT_EQ(d.objects().size(), 3u);
    // Objects are listed in the order the template declares them: the root at 0, A at 1 and B at
    // 2.
    const auto& objects = d.objects();
    auto a = objects[1]->GetComponent<Recorder>();
    auto b = objects[2]->GetComponent<Recorder>();
    EXPECT_EQ(a->target, objects[2]);
    EXPECT_EQ(b->peer, a) << "references are resolved as instantiation resolves them";
    EXPECT_EQ(objects[1]->parent(), objects[0]);
    EXPECT_EQ(a->label, "a");
    // Kept outside the block as a weak pointer, to see whether the cycle between the objects is
    // broken when the detached instance goes out of scope.
    rootSeen = objects[0].shared();
  }
  EXPECT_TRUE(journal().empty()) << "no component wakes";
  EXPECT_TRUE(player.roots().empty()) << "nothing joins the world";
  EXPECT_TRUE(rootSeen.expired()) << "objects pointing at each other are freed";
}

TEST_F(Templates, AFlattenedRecordsFieldsAreTheComponentsOwnInTheirPlace) {
  std::vector<std::string> names;
  for (const FieldInfo& f : Tuned::staticType().fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"label", "gain", "target", "after"}));

  TemplateBuilder b;
  int root = b.object("Root", -1, "root");
  int other = b.object("Other", root, "other");
  b.component(other, "Tuned", {{"label", "t"}, {"gain", 3}, {"target", {{"ref", "root"}}}, {"after", 2}});
  auto go = Instantiate(b.build());
  auto tuned = go->transform().Find("Other")->GetComponent<Tuned>();
  ASSERT_TRUE(tuned);
  EXPECT_EQ(tuned->gain, 3.0f);
  EXPECT_EQ(tuned->target, go);
  EXPECT_EQ(tuned->after, 2) << "the fields after the record land in the component, not in the record";
  EXPECT_EQ(readField(*tuned, "gain")->toJson(), Json(3.0));

  const FieldInfo* gain = Tuned::staticType().findField("gain");
  ASSERT_TRUE(gain && gain->setFloat);
  // The setter works on an untyped owner, so the address must come from fieldOwnerPtr; for a
  // flattened field that is the record's part, not the start of the component.
  EXPECT_TRUE(gain->setFloat(TypeInfo::fieldOwnerPtr(*gain, *tuned), "", 0.5f)) << "animation curves reach it";
  EXPECT_EQ(tuned->gain, 0.5f);

  // A reference held in the record is cleared when the component is destroyed, like its own.
  auto other2 = GameObject::Create("Held");
  auto held = other2->AddComponent<Tuned>();
  // The object owns the component, which points back at the object. Clearing the reference on
  // destruction breaks that loop.
  held->target = other2;
  Destroy(other2);
  player.frame();
  EXPECT_TRUE(held->target == nullptr);
}

TEST_F(Templates, UnknownComponentTypeIsRefused) {
  TemplateBuilder b;
  int root = b.object("Root");
  // The refusal comes when the component is added, so neither build() nor Instantiate is needed to
  // see it.
  EXPECT_THROW(b.component(root, "NoSuchType"), std::runtime_error);
}

}  // namespace
}  // namespace vantrel::test
