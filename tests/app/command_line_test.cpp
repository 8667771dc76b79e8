// The program's command-line conventions as a user and a shell meet them: usage without a
// command, the version, which outputs export accepts, the end-of-export summary and frame count,
// and the help, manual page and bash completion written from the same option definitions.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "app/cli.h"
#include "cli_runner.h"

namespace vantrel::test {
namespace {

using namespace cli;

const std::string kManPage = VANTREL_BINARY_DIR "/share/man/man1/vantrel.1";
const std::string kCompletion = VANTREL_BINARY_DIR "/share/bash-completion/completions/vantrel";

// A short export: the photo test theme with one photo lasts 3.5 s.
std::string photoExport(const std::string& extra, const std::string& file) {
  static const std::string photo = writeJpeg("cli-conventions/a.jpg", 800, 1200);
  static const std::string song = writeSong("cli-conventions/song.wav", 20.0);
  return "export --theme " + quote(kTestPackages + "photo-theme.pkg") + " --template PhotoTheme --photos " +
         quote(photo) + " --song " + quote(song) + " --quality 360 " + extra + " -o " + quote(file);
}

TEST(CommandLine, NoCommandIsAUsageErrorAndVersionIsPrinted) {
  const Result none = vantrel("");
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.out, "") << "the usage goes to standard error";
  EXPECT_NE(none.err.find("Usage:"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("export"), std::string::npos) << "the commands are listed: " << none.err;

  const Result version = vantrel("--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("vantrel [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
}

TEST(CommandLine, Mp4OutputNames) {
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {
      {"out.mp4", true},       {"OUT.MP4", true},      {"dir.x/clip.Mp4", true}, {"-", false},
      {"out.mkv", false},      {"out.mov", false},     {"out.webm", false},      {"out", false},
      {"out.mp4.part", false}, {"folder.mp4/", false}, {"dir/.mp4", false},      {"my.folder/out", false},
  };
  for (const auto& c : cases) EXPECT_EQ(app::mp4OutputProblem(c.name).empty(), c.accepted) << c.name;
  EXPECT_NE(app::mp4OutputProblem("-").find("standard output"), std::string::npos);
  EXPECT_NE(app::mp4OutputProblem("a.mkv").find("never as .mkv"), std::string::npos);
}

// An export to a name that is not an MP4 file is refused before it runs, as a usage error in one
// line, and nothing is written at the path.
TEST(CommandLine, ExportRefusesOutputsThatAreNotMp4Files) {
  for (const std::string name : {"-", "out.mkv", "out"}) {
    SCOPED_TRACE(name);
    const std::string path = name == "-" ? name : outFile("refused") + "-" + name;
    const Result r = vantrel(photoExport("", path));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("vantrel: --output: must be a file ending in .mp4"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.out, "");
    if (name != "-") {
      EXPECT_FALSE(fs::exists(path));
    }
  }
}

// One line at the end tells the file, its length and size, the bitrate and the speed; the last
// progress line counts the frames in the file, in fixed-step and in real-time exports alike.
TEST(CommandLine, ExportEndsWithASummaryAndTheFileFrameCount) {
  for (const std::string mode : {"", "--realtime"}) {
    SCOPED_TRACE(mode.empty() ? "fixed step" : mode);
    const std::string file = outFile("summary" + mode + ".mp4");
    const Result r = vantrel(photoExport(mode, file));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, file + "\n") << "standard output still names the file alone";
    const Frames frames = decodeLuma(file);
    ASSERT_GT(frames.luma.size(), 30u);

    const std::vector<std::string> err = lines(r.err);
    ASSERT_GE(err.size(), 2u) << r.err;
    std::smatch m;
    const std::regex summary("exported (.*): ([0-9.]+) s, ([0-9.]+) MB, ([0-9]+) kbit/s, ([0-9.]+)x real time");
    ASSERT_TRUE(std::regex_match(err.back(), m, summary)) << err.back();
    EXPECT_EQ(m[1].str(), file);
    const double seconds = std::stod(m[2].str());
    EXPECT_NEAR(seconds, frames.luma.size() / 30.0, 0.05);
    const double megabytes = std::stod(m[3].str());
    EXPECT_NEAR(megabytes, fs::file_size(file) / 1e6, 0.006);
    EXPECT_NEAR(std::stod(m[4].str()), fs::file_size(file) * 8 / seconds / 1000, 0.02 * megabytes * 8000 / seconds);
    EXPECT_GT(std::stod(m[5].str()), 0.0);

    const std::string last = err[err.size() - 2];
    EXPECT_EQ(last.rfind("exporting: 100% (" + std::to_string(frames.luma.size()) + " frames", 0), 0u) << last << "\n"
                                                                                                       << r.err;
  }
  const Result quiet = vantrel(photoExport("--quiet", outFile("quiet.mp4")));
  ASSERT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "") << "--quiet prints no summary either";
}

// What `vantrel --help` and `vantrel COMMAND --help` list, read from their text: the commands,
// and per command the option names.
std::map<std::string, std::set<std::string>> optionsHelpLists() {
  std::map<std::string, std::set<std::string>> out;
  const Result top = vantrel("--help");
  bool inCommands = false;
  for (const std::string& line : lines(top.out)) {
    if (line == "Subcommands:") {
      inCommands = true;
      continue;
    }
    std::smatch m;
    if (inCommands && std::regex_match(line, m, std::regex("  ([a-z][a-z0-9-]*) .*"))) out[m[1].str()];
  }
  out[""];
  for (auto& [command, options] : out) {
    const Result help = vantrel(command.empty() ? "--help" : command + " --help");
    EXPECT_EQ(help.code, 0) << command;
    bool inPositionals = false;
    for (const std::string& line : lines(help.out)) {
      if (!line.empty() && line[0] != ' ') inPositionals = line == "Positionals:";
      std::smatch m;
      // "  -o,--output TEXT ..." and, under "Positionals:", "  SRC_DIR TEXT ...".
      if (!std::regex_match(line, m,
                            std::regex(inPositionals ? "  ([A-Za-z][A-Za-z0-9_]*)( .*)?" : "  (-[^ ]+)( .*)?")))
        continue;
      std::string names = m[1].str();
      for (size_t at = 0; at != std::string::npos;) {
        const size_t comma = names.find(',', at);
        options.insert(names.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        at = comma == std::string::npos ? comma : comma + 1;
      }
    }
  }
  return out;
}

TEST(CommandLine, HelpCommandPrintsEachCommandsHelp) {
  for (const auto& [command, options] : optionsHelpLists()) {
    if (command.empty()) continue;
    SCOPED_TRACE(command);
    const Result help = vantrel("help " + command);
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, vantrel(command + " --help").out);
  }
  EXPECT_EQ(vantrel("help").out, vantrel("--help").out);
  const Result unknown = vantrel("help nosuch");
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("help: no command 'nosuch' (the commands: pack, "), std::string::npos) << unknown.err;
}

// `word` stands alone in `script`: between spaces, quotes, bars or a closing parenthesis.
bool hasWord(const std::string& script, const std::string& word) {
  const std::string edges = " \"|)\n";
  for (size_t at = script.find(word); at != std::string::npos; at = script.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || edges.find(script[at - 1]) != std::string::npos) &&
        (end == script.size() || edges.find(script[end]) != std::string::npos))
      return true;
  }
  return false;
}

// The manual page and the completion in the build tree are current (the program writes the same
// now) and hold every command and option that --help lists.
TEST(CommandLine, ManPageAndCompletionListWhatHelpLists) {
  const std::string man = slurp(kManPage);
  const std::string completion = slurp(kCompletion);
  ASSERT_FALSE(man.empty()) << kManPage << " is written at build time";
  ASSERT_FALSE(completion.empty()) << kCompletion;
  EXPECT_EQ(vantrel("man").out, man) << "the build's manual page is the program's";
  EXPECT_EQ(vantrel("completion bash").out, completion);

  const auto listed = optionsHelpLists();
  ASSERT_GT(listed.size(), 5u);
  for (const auto& [command, options] : listed) {
    SCOPED_TRACE(command.empty() ? "(the program)" : command);
    // The part of each file about this command.
    std::string manPart = man, completionPart = completion;
    if (!command.empty()) {
      const size_t at = man.find(".SS " + command + "\n");
      ASSERT_NE(at, std::string::npos) << "the manual page has a section for it";
      manPart = man.substr(at, man.find(".SS ", at + 4) - at);
      const size_t c = completion.find("\n    " + command + ")\n");
      ASSERT_NE(c, std::string::npos) << "the completion has a case for it";
      completionPart = completion.substr(c, completion.find("\n      ;;\n", c + 1) - c);
      EXPECT_TRUE(hasWord(completion.substr(0, completion.find(") cmd=")), command)) << "the command name completes";
    }
    for (const std::string& option : options) {
      std::string inRoff;
      for (char ch : option) inRoff += ch == '-' ? std::string("\\-") : std::string(1, ch);
      EXPECT_NE(manPart.find(inRoff), std::string::npos) << option;
      if (option[0] == '-') {
        EXPECT_TRUE(hasWord(completionPart, option)) << option;
      }
    }
  }
}

TEST(CommandLine, ManPageFormatsWithoutWarnings) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
  const fs::path warnings = scratch() / "groff.err";
  ASSERT_EQ(std::system(("groff -man -Tutf8 -ww -z " + quote(kManPage) + " 2>" + quote(warnings.string())).c_str()), 0);
  EXPECT_EQ(slurp(warnings), "");
}

// What bash offers at the cursor: the completion script sourced, the words of the line given.
std::string complete(const std::string& line) {
  const fs::path script = scratch() / "complete.sh";
  {
    std::ofstream s(script);
    s << "source " << quote(kCompletion) << "\n"
      << "COMP_WORDS=(" << line << ")\n"
      << "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n";
    // A line ending in a space completes a new, empty word.
    if (!line.empty() && line.back() == ' ') s << "COMP_WORDS+=(''); COMP_CWORD=$(( COMP_CWORD + 1 ))\n";
    s << "_vantrel\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  }
  FILE* p = popen(("bash " + quote(script.string())).c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

TEST(CommandLine, BashCompletesCommandsOptionsAndValues) {
  ASSERT_EQ(std::system(("bash -n " + quote(kCompletion)).c_str()), 0) << "the script parses";
  const struct {
    const char* line;
    const char* offered;  // the offers, one per line
  } cases[] = {
      {"vantrel exp", "export\n"},
      {"vantrel p", "pack\npreview\n"},
      {"vantrel --ver", "--version\n"},
      {"vantrel export --qu", "--quality\n--quiet\n"},
      {"vantrel export --orientation s", "square\n"},
      {"vantrel export --quality ", "720\n480\n360\n"},
      {"vantrel preview --wat", "--watch\n"},
      {"vantrel help ex", "export\n"},
      {"vantrel completion ", "bash\n"},
      {"vantrel pack -o ", "\n"},  // a file name: left to readline's own completion
  };
  for (const auto& c : cases) EXPECT_EQ(complete(c.line), c.offered) << c.line;
}

}  // namespace
}  // namespace vantrel::test
