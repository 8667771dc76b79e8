// The desktop stand-in for the host app: an in-process Java bridge that provides the player class
// with a current activity, the activity services (UI thread, application context, toasts,
// clipboard) and the host's bridge class, so the module takes the same paths it takes on a phone.
//
// Every call of a bridge method is reported to the observer (the scripted host prints it and
// answers it). A method can be made to fail, as a host app without that method would. The host's
// "UI thread" is a queue that the host program drains between frames (runUiTasks), so what the
// UI thread does is ordered with everything else the host sees.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/host/java_bridge.h"

namespace vantrel {

/// The host methods the desktop host app provides (the module's host-call catalogue).
const std::set<std::string>& desktopHostMethods();

class DesktopHost : public JavaBridge, public std::enable_shared_from_this<DesktopHost> {
 public:
  /// One bridge call: the method and the arguments after the activity.
  using CallObserver = std::function<void(const std::string& method, const std::vector<JavaValue>& args)>;
  /// A toast shown or a clip put on the clipboard.
  using EventObserver = std::function<void(const std::string& kind, const std::string& text)>;

  static std::shared_ptr<DesktopHost> create();

  void onCall(CallObserver fn) { callObserver_ = std::move(fn); }
  void onEvent(EventObserver fn) { eventObserver_ = std::move(fn); }

  /// From now on the host has no method of this name: calls of it fail.
  void removeMethod(const std::string& method);
  bool hasMethod(const std::string& method) const;

  /// Runs the tasks posted to the UI thread since the last call; returns how many ran.
  int runUiTasks();

  /// The clipboard's current text.
  std::string clipboard() const;
  /// Calls made so far, as "METHOD" (for tests).
  const std::vector<std::string>& callLog() const { return calls_; }

  // JavaBridge
  std::shared_ptr<JavaClass> findClass(const std::string& name) override;
  std::shared_ptr<JavaObject> makeRunnable(std::function<void()> fn) override;

  // Used by the host's Java objects.
  void postUi(std::function<void()> task);
  void hostCall(const std::string& method, const std::vector<JavaValue>& args);
  void event(const std::string& kind, const std::string& text);
  void setClipboard(std::string text);
  std::shared_ptr<JavaObject> activity();

 private:
  DesktopHost() = default;

  CallObserver callObserver_;
  EventObserver eventObserver_;
  std::set<std::string> removed_;
  std::vector<std::string> calls_;
  mutable std::mutex mutex_;  // guards uiTasks_ and clipboard_
  std::deque<std::function<void()>> uiTasks_;
  std::string clipboard_;
  std::shared_ptr<JavaObject> activity_;
};

}  // namespace vantrel
