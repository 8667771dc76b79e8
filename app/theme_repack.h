// A theme's source folder packed again after each change, into packages of the run's own: what
// `vantrel preview --watch` plays.
#pragma once

#include <string>

namespace vantrel::app {

class ThemeRepack {
 public:
  /// Packs `srcDir` into numbered packages in `workDir` (a folder of the run's own).
  ThemeRepack(std::string srcDir, std::string workDir);

  /// Runs `vantrel pack` on the source, this program in a process of its own: a source that
  /// fails to pack in any way leaves the preview running, and what pack reports is what the user
  /// sees. True when it packed: package() is then the new package (the one before it is kept
  /// until drop()). False with `messages` set to pack's error lines.
  bool repack(std::string* messages);

  /// The last package that packed (empty before the first).
  const std::string& package() const { return package_; }
  /// Takes back the last repack: the package before it is the current one again (after the
  /// module refused the new one).
  void revert();
  /// The package before the current one is no longer played: it is removed.
  void dropPrevious();

 private:
  std::string srcDir_, workDir_;
  std::string package_, previous_;
  int count_ = 0;
};

}  // namespace vantrel::app
