/*
 * Evaluates paths such as Time.timeScale for the script's print and expect commands, and formats
 * and compares the values. readPath splits a path into steps, lets root() resolve the first two to
 * a starting value, and then passes one DynValue through fieldOf or indexOf for each further step.
 * Mistakes in a path are thrown as PathError with the whole path in the message. formatValue and
 * sameValue work on the Json that comes out at the end.
 */
#include "app/script_paths.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/player.h"

namespace vantrel::app {
namespace {

// One step of a path: a name after '.', or an index in brackets.
struct Step {
  // An index step has an empty name and an index of 0 or more; a name step keeps the index -1,
  // which is how readPath tells them apart.
  std::string name;
  long index = -1;
};

// "A.list[2].x" becomes the steps A, list, 2 and x. The `fail` helper always throws, so the code
// after each call can rely on the condition that was tested.
std::vector<Step> parse(const std::string& path) {
  std::vector<Step> steps;
  size_t i = 0;
  auto fail = [&](const std::string& why) { throw PathError("bad path '" + path + "': " + why); };
  while (i < path.size()) {
    if (path[i] == '[') {
      size_t close = path.find(']', i);
      if (close == std::string::npos) fail("missing ']'");
      long v = -1;
      auto [p, ec] = std::from_chars(path.data() + i + 1, path.data() + close, v);
      // Refuses "[]" and "[2x]", and negative numbers, since -1 marks a name step.
      if (ec != std::errc() || p != path.data() + close || v < 0) fail("bad index");
      steps.push_back({"", v});
      i = close + 1;
      continue;
    }
    if (path[i] == '.') {
      if (steps.empty()) fail("starts with '.'");
      ++i;
    } else if (!steps.empty()) {
      fail("expected '.' or '[' at " + std::to_string(i));
    }
    size_t end = path.find_first_of(".[", i);
    if (end == std::string::npos) end = path.size();
    // Catches two dots in a row as well as a dot at the end of the path.
    if (end == i) fail("empty name");
    steps.push_back({path.substr(i, end - i), -1});
    i = end;
  }
  if (steps.size() < 2) fail("needs a class and a field");
  return steps;
}

DynValue plain(Json j) { return DynValue{.kind = DynValue::Kind::Plain, .plain = std::move(j)}; }

// A null object or null value gives null for whatever field is asked, so a path that runs through
// an unset reference ends in null instead of an error.
DynValue fieldOf(const DynValue& v, const std::string& name, const std::string& path) {
  switch (v.kind) {
    case DynValue::Kind::Object: {
      if (!v.object) return plain(nullptr);
      Object& o = *v.object;
      // These names are answered before readField is asked, so they hide registered fields of the
      // same name. With "name" below it is the other way round: a registered field comes first.
      if (auto* go = dynamic_cast<GameObject*>(&o)) {
        if (name == "transform") return DynValue{.kind = DynValue::Kind::Object, .object = go->transformRef()};
        if (name == "activeSelf") return plain(go->activeSelf());
        if (name == "activeInHierarchy") return plain(go->activeInHierarchy());
      }
      if (auto* c = dynamic_cast<Component*>(&o)) {
        if (name == "gameObject") return DynValue{.kind = DynValue::Kind::Object, .object = c->gameObject()};
        if (name == "transform") return DynValue{.kind = DynValue::Kind::Object, .object = c->gameObject()->transformRef()};
        if (name == "activeInHierarchy") return plain(c->gameObject()->activeInHierarchy());
      }
      if (auto f = readField(o, name)) return *f;
      if (name == "name") return plain(o.name);
      throw PathError("'" + path + "': " + o.type().name + " has no field '" + name + "'");
    }
    case DynValue::Kind::Record: {
      if (const FieldInfo* f = v.recordType->findField(name)) return f->get(v.record);
      throw PathError("'" + path + "': " + v.recordType->name + " has no field '" + name + "'");
    }
    case DynValue::Kind::List:
      if (name == "length") return plain(v.list.size());
      break;
    case DynValue::Kind::Plain:
      if (v.plain.is_null()) return plain(nullptr);
      if (name == "length" && v.plain.is_array()) return plain(v.plain.size());
      // Counts the bytes of the UTF-8 text, not its characters: "é" has length 2.
      if (name == "length" && v.plain.is_string()) return plain(v.plain.get<std::string>().size());
      break;
  }
  throw PathError("'" + path + "': no field '" + name + "' here");
}

// `index` is never negative, because parse() refuses that, so only the upper end is checked.
// Indexing null gives null, as in fieldOf.
DynValue indexOf(const DynValue& v, long index, const std::string& path) {
  if (v.kind == DynValue::Kind::List) {
    if (index >= static_cast<long>(v.list.size()))
      throw PathError("'" + path + "': index " + std::to_string(index) + " out of range (length " +
                      std::to_string(v.list.size()) + ")");
    return v.list[static_cast<size_t>(index)];
  }
  if (v.kind == DynValue::Kind::Plain && v.plain.is_array()) {
    if (index >= static_cast<long>(v.plain.size())) throw PathError("'" + path + "': index out of range");
    return plain(v.plain[static_cast<size_t>(index)]);
  }
  if (v.kind == DynValue::Kind::Plain && v.plain.is_null()) return plain(nullptr);
  throw PathError("'" + path + "': not a list");
}

// Time and Scene are matched before the registry, so a registered type with either name cannot be
// reached by a path.
DynValue root(const Step& cls, const Step& field, const std::string& path) {
  if (cls.name == "Time") {
    Player& p = Player::current();
    if (field.name == "timeScale") return plain(p.timeScale);
    // Narrowed to float so that write() finds the value exact in single precision and prints the
    // short form.
    if (field.name == "time") return plain(static_cast<float>(p.time()));
    if (field.name == "unscaledTime") return plain(static_cast<float>(p.unscaledTime()));
    if (field.name == "frameCount") return plain(p.frameCount());
  } else if (cls.name == "Scene") {
    if (field.name == "active") return plain(Player::current().activeSceneName());
  } else if (const TypeInfo* t = Registry::find(cls.name)) {
    // Walks from the class up through its bases, so an inherited static field is found and the
    // nearest declaration wins.
    for (const TypeInfo* s = t; s; s = s->base)
      if (const StaticFieldInfo* f = s->findStaticField(field.name)) return f->get();
    throw PathError("'" + path + "': " + cls.name + " has no static field '" + field.name + "'");
  } else {
    throw PathError("'" + path + "': no class '" + cls.name + "'");
  }
  throw PathError("'" + path + "': " + cls.name + " has no '" + field.name + "'");
}

}  // namespace

Json readPath(const std::string& path) {
  std::vector<Step> steps = parse(path);
  // parse() accepts a path like "[0].x", but root() needs two names to start from.
  if (steps[0].index >= 0 || steps[1].index >= 0) throw PathError("bad path '" + path + "'");
  DynValue v = root(steps[0], steps[1], path);
  for (size_t i = 2; i < steps.size(); ++i)
    v = steps[i].index >= 0 ? indexOf(v, steps[i].index, path) : fieldOf(v, steps[i].name, path);
  return v.toJson();
}

namespace {

void write(const Json& v, std::string& out) {
  if (v.is_number_float()) {
    const double d = v.get<double>();
    const float f = static_cast<float>(d);
    char buf[64];
    // Chooses the shortest digits that still identify the value. A float 0.1 widened to double is
    // 0.10000000149011612; it survives the trip through float, so it prints as 0.1. Other doubles
    // keep their full precision.
    std::to_chars_result r = static_cast<double>(f) == d ? std::to_chars(buf, buf + sizeof buf, f)
                                                         : std::to_chars(buf, buf + sizeof buf, d);
    if (!std::isfinite(d)) {
      out += "null";
      return;
    }
    out.append(buf, r.ptr);
    return;
  }
  if (v.is_array()) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      write(v[i], out);
    }
    out += ']';
    return;
  }
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      out += Json(it.key()).dump();
      out += ':';
      write(it.value(), out);
    }
    out += '}';
    return;
  }
  // Invalid UTF-8 in a string is replaced, where the default handler would throw.
  out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string formatValue(const Json& value) {
  std::string out;
  write(value, out);
  return out;
}

bool sameValue(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    const double x = a.get<double>(), y = b.get<double>();
    // The tolerance is absolute up to 1 and relative above it: 0 and 0.0000005 are equal, and
    // around 1000 a difference of about 0.001 passes. Integers and floats compare alike, so 1
    // equals 1.0.
    return std::fabs(x - y) <= 1e-6 * std::max({1.0, std::fabs(x), std::fabs(y)});
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object() && b.is_object()) {
    // With equal sizes, finding each key of `a` in `b` is enough to show that neither has an extra
    // one.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it)
      if (!b.contains(it.key()) || !sameValue(it.value(), b.at(it.key()))) return false;
    return true;
  }
  return a == b;
}

}  // namespace vantrel::app
