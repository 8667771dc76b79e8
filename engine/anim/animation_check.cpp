/*
 * Resolves clip targets against live objects and collects each mismatch as a problem.
 * checkAnimatorTargets hands the controller's clips to checkClip, which walks each curve's path
 * with follow, looks for the component type on the object reached, and then looks for event
 * receivers on the root. The two controller lookups gather names and share namedIn. Problems hold
 * raw clip pointers, so they are usable only while something keeps those clips alive.
 */
#include "engine/anim/animation_check.h"

#include <set>

#include "engine/core/suggest.h"

namespace vantrel {
namespace {

std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::vector<std::string> childNames(const GameObject& go) {
  std::vector<std::string> names;
  for (const auto& c : go.children())
    if (c.get()) names.push_back(c->name);
  return names;
}

// Follows `path` below `root` one name at a time, as Transform::Find does; on a missing step
// says which name is not there, with the children that are.
GameObject* follow(GameObject& root, const std::string& path, std::string* why) {
  GameObject* go = &root;
  // "Frame/Photo" takes the step "Frame", then "Photo"; an empty path skips the loop and yields
  // the root itself.
  std::string_view rest = path;
  std::string walked;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view step = rest.substr(0, slash);
    // The last step has to empty `rest` explicitly: npos + 1 wraps to 0, so substr would return
    // the same step again.
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    GameObject* next = nullptr;
    // Among children with equal names the first one wins.
    for (const auto& c : go->children())
      if (c.get() && c->name == step) {
        next = c.get();
        break;
      }
    if (!next) {
      *why = "no child " + inQuotes(step) + " below '" + (walked.empty() ? root.name : walked) + "'" +
             suggestName(step, childNames(*go));
      return nullptr;
    }
    walked += (walked.empty() ? "" : "/") + std::string(step);
    go = next;
  }
  return go;
}

std::vector<std::string> receiverOps(const GameObject& go) {
  // The set merges operations shared by several components and sorts them; walking the base types
  // adds inherited ones.
  std::set<std::string> names;
  for (const auto& c : go.components())
    for (const TypeInfo* t = &c->type(); t; t = t->base)
      for (const auto& op : t->ops) names.insert(op.name);
  return {names.begin(), names.end()};
}

bool receives(const GameObject& go, const std::string& op) {
  for (const auto& c : go.components())
    if (c->type().findOp(op)) return true;
  return false;
}

void checkClip(GameObject& root, const AnimationClip& clip, std::vector<AnimationProblem>& out) {
  for (size_t i = 0; i < clip.curves.size(); ++i) {
    const AnimationCurve& curve = clip.curves[i];
    const std::string at = "curves[" + std::to_string(i) + "]";
    std::string why;
    GameObject* target = follow(root, curve.path, &why);
    if (!target) {
      out.push_back({&clip, at + ".path", why});
      // With no object to look at, the component check is skipped, so a curve reports one problem
      // at most.
      continue;
    }
    const TypeInfo* type = Registry::find(curve.typeName);
    if (!type || type->isA(GameObject::staticType())) continue;  // the clip reader checked the name
    bool found = false;
    std::vector<std::string> there;
    for (const auto& c : target->components()) {
      // A component of a derived type satisfies a curve that names its base.
      if (c->type().isA(*type)) found = true;
      there.push_back(c->type().name);
    }
    if (!found)
      out.push_back({&clip, at + ".type",
                     "'" + target->name + "' has no " + curve.typeName + suggestName(curve.typeName, there)});
  }
  for (const auto& e : clip.events) {
    // Events are looked up on the root only, while curves may reach descendants.
    if (receives(root, e.function)) continue;
    // Events get sorted by time, so the loop position may differ from the file's; fileIndex 2
    // gives "events[2].function", and -1 gives plain "events".
    const std::string at = e.fileIndex >= 0 ? "events[" + std::to_string(e.fileIndex) + "].function" : "events";
    out.push_back({&clip, at,
                   "no component of '" + root.name + "' receives " + inQuotes(e.function) +
                       suggestName(e.function, receiverOps(root))});
  }
}

bool namedIn(const std::vector<std::string>& names, std::string_view what, std::string_view kind, std::string* why) {
  for (const auto& n : names)
    if (n == what) return true;
  // `why` may be null here and is written only on failure, whereas follow needs a valid pointer.
  if (why) *why = "no " + std::string(kind) + " " + inQuotes(what) + suggestName(what, names);
  return false;
}

}  // namespace

std::vector<AnimationProblem> checkAnimatorTargets(const Animator& animator) {
  std::vector<AnimationProblem> out;
  const Ref<AnimatorController>& ctrl = animator.runtimeAnimatorController;
  Ref<GameObject> root = animator.gameObject();
  // A missing controller or object gives an empty list, the same result as finding no problems.
  if (!ctrl.get() || !root.get()) return out;
  for (const auto& clip : ctrl->animationClips())
    if (clip.get()) checkClip(*root, *clip, out);
  return out;
}

bool controllerHasState(const AnimatorController& controller, std::string_view state, std::string* why) {
  std::vector<std::string> names;
  for (const auto& l : controller.layers)
    for (const auto& s : l.states) names.push_back(s.name);
  return namedIn(names, state, "state", why);
}

bool controllerHasParameter(const AnimatorController& controller, std::string_view parameter, std::string* why) {
  std::vector<std::string> names;
  for (const auto& p : controller.parameters) names.push_back(p.name);
  return namedIn(names, parameter, "parameter", why);
}

}  // namespace vantrel
