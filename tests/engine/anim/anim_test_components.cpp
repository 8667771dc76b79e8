/*
 * Gives the animation tests their receivers and their assets: handlers that append each call to
 * one process-wide journal, and a loader that reads assets from strings held in memory. The
 * registration blocks tie the names used as text in clips and templates to C++ members, so a
 * member and its registered name have to change together. Some handlers act on the animator that
 * is calling them, which lets a test change the player in the middle of a frame.
 */
#include "anim_test_components.h"

#include <cstddef>
#include <sstream>
#include <stdexcept>

#include "engine/assets/asset_readers.h"

namespace vantrel::animtest {

std::vector<std::string>& journal() {
  static std::vector<std::string> j;
  return j;
}

void EventSink::Mark() { journal().push_back(label + ":Mark"); }
void EventSink::MarkInt(int v) { journal().push_back(label + ":MarkInt(" + std::to_string(v) + ")"); }
void EventSink::MarkFloat(float v) {
  std::ostringstream s;
  // A stream prints 0.2 as "0.2", the form the tests expect; std::to_string would give "0.200000".
  s << label << ":MarkFloat(" << v << ")";
  journal().push_back(s.str());
}
void EventSink::MarkText(std::string v) { journal().push_back(label + ":MarkText(" + v + ")"); }
void EventSink::Boom() { throw std::runtime_error("Boom from " + label); }
void EventSink::RaiseGo() { GetComponent<Animator>()->SetBool("go", true); }
void EventSink::JumpOther() { GetComponent<Animator>()->Play("Other", 0, 0.0f); }
void EventSink::DisablePlayer() { GetComponent<Animator>()->SetEnabled(false); }
void EventSink::SwapController() {
  auto a = GetComponent<Animator>();
  a->runtimeAnimatorController = swapTo;
  swapTo = {};  // the old controller now lives only as long as the player keeps it
  a->Play("New");
}

VANTREL_REGISTER(Tint) {
  t.field("color", &Tint::color);
  t.field("level", &Tint::level);
}

VANTREL_REGISTER(EventSink) {
  t.field("label", &EventSink::label);
  t.op("Mark", &EventSink::Mark);
  t.op("MarkInt", &EventSink::MarkInt);
  t.op("MarkFloat", &EventSink::MarkFloat);
  t.op("MarkText", &EventSink::MarkText);
  t.op("Boom", &EventSink::Boom);
  t.op("RaiseGo", &EventSink::RaiseGo);
  t.op("JumpOther", &EventSink::JumpOther);
  t.op("DisablePlayer", &EventSink::DisablePlayer);
  t.op("SwapController", &EventSink::SwapController);
}

Ref<Object> Package::load(const std::string& path) {
  // Loading a path twice gives the same object, so a clip named by two layers is shared rather
  // than read again.
  if (auto it = loaded.find(path); it != loaded.end()) return it->second;
  auto f = files.find(path);
  if (f == files.end()) throw AssetError("no file \"" + path + "\" in the package");
  const AssetReader* reader = findAssetReader(path);
  if (!reader) throw AssetError("no reader for \"" + path + "\"");
  AssetSource src;
  src.path = path;
  src.bytes = std::as_bytes(std::span(f->second.data(), f->second.size()));
  // Assets named inside this one come back through load() and share its cache. An object is cached
  // after its reader returns, so files must not name each other in a circle.
  src.resolve = [this](const std::string& p) { return load(p); };
  Ref<Object> o = (*reader)(src);
  loaded[path] = o;
  return o;
}

}  // namespace vantrel::animtest
