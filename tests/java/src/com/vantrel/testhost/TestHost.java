package com.vantrel.testhost;

import android.app.Activity;
import android.content.ClipboardManager;
import android.content.Context;
import android.widget.Toast;
import com.vantrel.host.AndroidPluginClass;
import com.vantrel.player.VantrelPlayer;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.List;
import java.util.function.BooleanSupplier;
import javax.imageio.ImageIO;

/**
 * A Java host app for the module: loads the JNI library and drives the module as a phone app
 * does. Usage: TestHost LIBRARY CASE PACKAGES_DIR SCRATCH_DIR [WINDOW_LIBRARY], where CASE is
 * "failures" (broken host apps), "activity" (toasts and the clipboard on the UI thread),
 * "export" (a whole export of a photo theme), "lifecycle" (the app paused, resumed and losing
 * focus, during a preview and a recording), "input" (the back key and taps) or "surface" (the
 * preview drawn into an X11 window, which WINDOW_LIBRARY opens). Exits 0 when every check holds.
 */
public final class TestHost {
  private static final List<String> log = new ArrayList<>();
  private static final List<String> problems = new ArrayList<>();
  private static final Activity activity = new Activity();

  public static void main(String[] args) throws Exception {
    if (args.length != 4 && args.length != 5) {
      System.err.println("usage: TestHost LIBRARY failures|activity|export|lifecycle|input|surface PACKAGES_DIR"
          + " SCRATCH_DIR [WINDOW_LIBRARY]");
      System.exit(2);
    }
    VantrelPlayer.load(args[0]);
    VantrelPlayer.currentActivity = activity;
    VantrelPlayer.setLogListener(line -> {
      synchronized (log) {
        log.add(line);
      }
    });
    File scratch = new File(args[3], args[1]);
    deleteTree(scratch);
    scratch.mkdirs();
    switch (args[1]) {
      case "failures": failures(); break;
      case "activity": activityServices(); break;
      case "export": export(new File(args[2]), scratch); break;
      case "lifecycle": lifecycle(new File(args[2]), scratch); break;
      case "input": input(new File(args[2]), scratch); break;
      case "surface":
        if (args.length != 5) {
          System.err.println("surface: the window library is missing");
          System.exit(2);
        }
        System.load(args[4]);
        surface(new File(args[2]), scratch);
        break;
      default:
        System.err.println("unknown case " + args[1]);
        System.exit(2);
    }
    if (!problems.isEmpty()) {
      for (String p : problems) System.err.println("FAILED: " + p);
      System.err.println("host calls:");
      for (AndroidPluginClass.Call c : AndroidPluginClass.calls()) System.err.println("  " + c);
      System.err.println("log:");
      for (String l : logLines()) System.err.println("  " + l);
      System.exit(1);
    }
    if (System.getenv("VANTREL_TEST_VERBOSE") != null)
      for (AndroidPluginClass.Call c : AndroidPluginClass.calls()) System.out.println("call " + c);
    System.out.println("passed: " + args[1]);
    System.exit(0);
  }

  // ---- helpers ----

  static void check(boolean ok, String what) {
    if (!ok) problems.add(what);
  }

  static List<String> logLines() {
    synchronized (log) {
      return new ArrayList<>(log);
    }
  }

  static int logIndex(String prefix) {
    List<String> lines = logLines();
    for (int i = 0; i < lines.size(); i++) if (lines.get(i).startsWith(prefix)) return i;
    return -1;
  }

  static VantrelPlayer.Settings settings() {
    VantrelPlayer.Settings s = new VantrelPlayer.Settings();
    s.fixedStep = 1.0 / 60.0;
    s.drawOnlyWhenWatched = true;
    return s;
  }

  static void frames(int n) {
    for (int i = 0; i < n; i++) VantrelPlayer.frame();
  }

  /** Runs frames until the condition holds or `seconds` of player time have passed. */
  static boolean runUntil(BooleanSupplier done, double seconds) {
    double until = VantrelPlayer.unscaledTime() + seconds;
    while (!done.getAsBoolean()) {
      if (VantrelPlayer.unscaledTime() >= until) return false;
      VantrelPlayer.frame();
    }
    return true;
  }

  static boolean untilCall(String method, double seconds) {
    int before = AndroidPluginClass.count(method);
    boolean ok = runUntil(() -> AndroidPluginClass.count(method) > before, seconds);
    check(ok, "no " + method + " within " + seconds + " s");
    return ok;
  }

  static void deleteTree(File f) {
    File[] children = f.listFiles();
    if (children != null) for (File c : children) deleteTree(c);
    f.delete();
  }

  // ---- failures of the host app ----

  static final class Broken {
    final String name, playerClass, activityField, bridgeClass, operation, expected;

    Broken(String name, String playerClass, String activityField, String bridgeClass, String operation,
        String expected) {
      this.name = name;
      this.playerClass = playerClass;
      this.activityField = activityField;
      this.bridgeClass = bridgeClass;
      this.operation = operation;
      this.expected = expected;
    }
  }

  static void failures() {
    final String player = VantrelPlayer.class.getName();
    final String plugin = "com.vantrel.host.AndroidPluginClass";
    final String broken = BrokenPluginClass.class.getName();
    Broken[] cases = {
      new Broken("missing bridge class", player, "currentActivity", "com.vantrel.testhost.NoSuchBridge",
          "ShowWaitingDailog", "ShowDailog call method : java.lang.ClassNotFoundException: com.vantrel.testhost.NoSuchBridge"),
      new Broken("missing player class", "com.vantrel.testhost.NoSuchPlayer", "currentActivity", plugin,
          "CloseWaitingDailog", "CloseDailog call : java.lang.ClassNotFoundException: com.vantrel.testhost.NoSuchPlayer"),
      new Broken("missing activity field", player, "noSuchActivity", plugin, "ShowWaitingDailog",
          "ShowDailog call method : java.lang.NoSuchFieldError: no static field \"noSuchActivity\" in class " + player),
      new Broken("missing method", player, "currentActivity", broken, "CloseWaitingDailog",
          "CloseDailog call : java.lang.NoSuchMethodError: no static method \"CloseDailog\" taking (android.app.Activity) in class "
              + broken),
      new Broken("method that throws", player, "currentActivity", broken, "ShowWaitingDailog",
          "ShowDailog call method : java.lang.IllegalStateException: the dialog is broken"),
    };
    for (Broken b : cases) {
      synchronized (log) {
        log.clear();
      }
      VantrelPlayer.Settings s = settings();
      s.playerClass = b.playerClass;
      s.activityField = b.activityField;
      s.bridgeClass = b.bridgeClass;
      VantrelPlayer.start(s);
      frames(3);
      VantrelPlayer.sendMessage("dontDestroyScript", b.operation, "Please wait");
      frames(2);
      int at = logIndex(b.expected);
      check(at >= 0, b.name + ": no log line \"" + b.expected + "\"");
      if (at >= 0) check(logLines().get(at).equals(b.expected), b.name + ": log line " + logLines().get(at));
      check(logIndex(b.operation + " Call") >= 0, b.name + ": the handler did not run");
      frames(2);  // the module goes on
      VantrelPlayer.stop();
    }

    // The same process then runs a working host: the JVM and the player survived every failure.
    int before = AndroidPluginClass.count("ShowDailog");
    VantrelPlayer.start(settings());
    frames(3);
    VantrelPlayer.sendMessage("dontDestroyScript", "ShowWaitingDailog", "Please Wait! \n Theme Loading \u2713");
    frames(2);
    List<AndroidPluginClass.Call> calls = AndroidPluginClass.calls();
    check(AndroidPluginClass.count("ShowDailog") == before + 1, "the working host got no ShowDailog");
    for (AndroidPluginClass.Call c : calls)
      if (c.method.equals("ShowDailog")) {
        check(c.args.size() == 1 && "Please Wait! \n Theme Loading \u2713".equals(c.args.get(0)),
            "ShowDailog's text crossed as " + c.args);
        check(c.activity == activity, "ShowDailog's first argument is not the current activity");
      }
    check(AndroidPluginClass.count("CheckVersion") >= 1, "no CheckVersion at the start of the preview");
    check(AndroidPluginClass.count("getNavigationBarHeight") >= 1, "no getNavigationBarHeight");

    // Misuse of the player API is a Java exception, not a crash.
    expectThrows("start twice", IllegalStateException.class, () -> VantrelPlayer.start(settings()));
    expectThrows("null operation", IllegalArgumentException.class,
        () -> VantrelPlayer.sendMessage("dontDestroyScript", null, ""));
    Thread other = new Thread(() -> expectThrows("frame off the main thread", IllegalStateException.class,
        VantrelPlayer::frame));
    other.start();
    try {
      other.join();
    } catch (InterruptedException e) {
      throw new RuntimeException(e);
    }
    // A player started without a surface in mind cannot take one, and says why.
    expectThrows("surface without nativeSurface", IllegalStateException.class,
        () -> VantrelPlayer.setSurface(12345L, 360, 640));
    expectThrows("an android.view.Surface on the desktop", UnsupportedOperationException.class,
        () -> VantrelPlayer.setSurface(new Object(), 360, 640));
    expectThrows("lifecycle off the main thread", IllegalStateException.class, () -> {
      Thread t = new Thread(() -> VantrelPlayer.onPause());
      final Throwable[] seen = {null};
      t.setUncaughtExceptionHandler((th, e) -> seen[0] = e);
      t.start();
      try {
        t.join();
      } catch (InterruptedException e) {
        throw new RuntimeException(e);
      }
      if (seen[0] instanceof RuntimeException) throw (RuntimeException) seen[0];
    });
    VantrelPlayer.stop();
    expectThrows("frame after stop", IllegalStateException.class, VantrelPlayer::frame);
    expectThrows("tap after stop", IllegalStateException.class, () -> VantrelPlayer.onTap(1, 1));
    expectThrows("message after stop", IllegalStateException.class,
        () -> VantrelPlayer.sendMessage("dontDestroyScript", "CloseWaitingDailog", ""));
  }

  static void expectThrows(String what, Class<? extends Throwable> type, Runnable r) {
    try {
      r.run();
      check(false, what + ": no exception");
    } catch (Throwable t) {
      check(type.isInstance(t), what + ": " + t);
    }
  }

  // ---- toasts and the clipboard ----

  static void activityServices() throws InterruptedException {
    VantrelPlayer.start(settings());
    frames(3);
    Context app = activity.getApplicationContext();
    ClipboardManager clipboard = (ClipboardManager) activity.getSystemService(Context.CLIPBOARD_SERVICE);

    final String hello = "Saved \u2713 to the gallery \uD83C\uDFB5";
    VantrelPlayer.sendMessage("dontDestroyScript", "showToastOnUiThread", hello);
    frames(1);
    check(activity.awaitIdle(5000), "the UI thread did not finish the toast");
    List<Toast.Shown> toasts = Toast.shown();
    check(toasts.size() == 1, "toasts shown: " + toasts.size());
    if (toasts.size() == 1) {
      Toast.Shown t = toasts.get(0);
      check(t.text.equals(hello), "toast text " + t.text);
      check(t.duration == Toast.LENGTH_SHORT, "toast length " + t.duration);
      check(t.context == app, "the toast is not made with the application context");
      check(t.thread.equals("ui"), "toast shown on thread " + t.thread);
    }

    final String copied = "https://example.org/v?id=7 \u00e9";
    VantrelPlayer.sendMessage("dontDestroyScript", "ToAndroidClipBoard", copied);
    frames(1);
    check(activity.awaitIdle(5000), "the UI thread did not finish the clipboard step");
    List<ClipboardManager.Set> sets = clipboard.sets();
    check(sets.size() == 1, "clips set: " + sets.size());
    if (sets.size() == 1) {
      ClipboardManager.Set s = sets.get(0);
      check("norvik".contentEquals(s.clip.getLabel()), "clip label " + s.clip.getLabel());
      check(copied.contentEquals(s.clip.getText()), "clip text " + s.clip.getText());
      check(s.thread.equals("ui"), "clip set on thread " + s.thread);
    }
    toasts = Toast.shown();
    check(toasts.size() == 2 && toasts.get(1).text.equals(copied), "the copied text is not shown as a toast");

    // A toast step that fails on the UI thread fails there, as a Java exception with the reason.
    Toast.refuse = true;
    VantrelPlayer.sendMessage("dontDestroyScript", "showToastOnUiThread", "refused");
    frames(1);
    check(activity.awaitIdle(5000), "the UI thread did not finish the refused toast");
    Toast.refuse = false;
    List<Throwable> failures = activity.uiFailures();
    check(failures.size() == 1 && failures.get(0) instanceof RuntimeException
            && String.valueOf(failures.get(0).getMessage()).contains("java.lang.IllegalStateException: toasts are refused"),
        "the UI thread saw " + failures);
    VantrelPlayer.sendMessage("dontDestroyScript", "showToastOnUiThread", "again");
    frames(1);
    check(activity.awaitIdle(5000), "the UI thread did not finish the last toast");
    toasts = Toast.shown();
    check(toasts.size() == 3 && toasts.get(2).text.equals("again"), "no toast after the failed one");
    VantrelPlayer.stop();
  }

  // ---- the app's lifecycle ----

  /** Starts a preview of the photo theme on three photos; false when it did not load. */
  static boolean previewPhotoTheme(File packages, File scratch, VantrelPlayer.Settings s) throws IOException {
    String a = writeJpeg(new File(scratch, "a.jpg"), 1600, 1200, Color.ORANGE);
    String b = writeJpeg(new File(scratch, "b.jpg"), 800, 1200, Color.CYAN);
    String c = writeJpeg(new File(scratch, "c.jpg"), 640, 480, Color.MAGENTA);
    String song = writeSong(new File(scratch, "song.wav"), 20);
    VantrelPlayer.start(s);
    frames(2);
    VantrelPlayer.sendMessage("ThemeLoader", "themeSize", "1");
    VantrelPlayer.sendMessage("ThemeLoader", "ChangeImages", a + "?" + b + "?" + c);
    VantrelPlayer.sendMessage("ThemeLoader", "DownloadAssetBundle",
        "PhotoTheme?" + new File(packages, "photo-theme.pkg").getAbsolutePath() + "?" + song + "?");
    return untilCall("CloseDailog", 5);
  }

  static void lifecycle(File packages, File scratch) throws Exception {
    File out = new File(scratch, "videos");
    out.mkdirs();
    VantrelPlayer.Settings s = settings();
    s.dataDir = out.getAbsolutePath();
    s.songInRecording = 1;
    if (!previewPhotoTheme(packages, scratch, s)) {
      VantrelPlayer.stop();
      return;
    }
    frames(5);

    // Paused, the preview stands still: no frame runs, no time passes.
    long frame = VantrelPlayer.frameCount();
    double time = VantrelPlayer.unscaledTime();
    VantrelPlayer.onPause();
    check(VantrelPlayer.isPaused(), "not paused after onPause");
    frames(30);
    check(VantrelPlayer.frameCount() == frame, "frames ran while paused: " + (VantrelPlayer.frameCount() - frame));
    check(VantrelPlayer.unscaledTime() == time, "time went on while paused");
    VantrelPlayer.onPause();  // a second pause changes nothing
    VantrelPlayer.onResume();
    check(!VantrelPlayer.isPaused(), "still paused after onResume");
    frames(3);
    check(VantrelPlayer.frameCount() == frame + 3, "frames after resume: " + (VantrelPlayer.frameCount() - frame));

    // A pause in the middle of a recording leaves no gap in the video: the clock stops with it.
    VantrelPlayer.sendMessage("PreviewController", "CreateVideo", "");
    if (!untilCall("hideUIWhenRecord", 10)) {
      VantrelPlayer.stop();
      return;
    }
    frames(60);
    int pausesBefore = count("Recording Pause Call From Out Side");
    VantrelPlayer.onFocusChanged(false);
    VantrelPlayer.onPause();
    check(count("Recording Pause Call From Out Side") == pausesBefore + 1, "the recording did not hear of the pause");
    frame = VantrelPlayer.frameCount();
    frames(20);
    check(VantrelPlayer.frameCount() == frame, "frames ran while the recording was paused");
    Thread.sleep(300);  // wall time passes too; the recording's clock must not count it
    VantrelPlayer.onResume();
    int resumesBefore = count("Recording Resume Call From Out Side");
    VantrelPlayer.onFocusChanged(true);
    check(count("Recording Resume Call From Out Side") == resumesBefore + 1, "focus regained did not resume");
    // Focus lost and regained without a pause (a panel pulled over the app): frames go on.
    frame = VantrelPlayer.frameCount();
    VantrelPlayer.onFocusChanged(false);
    frames(5);
    check(VantrelPlayer.frameCount() == frame + 5, "frames stopped with the focus");
    VantrelPlayer.onFocusChanged(true);
    check(count("Resume REC EX") == 0 && count("Pause REC Ex") == 0, "a pause or resume failed");
    if (untilCall("WithAudiocreateVideo", 60)) {
      String dir = null, file = null;
      for (AndroidPluginClass.Call call : AndroidPluginClass.calls())
        if (call.method.equals("WithAudiocreateVideo")) {
          dir = (String) call.args.get(0);
          file = (String) call.args.get(1);
        }
      if (file != null) {
        String probe = ffprobe(new File(dir, file));
        check(probe.contains("codec_type=video"), "the paused recording has no video: " + probe);
      }
    }
    VantrelPlayer.stop();
  }

  static int count(String prefix) {
    int n = 0;
    for (String l : logLines()) if (l.startsWith(prefix)) n++;
    return n;
  }

  // ---- the back key and taps ----

  /**
   * Where the preview scene's back control sits on a screen of w x h pixels, in surface pixels
   * from the top left: its canvas is laid out for 1080 x 1920 and matches the width, and the
   * control is centred 448.2 units left of and 860 above the middle.
   */
  static float[] backControl(int w, int h) {
    float x = (540f - 448.2f) / 1080f * w;
    float yFromBottom = (960f + 860f) / 1920f * h;
    return new float[] {x, h - yFromBottom};
  }

  static void input(File packages, File scratch) throws Exception {
    VantrelPlayer.Settings s = settings();
    s.screenWidth = 360;
    s.screenHeight = 640;
    if (!previewPhotoTheme(packages, scratch, s)) {
      VantrelPlayer.stop();
      return;
    }
    frames(5);
    // The back key sends backToMain, unless the waiting dialog is open.
    int back = AndroidPluginClass.count("backToMain");
    VantrelPlayer.sendMessage("dontDestroyScript", "ShowWaitingDailog", "Please wait");
    frames(1);
    VantrelPlayer.onBackPressed();
    frames(2);
    check(AndroidPluginClass.count("backToMain") == back, "the back key went through the waiting dialog");
    VantrelPlayer.sendMessage("dontDestroyScript", "CloseWaitingDailog", "");
    frames(1);
    VantrelPlayer.onBackPressed();
    frames(2);
    check(AndroidPluginClass.count("backToMain") == back + 1, "the back key sent no backToMain");
    VantrelPlayer.sendMessage("PreviewController", "StayHere", "");
    frames(2);

    // A tap on the back control is the back control; taps elsewhere, or off the screen, are not.
    float[] at = backControl(360, 640);
    Object[][] taps = {
      {"on the back control", at[0], at[1], true, 1},
      {"on the middle of the preview", 180f, 320f, true, 0},
      {"just below the back control", at[0], at[1] + 40f, true, 0},
      {"left of the screen", -5f, at[1], false, 0},
      {"below the screen", at[0], 700f, false, 0},
    };
    for (Object[] t : taps) {
      back = AndroidPluginClass.count("backToMain");
      boolean taken = VantrelPlayer.onTap((Float) t[1], (Float) t[2]);
      check(taken == (Boolean) t[3], t[0] + ": onTap returned " + taken);
      frames(2);
      int sent = AndroidPluginClass.count("backToMain") - back;
      check(sent == (Integer) t[4], t[0] + ": backToMain sent " + sent + " times");
      if (sent > 0) {
        VantrelPlayer.sendMessage("PreviewController", "StayHere", "");
        frames(2);
      }
    }
    VantrelPlayer.stop();

    // A double tap on a running slideshow switches its motion; a single tap does not.
    AndroidPluginClass.reset();
    String a = writeJpeg(new File(scratch, "s1.jpg"), 800, 600, Color.GREEN);
    String b = writeJpeg(new File(scratch, "s2.jpg"), 600, 800, Color.BLUE);
    VantrelPlayer.start(s);
    frames(2);
    VantrelPlayer.sendMessage("ThemeLoader", "themeSize", "1");
    VantrelPlayer.sendMessage("ThemeLoader", "ChangeImages", a + "?" + b);
    VantrelPlayer.sendMessage("SlideManager", "ChangeDuration", "2");
    VantrelPlayer.sendMessage("ThemeLoader", "DownloadAssetBundle",
        "SlideshowTheme?" + new File(packages, "slideshow-theme.pkg").getAbsolutePath() + "?" + "" + "?");
    if (untilCall("CloseDailog", 5)) {
      // Taps count as a double tap 0.3 s apart: the single tap comes well after the start and
      // well before the double tap.
      frames(60);
      VantrelPlayer.onTap(180f, 320f);
      frames(60);
      check(AndroidPluginClass.count("motionVisible") == 0, "a single tap switched the motion");
      VantrelPlayer.onDoubleTap(180f, 320f);
      frames(3);
      check(AndroidPluginClass.count("motionVisible") == 1,
          "a double tap sent motionVisible " + AndroidPluginClass.count("motionVisible") + " times");
    }
    VantrelPlayer.stop();
  }

  // ---- the surface ----

  static final class Picture {
    final int[] px;
    final int w, h;

    Picture(int[] px, int w, int h) {
      this.px = px;
      this.w = w;
      this.h = h;
    }

    /** The share of pixels in the columns [x0, x1) that are not black. */
    double lit(int x0, int x1) {
      int lit = 0, all = 0;
      for (int y = 0; y < h; y++)
        for (int x = x0; x < x1; x++) {
          all++;
          int p = px[y * w + x];
          if (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) > 24) lit++;
        }
      return all == 0 ? 0 : (double) lit / all;
    }

    int colours() {
      java.util.HashSet<Integer> seen = new java.util.HashSet<>();
      for (int p : px) seen.add(p & 0xf0f0f0);
      return seen.size();
    }
  }

  static Picture grab(long window, int w, int h) {
    int[] px = X11Window.grab(window, w, h);
    check(px != null && px.length == w * h, "the window cannot be read");
    return new Picture(px == null ? new int[w * h] : px, w, h);
  }

  static void surface(File packages, File scratch) throws Exception {
    long window = X11Window.open(360, 640);
    check(window != 0, "no X11 window (is DISPLAY set?)");
    if (window == 0) return;
    VantrelPlayer.Settings s = settings();
    s.screenWidth = 360;
    s.screenHeight = 640;
    s.nativeSurface = true;
    if (!previewPhotoTheme(packages, scratch, s)) {
      VantrelPlayer.stop();
      return;
    }
    Picture blank = grab(window, 360, 640);
    check(blank.lit(0, 360) < 0.01, "the window is drawn into before it is handed over");
    VantrelPlayer.setSurface(window, 360, 640);
    frames(10);
    Picture p = grab(window, 360, 640);
    check(p.lit(0, 360) > 0.5, "the preview does not fill the window: " + p.lit(0, 360) + " lit");
    check(p.colours() > 8, "the window shows " + p.colours() + " colours");

    // A wider window: the screen keeps its proportions, centred between black bars, and taps
    // map through the same fit.
    X11Window.resize(window, 720, 640);
    VantrelPlayer.surfaceChanged(720, 640);
    frames(10);
    Picture wide = grab(window, 720, 640);
    check(wide.lit(0, 170) < 0.02 && wide.lit(550, 720) < 0.02,
        "the bars of the wide window are not black: " + wide.lit(0, 170) + ", " + wide.lit(550, 720));
    check(wide.lit(190, 530) > 0.5, "the screen is not in the middle of the wide window");
    check(!VantrelPlayer.onTap(50f, 320f), "a tap on the bar was taken");
    float[] at = backControl(360, 640);
    int back = AndroidPluginClass.count("backToMain");
    check(VantrelPlayer.onTap(180f + at[0], at[1]), "a tap on the back control was not taken");
    frames(2);
    check(AndroidPluginClass.count("backToMain") == back + 1, "the tap on the back control in the wide window missed it");
    VantrelPlayer.sendMessage("PreviewController", "StayHere", "");

    // The surface goes away: frames go on without it; a new one is drawn into again.
    VantrelPlayer.surfaceDestroyed();
    X11Window.close(window);
    long frame = VantrelPlayer.frameCount();
    frames(5);
    check(VantrelPlayer.frameCount() == frame + 5, "frames stopped with the surface");
    long again = X11Window.open(360, 640);
    VantrelPlayer.setSurface(again, 360, 640);
    frames(10);
    Picture back2 = grab(again, 360, 640);
    check(back2.lit(0, 360) > 0.5, "the new surface is not drawn into: " + back2.lit(0, 360) + " lit");
    writePng(p, new File(scratch, "surface.png"));
    writePng(wide, new File(scratch, "surface-wide.png"));
    VantrelPlayer.stop();
    X11Window.close(again);
    check(logIndex("The window does not take the frame") < 0, "a frame did not reach the window");
  }

  static void writePng(Picture p, File f) throws IOException {
    BufferedImage img = new BufferedImage(p.w, p.h, BufferedImage.TYPE_INT_RGB);
    img.setRGB(0, 0, p.w, p.h, p.px, 0, p.w);
    ImageIO.write(img, "png", f);
  }

  // ---- a whole export ----

  static void export(File packages, File scratch) throws Exception {
    String a = writeJpeg(new File(scratch, "a.jpg"), 1600, 1200, Color.ORANGE);
    String b = writeJpeg(new File(scratch, "b.jpg"), 800, 1200, Color.CYAN);
    String c = writeJpeg(new File(scratch, "c.jpg"), 640, 480, Color.MAGENTA);
    String song = writeSong(new File(scratch, "song.wav"), 20);
    String pkg = new File(packages, "photo-theme.pkg").getAbsolutePath();
    // The module records the song (WithAudiocreateVideo), or the host muxes it in (createVideo).
    for (int songInRecording : new int[] {1, 0}) {
      String handOver = songInRecording == 1 ? "WithAudiocreateVideo" : "createVideo";
      File out = new File(scratch, "videos-" + handOver);
      out.mkdirs();
      AndroidPluginClass.reset();
      VantrelPlayer.Settings s = settings();
      s.dataDir = out.getAbsolutePath();
      s.songInRecording = songInRecording;
      VantrelPlayer.start(s);
      frames(2);
      VantrelPlayer.sendMessage("ThemeLoader", "themeSize", "1");
      VantrelPlayer.sendMessage("ThemeLoader", "ChangeImages", a + "?" + b + "?" + c);
      VantrelPlayer.sendMessage("ThemeLoader", "DownloadAssetBundle", "PhotoTheme?" + pkg + "?" + song + "?");
      if (untilCall("CloseDailog", 5)) {
        frames(5);
        VantrelPlayer.sendMessage("PreviewController", "CreateVideo", "");
        // The host answers the hand-over from its own thread once the mux is done: a wait in
        // wall time, not in the player's fixed-step time.
        if (untilCall(handOver, 60)) {
          long until = System.nanoTime() + 60_000_000_000L;
          boolean back = runUntil(() -> AndroidPluginClass.count("LoadVideo") > 0 || System.nanoTime() > until, 1e9);
          check(back && AndroidPluginClass.count("LoadVideo") > 0, "no LoadVideo after " + handOver);
        }
      }
      VantrelPlayer.stop();
      checkExport(handOver, out, song);
    }
  }

  static void checkExport(String handOver, File out, String song) throws Exception {
    List<String> order = new ArrayList<>();
    String dir = null, file = null;
    for (AndroidPluginClass.Call call : AndroidPluginClass.calls()) {
      order.add(call.method);
      if (call.method.equals("WithAudiocreateVideo")) {
        dir = (String) call.args.get(0);
        file = (String) call.args.get(1);
      } else if (call.method.equals("createVideo")) {
        check(song.equals(call.args.get(0)) && "1".equals(call.args.get(3)), "createVideo's song: " + call.args);
        dir = (String) call.args.get(1);
        file = (String) call.args.get(2);
      }
      if (call.method.equals(handOver))
        check(call.activity == activity, handOver + " came without the activity (thread " + call.thread + ")");
    }
    String[] expected = handOver.equals("createVideo")
        ? new String[] {"SaveVideo", "hideUIWhenRecord", "prepareSongForCreateVideo", "createVideo", "RefressGellary", "LoadVideo"}
        : new String[] {"SaveVideo", "hideUIWhenRecord", "WithAudiocreateVideo", "RefressGellary", "LoadVideo"};
    check(inOrder(order, expected), handOver + ": the export's host calls came as " + order);
    check(AndroidPluginClass.muxFailures().isEmpty(), "mux: " + AndroidPluginClass.muxFailures());
    if (file == null) return;
    check(out.getAbsolutePath().equals(dir), "recorded into " + dir);
    check(file.matches("Vantrel-\\d{6}-\\d{6}\\.mp4"), "recording named " + file);
    File recorded = new File(dir, file);
    String probe = ffprobe(recorded);
    check(probe.contains("codec_type=video"), "ffprobe finds no video in " + recorded + ": " + probe);
    check(probe.contains("width=360") && probe.contains("height=640"), "the video's size: " + probe);
    check(probe.contains("codec_type=audio") == handOver.equals("WithAudiocreateVideo"),
        handOver + ": the recording's streams: " + probe);
    File finalVideo = handOver.equals("createVideo") ? new File(dir, "final-" + file) : recorded;
    String finalProbe = ffprobe(finalVideo);
    check(finalProbe.contains("codec_type=video") && finalProbe.contains("codec_type=audio"),
        "the final video " + finalVideo + ": " + finalProbe);
    double duration = 0;
    for (String line : finalProbe.split("\n"))
      if (line.startsWith("duration=") && !line.equals("duration=N/A"))
        duration = Math.max(duration, Double.parseDouble(line.substring(9)));
    check(duration > 1, "the video lasts " + duration + " s");
  }

  static boolean inOrder(List<String> calls, String... expected) {
    int at = 0;
    for (String c : calls)
      if (at < expected.length && c.equals(expected[at])) at++;
    return at == expected.length;
  }

  static String ffprobe(File f) throws IOException, InterruptedException {
    Process p = new ProcessBuilder("ffprobe", "-v", "error", "-show_entries",
        "stream=codec_type,width,height,duration:format=duration", "-of", "default=nw=1", f.getPath())
        .redirectErrorStream(true).start();
    String out = new String(p.getInputStream().readAllBytes());
    int code = p.waitFor();
    return code == 0 ? out : "ffprobe failed (" + code + "): " + out;
  }

  static String writeJpeg(File f, int w, int h, Color color) throws IOException {
    BufferedImage img = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
    Graphics2D g = img.createGraphics();
    g.setColor(color);
    g.fillRect(0, 0, w, h);
    g.setColor(Color.DARK_GRAY);
    g.fillOval(w / 4, h / 4, w / 2, h / 2);
    g.dispose();
    if (!ImageIO.write(img, "jpg", f)) throw new IOException("no JPEG writer");
    return f.getAbsolutePath();
  }

  /** A 44.1 kHz stereo 16-bit WAV with a beat: a tone that swells twice a second. */
  static String writeSong(File f, double seconds) throws IOException {
    final int rate = 44100, channels = 2;
    final int frames = (int) (seconds * rate);
    ByteBuffer pcm = ByteBuffer.allocate(frames * channels * 2).order(ByteOrder.LITTLE_ENDIAN);
    for (int i = 0; i < frames; i++) {
      double t = (double) i / rate;
      double beat = Math.exp(-8 * ((t * 2) % 1.0));
      short v = (short) (12000 * beat * Math.sin(2 * Math.PI * 110 * t));
      for (int ch = 0; ch < channels; ch++) pcm.putShort(v);
    }
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    ByteBuffer header = ByteBuffer.allocate(44).order(ByteOrder.LITTLE_ENDIAN);
    header.put("RIFF".getBytes()).putInt(36 + pcm.capacity()).put("WAVE".getBytes());
    header.put("fmt ".getBytes()).putInt(16).putShort((short) 1).putShort((short) channels).putInt(rate)
        .putInt(rate * channels * 2).putShort((short) (channels * 2)).putShort((short) 16);
    header.put("data".getBytes()).putInt(pcm.capacity());
    bytes.write(header.array());
    bytes.write(pcm.array());
    try (FileOutputStream o = new FileOutputStream(f)) {
      bytes.writeTo(o);
    }
    return f.getAbsolutePath();
  }
}
