// Small components for the core tests: each records what happens to it in a shared journal.
#pragma once

#include <string>
#include <vector>

#include "engine/core/player.h"
#include "engine/core/reflect.h"

namespace vantrel::test {

std::vector<std::string>& journal();

class Recorder : public RoutineBehaviour {
  VANTREL_OBJECT(Recorder, RoutineBehaviour)
 public:
  std::string label = "r";
  int counter = 0;
  Ref<GameObject> target;
  Ref<Recorder> peer;
  std::vector<std::string> texts;

  void Awake() override { journal().push_back(label + ".Awake"); }
  void OnEnable() override { journal().push_back(label + ".OnEnable"); }
  void Start() override { journal().push_back(label + ".Start"); }
  void Update() override { journal().push_back(label + ".Update"); }
  void LateUpdate() override { journal().push_back(label + ".LateUpdate"); }
  void OnDisable() override { journal().push_back(label + ".OnDisable"); }
  void OnDestroy() override { journal().push_back(label + ".OnDestroy"); }

  void Ping() { journal().push_back(label + ".Ping"); }
  void Say(std::string s) { journal().push_back(label + ".Say(" + s + ")"); }
  void Fail(std::string s) { throw std::runtime_error("Fail called with " + s); }
  Routine Count(std::string);
};

/// Logs only its Update, to keep journals short where lifecycle noise is not the point.
class Quiet : public RoutineBehaviour {
  VANTREL_OBJECT(Quiet, RoutineBehaviour)
 public:
  int updates = 0;
  void Update() override { ++updates; }
  void Ping() { journal().push_back("quiet.Ping"); }
};

}  // namespace vantrel::test
