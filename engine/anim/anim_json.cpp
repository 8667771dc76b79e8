// JSON forms of clips and controllers (docs/animation.md), and their asset readers.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "engine/anim/animation_clip.h"
#include "engine/anim/animator_controller.h"
#include "engine/assets/asset_readers.h"

namespace vantrel {
namespace {

// ---------------------------------------------------------------- helpers

std::string member(const std::string& path, std::string_view key) {
  // A root member has no prefix, so paths grow as "curves", "curves[2]", "curves[2].keys"; the
  // root callers pass "" as their path.
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}
std::string index(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Being noreturn, it lets interpolationFrom end on a call to fail without a return value, and lets
// the code after a failed check rely on what was checked.
[[noreturn]] void fail(const std::string& path, const std::string& message) { throw AnimationJsonError(path, message); }

void requireObject(const Json& j, const std::string& path) {
  if (!j.is_object()) fail(path, std::string("expected an object, found ") + j.type_name());
}

void requireArray(const Json& j, const std::string& path) {
  if (!j.is_array()) fail(path, std::string("expected an array, found ") + j.type_name());
}

// Rejects members other than `known`, so that a misspelt member does not pass unnoticed.
void onlyMembers(const Json& j, const std::string& path, std::initializer_list<std::string_view> known) {
  // it.key() needs an object, so callers run requireObject on the same value first. The message
  // carries the path of the stray member, not of the object around it.
  for (auto it = j.begin(); it != j.end(); ++it)
    if (std::find(known.begin(), known.end(), it.key()) == known.end()) fail(member(path, it.key()), "unknown member");
}

// The result refers into `obj` and lives no longer than the document. A member given as null
// counts as present here; the typed reader it is then passed to rejects it.
const Json& required(const Json& obj, std::string_view key, const std::string& path) {
  auto it = obj.find(std::string(key));
  if (it == obj.end()) fail(member(path, key), "missing");
  return *it;
}

float number(const Json& j, const std::string& path) {
  if (!j.is_number()) fail(path, std::string("expected a number, found ") + j.type_name());
  // Read as double and checked before narrowing, because converting a double outside float's range
  // is undefined. 1e39 is a valid double but above float's maximum of about 3.4e38, so it fails
  // here. Integers are accepted as numbers too.
  double v = j.get<double>();
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) fail(path, "expected a finite number");
  return static_cast<float>(v);
}

// The fallback stands in for an absent member only. One that is present with the wrong type, null
// included, still fails with its own path.
float numberOr(const Json& obj, std::string_view key, const std::string& path, float fallback) {
  auto it = obj.find(std::string(key));
  return it == obj.end() ? fallback : number(*it, member(path, key));
}

float nonNegative(const Json& j, const std::string& path) {
  float v = number(j, path);
  if (v < 0) fail(path, "must not be negative");
  return v;
}

int integer(const Json& j, const std::string& path) {
  // Judged by how the number is written: 2 passes, 2.0 is stored as floating point and fails.
  if (!j.is_number_integer()) fail(path, std::string("expected an integer, found ") + j.type_name());
  // The parser stores non-negative integers as unsigned, so they are compared as unsigned. Read as
  // int64_t, 18446744073709551615 would turn into -1 and pass the range check. 2147483648 fails in
  // the first branch, -2147483649 in the second.
  if (j.is_number_unsigned() ? j.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int>::max())
                             : (j.get<int64_t>() > std::numeric_limits<int>::max() ||
                                j.get<int64_t>() < std::numeric_limits<int>::min()))
    fail(path, "integer out of range");
  return static_cast<int>(j.get<int64_t>());
}

bool boolean(const Json& j, const std::string& path) {
  if (!j.is_boolean()) fail(path, std::string("expected true or false, found ") + j.type_name());
  return j.get<bool>();
}

std::string text(const Json& j, const std::string& path) {
  if (!j.is_string()) fail(path, std::string("expected a string, found ") + j.type_name());
  return j.get<std::string>();
}

std::string textOr(const Json& obj, std::string_view key, const std::string& path, std::string fallback) {
  auto it = obj.find(std::string(key));
  return it == obj.end() ? fallback : text(*it, member(path, key));
}

// Syntax errors have no member path yet, so they become a plain AssetError with the parser's own
// message instead of going through fail.
Json parseDocument(const AssetSource& s) {
  try {
    return Json::parse(s.text());
  } catch (const Json::parse_error& e) {
    throw AssetError(std::string("invalid JSON: ") + e.what());
  }
}

// "anim/Intro.clip.json" -> "Intro"
std::string stem(std::string_view path, std::string_view suffix) {
  auto slash = path.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Cuts by length without comparing the text, so the path has to end in `suffix`. A base name
  // shorter than the suffix is kept whole.
  if (base.size() >= suffix.size()) base.remove_suffix(suffix.size());
  return std::string(base);
}

// ---------------------------------------------------------------- clips

KeyInterpolation interpolationFrom(const Json& j, const std::string& path) {
  std::string s = text(j, path);
  if (s == "constant") return KeyInterpolation::Constant;
  if (s == "linear") return KeyInterpolation::Linear;
  if (s == "smooth") return KeyInterpolation::Smooth;
  fail(path, "unknown interpolation \"" + s + "\" (expected \"constant\", \"linear\" or \"smooth\")");
}

// Reads one key in either form. `fallback` is the curve's interpolation, which a key's own setting
// overrides: with a linear curve, [0.5, 1] is linear and [0.5, 1, "smooth"] is smooth.
Keyframe keyFrom(const Json& j, const std::string& path, KeyInterpolation fallback) {
  Keyframe k;
  k.interpolation = fallback;
  std::string timePath;
  if (j.is_array()) {
    // Short form: [time, value] or [time, value, interpolation].
    if (j.size() < 2 || j.size() > 3) fail(path, "expected [time, value] or [time, value, interpolation]");
    // Kept for the check on negative times after both branches, so that it reports "keys[0][0]"
    // for the short form and "keys[0].time" for the long one.
    timePath = index(path, 0);
    k.time = number(j[0], timePath);
    k.value = number(j[1], index(path, 1));
    if (j.size() == 3) k.interpolation = interpolationFrom(j[2], index(path, 2));
  } else {
    requireObject(j, path);
    onlyMembers(j, path, {"time", "value", "interpolation", "inTangent", "outTangent"});
    timePath = member(path, "time");
    k.time = number(required(j, "time", path), timePath);
    k.value = number(required(j, "value", path), member(path, "value"));
    // operator[] on a const Json must not be given a missing key, so contains() has to come first.
    // The same holds for the other optional members read this way.
    if (j.contains("interpolation")) k.interpolation = interpolationFrom(j["interpolation"], member(path, "interpolation"));
    k.inTangent = numberOr(j, "inTangent", path, 0);
    k.outTangent = numberOr(j, "outTangent", path, 0);
  }
  if (k.time < 0) fail(timePath, "a key's time must not be negative");
  return k;
}

// Builds one curve and checks it against the type registry, so a type must be registered before
// clips that animate it are read.
AnimationCurve curveFrom(const Json& j, const std::string& path) {
  requireObject(j, path);
  onlyMembers(j, path, {"path", "type", "property", "interpolation", "keys"});
  AnimationCurve c;
  c.path = textOr(j, "path", path, "");
  // An empty path is valid and is tested first, since front() and back() need a non-empty string.
  // "Body/Arm" passes; "/Body", "Body/" and "Body//Arm" fail.
  if (!c.path.empty() && (c.path.front() == '/' || c.path.back() == '/' || c.path.find("//") != std::string::npos))
    fail(member(path, "path"), "\"" + c.path + "\" is not a child path (names separated by single '/')");
  c.typeName = text(required(j, "type", path), member(path, "type"));
  c.property = text(required(j, "property", path), member(path, "property"));

  // Bindings are resolved on the live objects; here the type and field are checked so that a
  // misspelt name is reported with the file rather than silently animating nothing.
  const TypeInfo* type = Registry::find(c.typeName);
  if (!type) fail(member(path, "type"), "unknown type \"" + c.typeName + "\"");
  if (!type->isA(GameObject::staticType()) && !type->isA(Component::staticType()))
    fail(member(path, "type"), "\"" + c.typeName + "\" is neither GameObject nor a component type");
  // The lookup takes the field name without its part, so the two messages below name the field
  // rather than the whole property.
  auto [field, part] = c.fieldAndPart();
  const FieldInfo* f = type->findField(field);
  if (!f) fail(member(path, "property"), c.typeName + " has no field \"" + std::string(field) + "\"");
  // A field can be animated when its registry entry has a float setter; being registered is not
  // enough.
  if (!f->setFloat) fail(member(path, "property"), c.typeName + "." + std::string(field) + " cannot be animated");

  // Order of precedence for a key: its own interpolation, then the curve's, then linear.
  KeyInterpolation fallback = KeyInterpolation::Linear;
  if (j.contains("interpolation")) fallback = interpolationFrom(j["interpolation"], member(path, "interpolation"));
  const Json& keys = required(j, "keys", path);
  std::string kp = member(path, "keys");
  requireArray(keys, kp);
  // Curves built here therefore hold at least one key.
  if (keys.empty()) fail(kp, "a curve needs at least one key");
  for (size_t i = 0; i < keys.size(); ++i) c.keys.push_back(keyFrom(keys[i], index(kp, i), fallback));
  return c;
}

AnimationEvent eventFrom(const Json& j, const std::string& path) {
  requireObject(j, path);
  onlyMembers(j, path, {"time", "function", "int", "float", "text"});
  AnimationEvent e;
  e.time = number(required(j, "time", path), member(path, "time"));
  if (e.time < 0) fail(member(path, "time"), "an event's time must not be negative");
  e.function = text(required(j, "function", path), member(path, "function"));
  if (e.function.empty()) fail(member(path, "function"), "empty operation name");
  if (j.contains("int")) e.intParameter = integer(j["int"], member(path, "int"));
  e.floatParameter = numberOr(j, "float", path, 0);
  e.stringParameter = textOr(j, "text", path, "");
  return e;
}

// Shared by clip files and clips written inline in a state. `path` is empty for a file and, for
// example, "layers[0].states[1].clip" for an inline clip, so errors point into the controller.
// `name` is used when the JSON gives none.
Ref<AnimationClip> clipFrom(const Json& j, const std::string& path, const std::string& name) {
  requireObject(j, path);
  onlyMembers(j, path, {"name", "length", "loop", "curves", "events"});
  auto clip = makeObject<AnimationClip>();
  clip->name = textOr(j, "name", path, name);
  if (j.contains("loop")) clip->loop = boolean(j["loop"], member(path, "loop"));
  if (j.contains("curves")) {
    std::string cp = member(path, "curves");
    requireArray(j["curves"], cp);
    for (size_t i = 0; i < j["curves"].size(); ++i) clip->curves.push_back(curveFrom(j["curves"][i], index(cp, i)));
  }
  if (j.contains("events")) {
    std::string ep = member(path, "events");
    requireArray(j["events"], ep);
    for (size_t i = 0; i < j["events"].size(); ++i) {
      clip->events.push_back(eventFrom(j["events"][i], index(ep, i)));
      // Records the event's position in the file while the order is still that of the file, before
      // normalize() runs.
      clip->events.back().fileIndex = static_cast<int>(i);
    }
  }
  if (j.contains("length")) {
    clip->length = nonNegative(j["length"], member(path, "length"));
    // Events are still in file order here, so `i` is also the index to report. An event exactly at
    // the end is allowed: with a length of 2, a time of 2 passes and 2.5 fails. Keys are not held
    // to the length.
    for (size_t i = 0; i < clip->events.size(); ++i)
      if (clip->events[i].time > clip->length)
        fail(member(index(member(path, "events"), i), "time"),
             "event at " + std::to_string(clip->events[i].time) + " s is past the clip's length of " +
                 std::to_string(clip->length) + " s");
  } else {
    // Without a length the clip lasts until its last key or event.
    float end = 0;
    // Looks at every key, because nothing above requires them to be in time order. Keys up to 1.5
    // and an event at 2 give a length of 2; a clip with neither gets 0.
    for (const auto& c : clip->curves)
      for (const auto& k : c.keys) end = std::max(end, k.time);
    for (const auto& e : clip->events) end = std::max(end, e.time);
    clip->length = end;
  }
  // Comes last, once curves, events and length are all in place.
  clip->normalize();
  return clip;
}

// ---------------------------------------------------------------- controllers

AnimatorState stateFrom(const Json& j, const std::string& path, const ClipResolver& clips) {
  requireObject(j, path);
  onlyMembers(j, path, {"name", "clip", "speed", "loop"});
  AnimatorState s;
  s.name = text(required(j, "name", path), member(path, "name"));
  if (s.name.empty()) fail(member(path, "name"), "a state needs a name");
  // A state may have no clip: a missing member and an explicit null mean the same here, while
  // other optional members reject null.
  if (auto it = j.find("clip"); it != j.end() && !it->is_null()) {
    std::string cp = member(path, "clip");
    if (it->is_object()) {
      s.clip = clipFrom(*it, cp, s.name);
    } else {
      std::string clipPath = text(*it, cp);
      // The resolver may be empty. Controllers whose clips are all inline load without one; a clip
      // given by path then fails here.
      if (!clips) fail(cp, "clips cannot be looked up here; give the clip inline");
      Ref<AnimationClip> c;
      // Whatever the resolver throws is raised again with the path of this state's clip, so the
      // error shows which state asked for it. The check for a null result stays outside the try so
      // its message is not wrapped a second time.
      try {
        c = clips(clipPath);
      } catch (const std::exception& e) {
        fail(cp, e.what());
      }
      if (!c.get()) fail(cp, "no clip \"" + clipPath + "\"");
      s.clip = c;
    }
  }
  // A speed of 0 is accepted.
  if (j.contains("speed")) s.speed = nonNegative(j["speed"], member(path, "speed"));
  if (j.contains("loop")) s.loop = boolean(j["loop"], member(path, "loop"));
  return s;
}

// Turns a state's name into its index in layer.states, so the layer's states must have been read
// already.
int stateIndex(const AnimatorLayer& layer, const Json& j, const std::string& path) {
  std::string n = text(j, path);
  int i = layer.findState(n);
  if (i < 0) fail(path, "no state \"" + n + "\" in layer \"" + layer.name + "\"");
  return i;
}

AnimatorTransition transitionFrom(const Json& j, const std::string& path, const AnimatorLayer& layer,
                                  const AnimatorController& ctrl) {
  requireObject(j, path);
  onlyMembers(j, path, {"from", "to", "conditions", "exitTime"});
  AnimatorTransition t;
  const Json& from = required(j, "from", path);
  // "*" is tested before the name lookup, so as a source it always means any state, even if a
  // state has that name. It has no such meaning for "to".
  if (from.is_string() && from.get<std::string>() == "*") t.from = AnimatorTransition::kAnyState;
  else t.from = stateIndex(layer, from, member(path, "from"));
  t.to = stateIndex(layer, required(j, "to", path), member(path, "to"));
  if (auto it = j.find("conditions"); it != j.end()) {
    std::string cp = member(path, "conditions");
    requireObject(*it, cp);
    // Conditions are an object of parameter names and wanted values, such as {"open": true}. Each
    // is stored with the parameter's index, so the controller's parameters must be complete and
    // keep their order.
    for (auto c = it->begin(); c != it->end(); ++c) {
      int p = ctrl.findParameter(c.key());
      if (p < 0) fail(member(cp, c.key()), "no parameter \"" + c.key() + "\"");
      t.conditions.push_back({p, boolean(c.value(), member(cp, c.key()))});
    }
  }
  if (j.contains("exitTime")) t.exitTime = nonNegative(j["exitTime"], member(path, "exitTime"));
  // An empty "conditions" object counts as none, so it needs an exit time as well.
  if (t.conditions.empty() && !t.exitTime)
    fail(path, "a transition needs a condition or an exit time, or it would fire every frame");
  return t;
}

AnimatorLayer layerFrom(const Json& j, const std::string& path, const ClipResolver& clips,
                        const AnimatorController& ctrl, size_t layerIndex) {
  requireObject(j, path);
  onlyMembers(j, path, {"name", "default", "states", "transitions"});
  AnimatorLayer layer;
  layer.name = textOr(j, "name", path, "Layer " + std::to_string(layerIndex));
  // States are read first whatever the member order in the file, because "default" and the
  // transitions name states that must already be in the layer.
  if (auto it = j.find("states"); it != j.end()) {
    std::string sp = member(path, "states");
    requireArray(*it, sp);
    for (size_t i = 0; i < it->size(); ++i) {
      AnimatorState s = stateFrom((*it)[i], index(sp, i), clips);
      // Checked before the state is added, so it cannot match itself. Unique names keep each name
      // tied to one index.
      if (layer.findState(s.name) >= 0)
        fail(member(index(sp, i), "name"), "a second state named \"" + s.name + "\" in this layer");
      layer.states.push_back(std::move(s));
    }
  }
  if (j.contains("default")) layer.defaultState = stateIndex(layer, j["default"], member(path, "default"));
  if (auto it = j.find("transitions"); it != j.end()) {
    std::string tp = member(path, "transitions");
    requireArray(*it, tp);
    for (size_t i = 0; i < it->size(); ++i) layer.transitions.push_back(transitionFrom((*it)[i], index(tp, i), layer, ctrl));
  }
  return layer;
}

}  // namespace

Ref<AnimationClip> AnimationClip::fromJson(const Json& j, const std::string& name) { return clipFrom(j, "", name); }

// Reads parameters before layers, since transitions look parameters up in `ctrl`. `clips` is
// called while loading and may be empty if no state refers to a clip by path; `name` applies when
// the JSON has none.
Ref<AnimatorController> AnimatorController::fromJson(const Json& j, const ClipResolver& clips, const std::string& name) {
  requireObject(j, "");
  onlyMembers(j, "", {"name", "parameters", "layers"});
  auto ctrl = makeObject<AnimatorController>();
  ctrl->name = textOr(j, "name", "", name);
  if (auto it = j.find("parameters"); it != j.end()) {
    requireArray(*it, "parameters");
    for (size_t i = 0; i < it->size(); ++i) {
      const Json& p = (*it)[i];
      std::string pp = index("parameters", i);
      AnimatorParameter param;
      // Short form: "open" means the same as {"name": "open"}, leaving the default value as
      // AnimatorParameter sets it.
      if (p.is_string()) {
        param.name = p.get<std::string>();
      } else {
        requireObject(p, pp);
        onlyMembers(p, pp, {"name", "default"});
        param.name = text(required(p, "name", pp), member(pp, "name"));
        if (p.contains("default")) param.defaultValue = boolean(p["default"], member(pp, "default"));
      }
      if (param.name.empty()) fail(pp, "a parameter needs a name");
      if (ctrl->findParameter(param.name) >= 0) fail(pp, "a second parameter named \"" + param.name + "\"");
      ctrl->parameters.push_back(std::move(param));
    }
  }
  if (auto it = j.find("layers"); it != j.end()) {
    requireArray(*it, "layers");
    for (size_t i = 0; i < it->size(); ++i) ctrl->layers.push_back(layerFrom((*it)[i], index("layers", i), clips, *ctrl, i));
  }
  return ctrl;
}

}  // namespace vantrel

using vantrel::AssetSource;
using vantrel::Ref;

// The file's stem names the clip unless the JSON has its own "name".
VANTREL_ASSET_READER(clip, ".clip.json", [](const AssetSource& s) -> Ref<vantrel::Object> {
  return vantrel::AnimationClip::fromJson(vantrel::parseDocument(s), vantrel::stem(s.path, ".clip.json"));
});

VANTREL_ASSET_READER(controller, ".controller.json", [](const AssetSource& s) -> Ref<vantrel::Object> {
  // Captures `s` by reference, which holds because fromJson calls the resolver while it runs and
  // does not keep it. The errors thrown here are caught in stateFrom, which adds the path of the
  // state's clip.
  vantrel::ClipResolver clips = [&s](const std::string& path) -> Ref<vantrel::AnimationClip> {
    if (!s.resolve) throw vantrel::AssetError("no package to look \"" + path + "\" up in");
    Ref<vantrel::Object> o = s.resolve(path);
    if (!o.get()) throw vantrel::AssetError("no asset \"" + path + "\"");
    // A path can lead to an asset of another type; the cast then gives a null reference, and the
    // message names the type that was found.
    auto c = o.as<vantrel::AnimationClip>();
    if (!c.get()) throw vantrel::AssetError("\"" + path + "\" is of type " + o->type().name + ", not AnimationClip");
    return c;
  };
  return vantrel::AnimatorController::fromJson(vantrel::parseDocument(s), clips,
                                               vantrel::stem(s.path, ".controller.json"));
});
