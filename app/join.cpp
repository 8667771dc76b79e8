// `vantrel join SEG1 ... SEGK -o OUT.mp4`: one video from the segments of an export, without
// encoding it again.
#include <cstdio>

#include "app/cli.h"
#include "app/commands.h"
#include "app/output_file.h"
#include "app/segment_join.h"
#include "app/stop_signal.h"
#include "app/video_check.h"

namespace vantrel::app {

namespace {

struct JoinOptions {
  std::vector<std::string> segments;
  std::string out;
  OutputOptions output;
  bool quiet = false;
};

// Returns the exit code. joinSegments writes to the temporary path, and commit is reached only
// when there is no error and no stop signal.
int runJoin(const JoinOptions& o) {
  installStopHandlers();
  if (std::string p = outputProblem(o.out, o.segments, o.output.policy()); !p.empty()) return failure(p);
  std::string error;
  OutputFile out(o.out, o.output.policy());
  if (!out.open(&error)) return failure(error);
  error = joinSegments(o.segments, out.tempPath());
  // Success is judged below by an empty `error`, so a commit that fails without giving a reason
  // gets a general one here.
  if (error.empty() && !stopSignal() &&
      !out.commit(&error, [](const std::string& f) { return videoProblem(f, true); }) && error.empty())
    error = "the joined video could not be put in place";
  // Looked at before the error, because a stop may also have skipped the commit or come with a
  // failed join, and it has its own exit path.
  if (int sig = stopSignal()) {
    out.abandon();
    return stoppedLeavingOutput(sig, o.out);
  }
  if (!error.empty()) {
    error = out.inUsersTerms(error);
    out.abandon();
    return failure("cannot join the segments: " + error);
  }
  if (!o.quiet) std::printf("%s\n", o.out.c_str());
  return 0;
}

}  // namespace

Command addJoinCommand(CLI::App& app) {
  // Shared with the returned command: CLI11 writes the parsed values through the references given
  // here after this function has returned, when a plain local would be gone.
  auto options = std::make_shared<JoinOptions>();
  CLI::App* cmd = app.add_subcommand(
      "join", "Join the segments of an export (vantrel export --segment I/K) into one MP4 without encoding again");
  cmd->add_option("segments", options->segments, "The segment files, in order (1/K first)")->required()->expected(1, -1);
  cmd->add_option("-o,--output", options->out, "The MP4 file to write")->required();
  cmd->add_flag("--quiet", options->quiet, "Do not print the output's name when done");
  addOutputOptions(cmd, options->output);
  return Command{cmd, [options] { return runJoin(*options); }};
}

}  // namespace vantrel::app
