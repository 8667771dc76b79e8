// The Java bridge over a running JVM: the implementation the module uses inside a Java host app.
//
// Classes are found through the host's class loader (threads that native code attached to the JVM
// would otherwise only see the system classes), methods are chosen by name and by the kinds of the
// arguments, and objects handed back are held by global references. Every JNI failure becomes a
// JavaException: a pending Java exception is cleared and its toString() and stack trace are kept;
// a missing class, field or method reads like the Java error for it. Any thread may use the bridge:
// a thread unknown to the JVM is attached on first use and detached when it ends.
#pragma once

#include <jni.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/host/java_bridge.h"

namespace vantrel {

class JniBridge : public JavaBridge, public std::enable_shared_from_this<JniBridge> {
 public:
  /// `loader` is the class loader of the host's classes (null: JNI's own lookup). `runnableClass`
  /// names a java.lang.Runnable with a constructor taking a long; its run() hands the long to
  /// runNative (the shipped one is com.vantrel.player.NativeRunnable).
  static std::shared_ptr<JniBridge> create(JNIEnv* env, jobject loader, const std::string& runnableClass);
  ~JniBridge() override;

  std::shared_ptr<JavaClass> findClass(const std::string& name) override;
  std::shared_ptr<JavaObject> makeRunnable(std::function<void()> fn) override;

  /// Runs the function behind a runnable's handle and releases it (a runnable runs once). A C++
  /// failure is thrown into Java as a java.lang.RuntimeException with the failure's message.
  static void runNative(JNIEnv* env, jlong handle);

  struct Impl;

 private:
  JniBridge() = default;
  std::shared_ptr<Impl> impl_;
};

/// The calling thread's JNI environment; a thread the JVM does not know is attached (as a daemon)
/// and detached again when it ends. Throws JavaException when there is no JVM.
JNIEnv* jniEnv();
/// Remembers the process's JVM (from JNI_OnLoad); nullptr once it is gone (JNI_OnUnload).
void setJavaVm(JavaVM* vm);

/// Takes the pending Java exception, if there is one: it is cleared, and its message and stack
/// trace become a JavaException.
std::optional<JavaException> takeJavaException(JNIEnv* env);
/// Throws the pending Java exception as a JavaException, if there is one.
void throwIfJavaException(JNIEnv* env);

/// Java strings and UTF-8 (invalid UTF-8 becomes U+FFFD; no text is cut at a NUL).
std::string fromJavaString(JNIEnv* env, jstring s);
jstring toJavaString(JNIEnv* env, const std::string& utf8);

}  // namespace vantrel
