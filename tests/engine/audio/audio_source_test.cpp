// [Audio][AudioSource][AudioMixer][AudioClipRequest] the component layer in the frame loop.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>

#include "engine/audio/audio_clip_request.h"
#include "engine/audio/audio_settings.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "tests/engine/audio/audio_fixtures.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Reads the spectrum of a source in every Update, as the beat detector does.
class SpectrumProbe : public RoutineBehaviour {
  VANTREL_OBJECT(SpectrumProbe, RoutineBehaviour)
 public:
  Ref<AudioSource> source;
  std::vector<float> bins = std::vector<float>(128);
  std::vector<float> bin0PerFrame, binKPerFrame;
  int k = 4;
  void Update() override {
    // Frames without a living source add no reading, so the number of readings counts the frames
    // in which the source was there.
    if (!source) return;
    source->GetSpectrumData(bins, 0, FFTWindow::Hamming);
    bin0PerFrame.push_back(bins[0]);
    // k must be below 128, the number of bins.
    binKPerFrame.push_back(bins[static_cast<size_t>(k)]);
  }
};

VANTREL_REGISTER(SpectrumProbe) {}

// Each frame holds its number plus one in both channels. The values go far beyond full scale, so
// this clip suits tests of position and state, not of output level. Its rate is the output rate,
// so one clip frame lasts one output frame.
Ref<AudioClip> rampClip(int frames) {
  std::vector<float> s;
  for (int f = 0; f < frames; ++f) {
    s.push_back(static_cast<float>(f + 1));
    s.push_back(static_cast<float>(f + 1));
  }
  return AudioClip::Create("ramp", std::move(s), 2, AudioSettings::outputSampleRate());
}

class AudioComponents : public testing::Test {
 protected:
  // A fixed step of 1/30 second makes each frame() advance the audio by the same amount, however
  // fast the test runs.
  Player player{std::make_unique<FixedStepClock>(1.0 / 30)};
  // At an output rate of 48000 this is 1600 sample frames, at 44100 it is 1470.
  int perFrame() const { return AudioSettings::outputSampleRate() / 30; }
};

TEST_F(AudioComponents, OutputFormatIsReadable) {
  EXPECT_TRUE(audio::isSupportedSampleRate(AudioSettings::outputSampleRate()));
  EXPECT_EQ(AudioSettings::speakerMode(), AudioSpeakerMode::Stereo);
  EXPECT_EQ(static_cast<int>(AudioSettings::speakerMode()), 2);
}

TEST_F(AudioComponents, ClipReportsItsLength) {
  // 144000 values in two channels are 72000 sample frames, or 1.5 seconds at 48000 Hz.
  auto clip = AudioClip::Create("c", std::vector<float>(48000 * 2 * 3 / 2), 2, 48000);
  EXPECT_EQ(clip->samples(), 72000);
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->frequency(), 48000);
  EXPECT_FLOAT_EQ(clip->length(), 1.5f);
  // Three values cannot be split evenly between two channels. The next line is refused for its
  // three channels, even with no samples.
  EXPECT_THROW(AudioClip::Create("bad", std::vector<float>(3), 2, 48000), std::invalid_argument);
  EXPECT_THROW(AudioClip::Create("bad", {}, 3, 48000), std::invalid_argument);
}

TEST_F(AudioComponents, SourcePlaysInTheFrameLoopUnaffectedByTimeScale) {
  auto go = GameObject::Create("Music");
  auto src = go->AddComponent<AudioSource>();
  src->setClip(rampClip(48000 * 10));
  src->Play();
  player.frame();
  EXPECT_TRUE(src->isPlaying());
  EXPECT_EQ(src->timeSamples(), perFrame());
  player.timeScale = 0.0f;  // the frozen preview: audio still runs unless paused
  player.frame();
  EXPECT_EQ(src->timeSamples(), 2 * perFrame());
  // Pausing keeps the position, so the next Play goes on from two frames' worth. Stop, further
  // down, goes back to zero.
  src->Pause();
  player.frame();
  EXPECT_EQ(src->timeSamples(), 2 * perFrame());
  src->Play();  // resumes
  player.frame();
  EXPECT_EQ(src->timeSamples(), 3 * perFrame());
  src->Stop();
  EXPECT_EQ(src->timeSamples(), 0);
  src->setTimeSamples(0);
  src->setLoop(true);
  src->Play();
  player.frame();
  EXPECT_NEAR(src->time(), 1.0f / 30, 1e-6f);
  // Seconds become sample frames at the clip's rate, which here equals the output rate: 2 seconds
  // at 48000 Hz is position 96000.
  src->setTime(2.0f);
  EXPECT_EQ(src->timeSamples(), 2 * AudioSettings::outputSampleRate());
}

TEST_F(AudioComponents, DisabledSourceRefusesToPlayAndDisablingStops) {
  auto go = GameObject::Create("Music");
  auto src = go->AddComponent<AudioSource>();
  // Turned off so that only the explicit Play below can start the source.
  src->playOnAwake = false;
  src->setClip(rampClip(48000));
  src->Play();
  EXPECT_TRUE(src->isPlaying());
  src->SetEnabled(false);
  EXPECT_FALSE(src->isPlaying());
  // Has to exist before Play is called, because the refusal is reported through the log and not by
  // an exception.
  LogCapture log;
  src->Play();
  EXPECT_FALSE(src->isPlaying());
  EXPECT_TRUE(log.has("Can not play a disabled audio source"));
  src->SetEnabled(true);
  EXPECT_FALSE(src->isPlaying());  // playOnAwake is off
  src->playOnAwake = true;
  // Switching the object off and on enables the source again, and that is the moment at which
  // playOnAwake takes effect.
  go->SetActive(false);
  go->SetActive(true);
  EXPECT_TRUE(src->isPlaying());  // playOnAwake plays on enable
  Destroy(go);
  // The frame lets the destruction take effect. Afterwards the Ref tests as empty and isPlaying
  // still answers false, but Play throws.
  player.frame();
  EXPECT_FALSE(src);
  EXPECT_FALSE(src->isPlaying());
  EXPECT_THROW(src->Play(), MissingReferenceException);
}

TEST_F(AudioComponents, SourceIsReachableThroughTheRegistry) {
  auto go = GameObject::Create("Music");
  auto src = go->AddComponent<AudioSource>();
  src->setClip(rampClip(48000));
  // Operations are found by their name as text, so renaming one in the registry breaks this test
  // even when the C++ method keeps its name.
  EXPECT_TRUE(invokeOp(*src, "Play", {}));
  EXPECT_TRUE(src->isPlaying());
  EXPECT_TRUE(invokeOp(*src, "Pause", {}));
  EXPECT_FALSE(src->isPlaying());
  EXPECT_TRUE(invokeOp(*src, "UnPause", {}));
  EXPECT_TRUE(src->isPlaying());
  EXPECT_TRUE(invokeOp(*src, "Stop", {}));
  EXPECT_FALSE(src->isPlaying());
  const TypeInfo& type = AudioSource::staticType();
  for (const char* f : {"clip", "playOnAwake", "loop", "volume", "mute", "outputAudioMixerGroup", "time", "timeSamples"}) {
    EXPECT_NE(type.findField(f), nullptr) << f;
  }
  src->setLoop(true);
  EXPECT_EQ(readField(*src, "loop")->toJson(), Json(true));
  // A clip reads back as its name, not as its samples.
  EXPECT_EQ(readField(*src, "clip")->toJson(), Json("ramp"));
}

TEST_F(AudioComponents, MixerParameterTestGatesTheSource) {
  auto mixer = AudioMixer::FromJson(Json::parse(R"({
    "name": "PreviewMixer",
    "groups": [{"name": "Music"}],
    "parameters": [{"name": "test", "group": "Music", "value": 0}]})"));
  ASSERT_EQ(mixer->FindMatchingGroups("Music").size(), 1u);
  // A group also matches by its path from the root group Master. The empty string matches both
  // groups, Master and Music.
  EXPECT_EQ(mixer->FindMatchingGroups("Master/Music").size(), 1u);
  EXPECT_EQ(mixer->FindMatchingGroups("").size(), 2u);
  auto group = mixer->FindMatchingGroups("Music")[0];
  EXPECT_EQ(group->audioMixer(), mixer);

  auto go = GameObject::Create("Music");
  auto src = go->AddComponent<AudioSource>();
  src->setOutputAudioMixerGroup(group);
  // A constant signal makes each output sample equal to 0.5 times the gain, so one sample is
  // enough to read the gain.
  src->setClip(AudioClip::Create("dc", std::vector<float>(96000, 0.5f), 2, AudioSettings::outputSampleRate()));
  src->setLoop(true);
  src->Play();
  std::vector<float> mixed;
  auto& system = audio::AudioSystem::instance();
  // Copies the block so that it can be looked at after the frame. The tap holds a reference to a
  // local vector, which is why it is removed before the test ends.
  const int tap = system.addOutputTap([&](std::span<const float> b, int, int) { mixed.assign(b.begin(), b.end()); });

  player.frame();
  ASSERT_FALSE(mixed.empty());
  EXPECT_FLOAT_EQ(mixed[0], 0.5f);
  // By the decibel formula -80 is a factor of 0.0001, which would leave 0.00005 here. The check
  // below wants exact zero, so this level has to count as silence.
  EXPECT_TRUE(mixer->SetFloat("test", -80.0f));
  player.frame();
  EXPECT_FLOAT_EQ(mixed[0], 0.0f);
  // Starts at a value other than the expected one, so the check shows that GetFloat really wrote
  // to it.
  float v = 1;
  EXPECT_TRUE(mixer->GetFloat("test", v));
  EXPECT_EQ(v, -80.0f);
  // The spectrum is of what the source plays, before the mixer: the beat detector keeps working
  // while the preview is muted.
  std::vector<float> bins(128);
  src->GetSpectrumData(bins, 0, FFTWindow::Hamming);
  EXPECT_NEAR(bins[0], 0.5f * 0.931f, 1e-3f);  // a constant's reading in band 0 (docs/beats.md)
  EXPECT_TRUE(mixer->SetFloat("test", 0.0f));
  player.frame();
  EXPECT_FLOAT_EQ(mixed[0], 0.5f);
  EXPECT_FALSE(mixer->SetFloat("nope", 0.0f));
  system.removeOutputTap(tap);

  // In order: the top level is not an object, a group has no name, a parent does not exist, and a
  // value is not a number.
  for (const char* bad : {R"([])", R"({"groups": [{"parent": "Master"}]})", R"({"groups": [{"name": "A", "parent": "Nope"}]})",
                          R"({"parameters": [{"name": "x", "value": "loud"}]})"}) {
    EXPECT_THROW(AudioMixer::FromJson(Json::parse(bad)), std::runtime_error) << bad;
  }
}

// Created on first use and shared by the tests below; the directory is deleted when the program
// exits.
const fs::path& tempDir() {
  static const audio::fixtures::ScratchDir dir("vantrel_audio_source");
  return dir.path();
}

// The song flow of the preview: read a file through
// a "file://" URL polled once per frame, play it through the mixer, read its spectrum every frame.
TEST_F(AudioComponents, SongFilePlaysThroughTheMixerWithItsSpectrumReadEveryFrame) {
  const char* encoder = audio::fixtures::hasEncoder("libmp3lame") ? "libmp3lame" : "flac";
  // The fourth letter tells the encoders apart, 'm' in "libmp3lame" and 'c' in "flac", and so
  // picks the extension. The space in the name checks that a file URL works without escaping.
  const fs::path song = tempDir() / (std::string("my song ") + (encoder[3] == 'm' ? "1.mp3" : "1.flac"));
  const int rate = AudioSettings::outputSampleRate();
  const int k = 4;
  // Bands are rate / 256 wide. At 48000 Hz that is 187.5 Hz, so the tone is at 4.5 times 187.5, or
  // 843.75 Hz. Staying clear of the band's edges keeps its reading steady.
  const double hz = (k + 0.5) * rate / 256.0;  // the middle of band 4
  audio::fixtures::SoundFixture sound;
  sound.encoder = encoder;
  sound.seconds = 2.0;
  sound.sampleRate = 44100;
  sound.signal = audio::fixtures::sine(hz, 0.5f);
  sound.bitRate = 192000;
  ASSERT_EQ(audio::fixtures::writeFixture(song, sound), "");

  auto mixer = AudioMixer::Create("PreviewMixer");
  auto music = mixer->addGroup("Music");
  mixer->exposeVolume("test", music, 0.0f);
  auto go = GameObject::Create("ThemeMusicHandle");
  auto src = go->AddComponent<AudioSource>();
  src->setOutputAudioMixerGroup(music);
  src->setLoop(true);
  auto probe = go->AddComponent<SpectrumProbe>();
  probe->source = src;
  probe->k = k;

  std::shared_ptr<AudioClipRequest> request;
  bool played = false;
  // The lambda captures nothing, because a coroutine does not keep the closure it was called on.
  // What it needs comes in as parameters: the source and the URL are copied into the coroutine,
  // while the request and the flag refer to locals of the test, which must outlive it.
  probe->StartCoroutine("DownloadPlaylist", [](std::shared_ptr<AudioClipRequest>& req, Ref<AudioSource> s, bool& done,
                                               std::string url) -> Routine {
    req = AudioClipRequest::GetAudioClip(url);
    while (!req->isDone()) co_await NextFrame();
    s->setClip(req->GetContent());
    s->Play();
    done = true;
  }(request, src, played, "file://" + song.string()));

  // Fixed-step frames run as fast as the machine allows; the decode runs on the real clock.
  for (int i = 0; i < 3000 && !played; ++i) {
    player.frame();
    // Gives the decoder real time to work. With at least 1 ms per round, the loop allows 3 seconds
    // or more before giving up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The request is still null if the coroutine never ran, so it is tested before its error is
  // read.
  ASSERT_TRUE(played) << (request ? request->error() : "no request");
  EXPECT_EQ(request->error(), "");
  auto clip = src->clip();
  EXPECT_EQ(clip->name, "my song 1");
  // The file may be written at another rate than the output, and the loaded clip must have the
  // output rate.
  EXPECT_EQ(clip->frequency(), rate);
  EXPECT_EQ(clip->channels(), 2);
  // The tolerance leaves room for padding that a lossy encoder may add at the ends.
  EXPECT_NEAR(clip->length(), 2.0f, 0.08f);
  // Measured as it loaded: a stereo sine of amplitude 0.5 near 1 kHz is about -6 LUFS.
  ASSERT_TRUE(clip->loudnessLufs());
  EXPECT_NEAR(*clip->loudnessLufs(), -6.0, 1.0);

  // Drops the readings taken while the song was still loading, when the source had nothing to
  // play.
  probe->binKPerFrame.clear();
  for (int i = 0; i < 30; ++i) player.frame();
  ASSERT_EQ(probe->binKPerFrame.size(), 30u);
  // A steady sine reads A/2 in its band.
  for (size_t i = 1; i < probe->binKPerFrame.size(); ++i) {
    EXPECT_NEAR(probe->binKPerFrame[i], 0.25f, 0.02f) << i;
    EXPECT_LT(probe->bin0PerFrame[i], 0.01f) << i;
  }
  EXPECT_TRUE(src->isPlaying());
}

TEST_F(AudioComponents, FailedRequestsFinishWithAnErrorAndNoClip) {
  const fs::path text = tempDir() / "notes.mp3";
  { std::ofstream(text) << "not music\n"; }
  // Three ways to fail: a file that exists but holds no audio, a file that does not exist, and a
  // URL with no path.
  for (const std::string& url : {"file://" + text.string(), "file://" + (tempDir() / "missing.mp3").string(), std::string("file://")}) {
    SCOPED_TRACE(url);
    auto req = AudioClipRequest::GetAudioClip(url);
    for (int i = 0; i < 3000 && !req->isDone(); ++i) {
      player.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Must hold before the error is read: a request that never finishes is a failure of its own,
    // and the loop above ends after 3000 rounds in any case.
    ASSERT_TRUE(req->isDone());
    EXPECT_NE(req->error(), "");
    EXPECT_THROW(req->GetContent(), std::runtime_error);
  }
}

}  // namespace
}  // namespace vantrel
