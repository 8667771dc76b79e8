// Every operation of every object the host can address, sent texts no host should send: the
// handlers run as written, log what fails, and the module keeps running.
#include <gtest/gtest.h>

#include "engine/core/registry.h"
#include "script_runner.h"

namespace vantrel::test {
namespace {

TEST(HostileMessages, NoArgumentCrashesAnyHandler) {
  const std::vector<std::string> receivers = {
      "PreviewController", "PreviewTexture", "screenResolutionManage", "ThemeLoader", "LoadOverlayFrame",
      "SoundReturn",       "getTextData",    "SlideManager",           "videoPreviewTimeManager",
      "dontDestroyScript", "AudioLoad"};
  // Arguments escaped for a script line: \n is a line feed, \\ a backslash.
  const std::vector<std::string> arguments = {
      "",         "abc",     "-1",          "99999999999999999999", "1e39",  "NaN", "???", "?",
      "1?2?3?4?5?6?7", "\\n\\n", "\xff\xfe\xc3(", "{\"Bdate\":", "{\"data\":[1,2,{}]}", "\\\\server\\\\share",
      std::string(100000, '7'), std::string(5000, '?')};
  std::string script = "frames 2\n";
  int sent = 0;
  for (const std::string& receiver : receivers) {
    const TypeInfo* type = Registry::find(receiver);
    ASSERT_NE(type, nullptr) << receiver;
    for (const TypeInfo* t = type; t; t = t->base) {
      for (const OpInfo& op : t->ops) {
        // Leaving the preview scene is covered elsewhere; keep the module in it for every message.
        if (op.name == "CheckWatermarkStatus" || op.name == "addAudioSuccess" || op.name == "CreateVideo") continue;
        for (const std::string& a : arguments) {
          script += "send " + receiver + " " + op.name + (a.empty() ? "" : " " + a) + "\nframes 1\n";
          ++sent;
        }
      }
    }
  }
  script += "run 1\nprint Scene.active\nprint dontDestroyScript.instance.qualitySelect\n";
  ScriptRun r = runScriptText(script);
  ASSERT_EQ(r.code, 0) << r.errors;
  EXPECT_GT(sent, 500);
  EXPECT_EQ(r.value("Scene.active"), "\"MainMenuScene\"");
  EXPECT_EQ(r.value("dontDestroyScript.instance.qualitySelect"), "-1") << "\"-1\" is a decimal integer; nothing else parsed";
}

}  // namespace
}  // namespace vantrel::test
