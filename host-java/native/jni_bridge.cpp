/*
 * Calls Java by class, method and field name from C++ over JNI. A bridge looks up the reflection
 * methods it needs once and keeps them in a shared Impl; every class or object it hands out holds
 * a share of that Impl and a global reference of its own. A call asks Java's reflection for the
 * public methods, picks the first that takes the arguments, invokes it by its return type and
 * turns the result into a JavaValue. Java errors are taken off the thread and rethrown as
 * JavaException. setJavaVm must come first, because each later step reaches the JVM through that
 * one pointer.
 */
#include "host-java/native/jni_bridge.h"

#include <atomic>
#include <climits>
#include <vector>

namespace vantrel {
namespace {

// Read by any thread, also while threads end and destructors run, hence atomic. Null means there
// is no JVM: jniEnv then throws, and releaseGlobal does nothing.
std::atomic<JavaVM*> gVm{nullptr};

// A thread this code attached is detached again when it ends.
struct ThreadAttachment {
  // Set by jniEnv only when it did the attaching. It stays null on threads that Java started or
  // that other code attached, so those are never detached from here.
  JavaVM* vm = nullptr;
  ~ThreadAttachment() {
    // Compares with the current VM, so a thread that outlives the JVM does not call into one that
    // has been cleared or replaced.
    if (vm && gVm.load() == vm) vm->DetachCurrentThread();
  }
};
// One per thread; its destructor runs as the thread ends, which is the last moment at which the
// thread can detach itself.
thread_local ThreadAttachment tlsAttachment;

constexpr jint kStaticModifier = 0x0008;  // java.lang.reflect.Modifier.STATIC

// Every local reference made inside the scope is released with it.
class LocalFrame {
 public:
  // The capacity is the number of local references the scope expects to make. Objects that must
  // outlive the scope have to be copied into C++ or made global before it ends.
  explicit LocalFrame(JNIEnv* env, jint capacity = 32) : env_(env) {
    // When the push fails the constructor throws, so the destructor does not run and no frame is
    // popped that was never pushed.
    if (env_->PushLocalFrame(capacity) != 0) {
      throwIfJavaException(env_);
      throw JavaException("java.lang.OutOfMemoryError: no room for local references");
    }
  }
  // Popping is allowed while a Java exception is pending, so this also works when the scope is
  // left by an error. Passing null means no reference is carried out to the outer frame.
  ~LocalFrame() { env_->PopLocalFrame(nullptr); }
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

 private:
  JNIEnv* env_;
};

// Called from destructors, so it must not throw: a thread that cannot be attached drops the
// request. Null is accepted, which lets a partly filled Impl be destroyed.
void releaseGlobal(jobject ref) {
  if (!ref) return;
  JavaVM* vm = gVm.load();
  if (!vm) return;  // the JVM is gone, and its references with it
  try {
    // A global reference may be deleted on any thread, but only through that thread's own JNIEnv,
    // so the environment is fetched here and not stored with the reference.
    jniEnv()->DeleteGlobalRef(ref);
  } catch (const JavaException&) {
  }
}

// ---- UTF-8 and UTF-16 ----

void appendUtf8(std::string& out, char32_t c) {
  // The number of bytes follows from the size of the code point. U+00E9 takes two: 0xC0 | 3 gives
  // C3 and 0x80 | 0x29 gives A9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC. Surrogates would land here too,
    // so utf16ToUtf8 replaces lone ones before calling.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes strictly: a byte that does not begin a valid sequence becomes U+FFFD, and the text
// around it is kept. The input may hold zero bytes, since the length comes from the string.
std::u16string utf8ToUtf16(const std::string& s) {
  std::u16string out;
  // Enough for the whole result: a valid sequence never gives more units than it has bytes, and a
  // bad byte gives one unit.
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    char32_t c = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else {
      // The count of continuation bytes that the lead byte asks for. Zero marks a byte that cannot
      // start a sequence: a stray continuation byte, C0, C1, or F5 and above.
      size_t need = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
      // The last continuation byte sits at i + need, so a sequence cut off by the end of the text
      // is refused before anything past it is read.
      if (need && i + need < n) {
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
        // three continuation bytes. For C3 A9 this gives 3, and the loop then makes (3 << 6) |
        // 0x29 = 0xE9.
        char32_t v = b & (0x3F >> need);
        bool ok = true;
        for (size_t k = 1; ok && k <= need; ++k) {
          if ((p[i + k] & 0xC0) != 0x80) ok = false;
          else v = (v << 6) | (p[i + k] & 0x3F);
        }
        // The smallest value that needs this length. Anything below it is an overlong form, such
        // as E0 80 80 for zero, and is refused along with surrogates and values above 0x10FFFF.
        const char32_t minimum = need == 1 ? 0x80 : need == 2 ? 0x800 : 0x10000;
        if (ok && v >= minimum && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          c = v;
          len = need + 1;
        }
      }
    }
    if (c >= 0x10000) {
      // Splits the 20 bits left after the subtraction into two halves of ten. U+1F600 leaves
      // 0xF600, which gives D83D and DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    // After a refusal len is still 1, so the bytes that follow are tried again on their own: C3 41
    // gives U+FFFD and then "A".
    i += len;
  }
  return out;
}

std::string utf16ToUtf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Undoes the split in utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra increment skips the low half, which has been used.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    appendUtf8(out, c);
  }
  return out;
}

// FindClass wants slashes, "java/lang/String", while ClassLoader.loadClass takes the dotted name.
// Only lookups without a loader pass through here.
std::string javaName(std::string name) {
  for (char& c : name)
    if (c == '.') c = '/';
  return name;
}

}  // namespace

// ---- the JVM and its threads ----

void setJavaVm(JavaVM* vm) { gVm.store(vm); }

// A JNIEnv belongs to one thread, so callers fetch it anew for each operation and must not hand it
// to another thread. A thread unknown to the JVM is attached on first use and stays attached until
// it ends.
JNIEnv* jniEnv() {
  JavaVM* vm = gVm.load();
  if (!vm) throw JavaException("java.lang.IllegalStateException: there is no Java VM");
  JNIEnv* env = nullptr;
  const jint r = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (r == JNI_OK) return env;
  if (r == JNI_EDETACHED) {
    JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>("vantrel-native"), nullptr};
#ifdef __ANDROID__
    // Attached as a daemon, so the thread does not hold up the JVM's shutdown. The two branches
    // differ only in the pointer type that the platform's JNI header declares for the first
    // argument.
    const jint a = vm->AttachCurrentThreadAsDaemon(&env, &args);
#else
    const jint a = vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args);
#endif
    if (a == JNI_OK) {
      tlsAttachment.vm = vm;
      return env;
    }
  }
  throw JavaException("java.lang.IllegalStateException: this thread cannot be attached to the Java VM");
}

// Null gives an empty string, so callers cannot tell the two apart.
std::string fromJavaString(JNIEnv* env, jstring s) {
  if (!s) return {};
  const jsize n = env->GetStringLength(s);
  std::u16string units(static_cast<size_t>(n), u'\0');
  // Copies UTF-16 units into a buffer owned here, so there is nothing to release. JNI's own UTF
  // functions use a modified UTF-8 that writes characters above U+FFFF differently.
  if (n > 0) env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(units.data()));
  throwIfJavaException(env);
  return utf16ToUtf8(units);
}

// Returns a local reference, which lives until the caller's local frame is popped. It is never
// null, since failure throws.
jstring toJavaString(JNIEnv* env, const std::string& utf8) {
  const std::u16string units = utf8ToUtf16(utf8);
  jstring s = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
  throwIfJavaException(env);
  if (!s) throw JavaException("java.lang.OutOfMemoryError: cannot make a Java string");
  return s;
}

// Returns the pending Java exception as a C++ value and leaves the thread with none pending;
// returns nothing if there was none. It does not use fromJavaString, which checks for errors
// through this same function and could recurse.
std::optional<JavaException> takeJavaException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return std::nullopt;
  jthrowable thrown = env->ExceptionOccurred();
  // Has to come before the lookups below, since JNI forbids most calls while an exception is
  // pending. The local reference in thrown keeps the object reachable.
  env->ExceptionClear();
  std::string message = "java.lang.Throwable", trace;
  if (env->PushLocalFrame(16) == 0) {
    // Each step may throw in turn; a failed step leaves the text it would have given empty.
    auto ok = [env] {
      // Clearing the failure here is what makes the next JNI call legal, so ok() must be asked
      // after each step that can throw and before the next one.
      if (!env->ExceptionCheck()) return true;
      env->ExceptionClear();
      return false;
    };
    jclass throwable = env->FindClass("java/lang/Throwable");
    if (ok() && throwable) {
      jmethodID toString = env->GetMethodID(throwable, "toString", "()Ljava/lang/String;");
      if (ok() && toString) {
        auto text = static_cast<jstring>(env->CallObjectMethod(thrown, toString));
        if (ok() && text) {
          const jsize n = env->GetStringLength(text);
          std::u16string units(static_cast<size_t>(n), u'\0');
          if (n > 0) env->GetStringRegion(text, 0, n, reinterpret_cast<jchar*>(units.data()));
          if (ok()) message = utf16ToUtf8(units);
        }
      }
      jclass writerClass = env->FindClass("java/io/StringWriter");
      jclass printClass = ok() ? env->FindClass("java/io/PrintWriter") : nullptr;
      if (ok() && writerClass && printClass) {
        jmethodID writerNew = env->GetMethodID(writerClass, "<init>", "()V");
        jmethodID printNew = ok() ? env->GetMethodID(printClass, "<init>", "(Ljava/io/Writer;)V") : nullptr;
        jmethodID print = ok() ? env->GetMethodID(throwable, "printStackTrace", "(Ljava/io/PrintWriter;)V") : nullptr;
        jmethodID flush = ok() ? env->GetMethodID(printClass, "flush", "()V") : nullptr;
        jmethodID writerText = ok() ? env->GetMethodID(writerClass, "toString", "()Ljava/lang/String;") : nullptr;
        // The stack trace is printed into a StringWriter through a PrintWriter, as Java code would
        // do it. If any part is missing, the exception still carries its message and just lacks
        // the trace.
        if (ok() && writerNew && printNew && print && flush && writerText) {
          jobject writer = env->NewObject(writerClass, writerNew);
          jobject printer = ok() && writer ? env->NewObject(printClass, printNew, writer) : nullptr;
          if (ok() && printer) {
            env->CallVoidMethod(thrown, print, printer);
            if (ok()) env->CallVoidMethod(printer, flush);
            auto text = ok() ? static_cast<jstring>(env->CallObjectMethod(writer, writerText)) : nullptr;
            if (ok() && text) {
              const jsize n = env->GetStringLength(text);
              std::u16string units(static_cast<size_t>(n), u'\0');
              if (n > 0) env->GetStringRegion(text, 0, n, reinterpret_cast<jchar*>(units.data()));
              if (ok()) trace = utf16ToUtf8(units);
            }
          }
        }
      }
    }
    env->PopLocalFrame(nullptr);
  } else {
    // A failed push leaves an OutOfMemoryError pending. It is dropped so that the original
    // exception is the one reported, with the default message.
    env->ExceptionClear();
  }
  // This reference was made before the frame was pushed, so popping the frame did not release it.
  env->DeleteLocalRef(thrown);
  while (!trace.empty() && (trace.back() == '\n' || trace.back() == '\r')) trace.pop_back();
  return JavaException(message, trace);
}

void throwIfJavaException(JNIEnv* env) {
  if (auto e = takeJavaException(env)) throw *e;
}

// ---- the bridge ----

struct JniBridge::Impl {
  // Null makes class lookups fall back to FindClass. The class members here are global references
  // owned by Impl; method IDs are not references and need no release, but hold only while their
  // class stays loaded.
  jobject loader = nullptr;  // the host's class loader, or null
  jmethodID loadClass = nullptr;
  jclass classClass = nullptr, stringClass = nullptr, runnableClass = nullptr;
  jmethodID runnableNew = nullptr;
  jmethodID classGetMethods = nullptr, classGetField = nullptr, classGetName = nullptr;
  jmethodID methodName = nullptr, methodParams = nullptr, methodReturn = nullptr, methodModifiers = nullptr;
  jmethodID fieldType = nullptr, fieldModifiers = nullptr;
  // The primitive types' classes (int.class and so on).
  jclass tBoolean = nullptr, tInt = nullptr, tLong = nullptr, tShort = nullptr, tByte = nullptr, tChar = nullptr,
         tFloat = nullptr, tDouble = nullptr, tVoid = nullptr;

  ~Impl() {
    // Also runs when create throws halfway. Members not yet filled are still null and are skipped.
    for (jobject r : {loader, static_cast<jobject>(classClass), static_cast<jobject>(stringClass),
                      static_cast<jobject>(runnableClass), static_cast<jobject>(tBoolean), static_cast<jobject>(tInt),
                      static_cast<jobject>(tLong), static_cast<jobject>(tShort), static_cast<jobject>(tByte),
                      static_cast<jobject>(tChar), static_cast<jobject>(tFloat), static_cast<jobject>(tDouble),
                      static_cast<jobject>(tVoid)})
      releaseGlobal(r);
  }

  // Two references to one object may have different pointer values, so classes must be compared
  // through the JVM and not with ==.
  bool same(JNIEnv* env, jobject a, jobject b) const { return env->IsSameObject(a, b); }
  bool primitive(JNIEnv* env, jclass t) const {
    for (jclass p : {tBoolean, tInt, tLong, tShort, tByte, tChar, tFloat, tDouble, tVoid})
      if (same(env, t, p)) return true;
    return false;
  }
  bool intLike(JNIEnv* env, jclass t) const {
    return same(env, t, tInt) || same(env, t, tShort) || same(env, t, tByte) || same(env, t, tChar);
  }

  std::string className(JNIEnv* env, jclass cls) const {
    LocalFrame frame(env, 4);
    auto name = static_cast<jstring>(env->CallObjectMethod(cls, classGetName));
    throwIfJavaException(env);
    return fromJavaString(env, name);
  }

  // Takes the shared pointer to this same Impl, because each object wrapped for the result needs a
  // share that keeps Impl alive.
  JavaValue toValue(JNIEnv* env, jobject o, const std::shared_ptr<Impl>& self) const;
  JavaValue invoke(JNIEnv* env, const std::shared_ptr<Impl>& self, jclass cls, jobject target, const std::string& owner,
                   const std::string& method, const std::vector<JavaValue>& args) const;
};

namespace {

class JniObject : public JavaObject {
 public:
  // Takes over a global reference that the caller made; the destructor deletes it, so the caller
  // must not. Being global, it can be used from any thread.
  JniObject(std::shared_ptr<JniBridge::Impl> impl, jobject global) : impl_(std::move(impl)), obj_(global) {}
  ~JniObject() override { releaseGlobal(obj_); }

  std::string className() const override {
    JNIEnv* env = jniEnv();
    LocalFrame frame(env, 4);
    return impl_->className(env, env->GetObjectClass(obj_));
  }

  JavaValue call(const std::string& method, const std::vector<JavaValue>& args) override {
    JNIEnv* env = jniEnv();
    LocalFrame frame(env, 8);
    // The object's runtime class is searched, so methods added by a subclass are found even if
    // Java declared the value as a base type.
    jclass cls = env->GetObjectClass(obj_);
    return impl_->invoke(env, impl_, cls, obj_, impl_->className(env, cls), method, args);
  }

  // Borrowed: valid only while this object lives.
  jobject ref() const { return obj_; }

 private:
  std::shared_ptr<JniBridge::Impl> impl_;
  jobject obj_;
};

class JniClass : public JavaClass {
 public:
  // Takes over the global reference in the same way as JniObject. The name is kept as the caller
  // gave it, for error messages.
  JniClass(std::shared_ptr<JniBridge::Impl> impl, jclass global, std::string name)
      : impl_(std::move(impl)), cls_(global), name_(std::move(name)) {}
  ~JniClass() override { releaseGlobal(cls_); }

  std::string name() const override { return name_; }

  JavaValue getStatic(const std::string& field) override {
    JNIEnv* env = jniEnv();
    LocalFrame frame(env, 8);
    const JniBridge::Impl& im = *impl_;
    auto missing = [&] {
      return JavaException("java.lang.NoSuchFieldError: no static field \"" + field + "\" in class " + name_);
    };
    // Class.getField finds public fields only, inherited ones included. Its exception is replaced
    // by one message that names the field and class, and a field that is not static gives the same
    // message.
    jobject f = env->CallObjectMethod(cls_, im.classGetField, toJavaString(env, field));
    if (takeJavaException(env) || !f) throw missing();
    const jint modifiers = env->CallIntMethod(f, im.fieldModifiers);
    throwIfJavaException(env);
    if (!(modifiers & kStaticModifier)) throw missing();
    auto type = static_cast<jclass>(env->CallObjectMethod(f, im.fieldType));
    throwIfJavaException(env);
    jfieldID id = env->FromReflectedField(f);
    throwIfJavaException(env);
    JavaValue v;
    // JNI has a separate getter for each field type, so the reflected type picks the call. Short,
    // byte and char widen to int; a char 'A' arrives as 65.
    if (im.same(env, type, im.tBoolean)) {
      v = static_cast<bool>(env->GetStaticBooleanField(cls_, id));
    } else if (im.same(env, type, im.tInt)) {
      v = static_cast<int>(env->GetStaticIntField(cls_, id));
    } else if (im.same(env, type, im.tShort)) {
      v = static_cast<int>(env->GetStaticShortField(cls_, id));
    } else if (im.same(env, type, im.tByte)) {
      v = static_cast<int>(env->GetStaticByteField(cls_, id));
    } else if (im.same(env, type, im.tChar)) {
      v = static_cast<int>(env->GetStaticCharField(cls_, id));
    } else if (im.same(env, type, im.tLong)) {
      const jlong l = env->GetStaticLongField(cls_, id);
      // Java longs are clamped to the int range and do not wrap: 3000000000 is returned as
      // 2147483647.
      v = static_cast<int>(l < INT_MIN ? INT_MIN : l > INT_MAX ? INT_MAX : l);
    } else if (im.primitive(env, type)) {
      // Float and double fields end up here, the other primitive field types having been handled
      // above.
      throw JavaException("java.lang.IllegalArgumentException: the static field \"" + field + "\" of class " + name_ +
                          " is not a string, boolean, integer or object");
    } else {
      jobject o = env->GetStaticObjectField(cls_, id);
      throwIfJavaException(env);
      return im.toValue(env, o, impl_);
    }
    throwIfJavaException(env);
    return v;
  }

  JavaValue callStatic(const std::string& method, const std::vector<JavaValue>& args) override {
    JNIEnv* env = jniEnv();
    LocalFrame frame(env, 8);
    return impl_->invoke(env, impl_, cls_, nullptr, name_, method, args);
  }

 private:
  std::shared_ptr<JniBridge::Impl> impl_;
  jclass cls_;
  std::string name_;
};

std::string kindOf(const JavaValue& v) {
  if (std::holds_alternative<std::string>(v)) return "String";
  if (std::holds_alternative<bool>(v)) return "boolean";
  if (std::holds_alternative<int>(v)) return "int";
  // A pointer may be held and still be null, which counts as "null" below.
  if (auto o = std::get_if<std::shared_ptr<JavaObject>>(&v); o && *o) {
    try {
      return (*o)->className();
    } catch (const JavaException&) {
      // This text goes into an error message, so failing to read the class name must not replace
      // the error being reported.
      return "Object";
    }
  }
  return "null";
}

}  // namespace

JavaValue JniBridge::Impl::toValue(JNIEnv* env, jobject o, const std::shared_ptr<Impl>& self) const {
  // A Java null becomes an empty JavaValue. Strings are copied to C++ text; any other object,
  // boxed numbers included, stays a Java object behind a wrapper.
  if (!o) return {};
  if (env->IsInstanceOf(o, stringClass)) return fromJavaString(env, static_cast<jstring>(o));
  // The local reference ends with the caller's frame, so the wrapper needs a global one.
  jobject global = env->NewGlobalRef(o);
  if (!global) throw JavaException("java.lang.OutOfMemoryError: no room for a global reference");
  return std::shared_ptr<JavaObject>(std::make_shared<JniObject>(self, global));
}

JavaValue JniBridge::Impl::invoke(JNIEnv* env, const std::shared_ptr<Impl>& self, jclass cls, jobject target,
                                  const std::string& owner, const std::string& method,
                                  const std::vector<JavaValue>& args) const {
  LocalFrame frame(env, 32 + static_cast<jint>(args.size()));
  // Class.getMethods lists public methods, inherited ones included. The list is fetched anew on
  // every call.
  auto methods = static_cast<jobjectArray>(env->CallObjectMethod(cls, classGetMethods));
  throwIfJavaException(env);
  const jsize count = methods ? env->GetArrayLength(methods) : 0;
  // A null target means a static call. Static and instance methods are not mixed: a method of the
  // other kind is passed over even if its name fits.
  const bool wantStatic = target == nullptr;

  // The first public method of that name and kind whose parameters take the arguments.
  for (jsize i = 0; i < count; ++i) {
    // One frame per candidate: each continue releases its references, so a class with many methods
    // does not pile them up. Strings made for the arguments live here too, until the call is over.
    LocalFrame inner(env, 16 + static_cast<jint>(args.size()));
    jobject m = env->GetObjectArrayElement(methods, i);
    throwIfJavaException(env);
    auto name = static_cast<jstring>(env->CallObjectMethod(m, methodName));
    throwIfJavaException(env);
    if (fromJavaString(env, name) != method) continue;
    const jint modifiers = env->CallIntMethod(m, methodModifiers);
    throwIfJavaException(env);
    if (((modifiers & kStaticModifier) != 0) != wantStatic) continue;
    auto params = static_cast<jobjectArray>(env->CallObjectMethod(m, methodParams));
    throwIfJavaException(env);
    if (!params || env->GetArrayLength(params) != static_cast<jsize>(args.size())) continue;

    std::vector<jvalue> values(args.size());
    bool fits = true;
    for (size_t k = 0; fits && k < args.size(); ++k) {
      auto type = static_cast<jclass>(env->GetObjectArrayElement(params, static_cast<jsize>(k)));
      throwIfJavaException(env);
      const JavaValue& a = args[k];
      jvalue& out = values[k];
      if (std::holds_alternative<std::monostate>(a)) {
        // Null fits any reference type but no primitive.
        fits = !primitive(env, type);
        out.l = nullptr;
      } else if (auto s = std::get_if<std::string>(&a)) {
        // Asks whether a String can be assigned to the parameter, so String, CharSequence and
        // Object all fit.
        fits = env->IsAssignableFrom(stringClass, type);
        if (fits) out.l = toJavaString(env, *s);
      } else if (auto b = std::get_if<bool>(&a)) {
        fits = same(env, type, tBoolean);
        out.z = *b ? JNI_TRUE : JNI_FALSE;
      } else if (auto n = std::get_if<int>(&a)) {
        // An int fits only int and long parameters. It is neither boxed nor narrowed, so a method
        // taking Integer, Object or short does not match.
        if (same(env, type, tInt)) out.i = *n;
        else if (same(env, type, tLong)) out.j = *n;
        else fits = false;
      } else {
        const auto& o = std::get<std::shared_ptr<JavaObject>>(a);
        auto* jo = dynamic_cast<JniObject*>(o.get());
        // Tested before the failed cast, because casting a null pointer also gives null; a null
        // object is a valid argument, an object from elsewhere is not.
        if (!o) {
          fits = !primitive(env, type);
          out.l = nullptr;
        } else if (!jo) {
          throw JavaException("java.lang.IllegalArgumentException: argument " + std::to_string(k) + " of " + method +
                              " is not a Java object of this bridge");
        } else {
          fits = !primitive(env, type) && env->IsInstanceOf(jo->ref(), type);
          out.l = jo->ref();
        }
      }
    }
    if (!fits) continue;

    jmethodID id = env->FromReflectedMethod(m);
    throwIfJavaException(env);
    auto ret = static_cast<jclass>(env->CallObjectMethod(m, methodReturn));
    throwIfJavaException(env);
    const jvalue* a = values.empty() ? nullptr : values.data();
    JavaValue result;
    // JNI requires the call function to match the declared return type, and each type has one
    // variant for instances and one for static methods.
    if (same(env, ret, tVoid)) {
      target ? env->CallVoidMethodA(target, id, a) : env->CallStaticVoidMethodA(cls, id, a);
    } else if (same(env, ret, tBoolean)) {
      result = static_cast<bool>(target ? env->CallBooleanMethodA(target, id, a) : env->CallStaticBooleanMethodA(cls, id, a));
    } else if (same(env, ret, tInt)) {
      result = static_cast<int>(target ? env->CallIntMethodA(target, id, a) : env->CallStaticIntMethodA(cls, id, a));
    } else if (same(env, ret, tShort)) {
      result = static_cast<int>(target ? env->CallShortMethodA(target, id, a) : env->CallStaticShortMethodA(cls, id, a));
    } else if (same(env, ret, tByte)) {
      result = static_cast<int>(target ? env->CallByteMethodA(target, id, a) : env->CallStaticByteMethodA(cls, id, a));
    } else if (same(env, ret, tChar)) {
      result = static_cast<int>(target ? env->CallCharMethodA(target, id, a) : env->CallStaticCharMethodA(cls, id, a));
    } else if (same(env, ret, tLong)) {
      const jlong l = target ? env->CallLongMethodA(target, id, a) : env->CallStaticLongMethodA(cls, id, a);
      result = static_cast<int>(l < INT_MIN ? INT_MIN : l > INT_MAX ? INT_MAX : l);
    } else if (same(env, ret, tFloat)) {
      // The method still runs for its effects; the caller receives an empty value, as for void.
      target ? env->CallFloatMethodA(target, id, a) : env->CallStaticFloatMethodA(cls, id, a);  // not representable
    } else if (same(env, ret, tDouble)) {
      target ? env->CallDoubleMethodA(target, id, a) : env->CallStaticDoubleMethodA(cls, id, a);
    } else {
      jobject o = target ? env->CallObjectMethodA(target, id, a) : env->CallStaticObjectMethodA(cls, id, a);
      throwIfJavaException(env);
      // The result is copied or made global before the frames are popped, so it outlives them.
      return toValue(env, o, self);
    }
    // What the method threw is checked before its result is used, because a result is meaningless
    // while an exception is pending.
    throwIfJavaException(env);
    return result;
  }

  std::string kinds;
  // Lists the argument kinds, for example "(String, int)", so the message shows which overload was
  // looked for.
  for (const JavaValue& a : args) kinds += (kinds.empty() ? "" : ", ") + kindOf(a);
  throw JavaException("java.lang.NoSuchMethodError: no " + std::string(wantStatic ? "static " : "") + "method \"" +
                      method + "\" taking (" + kinds + ") in class " + owner,
                      "at " + owner + "." + method + " (no such method over JNI)");
}

// setJavaVm must have been called before this: if a step here throws, the references already made
// are released through that VM.
std::shared_ptr<JniBridge> JniBridge::create(JNIEnv* env, jobject loader, const std::string& runnableClass) {
  auto bridge = std::shared_ptr<JniBridge>(new JniBridge());
  auto im = std::make_shared<Impl>();
  // Room for every local reference below: with a loader they come to 25, of which 18 are the nine
  // box classes and their primitive types.
  LocalFrame frame(env, 32);
  auto global = [env](jobject o) -> jobject {
    if (!o) throw JavaException("java.lang.OutOfMemoryError: no room for a global reference");
    return env->NewGlobalRef(o);
  };
  auto find = [&](const char* name) {
    jclass c = env->FindClass(name);
    throwIfJavaException(env);
    if (!c) throw JavaException(std::string("java.lang.ClassNotFoundException: ") + name);
    return c;
  };
  auto method = [&](jclass c, const char* name, const char* sig) {
    jmethodID id = env->GetMethodID(c, name, sig);
    throwIfJavaException(env);
    return id;
  };
  // FindClass cannot look up primitives, so int.class and the others are read from the static TYPE
  // field of their box classes.
  auto primitiveType = [&](const char* box) {
    jclass c = find(box);
    jfieldID f = env->GetStaticFieldID(c, "TYPE", "Ljava/lang/Class;");
    throwIfJavaException(env);
    return static_cast<jclass>(global(env->GetStaticObjectField(c, f)));
  };

  if (loader) {
    im->loader = global(loader);
    im->loadClass = method(find("java/lang/ClassLoader"), "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
  }
  jclass classClass = find("java/lang/Class");
  im->classClass = static_cast<jclass>(global(classClass));
  im->stringClass = static_cast<jclass>(global(find("java/lang/String")));
  im->classGetMethods = method(classClass, "getMethods", "()[Ljava/lang/reflect/Method;");
  im->classGetField = method(classClass, "getField", "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
  im->classGetName = method(classClass, "getName", "()Ljava/lang/String;");
  jclass methodClass = find("java/lang/reflect/Method");
  im->methodName = method(methodClass, "getName", "()Ljava/lang/String;");
  im->methodParams = method(methodClass, "getParameterTypes", "()[Ljava/lang/Class;");
  im->methodReturn = method(methodClass, "getReturnType", "()Ljava/lang/Class;");
  im->methodModifiers = method(methodClass, "getModifiers", "()I");
  jclass fieldClass = find("java/lang/reflect/Field");
  im->fieldType = method(fieldClass, "getType", "()Ljava/lang/Class;");
  im->fieldModifiers = method(fieldClass, "getModifiers", "()I");
  im->tBoolean = primitiveType("java/lang/Boolean");
  im->tInt = primitiveType("java/lang/Integer");
  im->tLong = primitiveType("java/lang/Long");
  im->tShort = primitiveType("java/lang/Short");
  im->tByte = primitiveType("java/lang/Byte");
  im->tChar = primitiveType("java/lang/Character");
  im->tFloat = primitiveType("java/lang/Float");
  im->tDouble = primitiveType("java/lang/Double");
  im->tVoid = primitiveType("java/lang/Void");
  bridge->impl_ = im;

  // The runnable class, through the host's loader like every other class.
  jclass runnable = nullptr;
  if (im->loader) {
    // A thread attached from native code has no Java caller, so FindClass there sees only the
    // system loader's classes. The host's own classes need its loader.
    runnable = static_cast<jclass>(env->CallObjectMethod(im->loader, im->loadClass, toJavaString(env, runnableClass)));
  } else {
    runnable = env->FindClass(javaName(runnableClass).c_str());
  }
  throwIfJavaException(env);
  im->runnableClass = static_cast<jclass>(global(runnable));
  // The runnable class must have a constructor taking one long, the handle that makeRunnable
  // passes and runNative receives. The ID stays valid because runnableClass is held globally.
  im->runnableNew = method(im->runnableClass, "<init>", "(J)V");
  return bridge;
}

// Drops only the bridge's share of Impl. Classes and objects already handed out keep theirs and go
// on working.
JniBridge::~JniBridge() = default;

std::shared_ptr<JavaClass> JniBridge::findClass(const std::string& name) {
  JNIEnv* env = jniEnv();
  LocalFrame frame(env, 8);
  if (name.empty()) throw JavaException("java.lang.ClassNotFoundException: (an empty class name)");
  jclass found = nullptr;
  if (impl_->loader) {
    found = static_cast<jclass>(env->CallObjectMethod(impl_->loader, impl_->loadClass, toJavaString(env, name)));
    throwIfJavaException(env);  // reads "java.lang.ClassNotFoundException: NAME"
  } else {
    found = env->FindClass(javaName(name).c_str());
    // FindClass reports a missing class as NoClassDefFoundError. It is replaced so that both ways
    // of looking up a class fail with the same kind of message.
    if (takeJavaException(env) || !found) throw JavaException("java.lang.ClassNotFoundException: " + name);
  }
  if (!found) throw JavaException("java.lang.ClassNotFoundException: " + name);
  jobject global = env->NewGlobalRef(found);
  if (!global) throw JavaException("java.lang.OutOfMemoryError: no room for a global reference");
  return std::make_shared<JniClass>(impl_, static_cast<jclass>(global), name);
}

std::shared_ptr<JavaObject> JniBridge::makeRunnable(std::function<void()> fn) {
  JNIEnv* env = jniEnv();
  LocalFrame frame(env, 4);
  // The function moves to the heap, and its address travels through Java as a long. Once the Java
  // object exists, runNative is what frees it.
  auto* held = new std::function<void()>(std::move(fn));
  jobject r = env->NewObject(impl_->runnableClass, impl_->runnableNew, static_cast<jlong>(reinterpret_cast<intptr_t>(held)));
  if (auto e = takeJavaException(env)) {
    // Nothing on the Java side holds the handle after a failed construction, so it is freed here.
    delete held;
    throw *e;
  }
  if (!r) {
    delete held;
    throw JavaException("java.lang.OutOfMemoryError: cannot make a runnable");
  }
  jobject global = env->NewGlobalRef(r);
  if (!global) throw JavaException("java.lang.OutOfMemoryError: no room for a global reference");
  return std::make_shared<JniObject>(impl_, global);
}

void JniBridge::runNative(JNIEnv* env, jlong handle) {
  // Takes ownership, so the function is destroyed on every way out. A handle must therefore be
  // passed in only once; zero is accepted and does nothing.
  std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(static_cast<intptr_t>(handle)));
  if (!fn || !*fn) return;
  std::string failure;
  try {
    (*fn)();
    return;
  } catch (const std::exception& e) {
    // C++ exceptions must not unwind through the JVM's frames, so a failure is kept as text and
    // raised below as a Java RuntimeException.
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  // If a Java exception is already pending it goes up as it is, since the lookups below may not be
  // made while one is.
  if (env->ExceptionCheck()) return;
  // Made from a Java string: the message may hold any text.
  jclass runtime = env->FindClass("java/lang/RuntimeException");
  jmethodID make = runtime ? env->GetMethodID(runtime, "<init>", "(Ljava/lang/String;)V") : nullptr;
  if (!make) return;  // a Java error is pending and goes up instead
  jobject e = nullptr;
  try {
    e = env->NewObject(runtime, make, toJavaString(env, failure));
  } catch (const JavaException&) {
  }
  // Throw only marks the exception as pending; Java sees it when this native call returns.
  if (e) env->Throw(static_cast<jthrowable>(e));
}

}  // namespace vantrel
