// A small program that embeds the module as a host app would, built against an installed Vantrel
// with nothing but `pkg-config --cflags --libs vantrel`: it starts a run headless on a fixed step,
// runs frames until the first scene shows, and prints what it saw.
//   embed_example [FRAMES]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/time.h"
#include "engine/host/java_bridge.h"
#include "engine/record/h264_encoder.h"
#include "engine/render/renderer.h"
#include "module/module.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 30;
  try {
    vantrel::setLogToStderr(false);
    int logLines = 0;
    vantrel::addLogSink([&](const std::string&) { ++logLines; });
    vantrel::module::resetState();
    vantrel::Player player(std::make_unique<vantrel::FixedStepClock>(1.0 / 30));
    player.screenWidth = 360;
    player.screenHeight = 640;
    // No one looks at the screen: nothing is drawn until something records or asks for it.
    vantrel::Renderer::setDrawOnlyWhenWatched(true);
    vantrel::setJavaBridge(nullptr);  // no host app: host calls fail and are logged
    vantrel::module::registerScenes(player);
    vantrel::module::start(player);
    for (int i = 0; i < frames; ++i) player.frame();
    std::string encoders;
    for (const auto& e : vantrel::media::builtVideoEncoders()) encoders += " " + e;
    std::printf("scene %s after %lld frames, %.3f s; %d log lines; encoders:%s\n", player.activeSceneName().c_str(),
                static_cast<long long>(player.frameCount()), player.time(), logLines, encoders.c_str());
    vantrel::module::resetState();
    return player.activeSceneName().empty() ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embed_example: %s\n", e.what());
    return 1;
  }
}
