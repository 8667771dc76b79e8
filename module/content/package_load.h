// The one way templates come out of asset packages: open the package file asynchronously, load
// one named template from it asynchronously, then hand over to the caller's finishing step, which
// takes the template and closes the package while keeping it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/assets/asset_package.h"
#include "engine/core/routine.h"
#include "engine/core/template.h"

namespace vantrel {

/// What a package load holds while it runs, handed to its finishing step.
struct PackageLoad {
  std::string templateName;
  std::string packagePath;
  std::shared_ptr<AssetPackageRequest> packageRequest;
  Ref<AssetPackage> package;
  std::shared_ptr<AssetRequest> templateRequest;

  /// The loaded template, or null when the package has no scene-object template of that name.
  /// Throws NullReferenceException when the template load never started (no package).
  Ref<Template> takeTemplate() const;
  /// Closes the package, keeping what was loaded from it. Throws NullReferenceException when
  /// there is no package.
  void unloadPackage() const;
  /// Lets go of the template load request.
  void release() { templateRequest.reset(); }
};

/// Steps 1 to 3 of a package load, then `finish` (the caller's step 4). When the package load
/// cannot even start, logs "Slow Internet Connecation 2!" and ends without `finish`, calling
/// `notStarted` when given. Failures of `finish` are the caller's: guard them inside it.
Routine loadTemplateFromPackage(std::string templateName, std::string packagePath,
                                std::function<void(PackageLoad&)> finish, std::function<void()> notStarted = {});

}  // namespace vantrel
