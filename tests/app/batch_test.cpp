// `vantrel batch`: the jobs file and its schema, the SLURM task script and the scheduler's
// answers, and local batches of the built program (report, retries, resuming, stopping).
#include <gtest/gtest.h>

#include <set>

#include "app/batch_run.h"
#include "app/jobs_file.h"
#include "app/slurm_batch.h"
#include "batch_fixture.h"

namespace vantrel::test {
namespace {

using app::parseJobs;
using batch::jobLine;
using batch::media;

TEST(JobsFile, BadLinesAreReportedWithTheirNumbersBeforeAnything) {
  // One file, so that each error is seen at its own line number.
  const std::string good = R"({"theme":"t.pkg","template":"T","photos":["a.jpg"],"output":"o1.mp4"})";
  // One bad line and a part of the message it must cause.
  struct Case {
    std::string line, error;
  };
  // The order matters: the case at index i stands on line i + 2 of the file, after the good line.
  // A dash at the start of a name is refused in the list of two because several names are passed
  // as separate words, where it would read as an option.
  const Case cases[] = {
      {R"({"theme":"t.pkg","template":"T","photos":["a.jpg"],"output":)", "not a JSON object"},
      {R"(["theme"])", "a job must be a JSON object, not an array"},
      {R"({"template":"T","photos":["a.jpg"],"output":"o3.mp4"})", "no \"theme\""},
      {R"({"theme":"t.pkg","template":"T","photos":[],"output":"o4.mp4"})", "\"photos\" must name at least one file"},
      {R"({"theme":"t.pkg","template":"T","photos":"a.jpg","output":"o5.mp4"})", "\"photos\" must be an array"},
      {R"({"theme":"t.pkg","template":"T","photos":["a.jpg"],"output":"o6.mp4","quality":1080})",
       "\"quality\" must be 720, 480 or 360, not 1080"},
      {R"({"theme":"t.pkg","template":"T","photos":["a.jpg"],"output":"o7.mp4","orientation":"wide"})",
       "\"orientation\" must be portrait, insta or square"},
      {R"({"theme":"t.pkg","template":"T","photos":["a.jpg"],"output":"o8.mp4","slideSeconds":0})",
       "\"slideSeconds\" must be from 0.1 to 600"},
      {R"({"theme":"t.pkg","template":"T","photos":["a.jpg"],"output":"o9.mp4","colour":"red"})",
       "unknown field \"colour\""},
      {R"({"theme":"t.pkg","template":"T","photos":["a.jpg"],"output":"o10.mp4","noWatermark":"yes"})",
       "\"noWatermark\" must be true or false"},
      {R"({"theme":"t.pkg","template":"T","photos":["a.jpg"],"output":"o11.mp4","particle":"sparkles.pkg"})",
       "\"particle\" must be PKG:NAME"},
      {R"({"theme":"t.pkg","template":"T","photos":["a.jpg"],"output":"o12.mp4","names":["Ava","-Leo"]})",
       "starts with '-'"},
      {R"({"theme":"t.pkg","template":"T","photos":["a\u0000.jpg"],"output":"o13.mp4"})", "holds a NUL character"},
      {R"({"theme":"t.pkg","template":"T","photos":["a.jpg"],"output":"o1.mp4"})", "is also the output of line 1"},
  };
  // The good line comes first, so that the last case can clash with its output.
  std::string text = good + "\n";
  for (const Case& c : cases) text += c.line + "\n";
  text += "\n   \n";  // blank lines are no jobs and no errors
  const app::JobsFile f = parseJobs(text, "jobs.jsonl", "/data");
  // Exactly one error for each bad line; the loop below indexes both lists together, so a
  // different count must end the test here.
  ASSERT_EQ(f.errors.size(), std::size(cases)) << ::testing::PrintToString(f.errors);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string where = "jobs.jsonl:" + std::to_string(i + 2) + ": ";
    // rfind from position 0 can match only at the start, so this checks the prefix: the first case
    // must begin with "jobs.jsonl:2: ".
    EXPECT_EQ(f.errors[i].rfind(where, 0), 0u) << f.errors[i];
    EXPECT_NE(f.errors[i].find(cases[i].error), std::string::npos) << f.errors[i];
  }
  // The bad lines leave the good job in place, and having no id of its own it is named after its
  // line.
  ASSERT_EQ(f.jobs.size(), 1u);
  EXPECT_EQ(f.jobs[0].id, "line 1");

  // A file without any job is an error of the whole file, so the message carries no line number.
  EXPECT_EQ(parseJobs("\n", "empty.jsonl", "/").errors, std::vector<std::string>{"empty.jsonl: no jobs in the file"});
}

TEST(JobsFile, FieldsBecomeTheExportOptionsWithPathsFromTheJobsFolder) {
  // Nearly every field is given, with relative and absolute paths mixed and a template and a name
  // that start with a dash.
  const std::string line =
      R"({"id":"shop-17","theme":"themes/t.pkg","template":"-T","photos":["a.jpg","/abs/b.jpg"],"song":"s.wav",)"
      R"("particle":"fx/sparkles.pkg:Sparkles","overlay":"/o.pkg:Leak","frame":"f.pkg:Gold","orientation":"insta",)"
      R"("quality":480,"slideSeconds":2.5,"names":["-Ava-"],"noWatermark":true,"motion":"off","dataDir":"data",)"
      R"("logLevel":"info","fallbackFonts":["fonts"],"hostAddsSong":false,"realtime":false,"output":"out/v.mp4",)"
      R"("overwrite":true})";
  // The second job has one photo and two names, the reverse of the first, so both list fields are
  // seen in their single and their multiple form.
  const app::JobsFile f = parseJobs(line + "\n" +
                                        R"({"theme":"t","template":"T","photos":["p"],"output":"o",)"
                                        R"("names":["Ava","Leo"]})",
                                    "jobs.jsonl", "/data/batch");
  ASSERT_TRUE(f.errors.empty()) << ::testing::PrintToString(f.errors);
  ASSERT_EQ(f.jobs.size(), 2u);
  const app::BatchJob& j = f.jobs[0];
  EXPECT_EQ(j.id, "shop-17");
  // Lines count from 1.
  EXPECT_EQ(j.line, 1);
  EXPECT_EQ(j.output, "/data/batch/out/v.mp4");
  // A single value is joined to its option with "=", which lets "-T" and "-Ava-" pass although
  // they start with a dash; the two photos follow their option as separate words. Relative paths
  // gain the jobs folder and absolute ones stay. In PKG:NAME only the package is a path. The two
  // fields set to false add no option.
  const std::vector<std::string> expected = {"--theme=/data/batch/themes/t.pkg",
                                             "--template=-T",
                                             "--photos",
                                             "/data/batch/a.jpg",
                                             "/abs/b.jpg",
                                             "--song=/data/batch/s.wav",
                                             "--particle=/data/batch/fx/sparkles.pkg:Sparkles",
                                             "--overlay=/o.pkg:Leak",
                                             "--frame=/data/batch/f.pkg:Gold",
                                             "--orientation=insta",
                                             "--quality=480",
                                             "--slide-seconds=2.5",
                                             "--name=-Ava-",
                                             "--no-watermark",
                                             "--motion=off",
                                             "--data-dir=/data/batch/data",
                                             "--log-level=info",
                                             "--fallback-fonts=/data/batch/fonts",
                                             "--output=/data/batch/out/v.mp4",
                                             "--overwrite"};
  EXPECT_EQ(j.args, expected);
  // Here the one photo is joined with "=" and the two names are separate words.
  const std::vector<std::string> second = {
      "--theme=/data/batch/t", "--template=T", "--photos=/data/batch/p", "--name", "Ava", "Leo",
      "--output=/data/batch/o"};
  EXPECT_EQ(f.jobs[1].args, second);
}

TEST(JobsFile, EveryMappedOptionIsOneTheExportTakes) {
  // The built program's own help is the truth: an option renamed there must be renamed here.
  const cli::Result help = cli::vantrel("export --help");
  ASSERT_EQ(help.code, 0);
  const Json schema = app::jobsSchema();
  const std::string line = R"({"theme":"t","template":"T","photos":["p"],"output":"o","song":"s","particle":"p:N",)"
                           R"("overlay":"p:N","frame":"p:N","orientation":"square","quality":720,"slideSeconds":3,)"
                           R"("names":["a"],"noWatermark":true,"motion":"on","dataDir":"d","logLevel":"debug",)"
                           R"("fallbackFonts":["f"],"hostAddsSong":true,"realtime":true,"overwrite":true})";
  const app::JobsFile f = parseJobs(line, "j", "/");
  // The loop below reads the first job, so a line that did not parse ends the test here and prints
  // its errors.
  ASSERT_EQ(f.jobs.size(), 1u) << ::testing::PrintToString(f.errors);
  // Every field of the schema but the id is in the line and gives an option.
  EXPECT_EQ(Json::parse(line).size() + 1, schema["properties"].size());
  for (const std::string& a : f.jobs[0].args) {
    // Words without the two dashes are values of the option before them.
    if (a.rfind("--", 0) != 0) continue;
    // "--quality=720" is cut to "--quality"; a word without "=" stays whole, because find then
    // returns npos and substr takes everything.
    const std::string option = a.substr(0, a.find('='));
    EXPECT_NE(help.out.find(option), std::string::npos) << option << " is not an export option";
  }
}

// Only keywords every draft 2020-12 validator knows, so strict validators accept the schema.
void expectStandardKeywords(const Json& s, const std::string& at) {
  static const std::set<std::string> kKeywords = {
      "$schema", "title", "description", "type",    "properties", "required",  "additionalProperties",
      "items",   "enum",  "minimum",     "maximum", "minItems",   "minLength", "pattern"};
  // Leaves only this call on failure, before the loop reads a value that is no object as a schema;
  // `at` is the path to the place, such as "/photos/items".
  ASSERT_TRUE(s.is_object()) << at;
  for (const auto& [key, value] : s.items()) {
    // An EXPECT, so that one run lists every unknown keyword.
    EXPECT_TRUE(kKeywords.count(key)) << at << ": " << key;
    // The keys under "properties" are field names, not keywords, so only the schema behind each
    // name is checked.
    if (key == "properties")
      for (const auto& [name, sub] : value.items()) expectStandardKeywords(sub, at + "/" + name);
    if (key == "items") expectStandardKeywords(value, at + "/items");
  }
}

TEST(JobsFile, SchemaCommandPrintsAStrictSchemaOfALine) {
  const cli::Result r = cli::vantrel("schema --jobs");
  ASSERT_EQ(r.code, 0) << r.err;
  const Json printed = Json::parse(r.out);
  // The command must print the same schema that the program builds in memory, which the other
  // tests read directly.
  EXPECT_EQ(printed, app::jobsSchema());
  expectStandardKeywords(printed, "");
  // This is what makes a validator refuse a misspelt field, as parseJobs does with "colour".
  EXPECT_EQ(printed["additionalProperties"], false);
  // Arrays compare in order, so the required fields must be listed in this order too.
  EXPECT_EQ(printed["required"], Json::parse(R"(["theme","template","photos","output"])"));
  EXPECT_EQ(printed["properties"]["quality"]["enum"], Json::parse("[720,480,360]"));
}

TEST(SlurmScript, EveryWordReachesTheProgramAsWrittenAndNothingIsExpanded) {
  const fs::path dir = scratch() / "batch-script";
  fs::create_directories(dir);
  // Each word would change if a shell read it unquoted: blanks, quotes, substitutions, a variable,
  // a glob, a command separator, a newline and an empty word. The three touch commands would each
  // leave a file behind if they ran.
  const std::vector<std::string> words = {"a b",
                                          "it's",
                                          "$(touch expanded-1)",
                                          "`touch expanded-2`",
                                          "\"quoted\"",
                                          "back\\",
                                          "two\nlines",
                                          "$HOME",
                                          "*",
                                          "; touch expanded-3",
                                          "'",
                                          ""};
  // printf repeats its format until the arguments run out, so each word is printed in its own
  // brackets. The doubled backslash leaves the \n for printf to turn into a line end.
  std::vector<std::string> printing = {"printf", "[%s]\\n"};
  printing.insert(printing.end(), words.begin(), words.end());
  // Task 0 runs "true" and task 1 prints the words. The text in the second argument holds a
  // newline and a fourth touch, which would run if its second line were taken as a command.
  const std::string script = app::arrayScript({{"true"}, printing}, "a test\n$(touch expanded-4)");
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before sh reads it.
  std::ofstream(dir / "task.sh") << script;
  // Ends right after "=", so that each use below adds the task number. The cd makes a stray touch
  // leave its file where the check below looks for it.
  const std::string run = "cd " + cli::quote(dir.string()) + " && SLURM_ARRAY_TASK_ID=";
  FILE* p = popen((run + "1 sh task.sh").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose waits for the shell and returns its status, so 0 means that the task itself succeeded.
  EXPECT_EQ(pclose(p), 0);
  std::string expected;
  // The word with a newline spans two lines and the empty word gives "[]", so a word that was
  // dropped or split would show.
  for (const std::string& w : words) expected += "[" + w + "]\n";
  EXPECT_EQ(out, expected);
  // One file for each touch above, the one in the second argument of arrayScript included.
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(fs::exists(dir / ("expanded-" + std::to_string(i)))) << i;
  // A task with no command says so and fails.
  EXPECT_NE(std::system((run + "7 sh task.sh 2>/dev/null").c_str()), 0);
}

TEST(SlurmStates, SqueueAndSacctAnswersGiveEachTasksState) {
  // Fields are job, task, state and time used. Waiting tasks of an array share one line, as a
  // range with a limit on how many run at once (2-4%2) or as a list ([6,8]), and a job that is no
  // array has N/A for its task.
  const auto states = app::parseTaskStates(
      "41|0|COMPLETED|0:07\n"
      "41|1|CANCELLED|1:02:03\n"
      "41|2-4%2|PENDING|0:00\n"
      "41|[6,8]|PENDING|0:00\n"
      "42|N/A|RUNNING|1-00:00:01\n"
      "garbage\n",
      false);
  // The range opens into tasks 2, 3 and 4 with the limit dropped, the list into 6 and 8 without 7.
  // Job 42 is keyed by its number alone, and the garbage line gives no entry.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"41_0", "COMPLETED"}, {"41_1", "CANCELLED"}, {"41_2", "PENDING"}, {"41_3", "PENDING"},
      {"41_4", "PENDING"},   {"41_6", "PENDING"},   {"41_8", "PENDING"}, {"42", "RUNNING"}};
  // The size shows that nothing extra was read, which the lookups by key would not notice.
  ASSERT_EQ(states.size(), expected.size());
  for (const auto& [key, state] : expected) EXPECT_EQ(states.at(key).state, state) << key;
  EXPECT_EQ(states.at("41_0").seconds, 7);
  // 1:02:03 is 3600 + 120 + 3 seconds.
  EXPECT_EQ(states.at("41_1").seconds, 3723);
  // The part before the dash is days: 86400 + 1.
  EXPECT_EQ(states.at("42").seconds, 86401);

  // With true the job and task are already joined as 50_3 and the time is plain seconds. The words
  // after the state are cut off, and the line of the .batch step is left out, so two entries
  // remain.
  const auto acct = app::parseTaskStates("50_3|CANCELLED by 0|12\n50_3.batch|CANCELLED|12\n51|FAILED|3\n", true);
  ASSERT_EQ(acct.size(), 2u);
  EXPECT_EQ(acct.at("50_3").state, "CANCELLED");
  EXPECT_EQ(acct.at("50_3").seconds, 12);
  EXPECT_EQ(acct.at("51").state, "FAILED");

  EXPECT_TRUE(app::finalState("OUT_OF_MEMORY"));
  // A job that is COMPLETING has not ended yet, so it must not be taken as finished.
  EXPECT_FALSE(app::finalState("COMPLETING"));
  // Units are powers of 1024: 1.5G is 1.5 * 1024 * 1024 = 1572864 KiB. A number without a unit is
  // bytes, so 2048 gives 2, and text that is no size gives -1.
  const std::pair<const char*, long> rss[] = {{"51200K", 51200}, {"50M", 51200}, {"1.5G", 1572864},
                                              {"2048", 2},       {"", -1},       {"lots", -1}};
  for (const auto& [text, kib] : rss) EXPECT_EQ(app::sacctKiB(text), kib) << text;
  // A time that cannot be read is -1, which keeps it apart from a job that has run for 0 seconds.
  EXPECT_EQ(app::squeueSeconds("INVALID"), -1);
}

// Local batches of the built program.
class LocalBatch : public ::testing::Test {
 protected:
  fs::path dir(const std::string& name) {
    // Emptied first, because a batch skips jobs whose videos are already finished, and videos of
    // an earlier run would change the results.
    const fs::path d = scratch() / "batch-local" / name;
    fs::remove_all(d);
    fs::create_directories(d / "out");
    return d;
  }
};

TEST_F(LocalBatch, RunsTheJobsReportsEachAndResumes) {
  const fs::path d = dir("runs");
  Json missing = jobLine("missing-photo", "photo", "portrait", "out/missing.mp4");
  // A relative name, so the message below also shows that it was looked up in the folder of the
  // jobs file.
  missing["photos"] = {"no-such-photo.jpg"};
  const std::string jobs =
      batch::writeJobs(d / "shop.jsonl", {jobLine("slides", "slideshow", "square", "out/slides.mp4"), missing,
                                          jobLine("photos", "photo", "insta", "out/photos.mp4")});
  // One failed job makes the exit code 1, although the other two are done.
  const cli::Result r = cli::vantrel("batch " + cli::quote(jobs) + " --jobs 2 --retry 1");
  EXPECT_EQ(r.code, 1) << r.err;
  // The failing job is the second line of the file, between two good ones, so this also shows that
  // a failure does not stop the jobs around it.
  EXPECT_NE(r.err.find("vantrel: batch: missing-photo (line 2) failed: photo " + (d / "no-such-photo.jpg").string() +
                       " does not exist"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("batch: 2 of 3 done, 1 failed, 0 running"), std::string::npos) << r.err;

  // Without --report the report lies beside the jobs file and takes its name: shop.jsonl gives
  // shop.report.jsonl.
  auto report = batch::readReport(d / "shop.report.jsonl");
  ASSERT_EQ(report.size(), 3u);
  for (const char* id : {"slides", "photos"}) {
    const Json& j = report[id];
    EXPECT_EQ(j["status"], "done") << j;
    // An empty text means that videoProblem found nothing wrong with the file.
    EXPECT_EQ(app::videoProblem(j["output"].get<std::string>(), true), "") << j;
    EXPECT_GT(j["seconds"].get<double>(), 0) << j;
    EXPECT_GT(j["peakMemoryMiB"].get<double>(), 10) << j;
    EXPECT_TRUE(j["error"].is_null()) << j;
  }
  EXPECT_EQ(report["missing-photo"]["status"], "failed");
  EXPECT_EQ(report["missing-photo"]["attempts"], 2) << "--retry 1 ran it again";
  // Of the two attempts the last one's error stands in "error" and the one before it is kept here.
  EXPECT_EQ(report["missing-photo"]["earlierErrors"].size(), 1u);
  EXPECT_NE(report["missing-photo"]["error"].get<std::string>().find("does not exist"), std::string::npos);
  EXPECT_EQ(report["missing-photo"]["line"], 2);

  // Again: the finished videos are kept as they are, only the failed job runs.
  const auto before = fs::last_write_time(d / "out/slides.mp4");
  // The second run writes its report to another file, so what is read below can only come from
  // this run. It still exits with 1, since the photo is still missing.
  const cli::Result again =
      cli::vantrel("batch " + cli::quote(jobs) + " --report " + cli::quote((d / "r2.jsonl").string()));
  EXPECT_EQ(again.code, 1) << again.err;
  report = batch::readReport(d / "r2.jsonl");
  EXPECT_EQ(report["slides"]["status"], "skipped");
  EXPECT_EQ(report["photos"]["status"], "skipped");
  EXPECT_EQ(report["missing-photo"]["status"], "failed");
  // An unchanged time shows that the video was not written again, which the status alone would not
  // prove.
  EXPECT_EQ(fs::last_write_time(d / "out/slides.mp4"), before);
  EXPECT_TRUE(batch::leftovers(d).empty());
}

TEST_F(LocalBatch, AnOutputThatIsNotAVideoIsKeptUnlessTheLineSaysOverwrite) {
  const fs::path d = dir("not-a-video");
  // Both files exist but hold plain text, so neither counts as a finished video that could be
  // skipped.
  std::ofstream(d / "out/kept.mp4") << "notes";
  std::ofstream(d / "out/replaced.mp4") << "notes";
  Json replaced = jobLine("replaced", "slideshow", "portrait", "out/replaced.mp4");
  replaced["overwrite"] = true;
  const std::string jobs =
      batch::writeJobs(d / "jobs.jsonl", {jobLine("kept", "slideshow", "portrait", "out/kept.mp4"), replaced});
  const cli::Result r = cli::vantrel("batch --quiet " + cli::quote(jobs));
  // The failure of "kept" alone makes this 1; "replaced" must succeed.
  EXPECT_EQ(r.code, 1) << r.err;
  auto report = batch::readReport(d / "jobs.report.jsonl");
  EXPECT_EQ(report["kept"]["status"], "failed");
  EXPECT_NE(report["kept"]["error"].get<std::string>().find("already exists; give -y"), std::string::npos);
  // The refused job must not have touched the file, not even by emptying it.
  EXPECT_EQ(cli::slurp(d / "out/kept.mp4"), "notes");
  EXPECT_EQ(report["replaced"]["status"], "done");
  // The notes are gone and a video that can be played stands in their place.
  EXPECT_EQ(app::videoProblem((d / "out/replaced.mp4").string(), true), "");
}

TEST_F(LocalBatch, BadLinesOrOptionsRunNothing) {
  const fs::path d = dir("bad");
  const std::string good = jobLine("a", "slideshow", "portrait", "out/a.mp4").dump();
  // The first line is good, the second has a wrong type and lacks fields, and the third repeats
  // the output of the first.
  std::ofstream(d / "jobs.jsonl") << good << "\n{\"theme\": 3}\n" << good << "\n";
  const cli::Result r = cli::vantrel("batch " + cli::quote((d / "jobs.jsonl").string()));
  // Bad input gives 2, unlike the 1 of a batch whose jobs ran and failed.
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("jobs.jsonl:2: \"theme\" must be a string, not a number"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("jobs.jsonl:3: the output " + (d / "out/a.mp4").string() + " is also the output of line 1"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("2 bad lines"), std::string::npos) << r.err;
  // The good first line must not run either, and no report is started: the whole file is checked
  // before any work.
  EXPECT_FALSE(fs::exists(d / "out/a.mp4"));
  EXPECT_FALSE(fs::exists(d / "jobs.report.jsonl"));

  // Each option with a part of its message. The last one names the jobs file as the report, which
  // would overwrite the input.
  const std::pair<std::string, std::string> usage[] = {
      {"--jobs 0", "--jobs must be auto or a whole number"},
      {"--segments 4", "--partition and --segments go with --slurm"},
      {"--report " + cli::quote((d / "jobs.jsonl").string()),
       "--report: the output " + (d / "jobs.jsonl").string() + " is the input"},
  };
  // Only the good line is left, so that a refusal below can come from the option alone.
  std::ofstream(d / "jobs.jsonl", std::ios::trunc) << good << "\n";
  for (const auto& [option, message] : usage) {
    const cli::Result u = cli::vantrel("batch " + cli::quote((d / "jobs.jsonl").string()) + " " + option);
    EXPECT_NE(u.code, 0) << option;
    EXPECT_NE(u.err.find(message), std::string::npos) << option << ": " << u.err;
  }
  EXPECT_FALSE(fs::exists(d / "out/a.mp4"));
  // The jobs file still holds its line, so the refused --report did not write over it.
  EXPECT_EQ(cli::slurp(d / "jobs.jsonl"), good + "\n");
}

TEST_F(LocalBatch, SigintStopsTheExportsKeepsFinishedVideosAndLeavesNothingPartial) {
  const fs::path d = dir("sigint");
  // Four photos of three seconds: long enough to be stopped while running.
  std::vector<Json> lines;
  // Twelve seconds of video for each job, and with --jobs 1 they run one after another, so v0 ends
  // before v1 begins.
  for (int i = 0; i < 3; ++i)
    lines.push_back(
        jobLine("v" + std::to_string(i), "slideshow", "portrait", "out/v" + std::to_string(i) + ".mp4", 3, 4));
  const std::string jobs = batch::writeJobs(d / "jobs.jsonl", lines);
  std::string error;
  // Started as a child instead of through cli::vantrel, because the test has to send a signal
  // while the batch runs. Its error output goes to a file that the loop below can read meanwhile.
  const pid_t pid =
      app::startProcess({batch::kVantrel, "batch", jobs, "--jobs", "1"}, "", (d / "err").string(), &error);
  ASSERT_GT(pid, 0) << error;
  // A limit on the wait: a batch that never reports progress fails the checks below instead of
  // holding up the tests.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The first video is done and the second export under way (the progress line says so; on a
  // slow machine the pool takes a moment to start the next one after the first ends).
  while (cli::slurp(d / "err").find("1 of 3 done, 0 failed, 1 running") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Gives the second export time to get under way, so that the signal meets a running export and
  // not just a started process.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, SIGINT);
  const app::ProcessEnd end = app::reapProcess(pid, true);
  const std::string err = cli::slurp(d / "err");
  // 128 plus the number of SIGINT, 2, as shells report it.
  EXPECT_EQ(end.code, 130) << err;
  EXPECT_NE(err.find("batch stopped by SIGINT"), std::string::npos) << err;
  // The video finished before the signal must still be whole.
  EXPECT_EQ(app::videoProblem((d / "out/v0.mp4").string(), true), "");
  EXPECT_FALSE(fs::exists(d / "out/v2.mp4"));
  // Temporary files of the interrupted export must be gone as well.
  EXPECT_EQ(batch::leftovers(d), std::vector<std::string>{});
  auto report = batch::readReport(d / "jobs.report.jsonl");
  EXPECT_EQ(report["v0"]["status"], "done");
  // Jobs that never got their turn are reported too, so the report covers the whole batch.
  EXPECT_EQ(report["v2"]["status"], "not started");
  // On a fast machine v1 may finish before the signal reaches it. Only when its video is absent
  // must the report call it stopped.
  if (!fs::exists(d / "out/v1.mp4")) {
    EXPECT_EQ(report["v1"]["status"], "stopped") << report["v1"];
  }

  // The same command again finishes the batch.
  const cli::Result again = cli::vantrel("batch --quiet " + cli::quote(jobs));
  // Exit code 0 covers v1 too, whose status here depends on how far it came before the signal.
  EXPECT_EQ(again.code, 0) << again.err;
  report = batch::readReport(d / "jobs.report.jsonl");
  EXPECT_EQ(report["v0"]["status"], "skipped");
  EXPECT_EQ(report["v2"]["status"], "done");
}

}  // namespace
}  // namespace vantrel::test
