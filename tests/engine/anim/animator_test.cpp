// The animation player in the frame loop: events, transitions, layers, freezing, curves.
#include <gtest/gtest.h>

#include <memory>

#include "anim_test_components.h"
#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/template.h"

namespace vantrel::animtest {
namespace {

using Strings = std::vector<std::string>;

// Clips have to be written inline in this JSON; tests that need clips in files of their own go
// through Package instead.
Ref<AnimatorController> controllerFrom(const std::string& json) {
  return AnimatorController::fromJson(Json::parse(json), nullptr);
}

// One layer with one state playing an inline clip.
std::string oneClip(const std::string& clip) {
  // The layer names no default state, so the tests built on this rely on the player starting in
  // its first state, "S".
  return R"({"layers": [{"states": [{"name": "S", "clip": )" + clip + "}]}]}";
}

class AnimatorTest : public ::testing::Test {
 protected:
  // Steps of 0.1 s keep the arithmetic readable.
  Player player{std::make_unique<FixedStepClock>(0.1)};
  LogCapture log;

  // The journal is static and outlives the objects of a test, so lines from an earlier test would
  // otherwise show up in this one.
  void SetUp() override { journal().clear(); }

  // An object with an event sink and a player running `controllerJson`.
  Ref<Animator> makePlayer(const std::string& controllerJson, const std::string& name = "Anim") {
    // The object gets no parent, and its sink keeps the default label "s", which is why expected
    // journal lines start with "s:".
    auto go = GameObject::Create(name);
    go->AddComponent<EventSink>();
    auto a = go->AddComponent<Animator>();
    a->runtimeAnimatorController = controllerFrom(controllerJson);
    return a;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) player.frame();
  }
};

// ---------------------------------------------------------------- events

TEST_F(AnimatorTest, EventsFireOnceEachInTimeOrder) {
  // Each case gives a clip, a step and a number of steps. In the second, 25 steps of 0.1 s make
  // 2.5 passes: two full sets of 0, 5, 10 and then 0 and 5 of the third. In the third, one step of
  // 1.0 s over a 0.4 s loop meets the event at 0.2, 0.6 and 1.0 s, so it fires three times.
  struct Case {
    const char* name;
    const char* clip;
    double step;
    int frames;
    Strings expected;
  } cases[] = {
      {"once: start and end fire once, even long after the end",
       R"({"length": 1, "events": [{"time": 1, "function": "MarkText", "text": "end"},
                                   {"time": 0.5, "function": "MarkText", "text": "mid"},
                                   {"time": 0, "function": "MarkText", "text": "start"}]})",
       0.1, 30, {"s:MarkText(start)", "s:MarkText(mid)", "s:MarkText(end)"}},
      {"loop: every pass fires again, the end of one pass before the start of the next",
       R"({"length": 1, "loop": true, "events": [{"time": 0, "function": "MarkInt", "int": 0},
                                                 {"time": 0.5, "function": "MarkInt", "int": 5},
                                                 {"time": 1, "function": "MarkInt", "int": 10}]})",
       0.1, 25,
       {"s:MarkInt(0)", "s:MarkInt(5)", "s:MarkInt(10)", "s:MarkInt(0)", "s:MarkInt(5)", "s:MarkInt(10)",
        "s:MarkInt(0)", "s:MarkInt(5)"}},
      {"loop: one long frame crosses several passes",
       R"({"length": 0.4, "loop": true, "events": [{"time": 0.2, "function": "MarkFloat", "float": 0.2}]})", 1.0, 1,
       {"s:MarkFloat(0.2)", "s:MarkFloat(0.2)", "s:MarkFloat(0.2)"}},
      {"once: one long frame past the end fires everything once",
       R"({"length": 1, "events": [{"time": 0, "function": "Mark"}, {"time": 1, "function": "Mark"}]})", 5.0, 3,
       {"s:Mark", "s:Mark"}},
      {"zero-length clip: its event at 0 fires once",
       R"({"length": 0, "events": [{"time": 0, "function": "Mark"}]})", 0.1, 5, {"s:Mark"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journal().clear();
    auto a = makePlayer(oneClip(c.clip));
    // Advancing the animator directly, without the player's frames, lets each case choose its own
    // step while the fixture's clock stays at 0.1 s.
    for (int i = 0; i < c.frames; ++i) a->advanceSeconds(c.step);
    EXPECT_EQ(journal(), c.expected);
    // Destroy leaves the object to be removed during a frame, so one frame is run before the next
    // case. Anything it still journals is cleared at the top of the loop.
    Destroy(a->gameObject());
    player.frame();
  }
}

TEST_F(AnimatorTest, EventAtZeroFiresInTheFirstFrameAndEndEventAtTheEnd) {
  auto a = makePlayer(oneClip(R"({"length": 1, "events": [{"time": 0, "function": "MarkText", "text": "start"},
                                                         {"time": 1, "function": "MarkText", "text": "end"}]})"));
  // The first frame covers 0 to 0.1 s and has to include its own starting point, or an event at
  // exactly 0 would be lost.
  player.frame();
  EXPECT_EQ(journal(), Strings{"s:MarkText(start)"});
  frames(8);  // t = 0.9
  EXPECT_EQ(journal().size(), 1u);
  // Ten additions of 0.1 in double precision come to slightly less than 1, so a player that sums
  // its steps must allow for rounding to fire the end event in this frame.
  player.frame();  // t = 1.0 after ten steps of 0.1
  EXPECT_EQ(journal(), (Strings{"s:MarkText(start)", "s:MarkText(end)"}));
}

TEST_F(AnimatorTest, EventsReachEveryReceiverAndAFailureDoesNotStopTheFrame) {
  auto a = makePlayer(oneClip(R"({"length": 1, "events": [{"time": 0, "function": "Boom"},
                                                         {"time": 0, "function": "MarkText", "text": "after"},
                                                         {"time": 0, "function": "Nobody"},
                                                         {"time": 0.2, "function": "Nobody"}]})"));
  // Two sinks on one object show that an event goes to both, and that the exception from the first
  // does not keep the second from being called.
  auto second = a->gameObject()->AddComponent<EventSink>();
  second->label = "t";
  // A receiver on a child does not get its parent's events.
  auto child = GameObject::Create("Child");
  child->transform().SetParent(a->gameObject()->transformRef());
  child->AddComponent<EventSink>()->label = "child";
  // Three frames reach 0.3 s and so pass both "Nobody" events, at 0 and at 0.2. The missing
  // receiver is met twice, which gives the single report checked below its meaning.
  frames(3);
  // The events at 0 run in the order they are listed: "Boom" throws in both sinks, and the text
  // event after it still reaches both, in the order the sinks were added.
  EXPECT_EQ(journal(), (Strings{"s:MarkText(after)", "t:MarkText(after)"}));
  EXPECT_TRUE(log.has("Boom from s"));
  EXPECT_TRUE(log.has("Boom from t"));
  // A missing receiver is reported once, not on every call.
  auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Animator on 'Anim': animation event \"Nobody\" has no receiver"), 1);
}

// "stale" has the same time as the jump, so it is already due when JumpOther calls Play. It can
// stay out of the journal only if the player drops the rest of the old state's events at that
// moment.
TEST_F(AnimatorTest, EventThatPlaysAnotherStateEndsTheOldStatesEvents) {
  auto a = makePlayer(R"({"layers": [{"states": [
      {"name": "S", "clip": {"length": 1, "events": [{"time": 0.5, "function": "JumpOther"},
                                                   {"time": 0.5, "function": "MarkText", "text": "stale"}]}},
      {"name": "Other", "clip": {"length": 1, "events": [{"time": 0, "function": "MarkText", "text": "other"}]}}]}]})");
  // The fifth frame reaches 0.5 s and jumps; the sixth gives "Other" time to run from its start
  // and fire its own event at 0.
  frames(6);
  EXPECT_EQ(a->currentStateName(0), "Other");
  EXPECT_EQ(journal(), Strings{"s:MarkText(other)"});
}

// ---------------------------------------------------------------- transitions

constexpr const char* kMachine = R"({
  "parameters": ["go", "isFinish"],
  "layers": [{"default": "Intro", "states": [
      {"name": "Intro", "clip": {"length": 1}},
      {"name": "Loop", "clip": {"length": 1, "loop": true,
                                "events": [{"time": 0, "function": "MarkText", "text": "loop"}]}},
      {"name": "Next", "clip": {"length": 1}},
      {"name": "Finish", "clip": {"length": 1}}],
    "transitions": [
      {"from": "*", "to": "Finish", "conditions": {"isFinish": true}},
      {"from": "Intro", "to": "Loop", "exitTime": 1},
      {"from": "Loop", "to": "Next", "conditions": {"go": true}, "exitTime": 0.5}]}]})";

// The clips here last 1 s, so an exit time of 1 is the end of "Intro" whether read as seconds or
// as a share of the clip. The transition to "Finish" stays out of the way because "isFinish" is
// not set.
TEST_F(AnimatorTest, ExitTimeMovesOnAtTheEndOfTheState) {
  auto a = makePlayer(kMachine);
  // Nine frames stop at 0.9 s, one step short of the exit time, to show that the state is not left
  // early.
  frames(9);
  EXPECT_EQ(a->currentStateName(0), "Intro");
  player.frame();
  EXPECT_EQ(a->currentStateName(0), "Loop");
  player.frame();  // the new state starts from 0: its event at 0 fires
  EXPECT_EQ(journal(), Strings{"s:MarkText(loop)"});
  // The new state counts from 0 at the change, so one frame later it stands at 0.1 s.
  EXPECT_NEAR(a->stateSeconds(0), 0.1, 1e-9);
}

TEST_F(AnimatorTest, BoolConditionWithExitTimeWaitsForThatPointOfTheLoop) {
  auto a = makePlayer(kMachine);
  // Playing "Loop" before the first frame skips "Intro", so the frame counts below are times
  // within the loop.
  a->Play("Loop", 0);
  frames(7);  // 0.7 s into the loop: past the exit time of this pass
  // The bool is set at 0.7 s, after the exit point at 0.5 s has gone by. A test for "later than
  // 0.5" would leave in the next frame, at 0.8 s; the player has to wait for 1.5 s, the same point
  // of the second pass.
  a->SetBool("go", true);
  EXPECT_TRUE(a->GetBool("go"));
  frames(7);  // 1.4
  EXPECT_EQ(a->currentStateName(0), "Loop");
  player.frame();  // 1.5: half-way through the second pass
  EXPECT_EQ(a->currentStateName(0), "Next");
}

// The clip itself raises the bool, so events have to be run before transitions are checked for the
// change to happen in the frame that reaches 0.3 s.
TEST_F(AnimatorTest, AnyStateTransitionOnABoolSetByAnEvent) {
  auto a = makePlayer(R"({
    "parameters": ["go"],
    "layers": [{"states": [
        {"name": "A", "clip": {"length": 1, "loop": true, "events": [{"time": 0.3, "function": "RaiseGo"}]}},
        {"name": "B", "clip": {"length": 1}}],
      "transitions": [{"from": "*", "to": "B", "conditions": {"go": true}}]}]})");
  frames(2);
  EXPECT_EQ(a->currentStateName(0), "A");
  player.frame();  // the event sets the bool; the transition follows in the same slot
  EXPECT_EQ(a->currentStateName(0), "B");
  frames(5);  // a transition from any state does not re-enter the state it leads to
  EXPECT_EQ(a->currentStateName(0), "B");
  // "go" is still true during these five frames. If the transition from any state entered "B"
  // again each time, its clock would keep going back to 0 and could not reach 0.5 s.
  EXPECT_NEAR(a->stateSeconds(0), 0.5, 1e-9);
}

// ---------------------------------------------------------------- layers and Play

TEST_F(AnimatorTest, PlayOnTwoLayersAndItsFailures) {
  auto go = GameObject::Create("Motion");
  auto a = go->AddComponent<Animator>();
  // Each layer animates a child of its own, so a value written by the wrong layer would show up in
  // the other child.
  for (const char* n : {"L0", "L1"}) {
    auto c = GameObject::Create(n);
    c->transform().SetParent(go->transformRef());
    c->AddComponent<Tint>();
  }
  // Both layers use the same state names, but "Motion" writes 1 in the first and 2 in the second.
  // The values therefore tell which layer's state was played, which the names alone could not.
  a->runtimeAnimatorController = controllerFrom(R"({"layers": [
    {"states": [{"name": "Off", "clip": {"curves": [{"path": "L0", "type": "Tint", "property": "level", "keys": [[0, 0]]}]}},
                {"name": "Motion", "clip": {"curves": [{"path": "L0", "type": "Tint", "property": "level", "keys": [[0, 1]]}]}}]},
    {"states": [{"name": "Off", "clip": {"curves": [{"path": "L1", "type": "Tint", "property": "level", "keys": [[0, 0]]}]}},
                {"name": "Motion", "clip": {"curves": [{"path": "L1", "type": "Tint", "property": "level", "keys": [[0, 2]]}]}}]}]})");
  auto level = [&](const char* child) { return go->transform().Find(child)->GetComponent<Tint>()->level; };

  // Both calls come before the first frame, so they also cover choosing a state on a player that
  // has not run yet.
  a->Play("Motion", 0);
  a->Play("Motion", 1);
  EXPECT_EQ(level("L0"), 0);  // Play takes effect in the animation slot
  player.frame();
  EXPECT_EQ(a->currentStateName(0), "Motion");
  EXPECT_EQ(a->currentStateName(1), "Motion");
  EXPECT_EQ(level("L0"), 1);
  EXPECT_EQ(level("L1"), 2);

  // Both layers have an "Off" state. The search ends at layer 0, so layer 1 has to stay in
  // "Motion" and keep its time.
  a->Play("Off");  // no layer: the first layer that has the state
  player.frame();
  EXPECT_EQ(a->currentStateName(0), "Off");
  EXPECT_EQ(a->currentStateName(1), "Motion");

  frames(3);
  a->Play("Motion", 1);  // already playing: goes on
  // Layer 1 has run "Motion" for five frames: one after the first Play, one after Play("Off") and
  // these three. 0.5 s shows that the repeated call did not start it over.
  EXPECT_NEAR(a->stateSeconds(1), 0.5, 1e-9);
  a->Play("Motion", 1, 0.0f);  // with a time: starts over
  // The restart can be read back at once, without a frame in between, unlike the curve values,
  // which wait for the animation slot.
  EXPECT_EQ(a->stateSeconds(1), 0);

  // A wrong state, layer or parameter name is logged and otherwise ignored: the calls do not
  // throw, and the last check shows that layer 0 is still in "Off".
  a->Play("Nope", 0);
  a->Play("Motion", 2);
  EXPECT_TRUE(log.has("Animator on 'Motion': Play(\"Nope\"): no such state in layer 0"));
  EXPECT_TRUE(log.has("Animator on 'Motion': Play(\"Motion\"): no layer 2"));
  a->SetBool("missing", true);
  EXPECT_FALSE(a->GetBool("missing"));
  EXPECT_TRUE(log.has("Animator on 'Motion': SetBool: no parameter \"missing\""));
  EXPECT_EQ(a->currentStateName(0), "Off");
}

// ---------------------------------------------------------------- stopping and freezing

TEST_F(AnimatorTest, StoppedPlayersDoNotAdvanceAndResumeWhereTheyWere) {
  // The event at 0.55 s lies between the frames at 0.5 and 0.6 s, so it is due in the first frame
  // after resuming. The curve runs from 0 to 2 over 2 s, so "level" equals the time in seconds and
  // shows where the clip resumed.
  const char* ctrl = R"({"parameters": ["go"], "layers": [{"states": [
      {"name": "S", "clip": {"length": 2, "events": [{"time": 0.55, "function": "Mark"}],
                             "curves": [{"type": "Tint", "property": "level", "keys": [[0, 0], [2, 2]]}]}},
      {"name": "T"}],
    "transitions": [{"from": "*", "to": "T", "conditions": {"go": true}}]}]})";
  struct Case {
    const char* name;
    // The two steps are plain function pointers, so the lambdas must not capture anything. They
    // take both the animator and the player because the time scale belongs to the player and not
    // to the animator.
    void (*stop)(Animator&, Player&);
    void (*resume)(Animator&, Player&);
  } cases[] = {
      {"disabled player", [](Animator& a, Player&) { a.SetEnabled(false); },
       [](Animator& a, Player&) { a.SetEnabled(true); }},
      {"time scale 0", [](Animator&, Player& p) { p.timeScale = 0; }, [](Animator&, Player& p) { p.timeScale = 1; }},
      {"inactive object", [](Animator& a, Player&) { a.gameObject()->SetActive(false); },
       [](Animator& a, Player&) { a.gameObject()->SetActive(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journal().clear();
    auto a = makePlayer(ctrl);
    auto tint = a->gameObject()->AddComponent<Tint>();
    // Five frames bring the state to 0.5 s, just before its event, and that is the position the
    // stop has to preserve.
    frames(5);
    c.stop(*a, player);
    // -1 lies outside the curve's range of 0 to 2, so a write made while the player is stopped
    // could not be mistaken for this value.
    tint->level = -1;  // somebody else writes the animated field meanwhile
    a->SetBool("go", true);
    frames(10);
    EXPECT_NEAR(a->stateSeconds(0), 0.5, 1e-9);
    EXPECT_EQ(a->currentStateName(0), "S");  // no transition while stopped
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(tint->level, -1);
    // The bool goes back to false before resuming. Left true, it would let the transition to "T"
    // happen in the next frame and hide whether "S" went on from 0.5 s.
    a->SetBool("go", false);
    // For the time scale case this also restores the player shared by the whole loop; without it
    // the following case would stand still from its start.
    c.resume(*a, player);
    player.frame();
    EXPECT_NEAR(a->stateSeconds(0), 0.6, 1e-9);
    EXPECT_EQ(journal(), Strings{"s:Mark"});
    EXPECT_NEAR(tint->level, 0.6f, 1e-5);
    // The object goes before the next case so that a second animator does not write to the same
    // journal.
    Destroy(a->gameObject());
    player.frame();
  }
}

TEST_F(AnimatorTest, PlayerThatStopsItselfInAnEventFiresNothingMore) {
  auto a = makePlayer(oneClip(R"({"length": 1, "events": [{"time": 0.2, "function": "DisablePlayer"},
                                                         {"time": 0.3, "function": "Mark"}]})"));
  // Both events, at 0.2 and 0.3 s, fall into one frame, so the second is already due when the
  // first disables the player.
  player.timeScale = 5;  // one frame covers 0.5 s
  player.frame();
  EXPECT_FALSE(a->enabled());
  EXPECT_TRUE(journal().empty());

  // The time scale is still 5, so one frame would cover 0.5 s and fire this event at 0.1 s if the
  // destroyed player were run once more.
  auto b = makePlayer(oneClip(R"({"length": 1, "events": [{"time": 0.1, "function": "Mark"}]})"), "Doomed");
  DestroyImmediate(b->gameObject());
  player.frame();
  EXPECT_TRUE(journal().empty());
}

// ---------------------------------------------------------------- curves

TEST_F(AnimatorTest, CurvesOnAChildsColourAndActiveFlag) {
  // The paths in the clip start below the object that holds the animator: "Frame/Photo" goes down
  // two levels, "Badge" one. The last curve names a child that does not exist and must not keep
  // the others from being applied.
  auto go = GameObject::Create("Theme");
  auto frame = GameObject::Create("Frame");
  frame->transform().SetParent(go->transformRef());
  auto photo = GameObject::Create("Photo");
  photo->transform().SetParent(frame->transformRef());
  auto tint = photo->AddComponent<Tint>();
  auto badge = GameObject::Create("Badge");
  badge->transform().SetParent(go->transformRef());

  auto a = go->AddComponent<Animator>();
  a->runtimeAnimatorController = controllerFrom(oneClip(R"({"length": 1, "curves": [
      {"path": "Frame/Photo", "type": "Tint", "property": "color.a", "keys": [[0, 0], [1, 1]]},
      {"path": "Frame/Photo", "type": "Tint", "property": "color.g", "interpolation": "constant",
       "keys": [[0, 0.25], [0.5, 0.75]]},
      {"path": "Frame/Photo", "type": "Tint", "property": "color.r", "interpolation": "smooth",
       "keys": [[0, 0], [1, 1]]},
      {"path": "Badge", "type": "GameObject", "property": "active", "interpolation": "constant",
       "keys": [[0, 1], [0.6, 0]]},
      {"path": "Frame/Gone", "type": "Tint", "property": "level", "keys": [[0, 1]]}]})"));

  frames(3);  // 0.3 s
  EXPECT_NEAR(tint->color.a, 0.3f, 1e-5);
  EXPECT_FLOAT_EQ(tint->color.g, 0.25f);
  // The smooth curve follows 3t² - 2t³ between its keys: at t = 0.3 that is 0.27 - 0.054 = 0.216,
  // clearly apart from the linear 0.3.
  EXPECT_NEAR(tint->color.r, 3 * 0.09f - 2 * 0.027f, 1e-5);
  EXPECT_FLOAT_EQ(tint->color.b, 1);  // parts without a curve are left alone
  EXPECT_TRUE(badge->activeSelf());
  // 0.7 s is past the second key of both constant curves, at 0.5 and 0.6 s. The green part steps
  // to 0.75 and the badge is switched off, with no values in between.
  frames(4);  // 0.7 s
  EXPECT_FLOAT_EQ(tint->color.g, 0.75f);
  EXPECT_FALSE(badge->activeSelf());
  // These frames take the time to 1.7 s, well past the length of 1 s, where alpha has to keep the
  // value of its last key.
  frames(10);  // held at the end of a clip that does not loop
  EXPECT_FLOAT_EQ(tint->color.a, 1);

  // A binding that points nowhere is reported once, however many frames it is tried.
  auto lines = log.lines();
  // Seventeen frames have tried the broken binding by now. The search is for the path alone, so a
  // report worded differently would be counted too.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Frame/Gone") != std::string::npos; }),
            1);
  EXPECT_TRUE(log.has("Animator on 'Theme': clip 'S' cannot animate Frame/Gone/Tint.level: no child at \"Frame/Gone\""));
}

TEST_F(AnimatorTest, CurvesFollowTheHierarchyWhenItChanges) {
  auto go = GameObject::Create("Theme");
  auto a = go->AddComponent<Animator>();
  a->runtimeAnimatorController = controllerFrom(oneClip(
      R"({"length": 10, "curves": [{"path": "Photo", "type": "Tint", "property": "level", "keys": [[0, 0], [10, 10]]}]})"));
  // Each new object starts with "level" at 0 and the curve's value equals the time in seconds, so
  // a photo's level tells up to which time it was animated.
  auto makePhoto = [&] {
    auto p = GameObject::Create("Photo");
    p->transform().SetParent(go->transformRef());
    return p->AddComponent<Tint>();
  };
  auto first = makePhoto();
  frames(2);
  EXPECT_NEAR(first->level, 0.2f, 1e-5);

  // Replaced by a new object of the same name (a respawned photo slot).
  DestroyImmediate(first->gameObject());
  auto second = makePhoto();
  player.frame();
  EXPECT_NEAR(second->level, 0.3f, 1e-5);

  // Moved out of the animated tree: no longer written; a newcomer at the path is.
  second->gameObject()->transform().SetParent(Ref<Transform>());
  auto third = makePhoto();
  // The clip moves on to 0.4 s. The photo that was moved away keeps 0.3 from its last frame in the
  // tree, while the newcomer gets the current value without passing through earlier ones.
  player.frame();
  EXPECT_NEAR(second->level, 0.3f, 1e-5);
  EXPECT_NEAR(third->level, 0.4f, 1e-5);
}

// ---------------------------------------------------------------- templates and clip lists

TEST_F(AnimatorTest, TemplateSetsControllerByAssetAndClipLengthsAreReadable) {
  // The controller names its clips by path, so loading it also loads them through the package.
  // Clip "a" is used by both layers and "b" by one.
  Package pkg;
  pkg.files["a.clip.json"] = R"({"length": 1.5, "events": [{"time": 0, "function": "Mark"}]})";
  pkg.files["b.clip.json"] = R"({"length": 2.25})";
  pkg.files["Theme.controller.json"] = R"({"layers": [
      {"states": [{"name": "A", "clip": "a.clip.json"}, {"name": "B", "clip": "b.clip.json"}]},
      {"states": [{"name": "A", "clip": "a.clip.json"}]}]})";
  TemplateBuilder b;
  int root = b.object("Theme");
  b.component(root, "EventSink");
  b.component(root, "Animator", {{"runtimeAnimatorController", {{"asset", "Theme.controller.json"}}}, {"enabled", false}});
  // The name given here must be the same text as the "asset" value in the Animator's data, since
  // that is what ties the field to the loaded controller.
  b.asset("Theme.controller.json", pkg.load("Theme.controller.json"));
  auto go = Instantiate(b.build());

  auto a = go->GetComponent<Animator>();
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->enabled());
  // The sum is 1.5 + 2.25 = 3.75, so the list holds a clip once even when several states use it;
  // counting "a" for both layers would give 5.25.
  float total = 0;
  for (const auto& clip : a->runtimeAnimatorController->animationClips()) total += clip->length;
  EXPECT_FLOAT_EQ(total, 3.75f);
  auto field = readField(*a, "runtimeAnimatorController");
  ASSERT_TRUE(field);
  // Read as a field, the controller is shown by its name: "Theme.controller.json" without the
  // suffix.
  EXPECT_EQ(field->toJson(), "Theme");

  player.frame();
  EXPECT_TRUE(journal().empty());  // disabled by the template
  a->SetEnabled(true);
  player.frame();
  EXPECT_EQ(journal(), (Strings{"s:Mark", "s:Mark"}));  // layers 0 and 1 both play clip a
}

TEST_F(AnimatorTest, ReplacingTheControllerRestartsOnIt) {
  auto a = makePlayer(oneClip(R"({"length": 1, "events": [{"time": 0, "function": "MarkText", "text": "first"}]})"));
  frames(3);
  a->runtimeAnimatorController = controllerFrom(
      R"({"parameters": [{"name": "p", "default": true}],
          "layers": [{"states": [{"name": "New", "clip": {"length": 1, "events": [{"time": 0, "function": "MarkText", "text": "second"}]}}]}]})");
  // Parameters and current state already come from the new controller here, before any frame has
  // run on it.
  EXPECT_TRUE(a->GetBool("p"));
  EXPECT_EQ(a->currentStateName(0), "New");
  player.frame();
  EXPECT_EQ(journal(), (Strings{"s:MarkText(first)", "s:MarkText(second)"}));

  // Replaced from inside one of its own events: the old clip's remaining events do not fire and
  // the new controller starts cleanly.
  EventSink::swapTo = a->runtimeAnimatorController;
  // No reference to this controller is kept in the test, so it has to stay alive during the swap
  // through the player that is still running its event.
  a->runtimeAnimatorController = controllerFrom(oneClip(R"({"length": 1, "events": [
      {"time": 0.1, "function": "SwapController"}, {"time": 0.1, "function": "MarkText", "text": "stale"}]})"));
  // The first frame reaches 0.1 s, where the swap happens; the later ones run "New" from its
  // start, which adds "second" to the journal once more.
  frames(3);
  EXPECT_EQ(a->currentStateName(0), "New");
  EXPECT_EQ(journal(), (Strings{"s:MarkText(first)", "s:MarkText(second)", "s:MarkText(second)"}));

  a->runtimeAnimatorController = nullptr;
  // A player without a controller has to get through a frame, and a Play on it is answered with a
  // log line rather than an exception.
  player.frame();
  a->Play("New");
  EXPECT_TRUE(log.has("Animator on 'Anim': Play(\"New\") without a controller"));
}

}  // namespace
}  // namespace vantrel::animtest
