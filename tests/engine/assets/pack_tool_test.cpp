// `vantrel pack` and `vantrel inspect` on theme sources, run as the program itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include "package_fixtures.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

// One run of the program. The exit code is -1 when the pipe could not be opened or the child did
// not exit normally, a value no real exit status (0 to 255) can have.
struct ToolRun {
  int exitCode;
  std::string output;  // stdout and stderr
};

// The shell splits the arguments at spaces, so a path containing one would need its own quotes.
// popen reads standard output alone, and the trailing redirect is what brings error messages into
// the captured text.
ToolRun vantrel(const std::string& args) {
  const std::string cmd = std::string(VANTREL_BINARY_DIR) + "/bin/vantrel " + args + " 2>&1";
  ToolRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // pclose gives a wait status, not an exit code, so it has to be unpacked.
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Empties the directory first, so files left by an earlier run cannot reach the tool.
fs::path scratch(const std::string& name) {
  fs::path d = fs::path(VANTREL_BINARY_DIR) / "test-tmp" / "pack" / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// The temporary stream closes at the end of its statement, so the file is complete before the tool
// starts.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(PackTool, InspectListsTheTemplatesOfThePackedTinyTheme) {
  ToolRun r = vantrel("inspect " + tinyThemePackage());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const char* line : {"template Tiny (Tiny.tmpl.json): 3 objects", "  Tiny #root tag=Theme",
                           "    + AudioSource #music {playOnAwake, loop, volume}", "    PreviewCamera #camera layer=5",
                           "    Hidden inactive", "  asset fx/preview.rt.json: RenderTexture", "template Second"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
}

TEST(PackTool, ABrokenSourceFailsNamingFileAndPathAndWritesNothing) {
  fs::path src = scratch("broken");
  // Two faults in two files: both must be reported by the same run, so packing may not stop at the
  // first.
  write(src / "Theme.tmpl.json", R"({"roots": [{"name": "R", "components": [{"type": "Camera", "fields": {"depth": "x"}}]}]})");
  write(src / "fx/bad.rt.json", R"({"width": 0, "height": 10})");
  const fs::path out = src.parent_path() / "broken.pkg";
  // The output lies beside the scratch directory, which scratch() does not clear; a leftover would
  // fail the checks below.
  fs::remove(out);
  ToolRun r = vantrel("pack " + src.string() + " -o " + out.string());
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.output.find("Theme.tmpl.json: roots[0].components[0].fields.depth: expected a number, found string"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("fx/bad.rt.json: width: expected an integer from 1 to 8192"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out.string() + ".part"));

  fs::path empty = scratch("empty");
  ToolRun none = vantrel("pack " + empty.string() + " -o " + out.string());
  EXPECT_NE(none.exitCode, 0);
  EXPECT_NE(none.output.find("no templates"), std::string::npos) << none.output;

  ToolRun notPackage = vantrel("inspect " + (src / "Theme.tmpl.json").string());
  EXPECT_NE(notPackage.exitCode, 0);
  EXPECT_NE(notPackage.output.find("not a readable package"), std::string::npos) << notPackage.output;
}

}  // namespace
}  // namespace vantrel::test
