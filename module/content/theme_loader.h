// Turns the host's choices into scene content: the theme and particle templates (loaded from
// asset packages and kept in the app state), the output orientation and the user's photos.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/reflect.h"
#include "module/published.h"

namespace vantrel {

class ThemeLoader : public RoutineBehaviour, public Published<ThemeLoader> {
  VANTREL_OBJECT(ThemeLoader, RoutineBehaviour)
 public:

  /// Set by themeSize; the next slideshow theme spawn switches motion on and clears it.
  bool isFirstTranjection = false;

  void Start() override;
  /// A theme load still running when the scene ends will never close the waiting dialog it
  /// opened: it is closed here.
  void OnDestroy() override;

  // ---- host messages ----
  /// Theme field list (or empty: the previous one): loads the theme (and its particle effect).
  void DownloadAssetBundle(std::string fields);
  /// Orientation code: stored for the next spawn; the preview surfaces are hidden until then.
  void themeSize(std::string code);
  /// Photo path list (or empty: the previous one): rebuilds the photo list without a spawn.
  void ChangeImages(std::string paths);
  /// Particle field list (or empty: the previous one): replaces the particle effect.
  void changeParticle(std::string fields);
  /// Removes the particle effect until a new one is loaded.
  void removeParticle(std::string ignored);

  /// Shows the particle effect's root for the current orientation and renders its cameras into
  /// the preview target of that orientation.
  void particleEnable();

  /// The theme load: the package load sequence, then the theme spawn and its song.
  Routine LoadBundle(std::string templateName, std::string packagePath);
  Routine LoadParticle(std::string templateName, std::string packagePath);
  Routine LoadImages();

 private:
  int themeLoadsRunning_ = 0;
};

}  // namespace vantrel
