// The host side of the fault tests: a session of the module as the desktop host runs it, the
// lines it reports, a small slideshow project, and the checks every fault must pass (the preview
// still usable, the project as it was, nothing unusable handed over as a finished video).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/host_session.h"
#include "engine/core/template.h"

namespace vantrel::test {

namespace fs = std::filesystem;

/// The files of one project, copied into a folder of their own so a test may break them.
struct ProjectFiles {
  fs::path dir;
  std::string package;  // the slideshow test theme
  std::string photoA, photoB;
  std::string song;
  /// Makes the files under the scratch folder `name` (emptied first).
  static ProjectFiles make(const std::string& name);
};

/// What the user made, as the module holds it. Two snapshots compare equal when the theme, the
/// photos, the song and the texts are the same objects and values.
struct ProjectState {
  const Template* theme = nullptr;          // the loaded theme template
  std::string shownTheme;                   // the theme instance's name ("" when none)
  std::vector<const void*> photos;          // the sprites of the photo list, in order
  std::string audioPath;
  const void* song = nullptr;               // the decoded song clip
  std::string textJson;                     // the text record
  int orientation = 0;
  bool operator==(const ProjectState&) const = default;
  std::string describe() const;
  static ProjectState now();
  friend void PrintTo(const ProjectState& p, std::ostream* os) { *os << p.describe(); }
};

/// After an export the preview scene is new and the host sends the photos and texts again; what
/// the app state carries over must be as it was: the theme template, the song, the orientation.
void expectCarriedOver(const ProjectState& before);

/// A hand-over of a recorded video to the host (createVideo or WithAudiocreateVideo), with what
/// the file was like at the moment of the call.
struct HandOverSeen {
  std::string method, file, problem;  // problem: empty when the file was a playable video
};

class FaultHost {
 public:
  explicit FaultHost(const std::string& dataDir, bool host = true);
  ~FaultHost();

  app::HostSession& session() { return *session_; }
  void send(const std::string& object, const std::string& op, const std::string& arg = {}) {
    session_->send({object, op, arg});
  }
  void frames(int n);
  void run(double seconds) { session_->run(seconds); }
  bool until(const std::string& method, double seconds) { return session_->runUntilCall(method, seconds); }
  int calls(const std::string& method) const { return session_->callCount(method); }

  /// Lines so far ("call ...", "log ...").
  std::vector<std::string> lines() const;
  /// Log lines (without "log ") starting with `prefix`.
  int logged(const std::string& prefix) const;
  std::string dump() const;
  std::vector<HandOverSeen> handOvers() const;

  /// Sends the project (portrait, two photos of one second, the song) and runs until the preview
  /// shows it with its song. The export answers (`SaveVideo` at 360 with the watermark, and
  /// `addAudioSuccess` for each hand-over) are set up too unless `answerExport` is false.
  void loadProject(const ProjectFiles& files, bool answerExport = true);

  /// What the host sends after the module asks for the project again (LoadVideo).
  void resendProject(const ProjectFiles& files);

  /// The preview still works: the preview scene runs with a theme instance, frames keep coming
  /// and are drawn, and the next host message is taken (a dialog close asked by the host gives
  /// its host call).
  void expectPreviewUsable();

 private:
  std::unique_ptr<app::HostSession> session_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<HandOverSeen> handOvers_;
};

/// Runs `vantrel script` as a child process with the file-size limit `fileSizeLimit` bytes (0:
/// none) and SIGXFSZ ignored, or inside a private mount namespace with a tmpfs of `tmpfsKiB`
/// mounted on `dataDir` (0: none). Returns the child's standard output lines; `code` gets its
/// exit code, or -1 when the child could not be set up.
std::vector<std::string> runScriptChild(const std::string& script, const std::string& dataDir, long fileSizeLimit,
                                        int tmpfsKiB, int* code, bool readOnlyMount = false);

}  // namespace vantrel::test
