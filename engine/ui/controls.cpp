/*
 * Turns a tap or a state change into named operation calls. Click checks that the control may
 * react, then each UIAction in a copied list looks its operation up in the target's registered
 * type and runs it. A failure is logged inside callOn, so the actions after it still run.
 */
#include "engine/ui/controls.h"

#include "engine/core/log.h"

namespace vantrel {

namespace {
bool callOn(Object& o, const std::string& operation, const OpArgs& args) {
  const OpInfo* op = o.type().findOp(operation);
  if (!op) return false;
  try {
    op->invoke(o, args);
  } catch (...) {
    // A throwing operation still counts as found, so invoke does not also report it as
    // unregistered.
    logLine(currentExceptionMessage());
  }
  return true;
}
}  // namespace

void UIAction::invoke(const std::string& who, OpArgs args) const {
  if (operation.empty()) return;
  if (!target) {
    logLine(who + ": the target of '" + operation + "' is missing");
    return;
  }
  if (!argument.empty()) args.text = argument;
  bool found = false;
  if (auto go = target.as<GameObject>(); go.get()) {
    auto comps = go->components();  // an operation may add or remove components
    for (const auto& c : comps)
      if (c && !c->isDestroyed()) found = callOn(*c, operation, args) || found;
  } else {
    found = callOn(*target, operation, args);
  }
  if (!found) logLine(who + ": '" + target->name + "' has no operation '" + operation + "'");
}

void Toggle::SetIsOn(bool on) {
  if (on == isOn_) return;
  // Stored before the actions run, so they read the new state, and one that calls SetIsOn with the
  // same value returns at once instead of recursing.
  isOn_ = on;
  OpArgs args;
  args.intValue = on ? 1 : 0;
  args.floatValue = on ? 1.0f : 0.0f;
  auto go = gameObject();
  std::string who = "Toggle '" + (go.get() ? go->name : std::string()) + "'";
  auto actions = onValueChanged;  // an action may change the list
  for (const auto& a : actions) a.invoke(who, args);
}

void Toggle::Click() {
  if (interactable && isActiveAndEnabled()) SetIsOn(!isOn_);
}

void Button::Click() {
  if (!interactable || !isActiveAndEnabled()) return;
  auto go = gameObject();
  std::string who = "Button '" + (go.get() ? go->name : std::string()) + "'";
  // Iterates over a copy, because an action may change onClick.
  auto actions = onClick;
  for (const auto& a : actions) a.invoke(who, OpArgs{});
}

VANTREL_REGISTER_RECORD(UIAction) {
  t.field("target", &UIAction::target);
  t.field("operation", &UIAction::operation);
  t.field("argument", &UIAction::argument);
}

VANTREL_REGISTER(Toggle) {
  t.field("interactable", &Toggle::interactable);
  t.field("graphic", &Toggle::graphic);
  // Loading goes through the silent setter, so restoring a saved state triggers no actions.
  t.property<bool>("isOn", &Toggle::isOn, &Toggle::SetIsOnWithoutNotify);
  t.field("onValueChanged", &Toggle::onValueChanged);
  t.op("Click", &Toggle::Click);
}

VANTREL_REGISTER(Button) {
  t.field("interactable", &Button::interactable);
  t.field("onClick", &Button::onClick);
  t.op("Click", &Button::Click);
}

}  // namespace vantrel
