// Lifecycle order, activation, and destruction of scene objects.
#include <gtest/gtest.h>

#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "test_components.h"

namespace vantrel::test {
namespace {

// The journal is one static list for the whole process, so each test starts by clearing what
// earlier tests left in it. The Player is a member and therefore exists before SetUp and the test
// body create any objects.
class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override { journal().clear(); }
  Player player;
};

// The label prefixes the Recorder's journal entries, and AddComponent on an active object wakes
// the component before it returns, so a label set afterwards would miss Awake and OnEnable.
// Putting back the former active flag, not simply true, keeps an object that was inactive from
// being woken here.
Ref<Recorder> addRecorder(const Ref<GameObject>& go, const std::string& label) {
  // Set the label before waking: build the component inactive, then activate.
  bool was = go->activeSelf();
  go->SetActive(false);
  auto r = go->AddComponent<Recorder>();
  r->label = label;
  go->SetActive(was);
  return r;
}

TEST_F(Lifecycle, HooksRunInFrameOrder) {
  auto go = GameObject::Create("A");
  auto r = addRecorder(go, "a");
  // Both hooks ran inside the SetActive(true) of addRecorder, before any frame. Start is absent
  // because it waits for the first frame.
  EXPECT_EQ(journal(), (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
  journal().clear();

  // A routine's first step runs inside the start call; after a frame wait it resumes after Update
  // and before LateUpdate.
  r->StartCoroutine("tick", [](Ref<Recorder> self) -> Routine {
    // The Ref comes in as a parameter because coroutine parameters are copied into the coroutine's
    // own state. A capture would live in the temporary lambda, which is gone by the time the
    // routine resumes.
    journal().push_back("routine.first");
    co_await NextFrame();
    journal().push_back("routine.second");
    (void)self;
  }(r));
  // The first frame yields Start, Update, the routine's second step and LateUpdate. The second
  // yields just Update and LateUpdate, since Start runs once and the routine has ended.
  player.frame();
  player.frame();
  EXPECT_EQ(journal(), (std::vector<std::string>{"routine.first", "a.Start", "a.Update", "routine.second",
                                                 "a.LateUpdate", "a.Update", "a.LateUpdate"}));
}

TEST_F(Lifecycle, InactiveObjectsWakeOnFirstActivation) {
  TemplateBuilder b;
  int root = b.object("Root");
  int child = b.object("Child", root);
  b.active(child, false);
  b.component(child, "Recorder", {{"label", "child"}});
  auto go = Instantiate(b.build());
  auto rec = go->transform().GetChild(0)->GetComponent<Recorder>();
  ASSERT_TRUE(rec);
  EXPECT_FALSE(rec->awoken());
  EXPECT_TRUE(journal().empty());
  EXPECT_EQ(rec->label, "child") << "fields are set before waking";

  player.frame();
  EXPECT_TRUE(journal().empty()) << "no Start or Update for a component that never woke";

  // The root is active already, so switching on the child's own flag is enough to make it active
  // in the hierarchy and wake its component.
  rec->gameObject()->SetActive(true);
  EXPECT_EQ(journal(), (std::vector<std::string>{"child.Awake", "child.OnEnable"}));
  journal().clear();
  // This switches off the root, not the child. The child's own flag stays true, so its component
  // is disabled through the parent and comes back when the root does.
  go->SetActive(false);
  EXPECT_EQ(journal(), (std::vector<std::string>{"child.OnDisable"}));
  journal().clear();
  go->SetActive(true);
  EXPECT_EQ(journal(), (std::vector<std::string>{"child.OnEnable"})) << "Awake runs once";
}

TEST_F(Lifecycle, DisabledBehaviourGetsNoUpdatesButStillAwakes) {
  auto go = GameObject::Create("A");
  go->SetActive(false);
  auto r = go->AddComponent<Recorder>();
  r->label = "a";
  // Both the label and the disabled state are set while the object is inactive. Enabled at
  // activation, the component would have journalled OnEnable along with Awake.
  r->SetEnabled(false);
  go->SetActive(true);
  player.frame();
  EXPECT_EQ(journal(), (std::vector<std::string>{"a.Awake"}));
  journal().clear();
  // Start was held back during the earlier frame, so it appears now, after OnEnable and ahead of
  // the first Update.
  r->SetEnabled(true);
  player.frame();
  EXPECT_EQ(journal(), (std::vector<std::string>{"a.OnEnable", "a.Start", "a.Update", "a.LateUpdate"}));
}

TEST_F(Lifecycle, DestroyTakesEffectAtFrameEndAndLeavesFieldsReadable) {
  auto go = GameObject::Create("A");
  auto r = addRecorder(go, "a");
  r->texts = {"kept"};
  // A second handle to the same object: it shows that destruction changes what existing handles
  // report, not just the one passed to Destroy.
  Ref<GameObject> held = go;
  player.frame();
  journal().clear();

  Destroy(go);
  EXPECT_TRUE(held) << "still alive until the end of the frame";
  EXPECT_FALSE(GameObject::Find("A")) << "but no longer found";
  // The doomed object still gets Update and LateUpdate in this frame; OnDisable and OnDestroy
  // follow them.
  player.frame();
  EXPECT_EQ(journal(), (std::vector<std::string>{"a.Update", "a.LateUpdate", "a.OnDisable", "a.OnDestroy"}));
  EXPECT_FALSE(held);
  EXPECT_FALSE(r);
  // The truth test and the comparison with nullptr both ask whether the object is alive, not
  // whether the handle is empty. That is why the arrow below still reaches the fields, while
  // SetActive throws.
  EXPECT_TRUE(held == nullptr);
  EXPECT_EQ(r->texts, std::vector<std::string>{"kept"}) << "a destroyed component's fields stay readable";
  EXPECT_EQ(held->name, "A");
  EXPECT_THROW(held->SetActive(true), MissingReferenceException);

  journal().clear();
  player.frame();
  EXPECT_TRUE(journal().empty()) << "a destroyed object takes no further part";
}

TEST_F(Lifecycle, DestroyingAComponentLeavesItsObject) {
  auto go = GameObject::Create("A");
  auto r = addRecorder(go, "a");
  go->AddComponent<Quiet>();
  // Passing the component rather than its object limits the destruction to that component: the
  // sibling Quiet and the object itself must survive the end of the frame.
  Destroy(r);
  player.frame();
  EXPECT_FALSE(r);
  EXPECT_TRUE(go);
  EXPECT_FALSE(go->GetComponent<Recorder>());
  EXPECT_TRUE(go->GetComponent<Quiet>());
}

TEST_F(Lifecycle, HookExceptionIsLoggedAndContained) {
  struct Throws : RoutineBehaviour {
    void Update() override { throw std::runtime_error("update broke"); }
  };
  auto go = GameObject::Create("A");
  go->AddComponent<Throws>();
  // Added after the throwing component, so a count of 2 over two frames shows that the exception
  // did not cut the update pass short.
  auto q = go->AddComponent<Quiet>();
  LogCapture log;
  player.frame();
  player.frame();
  EXPECT_TRUE(log.has("update broke"));
  EXPECT_EQ(q->updates, 2);
}

TEST_F(Lifecycle, HierarchyAndWorldPlacement) {
  auto parent = GameObject::Create("P");
  auto child = GameObject::Create("C");
  parent->transform().localPosition = {10, 0, 0};
  parent->transform().localRotation = Quaternion::Euler(0, 0, 90);
  child->transform().localPosition = {1, 0, 0};

  // Keeping the local placement moves the child with its new parent.
  child->transform().SetParent(parent->transformRef(), false);
  // The parent's 90 degree turn about z takes the local (1, 0, 0) to (0, 1, 0), and adding the
  // parent's (10, 0, 0) gives (10, 1, 0).
  Vector3 p = child->transform().position();
  EXPECT_NEAR(p.x, 10, 1e-5);
  EXPECT_NEAR(p.y, 1, 1e-5);
  EXPECT_EQ(parent->transform().Find("C"), child->transformRef());
  EXPECT_EQ(GameObject::Find("P/C"), child);

  // Keeping the world placement leaves it where it is.
  auto other = GameObject::Create("O");
  other->transform().localPosition = {-5, 0, 0};
  // The new parent sits at (-5, 0, 0) without rotation, so to stay at world (10, 1, 0) the child's
  // local position has to become (15, 1, 0).
  child->transform().SetParent(other->transformRef(), true);
  Vector3 q = child->transform().position();
  EXPECT_NEAR(q.x, 10, 1e-4);
  EXPECT_NEAR(q.y, 1, 1e-4);

  // The child now hangs under this object, so the call would close a loop in the hierarchy; it is
  // refused with an exception.
  EXPECT_THROW(other->transform().SetParent(child->transformRef()), std::invalid_argument);
}

TEST_F(Lifecycle, FindByNameAndTagSeeOnlyActiveLiveObjects) {
  auto a = GameObject::Create("Thing");
  a->tag = "Theme";
  auto b = GameObject::Create("Thing");
  b->tag = "Theme";
  // The object created first is the one made inactive. A search that returned the first match
  // without looking at the active state would give a instead of b.
  a->SetActive(false);
  EXPECT_EQ(GameObject::Find("Thing"), b);
  EXPECT_EQ(GameObject::FindWithTag("Theme"), b);
  EXPECT_EQ(GameObject::FindGameObjectsWithTag("Theme").size(), 1u);
  Destroy(b);
  player.frame();
  EXPECT_FALSE(GameObject::Find("Thing"));
  EXPECT_FALSE(GameObject::FindWithTag("Theme"));
}

}  // namespace
}  // namespace vantrel::test

namespace vantrel::test {
namespace {

// Burns `seconds` of this thread's CPU time.
void burnCpu(double seconds) {
  // The clock counts CPU time of the calling thread, so periods when the thread is not scheduled
  // do not count. The loop has to spin, because a sleeping thread would hardly advance this clock.
  auto now = [] {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  };
  const double end = now() + seconds;
  while (now() < end) {
  }
}

// Step timing is what the frame benchmarks read: work done in a phase must be charged to the step
// it belongs to, and nothing is measured while timing is off.
TEST(StepTiming, ChargesEachPhasesWorkToItsStep) {
  Player player;
  player.addPhaseHook(FramePhase::AfterUpdate, [] { burnCpu(0.002); });
  player.addPhaseHook(FramePhase::Render, [] { burnCpu(0.004); });
  player.frame();
  // The hooks have already burnt their time in this frame, so the zeros mean that nothing was
  // measured, not that there was nothing to measure.
  for (double s : player.lastFrameSteps().cpuSeconds) EXPECT_EQ(s, 0.0) << "timing is off";

  player.setStepTiming(true);
  player.frame();
  const FrameStepTimes& t = player.lastFrameSteps();
  auto cpu = [&](FrameStep s) { return t.cpuSeconds[static_cast<int>(s)]; };
  // Work hooked in after Update is charged to the Update step. The checks are lower bounds because
  // burnCpu runs for at least the time asked, and the wall time of a single thread's work cannot
  // be shorter than its CPU time.
  EXPECT_GE(cpu(FrameStep::Update), 0.002);
  EXPECT_GE(cpu(FrameStep::Render), 0.004);
  EXPECT_GE(t.wallSeconds[static_cast<int>(FrameStep::Render)], 0.004);
  // The smaller hook alone burns 0.002 s, so charging either hook to one of these three steps
  // would break the bound.
  EXPECT_LT(cpu(FrameStep::Messages) + cpu(FrameStep::Animation) + cpu(FrameStep::Destroy), 0.002);
  EXPECT_STREQ(frameStepName(FrameStep::LateUpdate), "late update");
}

}  // namespace
}  // namespace vantrel::test

// Wake hooks: how a layer above a component's own follows it (the renderer follows cameras).
namespace vantrel::test {

class Watched : public RoutineBehaviour {
  VANTREL_OBJECT(Watched, RoutineBehaviour)
 public:
  void Awake() override { journal().push_back("watched.Awake"); }
};

// Awake is inherited, so this type journals the same "watched.Awake" as its base. What differs is
// the registered type, which is what the wake hook has to match.
class WatchedChild : public Watched {
  VANTREL_OBJECT(WatchedChild, Watched)
};

VANTREL_REGISTER(Watched) {}
VANTREL_REGISTER(WatchedChild) {}

namespace {

// Registration happens during static initialisation, before a test creates a Player, and holds for
// the whole process. The comma operator drops the result of addWakeHook and yields true, which
// gives the constant a value. The lambda compares its argument with the current player to show
// that the hook is handed the right one.
[[maybe_unused]] const bool kWatching = (Player::addWakeHook(Watched::staticType(), [](Player& p) {
                                           journal().push_back(&p == Player::currentOrNull() ? "hook" : "hook: wrong player");
                                         }),
                                         true);

TEST(WakeHooks, RunAfterTheAwakeOfTheirTypeAndOfDerivedTypesOnly) {
  Player player;
  struct Case {
    const char* name;
    std::function<void(const Ref<GameObject>&)> add;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"the type itself", [](const Ref<GameObject>& go) { go->AddComponent<Watched>(); }, {"watched.Awake", "hook"}},
      {"a derived type", [](const Ref<GameObject>& go) { go->AddComponent<WatchedChild>(); }, {"watched.Awake", "hook"}},
      {"another type", [](const Ref<GameObject>& go) { go->AddComponent<Quiet>(); }, {}},
  };
  for (const Case& c : cases) {
    journal().clear();
    auto go = GameObject::Create(c.name);
    c.add(go);
    // No frame has run: on an active object both Awake and the hook finish inside AddComponent.
    // Quiet matches neither watched type, so its expected list is empty.
    EXPECT_EQ(journal(), c.expected) << c.name;
  }

  // A component on an inactive object has not woken: its hook waits for the activation.
  journal().clear();
  auto asleep = GameObject::Create("asleep");
  asleep->SetActive(false);
  asleep->AddComponent<Watched>();
  EXPECT_TRUE(journal().empty());
  asleep->SetActive(true);
  EXPECT_EQ(journal(), (std::vector<std::string>{"watched.Awake", "hook"}));
  // Switching off and on again must add nothing. Watched journals just its Awake, so a second wake
  // or a second hook call would push the size past 2.
  asleep->SetActive(false);
  asleep->SetActive(true);
  EXPECT_EQ(journal().size(), 2u) << "a component wakes once";
}

}  // namespace
}  // namespace vantrel::test
