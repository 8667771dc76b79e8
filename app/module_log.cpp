/*
 * Decides which log lines the user sees and writes them without garbling the terminal. A module
 * line is given a level by its wording in moduleLineLevel, and ModuleLogPrinter drops it or passes
 * it to write; the program's own messages enter through note with a level already set. Between
 * hold and flush, accepted lines are kept in memory and come out later in their order. One mutex
 * covers the output and the kept lines, so print and note may be called from several threads.
 */
#include "app/module_log.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <unistd.h>

#include <map>

extern "C" {
#include <libavutil/log.h>
}

namespace vantrel::app {
namespace {

// A row of the table below. Leading spaces are part of `text`: " Double Click" is matched by its
// own row and not by "Click".
struct Prefix {
  const char* text;
  LogLevel level;
};

// The module's lines by how they begin, first match wins. A line not listed is a warning: the
// engine's own lines are reports of what it could not do, and an unknown line is better seen.
constexpr Prefix kPrefixes[] = {
    // What the user asked for is not used, or the export fails.
    {"Photo could not be loaded", LogLevel::Error},
    {"ImageLoader: ", LogLevel::Error},
    {"LoadMusic EX", LogLevel::Error},
    {"The song could not be read", LogLevel::Error},
    {"Faild to load audio", LogLevel::Error},
    {"Theme load failed", LogLevel::Error},
    {"DownloadAssetBundle call Ex : ", LogLevel::Error},
    {"load Ex", LogLevel::Error},
    {"E3 : ", LogLevel::Error},
    {"E4 : ", LogLevel::Error},
    {"E5 : ", LogLevel::Error},
    {"Slow Internet Connecation 2!", LogLevel::Error},
    {"ErrorText : ", LogLevel::Error},
    {"EditText respawn failed", LogLevel::Error},
    {"Video export failed", LogLevel::Error},
    {"Error  createVideo === ", LogLevel::Error},
    {" addAudioSuccess method call EX : ", LogLevel::Error},
    {"AssetPackage: cannot load ", LogLevel::Error},
    // The project's progress.
    {"Final time = ", LogLevel::Info},
    {"SEEK BAR LENGTH === ", LogLevel::Info},
    {"Theme instatiate", LogLevel::Info},
    {"CardSpawn..", LogLevel::Info},
    {"StartCapture call", LogLevel::Info},
    {"Recording finished : ", LogLevel::Info},
    {"Watermark Active ", LogLevel::Info},
    {" Watermark Remove...", LogLevel::Info},
    {"Exit from preview", LogLevel::Info},
    // The module's chatter about its own calls.
    {"ShowWaitingDailog Call", LogLevel::Debug},
    {"CloseWaitingDailog Call", LogLevel::Debug},
    {"setTexture call", LogLevel::Debug},
    {"SlideshowEnableDisable method call", LogLevel::Debug},
    {" MotionManage call ", LogLevel::Debug},
    {"Motion True", LogLevel::Debug},
    {"Motion False", LogLevel::Debug},
    {"audio adddddd success", LogLevel::Debug},
    {"json data :", LogLevel::Debug},
    {"checkAndroidVersion is :", LogLevel::Debug},
    {"checkAndroidVersion set in var is :", LogLevel::Debug},
    {"call NavigationHeigth ", LogLevel::Debug},
    {"Click", LogLevel::Debug},
    {" Double Click", LogLevel::Debug},
    {"Toggle is on.", LogLevel::Debug},
    {"Toggle is off", LogLevel::Debug},
    {"buttonEnableDisable ", LogLevel::Debug},
    {"Card_GetImages call", LogLevel::Debug},
    {"Get Selected Image path Method call :", LogLevel::Debug},
    {"theme Play.. ", LogLevel::Debug},
    {"theme pause and sound pause ", LogLevel::Debug},
    {"Anim  : ", LogLevel::Debug},
    {"particle remove", LogLevel::Debug},
    {"Call opentheme", LogLevel::Debug},
    {"Remove Watermark call...", LogLevel::Debug},
    {" Call openRemoveWatermarkDialog", LogLevel::Debug},
    {" Call SaveCancle : ", LogLevel::Debug},
    {"BackToMainScreen Call ", LogLevel::Debug},
    {"Recording Pause Call From Out Side", LogLevel::Debug},
    {"Recording Resume Call From Out Side", LogLevel::Debug},
};

// Does nothing with the message. The signature is the one ALSA asks of an error handler, so it
// must stay as it is.
void silentAlsa(const char*, int, const char*, int, const char*, ...) {}

void silentSdl(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

// Parsing writes into `level` through the reference, so it must outlive the parse. It keeps the
// caller's value when the option is absent, so the default named in the help holds only if the
// caller starts with Warning.
CLI::Option* addLogLevelOption(CLI::App* cmd, LogLevel& level) {
  static const std::map<std::string, LogLevel> kNames = {{"quiet", LogLevel::Quiet},
                                                         {"error", LogLevel::Error},
                                                         {"warning", LogLevel::Warning},
                                                         {"info", LogLevel::Info},
                                                         {"debug", LogLevel::Debug}};
  return cmd
      ->add_option("--log-level", level, "The module's log: quiet, error, warning, info or debug (default warning)")
      ->transform(CLI::CheckedTransformer(kNames));
}

// rfind with position 0 can match only at the start of the line, which makes it a prefix test that
// does not search the rest.
LogLevel moduleLineLevel(std::string_view line) {
  for (const Prefix& p : kPrefixes)
    if (line.rfind(p.text, 0) == 0) return p.level;
  // These lines begin with a varying name, so the phrase is looked for anywhere. This comes after
  // the table, whose rows take precedence.
  if (line.find(" could not be loaded from ") != std::string_view::npos) return LogLevel::Error;
  return LogLevel::Warning;
}

void quietLibraryMessages(LogLevel level) {
  // Info is not enough here: at that level the module's progress is shown, but ALSA stays silent
  // and FFmpeg is held to fatal messages.
  const bool all = level == LogLevel::Debug;
  // A null handler puts ALSA's own back (it prints every failed look for a sound card).
  snd_lib_error_set_handler(all ? nullptr : &silentAlsa);
  if (all) {
    SDL_LogSetOutputFunction(nullptr, nullptr);
    SDL_LogResetPriorities();
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_INFO);
  } else {
    SDL_LogSetOutputFunction(&silentSdl, nullptr);
  }
  // Problems are reported in the user's terms; FFmpeg's own messages would only repeat them.
  av_log_set_level(all ? AV_LOG_WARNING : AV_LOG_FATAL);
}

// Whether `out` is a terminal is found out once, here. The stream must stay open for as long as
// lines are printed.
ModuleLogPrinter::ModuleLogPrinter(LogLevel shown, std::FILE* out)
    : shown_(shown), out_(out), terminal_(isatty(fileno(out)) != 0) {}

void ModuleLogPrinter::print(const std::string& line) {
  const LogLevel level = moduleLineLevel(line);
  // The comparison needs the levels to rise from Quiet through Error, Warning and Info to Debug.
  // With Warning shown, an Error line passes and an Info line is dropped.
  if (level == LogLevel::Quiet || level > shown_) return;
  std::lock_guard lock(mutex_);
  write(line);
}

// Takes the level from the caller instead of the wording. A warning reads "vantrel: warning:
// TEXT"; info and debug notes have no word for their level.
void ModuleLogPrinter::note(LogLevel level, const std::string& text) {
  if (level > shown_) return;
  std::lock_guard lock(mutex_);
  write(std::string("vantrel: ") +
        (level == LogLevel::Warning ? "warning: "
         : level == LogLevel::Error ? "error: "
                                    : "") +
        text);
}

// Lines are filtered before they reach write, so what is kept during a hold is already known to be
// wanted.
void ModuleLogPrinter::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void ModuleLogPrinter::flush() {
  std::lock_guard lock(mutex_);
  // Must be cleared before the loop: write would otherwise append to kept_ while it is being
  // walked. The lock is held throughout, so a line from another thread comes after the kept ones.
  held_ = false;
  for (const std::string& line : kept_) write(line);
  kept_.clear();
}

// The caller must hold mutex_, as print, note and flush do; taking it again here would deadlock.
void ModuleLogPrinter::write(const std::string& text) {
  if (held_) {
    kept_.push_back(text);
    return;
  }
  // On a terminal the line may hold the export's progress bar, which is drawn again after this.
  std::fprintf(out_, "%s%s\n", terminal_ ? "\r\033[K" : "", text.c_str());
  // Pushes the line out at once, even when `out` is a file or pipe that would buffer it.
  std::fflush(out_);
}

}  // namespace vantrel::app
