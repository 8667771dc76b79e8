// Components and helpers for the animation player tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"

namespace vantrel::animtest {

/// What the event receivers saw, in order.
std::vector<std::string>& journal();

/// Stands in for a UI image: a colour and a float, animated by name through the registry.
class Tint : public RoutineBehaviour {
  VANTREL_OBJECT(Tint, RoutineBehaviour)
 public:
  Color color{1, 1, 1, 1};
  float level = 0;
};

/// Receives animation events and writes them to the journal as "label:op(arg)".
class EventSink : public RoutineBehaviour {
  VANTREL_OBJECT(EventSink, RoutineBehaviour)
 public:
  std::string label = "s";
  void Mark();
  void MarkInt(int v);
  void MarkFloat(float v);
  void MarkText(std::string v);
  void Boom();
  /// Sets "go" on the animator of its object (as a theme's event handler does).
  void RaiseGo();
  /// Jumps layer 0 of its object's animator to "Other".
  void JumpOther();
  void DisablePlayer();
  /// Gives its object's animator the controller in `swapTo` and plays its state "New".
  void SwapController();
  static inline Ref<AnimatorController> swapTo;
};

/// An in-memory package: files by path, read through the registered asset readers.
struct Package {
  std::map<std::string, std::string> files;
  std::map<std::string, Ref<Object>> loaded;
  /// Reads `path` with the reader its suffix selects; throws AssetError as a loader would see it.
  Ref<Object> load(const std::string& path);
};

}  // namespace vantrel::animtest
