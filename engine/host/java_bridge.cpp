/*
 * Holds the process-wide Java bridge behind a mutex and routes class lookups through it, turning a
 * missing bridge or object into a JavaException.
 */
#include "engine/host/java_bridge.h"

#include <mutex>

namespace vantrel {
namespace {
std::mutex mutex;
// Created on first use; callers hold the mutex.
std::shared_ptr<JavaBridge>& slot() {
  static std::shared_ptr<JavaBridge> b;
  return b;
}
}  // namespace

void setJavaBridge(std::shared_ptr<JavaBridge> bridge) {
  std::lock_guard<std::mutex> lock(mutex);
  slot() = std::move(bridge);
}

std::shared_ptr<JavaBridge> javaBridge() {
  std::lock_guard<std::mutex> lock(mutex);
  // The copy shares ownership, so a caller's bridge survives a concurrent setJavaBridge.
  return slot();
}

bool runningInHostApp() { return javaBridge() != nullptr; }

std::shared_ptr<JavaClass> findJavaClass(const std::string& name) {
  auto b = javaBridge();
  if (!b) throw JavaException("java.lang.ClassNotFoundException: " + name + " (no host app)");
  return b->findClass(name);
}

std::shared_ptr<JavaObject> asJavaObject(const JavaValue& v, const std::string& what) {
  // A non-object value and an empty object pointer both fall through to the throw.
  if (auto p = std::get_if<std::shared_ptr<JavaObject>>(&v); p && *p) return *p;
  throw JavaException("java.lang.NullPointerException: " + what + " is null");
}

HostClassNames& hostClassNames() {
  static HostClassNames n;
  return n;
}

}  // namespace vantrel
