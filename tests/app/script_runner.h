// Runs scripts through the scripted host in-process and reads what it printed.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/script.h"

namespace vantrel::test {

struct ScriptRun {
  int code = 0;
  std::vector<std::string> lines;
  std::string errors;

  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  /// Index of the first line starting with `prefix`, or -1.
  int find(const std::string& prefix, int from = 0) const {
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  /// The printed value of `path` (the last print of it), or "<none>".
  std::string value(const std::string& path) const {
    const std::string p = "value " + path + " ";
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->rfind(p, 0) == 0) return it->substr(p.size());
    return "<none>";
  }
  std::string dump() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s + errors;
  }
};

inline ScriptRun runScriptText(const std::string& script, app::ScriptOptions options = {}) {
  std::istringstream in(script);
  std::ostringstream out, err;
  options.scriptPath = "test.script";
  ScriptRun r;
  r.code = app::runScript(options, in, out, err);
  std::istringstream lines(out.str());
  for (std::string l; std::getline(lines, l);) r.lines.push_back(l);
  r.errors = err.str();
  return r;
}

}  // namespace vantrel::test
