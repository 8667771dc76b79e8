// UI controls: toggles and buttons, and the operation calls they make.
#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/field_codec.h"
#include "engine/core/reflect.h"
#include "engine/ui/graphic.h"

namespace vantrel {

/// An operation a control calls: `operation` on `target` through the type registry. A target
/// that is a scene object means every component of it that registered the operation; a
/// component means that component. `argument` is passed as the text argument.
struct UIAction {
  VANTREL_RECORD(UIAction)
  Ref<Object> target;
  std::string operation;
  std::string argument;

  /// Calls the operation with `args` (its text replaced by `argument`). A missing target or an
  /// operation nobody registered is logged with `who` (the control) and changes nothing; a
  /// failure inside the operation is logged and does not stop the caller.
  void invoke(const std::string& who, OpArgs args) const;
};

/// A switch. Changing `isOn` calls every action of `onValueChanged`, in order, with the new
/// state as the int, float and bool argument. `graphic` is the mark shown while it is on.
class Toggle : public Behaviour {
  VANTREL_OBJECT(Toggle, Behaviour)
 public:
  bool interactable = true;
  Ref<Graphic> graphic;
  std::vector<UIAction> onValueChanged;

  bool isOn() const { return isOn_; }
  /// Sets the state; the actions run when it changed.
  void SetIsOn(bool on);
  /// Sets the state without calling the actions (what templates do on load).
  void SetIsOnWithoutNotify(bool on) { isOn_ = on; }
  /// A tap: flips the state when interactable and active.
  void Click();

 private:
  bool isOn_ = true;
};

/// A push button: a tap calls every action of `onClick`, in order.
class Button : public Behaviour {
  VANTREL_OBJECT(Button, Behaviour)
 public:
  bool interactable = true;
  std::vector<UIAction> onClick;

  /// A tap: calls the actions when interactable and active.
  void Click();
};

}  // namespace vantrel
