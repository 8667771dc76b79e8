// Clip and controller files read from bytes through the registered asset readers.
#include <gtest/gtest.h>

#include "anim_test_components.h"
#include "engine/anim/animator_controller.h"

namespace vantrel::animtest {
namespace {

// The clip's text is out of order and leaves members out, so the checks cover sorting and defaults
// as well as plain reading. Keys come in both forms, as a [time, value] array and as an object.
TEST(AnimJson, ClipReadsCurvesKeysAndEvents) {
  Package pkg;
  pkg.files["anim/Intro.clip.json"] = R"({
    "loop": true,
    "curves": [
      {"path": "Frame/Photo", "type": "Tint", "property": "color.a", "interpolation": "constant",
       "keys": [[0.5, 1], [0, 0], {"time": 1, "value": 2, "interpolation": "smooth", "outTangent": 3}]},
      {"type": "GameObject", "property": "active", "keys": [[0, 1]]}
    ],
    "events": [{"time": 1.5, "function": "MarkText", "text": "end"},
               {"time": 0, "function": "MarkInt", "int": 7, "float": 0.25}]
  })";
  auto clip = pkg.load("anim/Intro.clip.json").as<AnimationClip>();
  ASSERT_TRUE(clip);
  // The name comes from the file name without its directory and the .clip.json ending.
  EXPECT_EQ(clip->name, "Intro");
  EXPECT_TRUE(clip->isLooping());
  // The last key is at 1 and the last event at 1.5, so the event decides.
  EXPECT_FLOAT_EQ(clip->length, 1.5f);  // no length given: the last key or event
  ASSERT_EQ(clip->curves.size(), 2u);
  const auto& keys = clip->curves[0].keys;
  ASSERT_EQ(keys.size(), 3u);  // sorted by time; the curve's interpolation is the default
  // The file lists the keys at 0.5, 0 and 1; after sorting, the one written second is first.
  EXPECT_FLOAT_EQ(keys[0].time, 0);
  EXPECT_EQ(keys[0].interpolation, KeyInterpolation::Constant);
  // The key's own interpolation wins over the curve's "constant".
  EXPECT_EQ(keys[2].interpolation, KeyInterpolation::Smooth);
  EXPECT_FLOAT_EQ(keys[2].outTangent, 3);
  // Neither this curve nor its key names an interpolation, which leaves Linear.
  EXPECT_EQ(clip->curves[1].keys[0].interpolation, KeyInterpolation::Linear);
  ASSERT_EQ(clip->events.size(), 2u);
  // Events are sorted by time too: MarkInt at 0 is second in the file and first here.
  EXPECT_EQ(clip->events[0].function, "MarkInt");
  EXPECT_EQ(clip->events[0].intParameter, 7);
  EXPECT_FLOAT_EQ(clip->events[0].floatParameter, 0.25f);
  EXPECT_EQ(clip->events[1].stringParameter, "end");
}

// One curve holds all three interpolations, one per segment, so each case picks its rule by its
// time alone.
TEST(AnimJson, CurveEvaluationByInterpolation) {
  AnimationCurve c;
  // A key's interpolation governs the stretch from it to the next key: linear from 0 to 1,
  // constant from 1 to 2, smooth from 2 to 3. The last key starts no stretch and leaves the rest
  // at its defaults.
  c.keys = {{0, 0, 0, 0, KeyInterpolation::Linear}, {1, 10, 0, 0, KeyInterpolation::Constant},
            {2, 20, 0, 0, KeyInterpolation::Smooth}, {3, 30}};
  struct Case {
    float t, expected;
  } cases[] = {{-1, 0}, {0.25f, 2.5f}, {1.5f, 10}, {2.5f, 25}, {2.25f, 20 + 10 * 0.15625f}, {9, 30}};
  // Times outside the keys give the first or last value: 0 at -1, 30 at 9. With flat tangents the
  // smooth stretch follows 3s^2 - 2s^3: at 2.25, s is 0.25, which gives 0.1875 - 0.03125 = 0.15625
  // of the rise of 10, so 21.5625.
  for (const auto& k : cases) EXPECT_NEAR(c.evaluate(k.t), k.expected, 1e-4) << "at " << k.t;
}

// The states cover a clip by path, the same path twice, a clip written inline and no clip at all.
TEST(AnimJson, ControllerResolvesClipsByPackagePath) {
  Package pkg;
  pkg.files["anim/a.clip.json"] = R"({"length": 2})";
  pkg.files["anim/b.clip.json"] = R"({"length": 0.5, "loop": true})";
  pkg.files["anim/Theme.controller.json"] = R"({
    "parameters": ["isFade", {"name": "isLoop", "default": true}],
    "layers": [
      {"name": "Base", "default": "Loop",
       "states": [{"name": "Intro", "clip": "anim/a.clip.json"},
                  {"name": "Loop", "clip": "anim/b.clip.json", "speed": 2},
                  {"name": "Again", "clip": "anim/a.clip.json", "loop": true},
                  {"name": "Inline", "clip": {"length": 3}},
                  {"name": "Empty"}],
       "transitions": [{"from": "*", "to": "Intro", "conditions": {"isFade": true}},
                       {"from": "Intro", "to": "Loop", "exitTime": 1}]}
    ]
  })";
  auto ctrl = pkg.load("anim/Theme.controller.json").as<AnimatorController>();
  ASSERT_TRUE(ctrl);
  EXPECT_EQ(ctrl->name, "Theme");
  ASSERT_EQ(ctrl->parameters.size(), 2u);
  // A parameter may be a bare name or an object; only the object form sets a default here.
  EXPECT_TRUE(ctrl->parameters[1].defaultValue);
  const AnimatorLayer& l = ctrl->layers.at(0);
  // Names of states become indexes into the layer's list: "Loop" is the second state, so 1.
  EXPECT_EQ(l.defaultState, 1);
  EXPECT_FLOAT_EQ(l.states[1].speed, 2);
  EXPECT_TRUE(l.states[2].loops());  // the state overrides the clip
  EXPECT_EQ(l.states[0].clip, l.states[2].clip);  // one clip object per package path
  ASSERT_EQ(l.transitions.size(), 2u);
  // The "*" becomes a marker value and not an index, so code that looks up the source state must
  // test for it first.
  EXPECT_EQ(l.transitions[0].from, AnimatorTransition::kAnyState);
  EXPECT_EQ(l.transitions[1].from, 0);
  EXPECT_FLOAT_EQ(*l.transitions[1].exitTime, 1);

  // Each clip once, in order of first use: the sum a component computes from them.
  auto clips = ctrl->animationClips();
  // Five states give three clips: Again shares the clip of Intro, and Empty has none.
  ASSERT_EQ(clips.size(), 3u);
  float total = 0;
  for (const auto& c : clips) total += c->length;
  // 2 + 0.5 + 3 = 5.5. These are the clips' own lengths; the speed of 2 on the Loop state does not
  // shorten its clip here.
  EXPECT_FLOAT_EQ(total, 5.5f);
}

// Bad files fail with an AssetError whose message names the JSON member at fault.
TEST(AnimJson, BadFilesNameTheMemberAtFault) {
  // The expected text is only a part of the message. It starts with the path of the member where
  // there is one, with indexes counted from 0.
  struct Case {
    const char* file;
    const char* text;
    const char* expected;
  } cases[] = {
      {"x.clip.json", "{\"length\": ", "invalid JSON"},
      {"x.clip.json", "[]", "expected an object"},
      {"x.clip.json", R"({"length": -1})", "length: must not be negative"},
      {"x.clip.json", R"({"lenght": 1})", "lenght: unknown member"},
      {"x.clip.json", R"({"curves": [{"type": "Nope", "property": "x", "keys": [[0, 1]]}]})",
       "curves[0].type: unknown type \"Nope\""},
      {"x.clip.json", R"({"curves": [{"type": "Tint", "property": "colour.a", "keys": [[0, 1]]}]})",
       "curves[0].property: Tint has no field \"colour\""},
      {"x.clip.json", R"({"curves": [{"type": "Tint", "property": "level", "keys": []}]})",
       "curves[0].keys: a curve needs at least one key"},
      {"x.clip.json", R"({"curves": [{"type": "Tint", "property": "level", "keys": [[0, 1], [1, 2, "cubic"]]}]})",
       "curves[0].keys[1][2]: unknown interpolation \"cubic\""},
      {"x.clip.json", R"({"curves": [{"path": "a//b", "type": "Tint", "property": "level", "keys": [[0, 1]]}]})",
       "curves[0].path"},
      {"x.clip.json", R"({"length": 1, "events": [{"time": 0.5, "function": "Mark"}, {"time": 2, "function": "Mark"}]})",
       "events[1].time: event at 2"},
      {"x.clip.json", R"({"events": [{"time": 0, "function": "Mark", "int": 1.5}]})",
       "events[0].int: expected an integer"},
      {"x.clip.json", R"({"events": [{"time": 0, "function": "Mark", "int": 99999999999}]})",
       "events[0].int: integer out of range"},
      {"x.clip.json", R"({"events": [{"time": 1e300, "function": "Mark"}]})", "events[0].time: expected a finite"},
      {"x.clip.json", R"({"events": [{"time": 0}]})", "events[0].function: missing"},
      {"x.controller.json", R"({"layers": [{"states": [{"name": "A", "clip": "missing.clip.json"}]}]})",
       "layers[0].states[0].clip: no file \"missing.clip.json\""},
      {"x.controller.json", R"({"layers": [{"states": [{"name": "A"}, {"name": "A"}]}]})",
       "layers[0].states[1].name: a second state named \"A\""},
      {"x.controller.json", R"({"layers": [{"states": [{"name": "A", "speed": -1}]}]})",
       "layers[0].states[0].speed: must not be negative"},
      {"x.controller.json", R"({"layers": [{"default": "B", "states": [{"name": "A"}]}]})",
       "layers[0].default: no state \"B\""},
      {"x.controller.json", R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "C", "exitTime": 1}]}]})",
       "layers[0].transitions[0].to: no state \"C\""},
      {"x.controller.json", R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "*", "to": "A", "conditions": {"go": true}}]}]})",
       "layers[0].transitions[0].conditions.go: no parameter \"go\""},
      {"x.controller.json", R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "*", "to": "A"}]}]})",
       "layers[0].transitions[0]: a transition needs a condition or an exit time"},
      {"x.controller.json", R"({"parameters": ["p", "p"]})", "parameters[1]: a second parameter named \"p\""},
      {"x.controller.json", R"({"layers": [{"states": [{"name": "A", "clip": "other.controller.json"}]}]})",
       "layers[0].states[0].clip: \"other.controller.json\" is of type AnimatorController, not AnimationClip"},
  };
  // Each case gets a new package, since the cases reuse the same file names with different
  // contents.
  for (const auto& c : cases) {
    Package pkg;
    pkg.files[c.file] = c.text;
    // A valid, empty controller for the last case, which refers to it where a clip is required.
    pkg.files["other.controller.json"] = "{}";
    try {
      pkg.load(c.file);
      // Reached only when load did not throw. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const AssetError& e) {
      // Searching for a part leaves the message free to say more, such as the name of the file.
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
          << "for " << c.text << "\n  got: " << e.what();
    }
  }
}

}  // namespace
}  // namespace vantrel::animtest
