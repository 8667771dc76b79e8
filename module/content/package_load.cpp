/*
 * Runs a package load as one coroutine whose steps log their failures instead of throwing them.
 * Each step leaves its result null on failure and the next one tests it, so the finishing step can
 * be called without a package or template request and must expect that.
 */
#include "module/content/package_load.h"

#include "engine/core/log.h"

namespace vantrel {

Ref<Template> PackageLoad::takeTemplate() const {
  if (!templateRequest)
    throw NullReferenceException("the template \"" + templateName + "\" was never loaded (no package from \"" +
                                 packagePath + "\")");
  return templateRequest->asset().as<Template>();
}

void PackageLoad::unloadPackage() const {
  if (!package.get()) throw NullReferenceException("no package to unload (\"" + packagePath + "\")");
  package->Unload(false);
}

Routine loadTemplateFromPackage(std::string templateName, std::string packagePath,
                                std::function<void(PackageLoad&)> finish, std::function<void()> notStarted) {
  PackageLoad load;
  load.templateName = std::move(templateName);
  load.packagePath = std::move(packagePath);

  // 1. Open the package.
  try {
    load.packageRequest = AssetPackage::LoadFromFileAsync(load.packagePath);
  } catch (...) {
    logLine("E3 : " + currentExceptionMessage());
  }
  // C++ allows no co_await inside a catch handler, so the wait follows the try block and tells the
  // cases apart by the request pointer.
  if (load.packageRequest) co_await WaitUntilDone(load.packageRequest);
  else co_await NextFrame();

  // 2. Take the package (absent when the file could not be opened or read).
  if (!load.packageRequest) {
    logLine("Slow Internet Connecation 2!");
    if (notStarted) notStarted();
    co_return;
  }
  try {
    load.package = load.packageRequest->package();
  } catch (...) {
    logLine("E4 : " + currentExceptionMessage());
  }
  co_await NextFrame();

  // 3. Load the named template.
  try {
    // A missing package joins the same failure path: templateRequest stays null, and takeTemplate
    // later reports it by throwing.
    if (!load.package.get()) throw NullReferenceException("no package");
    load.templateRequest = load.package->LoadAssetAsync(load.templateName, Template::staticType());
  } catch (...) {
    logLine("E5 : " + load.templateName);
  }
  if (load.templateRequest) co_await WaitUntilDone(load.templateRequest);
  else co_await NextFrame();

  // 4. The caller takes the template and closes the package.
  finish(load);
  // Covers finishing steps that did not release the request themselves; a second release does
  // nothing.
  load.release();
}

}  // namespace vantrel
