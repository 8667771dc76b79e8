package com.vantrel.host;

import android.app.Activity;
import com.vantrel.player.VantrelPlayer;
import java.io.File;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The test host's bridge class: every host call is recorded, and the calls the host app answers
 * are answered as it does (the version, the navigation bar, the export's quality and watermark,
 * the mux of the song into the recording).
 */
public final class AndroidPluginClass {
  /** One host call: the method, its arguments after the activity, and the calling thread. */
  public static final class Call {
    public final String method;
    public final List<Object> args;
    public final Object activity;
    public final String thread;

    Call(String method, Object activity, Object[] args) {
      this.method = method;
      this.activity = activity;
      this.args = Arrays.asList(args);
      this.thread = Thread.currentThread().getName();
    }

    @Override
    public String toString() {
      return method + " " + args + " on " + thread;
    }
  }

  /** The answers to SaveVideo. */
  public static volatile String quality = "360";
  public static volatile String watermark = "1";

  private static final List<Call> calls = new ArrayList<>();
  private static final List<String> muxFailures = new ArrayList<>();

  private AndroidPluginClass() {}

  /** Forgets the calls and mux failures recorded so far. */
  public static void reset() {
    synchronized (calls) {
      calls.clear();
    }
    synchronized (muxFailures) {
      muxFailures.clear();
    }
  }

  public static List<Call> calls() {
    synchronized (calls) {
      return new ArrayList<>(calls);
    }
  }

  public static int count(String method) {
    int n = 0;
    for (Call c : calls()) if (c.method.equals(method)) n++;
    return n;
  }

  public static List<String> muxFailures() {
    synchronized (muxFailures) {
      return new ArrayList<>(muxFailures);
    }
  }

  private static void record(String method, Activity activity, Object... args) {
    synchronized (calls) {
      calls.add(new Call(method, activity, args));
    }
  }

  // ---- the calls the host app answers ----

  public static void CheckVersion(Activity a) {
    record("CheckVersion", a);
    VantrelPlayer.sendMessage("PreviewTexture", "checkAndroidVersion", "33");
  }

  public static void getNavigationBarHeight(Activity a) {
    record("getNavigationBarHeight", a);
    VantrelPlayer.sendMessage("screenResolutionManage", "NavigationHeigth", "0");
  }

  public static void SaveVideo(Activity a) {
    record("SaveVideo", a);
    VantrelPlayer.sendMessage("PreviewController", "SaveVideo", quality);
    VantrelPlayer.sendMessage("PreviewTexture", "CheckWatermarkStatus", watermark);
  }

  /** The recording has no sound: the host muxes the song in, off the calling thread. */
  public static void createVideo(Activity a, String song, String dir, String file, String songSource) {
    record("createVideo", a, song, dir, file, songSource);
    Thread mux = new Thread(() -> {
      File video = new File(dir, file);
      File out = new File(dir, "final-" + file);
      boolean ok = false;
      try {
        Process p = new ProcessBuilder("ffmpeg", "-v", "error", "-y", "-i", video.getPath(), "-i", song,
            "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-shortest", out.getPath())
            .redirectErrorStream(true).start();
        String output = new String(p.getInputStream().readAllBytes());
        ok = p.waitFor() == 0;
        if (!ok) addMuxFailure("ffmpeg: " + output);
      } catch (Exception e) {
        addMuxFailure(e.toString());
      }
      VantrelPlayer.sendMessage("AudioLoad", ok ? "addAudioSuccess" : "addAudioFail", "");
    }, "mux");
    mux.start();
  }

  /** The recording carries its own sound: nothing to mux. */
  public static void WithAudiocreateVideo(Activity a, String dir, String file) {
    record("WithAudiocreateVideo", a, dir, file);
    VantrelPlayer.sendMessage("AudioLoad", "addAudioSuccess", "");
  }

  private static void addMuxFailure(String why) {
    synchronized (muxFailures) {
      muxFailures.add(why);
    }
  }

  // ---- the calls the host app only takes note of here ----

  public static void LoadVideo(Activity a) { record("LoadVideo", a); }
  public static void ShowDailog(Activity a, String text) { record("ShowDailog", a, text); }
  public static void CloseDailog(Activity a) { record("CloseDailog", a); }
  public static void SelectPhotos(Activity a) { record("SelectPhotos", a); }
  public static void ArrangePhotos(Activity a) { record("ArrangePhotos", a); }
  public static void ChangeTheme(Activity a) { record("ChangeTheme", a); }
  public static void AddSound(Activity a) { record("AddSound", a); }
  public static void EditInput(Activity a, String json) { record("EditInput", a, json); }
  public static void TextEmptyDilog(Activity a, String flag) { record("TextEmptyDilog", a, flag); }
  public static void themeplaypause(Activity a, boolean playing) { record("themeplaypause", a, playing); }
  public static void themeopen(Activity a) { record("themeopen", a); }
  public static void MusicMute(Activity a, boolean muted) { record("MusicMute", a, muted); }
  public static void OpenMotion(Activity a) { record("OpenMotion", a); }
  public static void OpenDuration(Activity a) { record("OpenDuration", a); }
  public static void OpenParticale(Activity a) { record("OpenParticale", a); }
  public static void OpenTransection(Activity a) { record("OpenTransection", a); }
  public static void motionVisible(Activity a, String flag) { record("motionVisible", a, flag); }
  public static void backToMain(Activity a) { record("backToMain", a); }
  public static void LuanchApp(Activity a) { record("LuanchApp", a); }
  public static void RemoveWatermark(Activity a) { record("RemoveWatermark", a); }
  public static void hideUIWhenRecord(Activity a) { record("hideUIWhenRecord", a); }
  public static void OpenOverlay(Activity a) { record("OpenOverlay", a); }
  public static void OpenFrame(Activity a) { record("OpenFrame", a); }

  public static void prepareSongForCreateVideo(Activity a, String song, String dir, String file, String songSource,
      String themeLength) {
    record("prepareSongForCreateVideo", a, song, dir, file, songSource, themeLength);
  }

  public static void RefressGellary(Activity a, String path) { record("RefressGellary", a, path); }
}
