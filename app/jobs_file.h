// The jobs file of `vantrel batch`: JSON Lines, one export per line, each line an object with the
// options `vantrel export` takes and its output path. Every field maps onto one export option in
// one table (jobs_file.cpp), which also gives the JSON Schema of a line, so an option added to the
// export is added here once.
#pragma once

#include <string>
#include <vector>

#include "engine/core/registry.h"

namespace vantrel::app {

/// One export of a jobs file, checked and ready to run.
struct BatchJob {
  int line = 0;                   // 1-based line number in the jobs file
  std::string id;                 // the line's "id", or "line N"
  std::string output;             // absolute path of the video it makes
  std::vector<std::string> args;  // the export's arguments after "vantrel export", paths absolute
};

struct JobsFile {
  std::vector<BatchJob> jobs;
  /// "FILE:LINE: problem" for every bad line, in order; nothing may run while there is one.
  std::vector<std::string> errors;
};

/// Reads and checks every line of `path`. Relative paths in a line are taken from the jobs file's
/// folder. Blank lines are skipped. Files are not opened here: a missing photo fails its job when
/// it runs, with the export's own reason.
JobsFile readJobsFile(const std::string& path);

/// The same for text already read (`name` labels the errors; `baseDir` resolves relative paths).
JobsFile parseJobs(const std::string& text, const std::string& name, const std::string& baseDir);

/// The JSON Schema (draft 2020-12, standard keywords only) of one line of a jobs file.
Json jobsSchema();

}  // namespace vantrel::app
