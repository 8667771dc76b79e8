/*
 * Supplies the shared journal and registers the fields and operations of Recorder and Quiet, so
 * that templates, messages and routines can reach them by name.
 */
#include "test_components.h"

namespace vantrel::test {

std::vector<std::string>& journal() {
  // Being local to the function, the list is constructed on first use, whichever caller comes
  // first.
  static std::vector<std::string> j;
  return j;
}

Routine Recorder::Count(std::string) {
  for (;;) {
    ++counter;
    co_await NextFrame();
  }
}

VANTREL_REGISTER(Recorder) {
  t.field("label", &Recorder::label);
  t.field("counter", &Recorder::counter);
  t.field("target", &Recorder::target);
  t.field("peer", &Recorder::peer);
  t.field("texts", &Recorder::texts);
  t.op("Ping", &Recorder::Ping);
  t.op("Say", &Recorder::Say);
  t.op("Fail", &Recorder::Fail);
  t.op("Count", &Recorder::Count);
}

VANTREL_REGISTER(Quiet) { t.op("Ping", &Quiet::Ping); }

}  // namespace vantrel::test
