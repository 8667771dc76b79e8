// The module's published instances and the few checks every Part makes on the objects it reaches.
// A Part reads another Part's state through the other's published `instance` (the last awakened
// one, held strongly so its fields stay readable after its scene is gone); the checks here turn a
// missing instance or scene reference into the NullReferenceException the guarded steps log.
#pragma once

#include <iterator>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "module/module.h"

namespace vantrel {

/// Base of a component class that publishes an instance in `T::instance` (usually the last
/// awakened one: `publish()` from Awake). module::resetState clears it.
template <class T>
class Published {
  // Runs once, when the program initialises `instance`.
  static Ref<T> clearedOnReset() {
    module::addResetStep([] { T::instance = {}; });
    return {};
  }

 public:
  static inline Ref<T> instance = clearedOnReset();

 protected:
  /// This component becomes `T::instance`.
  void publish() { instance = refTo(static_cast<T*>(this)); }
};

/// `*r`; throws NullReferenceException (the default message) when `r` is not live.
template <class T>
T& need(const Ref<T>& r) {
  if (!r) throw NullReferenceException();
  return *r;
}

/// `*p`; throws NullReferenceException (the default message) when `p` is null.
template <class T>
T& need(T* p) {
  if (!p) throw NullReferenceException();
  return *p;
}

/// `*r`; throws NullReferenceException naming `what` when `r` does not refer to a live object.
template <class T>
T& live(const Ref<T>& r, const char* what) {
  if (!r) throw NullReferenceException(std::string("Object reference not set to an instance of an object (") + what + ")");
  return *r;
}

/// The object `r` refers to, or null when it is not live.
template <class T>
T* liveOrNull(const Ref<T>& r) {
  return r ? r.get() : nullptr;
}

/// The published instance of `T`; throws NullReferenceException (the default message) when none.
template <class T>
T& published() {
  return need(T::instance);
}

/// The published instance of `T`; throws NullReferenceException(`missing`) when none.
template <class T>
T& published(const char* missing) {
  if (!T::instance) throw NullReferenceException(missing);
  return *T::instance;
}

/// Activates or deactivates `go`; throws NullReferenceException (the default message) when it is
/// not live.
inline void setActive(const Ref<GameObject>& go, bool on) { need(go).SetActive(on); }

/// Activates or deactivates `go`; throws NullReferenceException("`name` is not set") when it is
/// not live.
inline void setActive(const Ref<GameObject>& go, bool on, const char* name) {
  if (!go) throw NullReferenceException(std::string(name) + " is not set");
  go->SetActive(on);
}

/// Activates or deactivates the object of `component`; throws NullReferenceException naming `what`
/// (as `live`) when the component is not live.
template <class C>
void setActiveOf(const Ref<C>& component, bool on, const char* what) {
  live(component, what).gameObject()->SetActive(on);
}

/// The variant of orientation `code` (1 portrait, 2 insta portrait, 3 square) in `variants`, which
/// lists them in that order; null when `code` names none of them.
template <class List>
const Ref<GameObject>* orientationVariant(const List& variants, int code) {
  if (code < 1 || static_cast<size_t>(code) > std::size(variants)) return nullptr;
  return &*(std::begin(variants) + (code - 1));
}

/// Hides every object of `variants`, in order, then shows the one of the orientation that
/// `orientation()` returns once they are hidden (see orientationVariant; nothing is shown for
/// another code). `check(variant, index)` returns the live object or throws the caller's own
/// NullReferenceException; a failure leaves the variants before it hidden.
template <class List, class Orientation, class Check>
void showOrientation(const List& variants, Orientation orientation, Check check) {
  size_t i = 0;
  for (const Ref<GameObject>& v : variants) check(v, i++).SetActive(false);
  const int code = orientation();
  if (const Ref<GameObject>* shown = orientationVariant(variants, code))
    check(*shown, static_cast<size_t>(code - 1)).SetActive(true);
}

class AudioSource;
class PreviewController;
class ThemeMusicHandle;

// What several Parts read of other Parts' published state, in one place, so that they need not
// include each other.

/// The published preview controller; throws NullReferenceException("no preview controller").
PreviewController& preview();
/// The published music player; throws NullReferenceException("no music player").
ThemeMusicHandle& music();

/// The texts of the last preview controller's text record (`data.data`), also after the preview
/// scene is gone (the output scene reads them); throws NullReferenceException("no preview
/// controller") when there has been none.
const std::vector<std::string>& previewTexts();

/// The current orientation code of the app state; throws NullReferenceException("no app state")
/// when there is none.
int currentOrientation();

/// The source the beat follows: the theme music in the preview scene ("MainMenuScene"), the
/// recorder's microphone elsewhere; null when that one is not there.
AudioSource* spectrumSource();

/// Destroys the published frame and overlay objects, then the published preview controller's theme
/// and particle instances (those that are there).
void destroyLiveThemeObjects();

}  // namespace vantrel
