/*
 * Plays the Java side of a phone app inside the process, answering class lookups, static fields
 * and method calls by name. findClass hands out class objects, their statics lead to instances
 * such as the activity or a toast, and what those do comes back to DesktopHost as a queued task, a
 * clipboard change, an event or a logged host call. The Java objects that need the host hold it
 * weakly, because the host owns the activity and a strong reference back would keep both alive for
 * good. Tasks for the UI thread wait until runUiTasks is called.
 */
#include "app/desktop_host.h"

#include <map>

namespace vantrel {
namespace {

// Being noreturn, this lets the call methods below end without a return value. The second argument
// imitates a stack line, such as "at android.widget.Toast.hide (desktop host)".
[[noreturn]] void noSuchMethod(const std::string& cls, const std::string& method) {
  throw JavaException("java.lang.NoSuchMethodError: no method \"" + method + "\" in class " + cls,
                      "at " + cls + "." + method + " (desktop host)");
}

[[noreturn]] void noSuchField(const std::string& cls, const std::string& field) {
  throw JavaException("java.lang.NoSuchFieldError: no static field \"" + field + "\" in class " + cls);
}

// Positions count from 0, and a missing argument fails just like one of another type: makeText
// with only a context reports that it expects a string as argument 1.
std::string textArg(const std::vector<JavaValue>& args, size_t i, const std::string& where) {
  if (i < args.size())
    if (auto s = std::get_if<std::string>(&args[i])) return *s;
  throw JavaException("java.lang.IllegalArgumentException: " + where + " expects a string as argument " +
                      std::to_string(i));
}

// ---- the host's Java objects ----

class Runnable : public JavaObject {
 public:
  explicit Runnable(std::function<void()> fn) : fn_(std::move(fn)) {}
  std::string className() const override { return "java.lang.Runnable"; }
  JavaValue call(const std::string& method, const std::vector<JavaValue>&) override {
    if (method != "run") noSuchMethod(className(), method);
    // An empty function is allowed and makes run do nothing.
    if (fn_) fn_();
    return {};
  }

 private:
  std::function<void()> fn_;
};

// Has no methods to call; it serves only as an object to pass on, for instance as the context of a
// toast.
class Context : public JavaObject {
 public:
  std::string className() const override { return "android.app.Application"; }
  JavaValue call(const std::string& method, const std::vector<JavaValue>&) override { noSuchMethod(className(), method); }
};

class ClipData : public JavaObject {
 public:
  ClipData(std::string label, std::string text) : label(std::move(label)), text(std::move(text)) {}
  std::string className() const override { return "android.content.ClipData"; }
  JavaValue call(const std::string& method, const std::vector<JavaValue>&) override {
    if (method == "getText") return text;
    noSuchMethod(className(), method);
  }
  std::string label, text;
};

class Clipboard : public JavaObject {
 public:
  explicit Clipboard(std::weak_ptr<DesktopHost> host) : host_(std::move(host)) {}
  std::string className() const override { return "android.content.ClipboardManager"; }
  JavaValue call(const std::string& method, const std::vector<JavaValue>& args) override {
    if (method != "setPrimaryClip") noSuchMethod(className(), method);
    // An object that is not a ClipData fails the cast and ends in the same exception as a call
    // without arguments.
    auto clip = args.empty() ? nullptr : std::dynamic_pointer_cast<ClipData>(asJavaObject(args[0], "clip"));
    if (!clip) throw JavaException("java.lang.NullPointerException: clip is null");
    // Once the host is gone the clip is dropped and the call still succeeds.
    if (auto h = host_.lock()) h->setClipboard(clip->text);
    return {};
  }

 private:
  std::weak_ptr<DesktopHost> host_;
};

// Making a toast reports nothing; each call of show sends its text to the event observer.
class Toast : public JavaObject {
 public:
  Toast(std::weak_ptr<DesktopHost> host, std::string text) : host_(std::move(host)), text_(std::move(text)) {}
  std::string className() const override { return "android.widget.Toast"; }
  JavaValue call(const std::string& method, const std::vector<JavaValue>&) override {
    if (method != "show") noSuchMethod(className(), method);
    if (auto h = host_.lock()) h->event("toast", text_);
    return {};
  }

 private:
  std::weak_ptr<DesktopHost> host_;
  std::string text_;
};

class Activity : public JavaObject {
 public:
  explicit Activity(std::weak_ptr<DesktopHost> host) : host_(std::move(host)) {}
  std::string className() const override { return "com.vantrel.host.MainActivity"; }
  JavaValue call(const std::string& method, const std::vector<JavaValue>& args) override {
    if (method == "runOnUiThread") {
      auto task = asJavaObject(args.empty() ? JavaValue{} : args[0], "runnable");
      // The task is always queued, even when the caller is itself a UI task, and its shared
      // pointer keeps the runnable alive until the queue gets to it.
      if (auto h = host_.lock()) h->postUi([task] { task->call("run", {}); });
      return {};
    }
    if (method == "getApplicationContext") {
      // Created on first request and kept, so repeated calls return the same context object.
      if (!context_) context_ = std::make_shared<Context>();
      return std::shared_ptr<JavaObject>(context_);
    }
    if (method == "getSystemService") {
      // Each request makes a new Clipboard, but the text lives in the host, so they all act on the
      // same clipboard. Other service names give an empty value instead of an exception.
      if (textArg(args, 0, method) == "clipboard") return std::shared_ptr<JavaObject>(std::make_shared<Clipboard>(host_));
      return {};
    }
    noSuchMethod(className(), method);
  }

 private:
  std::weak_ptr<DesktopHost> host_;
  std::shared_ptr<Context> context_;
};

// ---- the host's Java classes ----

class PlayerClass : public JavaClass {
 public:
  explicit PlayerClass(std::weak_ptr<DesktopHost> host) : host_(std::move(host)) {}
  std::string name() const override { return hostClassNames().playerClass; }
  JavaValue getStatic(const std::string& field) override {
    if (field != hostClassNames().activityField) noSuchField(name(), field);
    auto h = host_.lock();
    // With the host gone the field reads as an empty value; a wrong field name throws either way.
    return h ? JavaValue(h->activity()) : JavaValue{};
  }
  JavaValue callStatic(const std::string& method, const std::vector<JavaValue>&) override { noSuchMethod(name(), method); }

 private:
  std::weak_ptr<DesktopHost> host_;
};

class BridgeClass : public JavaClass {
 public:
  explicit BridgeClass(std::weak_ptr<DesktopHost> host) : host_(std::move(host)) {}
  std::string name() const override { return hostClassNames().bridgeClass; }
  JavaValue getStatic(const std::string& field) override { noSuchField(name(), field); }
  JavaValue callStatic(const std::string& method, const std::vector<JavaValue>& args) override {
    auto h = host_.lock();
    // A host that is gone, an unknown name and a removed method all look alike to the caller, as a
    // missing Java method.
    if (!h || !h->hasMethod(method)) noSuchMethod(name(), method);
    if (args.empty()) throw JavaException("java.lang.IllegalArgumentException: " + method + " takes the activity first");
    // The activity is dropped, so (activity, "a", 2) reaches the observer as ("a", 2). The check
    // above guarantees that begin() + 1 is valid. The observer runs inside this call, and its
    // answer cannot travel back as a return value.
    h->hostCall(method, std::vector<JavaValue>(args.begin() + 1, args.end()));
    return {};
  }

 private:
  std::weak_ptr<DesktopHost> host_;
};

class ToastClass : public JavaClass {
 public:
  explicit ToastClass(std::weak_ptr<DesktopHost> host) : host_(std::move(host)) {}
  std::string name() const override { return "android.widget.Toast"; }
  JavaValue getStatic(const std::string& field) override {
    if (field == "LENGTH_SHORT") return 0;
    if (field == "LENGTH_LONG") return 1;
    noSuchField(name(), field);
  }
  JavaValue callStatic(const std::string& method, const std::vector<JavaValue>& args) override {
    if (method != "makeText") noSuchMethod(name(), method);
    // The converted object is not kept, since showing a toast here needs only its text. The
    // duration argument is not read at all.
    asJavaObject(args.empty() ? JavaValue{} : args[0], "context");
    return std::shared_ptr<JavaObject>(std::make_shared<Toast>(host_, textArg(args, 1, method)));
  }

 private:
  std::weak_ptr<DesktopHost> host_;
};

class ContextClass : public JavaClass {
 public:
  std::string name() const override { return "android.content.Context"; }
  JavaValue getStatic(const std::string& field) override {
    // Must equal the name that Activity's getSystemService compares with, or the clipboard could
    // not be found through this constant.
    if (field == "CLIPBOARD_SERVICE") return std::string("clipboard");
    noSuchField(name(), field);
  }
  JavaValue callStatic(const std::string& method, const std::vector<JavaValue>&) override { noSuchMethod(name(), method); }
};

class ClipDataClass : public JavaClass {
 public:
  std::string name() const override { return "android.content.ClipData"; }
  JavaValue getStatic(const std::string& field) override { noSuchField(name(), field); }
  JavaValue callStatic(const std::string& method, const std::vector<JavaValue>& args) override {
    if (method != "newPlainText") noSuchMethod(name(), method);
    return std::shared_ptr<JavaObject>(std::make_shared<ClipData>(textArg(args, 0, method), textArg(args, 1, method)));
  }
};

}  // namespace

const std::set<std::string>& desktopHostMethods() {
  // Names are matched exactly, including case and unusual spellings, so changing a letter here
  // makes hasMethod refuse the call. The set is built on first use and lives until the program
  // ends, which keeps the returned reference valid.
  static const std::set<std::string> methods = {
      "LoadVideo",     "CheckVersion",     "getNavigationBarHeight", "ShowDailog",      "CloseDailog",
      "SelectPhotos",  "ArrangePhotos",    "ChangeTheme",            "AddSound",        "EditInput",
      "TextEmptyDilog", "themeplaypause",  "SaveVideo",              "themeopen",       "MusicMute",
      "OpenMotion",    "OpenDuration",     "OpenParticale",          "OpenTransection", "motionVisible",
      "backToMain",    "LuanchApp",        "RemoveWatermark",        "hideUIWhenRecord", "OpenOverlay",
      "OpenFrame",     "prepareSongForCreateVideo", "createVideo",   "WithAudiocreateVideo", "RefressGellary"};
  return methods;
}

// The constructor is private, so make_shared cannot reach it. The object has to be owned by a
// shared_ptr from the start, because weak_from_this gives an empty pointer without one.
std::shared_ptr<DesktopHost> DesktopHost::create() { return std::shared_ptr<DesktopHost>(new DesktopHost()); }

void DesktopHost::removeMethod(const std::string& method) { removed_.insert(method); }

bool DesktopHost::hasMethod(const std::string& method) const {
  // Removal wins over the catalogue, and removing a name that is not in it changes nothing.
  return desktopHostMethods().count(method) && !removed_.count(method);
}

int DesktopHost::runUiTasks() {
  int n = 0;
  // The queue is looked at anew after each task, so work posted by a running task is done in the
  // same call: if A is queued and posts B, the result is 2. A task that always posts itself again
  // would keep this loop from ending.
  for (;;) {
    std::function<void()> task;
    {
      // The lock covers only taking the task out. Tasks may call postUi or setClipboard, which
      // lock the same non-recursive mutex and would deadlock if it were still held.
      std::lock_guard lock(mutex_);
      if (uiTasks_.empty()) break;
      task = std::move(uiTasks_.front());
      uiTasks_.pop_front();
    }
    // Counted before it runs, so a task that throws is included in the result.
    ++n;
    try {
      task();
    } catch (const std::exception& e) {
      // An exception on the UI thread would kill the app; the desktop host reports it instead.
      event("ui-exception", e.what());
    }
  }
  return n;
}

std::string DesktopHost::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

std::shared_ptr<JavaClass> DesktopHost::findClass(const std::string& name) {
  // Class objects are made anew for every lookup. They carry no state beyond this weak reference,
  // so callers can hold several of the same class side by side.
  auto self = weak_from_this();
  const HostClassNames& n = hostClassNames();
  if (name == n.playerClass) return std::make_shared<PlayerClass>(self);
  if (name == n.bridgeClass) return std::make_shared<BridgeClass>(self);
  if (name == "android.widget.Toast") return std::make_shared<ToastClass>(self);
  if (name == "android.content.Context") return std::make_shared<ContextClass>();
  if (name == "android.content.ClipData") return std::make_shared<ClipDataClass>();
  throw JavaException("java.lang.ClassNotFoundException: " + name);
}

std::shared_ptr<JavaObject> DesktopHost::makeRunnable(std::function<void()> fn) {
  return std::make_shared<Runnable>(std::move(fn));
}

void DesktopHost::postUi(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  uiTasks_.push_back(std::move(task));
}

void DesktopHost::hostCall(const std::string& method, const std::vector<JavaValue>& args) {
  // Logged before the observer runs, so an observer that reads callLog finds its own call as the
  // last entry.
  calls_.push_back(method);
  if (callObserver_) callObserver_(method, args);
}

void DesktopHost::event(const std::string& kind, const std::string& text) {
  // Without an observer, events are dropped, not kept for later.
  if (eventObserver_) eventObserver_(kind, text);
}

void DesktopHost::setClipboard(std::string text) {
  {
    // The lock ends before the event goes out, so an observer may call clipboard() from its
    // handler without deadlocking. The text is copied, not moved, because the event still needs
    // it.
    std::lock_guard lock(mutex_);
    clipboard_ = text;
  }
  event("clipboard", text);
}

std::shared_ptr<JavaObject> DesktopHost::activity() {
  // Created on first use, since weak_from_this is still empty in the constructor. Keeping the one
  // activity also keeps its application context the same between calls.
  if (!activity_) activity_ = std::make_shared<Activity>(weak_from_this());
  return activity_;
}

}  // namespace vantrel
