// `vantrel batch --slurm` on the single-node cluster that tests/slurm/run-slurm-tests starts
// (SLURM_CONF names it): the same videos as a local batch, a cancelled task retried, a stop that
// cancels the array, and a job with a missing photo failing alone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/batch_fixture.h"

namespace vantrel::test {
namespace {

using batch::jobLine;

// Drives the batch command against a real scheduler and judges it by exit code, report and the
// files it leaves behind. Each test works in its own folder, writes its jobs there and reads back
// the report that appears beside the job file. Two tests let a batch finish and compare its
// decoded pictures with a local export. The other two interrupt one: they note the newest array id
// before starting the process, wait until task 0 of a later array runs, and only then send the
// cancel or the signal. The cluster's queue is shared state, so arrays of earlier tests stay
// visible and have to be told apart by id.
class SlurmBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so nothing is submitted when
    // either variable is unset.
    if (!std::getenv("VANTREL_TEST_SLURM") || !std::getenv("SLURM_CONF"))
      GTEST_SKIP() << "needs the test cluster: run through tests/slurm/run-slurm-tests (ctest -R slurm_batch)";
  }

  static fs::path dir(const std::string& name) {
    const fs::path d = scratch() / "batch-slurm" / name;
    // Videos and reports of a previous run would satisfy the existence checks, so the folder
    // starts empty. Two tests must not share a name, or one would delete the other's files.
    fs::remove_all(d);
    fs::create_directories(d / "out");
    return d;
  }

  // The state of each task of the running batch's array, by task index, from squeue.
  static std::map<std::string, std::string> arrayTasks(std::string* arrayId) {
    // Without --states=all squeue drops tasks that have ended, and the SIGINT test could not see
    // CANCELLED after the batch exits. The format gives the array's base id, the task index and
    // the state.
    const app::CommandOutput q =
        app::runCommand({"squeue", "-h", "--states=all", "--name=vantrel-batch", "-o", "%F|%K|%T"});
    std::map<std::string, std::string> tasks;
    for (const std::string& line : cli::lines(q.out)) {
      // For "12|0|RUNNING" the bars are at 2 and 4, which gives id "12", task "0" and state
      // "RUNNING". A line with fewer than two bars is skipped.
      const size_t a = line.find('|'), b = line.rfind('|');
      if (a == std::string::npos || a == b) continue;
      const std::string id = line.substr(0, a);
      // std::stol below throws on text that does not start with a number, so only ids made of
      // digits get through.
      if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
      // arrayId is both input and output: empty accepts the first id found, while a given id makes
      // older arrays be ignored. The ids are compared as numbers because "9" sorts after "10" as
      // text.
      if (arrayId->empty() || std::stol(id) > std::stol(*arrayId)) {
        // The newest array is this test's.
        *arrayId = id;
        // Tasks gathered so far belong to an older array, and the same indexes occur in both.
        tasks.clear();
      }
      if (id == *arrayId) tasks[line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
    }
    return tasks;
  }

  // Waits until task 0 of the newest array runs; returns the array's id, empty after a minute.
  static std::string waitForRunningTask(const std::string& newerThan) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // A fresh id for each poll lets arrayTasks pick the newest array again, including one
      // submitted since the last look.
      std::string id;
      const auto tasks = arrayTasks(&id);
      // An empty newerThan means the queue held no array before, so whichever appears qualifies.
      // The count comes before at(), which throws while task 0 has no line of its own.
      if (!id.empty() && (newerThan.empty() || std::stol(id) > std::stol(newerThan)) && tasks.count("0") &&
          tasks.at("0") == "RUNNING")
        return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

  static std::string newestArray() {
    // Stays empty when squeue lists no array, which waitForRunningTask takes as no lower bound.
    std::string id;
    arrayTasks(&id);
    return id;
  }
};

TEST_F(SlurmBatch, SixExportsAreThoseOfTheLocalBatchAndAMissingPhotoFailsAlone) {
  const fs::path d = dir("six");
  // One job's files have names a shell would take apart or run.
  const fs::path oddPhoto = d / "it's a \"photo\" $(touch INJECTED) `touch INJECTED`.jpg";
  fs::copy_file(batch::media().photos[2], oddPhoto);
  auto lines = [&](const std::string& out) {
    std::vector<Json> l;
    for (const char* theme : {"glide", "pulse"})
      for (const char* orientation : {"portrait", "insta", "square"})
        l.push_back(jobLine(std::string(theme) + "-" + orientation, theme, orientation,
                            out + "/" + theme + "-" + orientation + ".mp4"));
    // Index 4 is pulse-insta: three glide jobs come first, then pulse-portrait. These edits have
    // to precede the insert below, which moves that job to index 5.
    l[4]["photos"] = {batch::media().photos[0], oddPhoto.string()};
    l[4]["output"] = out + "/pulse $(touch INJECTED) 'insta' \"v\".mp4";
    Json missing = jobLine("missing-photo", "glide", "portrait", out + "/missing.mp4");
    missing["photos"] = {"no-such-photo.jpg"};
    // The failing job goes in the middle, so good jobs both before and after it must survive its
    // failure.
    l.insert(l.begin() + 3, missing);
    return l;
  };
  fs::create_directories(d / "local");
  fs::create_directories(d / "slurm");
  const std::string localJobs = batch::writeJobs(d / "local.jsonl", lines("local"));
  const std::string slurmJobs = batch::writeJobs(d / "slurm.jsonl", lines("slurm"));

  const cli::Result local = cli::vantrel("batch " + cli::quote(localJobs) + " --jobs auto");
  // One failed job makes the whole batch exit with 1, even though the other six are done.
  EXPECT_EQ(local.code, 1) << local.err;
  const cli::Result slurm = cli::vantrel("batch " + cli::quote(slurmJobs) + " --slurm --partition batch");
  EXPECT_EQ(slurm.code, 1) << slurm.err;
  EXPECT_NE(slurm.err.find("batch: 6 of 7 done, 1 failed, 0 running"), std::string::npos) << slurm.err;

  auto localReport = batch::readReport(d / "local.report.jsonl");
  auto slurmReport = batch::readReport(d / "slurm.report.jsonl");
  ASSERT_EQ(slurmReport.size(), 7u);
  for (auto& [id, j] : slurmReport) {
    if (id == "missing-photo") {
      EXPECT_EQ(j["status"], "failed");
      // The job names the photo by a relative path, and the error shows it resolved against the
      // job file's folder.
      EXPECT_EQ(j["error"], "photo " + (d / "no-such-photo.jpg").string() + " does not exist") << j;
      continue;
    }
    ASSERT_EQ(j["status"], "done") << j;
    const std::string video = j["output"].get<std::string>();
    EXPECT_EQ(app::videoProblem(video, true), "") << j;
    // The same pictures, frame by frame, as the local batch made.
    const cli::Frames a = cli::decodeLuma(localReport[id]["output"].get<std::string>());
    const cli::Frames b = cli::decodeLuma(video);
    // The minimum keeps two empty decodes from passing as equal.
    ASSERT_GT(a.luma.size(), 30u) << id;
    ASSERT_EQ(a.luma.size(), b.luma.size()) << id;
    EXPECT_EQ(a.width, b.width) << id;
    EXPECT_EQ(a.height, b.height) << id;
    // Equality is exact here, as both batches encode each video whole; the segments test below has
    // to allow a tolerance.
    for (size_t f = 0; f < a.luma.size(); ++f) ASSERT_EQ(a.luma[f], b.luma[f]) << id << " frame " << f;
  }
  EXPECT_TRUE(fs::exists(d / "slurm/pulse $(touch INJECTED) 'insta' \"v\".mp4"));
  EXPECT_FALSE(fs::exists(d / "INJECTED"));
  EXPECT_FALSE(fs::exists(d / "slurm/INJECTED"));
  // The themes and orientations differ in their pictures (the comparison above can tell).
  const auto frames = [&](const char* name) { return cli::decodeLuma((d / "slurm" / name).string()).luma; };
  EXPECT_NE(frames("glide-portrait.mp4"), frames("glide-square.mp4"));
  EXPECT_NE(frames("glide-portrait.mp4"), frames("pulse-portrait.mp4"));
  EXPECT_EQ(batch::leftovers(d), std::vector<std::string>{}) << "the work folder and temporaries are gone";
}

TEST_F(SlurmBatch, ACancelledTaskIsReportedAndRetriedAndTheBatchCompletes) {
  const fs::path d = dir("cancelled");
  const std::string jobs =
      batch::writeJobs(d / "jobs.jsonl", {jobLine("long", "slideshow", "portrait", "out/long.mp4", 3, 4),
                                          jobLine("short", "slideshow", "square", "out/short.mp4")});
  // Read before the batch starts. Taken later, it could already be this batch's own array, and the
  // wait for a newer one would time out.
  const std::string before = newestArray();
  std::string error;
  const pid_t pid =
      app::startProcess({batch::kVantrel, "batch", jobs, "--slurm", "--retry", "1"}, "", (d / "err").string(), &error);
  ASSERT_GT(pid, 0) << error;
  const std::string array = waitForRunningTask(before);
  ASSERT_FALSE(array.empty()) << "task 0 never ran";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // An id such as "12_0" cancels that one task and leaves the rest of the array alone, which is
  // why the short job still reports a single attempt.
  EXPECT_EQ(app::runCommand({"scancel", array + "_0"}).code, 0);
  const app::ProcessEnd end = app::reapProcess(pid, true);
  const std::string err = cli::slurp(d / "err");
  // The retry makes up for the cancelled attempt, so the batch as a whole counts as successful.
  EXPECT_EQ(end.code, 0) << err;
  auto report = batch::readReport(d / "jobs.report.jsonl");
  EXPECT_EQ(report["long"]["status"], "done") << report["long"];
  EXPECT_EQ(report["long"]["attempts"], 2);
  // Asserted because the next check indexes the first entry.
  ASSERT_EQ(report["long"]["earlierErrors"].size(), 1u);
  EXPECT_EQ(report["long"]["earlierErrors"][0],
            "the SLURM task " + array + "_0 was cancelled (scancel, or the scheduler)");
  EXPECT_EQ(report["short"]["attempts"], 1);
  for (const char* v : {"out/long.mp4", "out/short.mp4"}) EXPECT_EQ(app::videoProblem((d / v).string(), true), "");
  EXPECT_EQ(batch::leftovers(d), std::vector<std::string>{});
}

TEST_F(SlurmBatch, SigintCancelsTheArrayAndLeavesNothingPartial) {
  const fs::path d = dir("sigint");
  const std::string jobs = batch::writeJobs(d / "jobs.jsonl", {jobLine("a", "slideshow", "portrait", "out/a.mp4", 3, 4),
                                                               jobLine("b", "slideshow", "insta", "out/b.mp4", 3, 4)});
  const std::string before = newestArray();
  std::string error;
  const pid_t pid = app::startProcess({batch::kVantrel, "batch", jobs, "--slurm"}, "", (d / "err").string(), &error);
  ASSERT_GT(pid, 0) << error;
  const std::string array = waitForRunningTask(before);
  ASSERT_FALSE(array.empty()) << "task 0 never ran";
  ::kill(pid, SIGINT);
  const app::ProcessEnd end = app::reapProcess(pid, true);
  const std::string err = cli::slurp(d / "err");
  // 130 is the shell convention for a process ended by SIGINT: 128 plus signal number 2.
  EXPECT_EQ(end.code, 130) << err;
  // Starting from the known id makes arrayTasks pass over the arrays of earlier tests.
  std::string id = array;
  for (const auto& [task, state] : arrayTasks(&id)) EXPECT_EQ(state, "CANCELLED") << task;
  auto report = batch::readReport(d / "jobs.report.jsonl");
  for (const char* job : {"a", "b"}) {
    if (report[job]["status"] == "done") continue;  // finished before the stop: kept
    EXPECT_EQ(report[job]["status"], "stopped") << report[job];
    EXPECT_FALSE(fs::exists(d / "out" / (std::string(job) + ".mp4")));
  }
  EXPECT_EQ(batch::leftovers(d), std::vector<std::string>{});
}

TEST_F(SlurmBatch, SegmentTasksAndAJoinMakeTheVideoOfOneExport) {
  const fs::path d = dir("segments");
  const Json line = jobLine("pulse", "pulse", "square", "out/pulse.mp4");
  const std::string jobs = batch::writeJobs(d / "jobs.jsonl", {line});
  const cli::Result help = cli::vantrel("export --help");
  const cli::Result r = cli::vantrel("batch " + cli::quote(jobs) + " --slurm --segments 3");
  // The export's own help decides which of the two outcomes is expected. Exit code 2 marks a
  // refused request, as opposed to 1 for a batch with a failed job.
  if (help.out.find("--segment") == std::string::npos) {
    // An export that cannot make segments: refused before anything is submitted.
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("--segments needs an export that makes segments"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d / "out/pulse.mp4"));
    return;
  }
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(app::videoProblem((d / "out/pulse.mp4").string(), true), "");
  // The same pictures as the video made whole, up to the encoding (a segment starts with a key frame).
  Json whole = line;
  whole["output"] = "out/whole.mp4";
  // A second job file and output name keep the joined video in place for the comparison.
  const std::string one = batch::writeJobs(d / "one.jsonl", {whole});
  ASSERT_EQ(cli::vantrel("batch --quiet " + cli::quote(one)).code, 0);
  const cli::Frames a = cli::decodeLuma((d / "out/whole.mp4").string());
  const cli::Frames b = cli::decodeLuma((d / "out/pulse.mp4").string());
  // Equal counts show that the join neither lost nor repeated a frame, and they make the indexing
  // below valid.
  ASSERT_EQ(a.luma.size(), b.luma.size());
  for (size_t f = 0; f < a.luma.size(); ++f) {
    ASSERT_EQ(a.luma[f].size(), b.luma[f].size());
    double sum = 0;
    for (size_t i = 0; i < a.luma[f].size(); ++i) sum += std::abs(int(a.luma[f][i]) - int(b.luma[f][i]));
    // The limit is on the mean luma difference per pixel: a sum of 2000 over 1000 pixels is 2.0
    // and passes, 3000 does not.
    EXPECT_LT(sum / a.luma[f].size(), 3.0) << "frame " << f;
  }
  EXPECT_EQ(batch::leftovers(d), std::vector<std::string>{});
}

}  // namespace
}  // namespace vantrel::test
