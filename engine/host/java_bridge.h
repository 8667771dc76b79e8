// The Java bridge as the module sees it: classes found by name, static fields, static and
// instance method calls with strings, booleans and ints, and objects handed back and forth.
//
// On a phone this is implemented over JNI; on the desktop the host program provides an
// in-process implementation (desktop_host.h). Every failure is a JavaException whose message
// reads like the Java side's own (for example "java.lang.ClassNotFoundException: a.b.C").
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vantrel {

class JavaObject;

/// A failure on the Java side, or a class, field or method that does not exist.
class JavaException : public std::runtime_error {
 public:
  explicit JavaException(const std::string& what, std::string stackTrace = {})
      : std::runtime_error(what), stackTrace_(std::move(stackTrace)) {}
  /// The Java stack trace when there is one; otherwise a short description of where it failed.
  const std::string& stackTrace() const { return stackTrace_; }

 private:
  std::string stackTrace_;
};

/// A value crossing the bridge: null, a string, a boolean, an int or an object.
using JavaValue = std::variant<std::monostate, std::string, bool, int, std::shared_ptr<JavaObject>>;

inline JavaValue javaString(std::string s) { return JavaValue(std::move(s)); }
inline JavaValue javaBool(bool b) { return JavaValue(b); }

/// A Java object (an activity, a context, a toast, a service, a runnable).
class JavaObject {
 public:
  virtual ~JavaObject() = default;
  /// The object's class name, for messages.
  virtual std::string className() const = 0;
  /// Calls an instance method; throws JavaException when it does not exist or throws.
  virtual JavaValue call(const std::string& method, const std::vector<JavaValue>& args) = 0;
};

/// A Java class found by name.
class JavaClass {
 public:
  virtual ~JavaClass() = default;
  virtual std::string name() const = 0;
  virtual JavaValue getStatic(const std::string& field) = 0;
  virtual JavaValue callStatic(const std::string& method, const std::vector<JavaValue>& args) = 0;
};

/// Finds classes. The one installed with setJavaBridge serves the whole process.
class JavaBridge {
 public:
  virtual ~JavaBridge() = default;
  /// Throws JavaException ("java.lang.ClassNotFoundException: NAME") when there is no such class.
  virtual std::shared_ptr<JavaClass> findClass(const std::string& name) = 0;
  /// Wraps a native function as a java.lang.Runnable.
  virtual std::shared_ptr<JavaObject> makeRunnable(std::function<void()> fn) = 0;
};

/// Installs the process's bridge (nullptr: no host app; every use throws).
void setJavaBridge(std::shared_ptr<JavaBridge> bridge);
/// The installed bridge, or nullptr.
std::shared_ptr<JavaBridge> javaBridge();
/// Finds a class through the installed bridge; throws JavaException when there is no bridge.
std::shared_ptr<JavaClass> findJavaClass(const std::string& name);
/// The object inside a value; throws JavaException when the value is not an object.
std::shared_ptr<JavaObject> asJavaObject(const JavaValue& v, const std::string& what);
/// True when the module runs inside a host app that provides a bridge (the phone, or the desktop
/// host without --no-host). The Parts' "running on Android" checks read this.
bool runningInHostApp();

/// Names of the Java classes the module talks to; the defaults match the shipped Java API.
struct HostClassNames {
  /// The player's class, whose static field `activityField` holds the current activity.
  std::string playerClass = "com.vantrel.player.VantrelPlayer";
  std::string activityField = "currentActivity";
  /// The host app's bridge class.
  std::string bridgeClass = "com.vantrel.host.AndroidPluginClass";
};
HostClassNames& hostClassNames();

}  // namespace vantrel
