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
 * does. Usage: TestHost LIBRARY CASE PACKAGES_DIR SCRATCH_DIR, where CASE is "failures" (broken
 * host apps), "activity" (toasts and the clipboard on the UI thread) or "export" (a whole
 * export of a photo theme). Exits 0 when every check holds.
 */
public final class TestHost {
  private static final List<String> log = new ArrayList<>();
  private static final List<String> problems = new ArrayList<>();
  private static final Activity activity = new Activity();

  public static void main(String[] args) throws Exception {
    if (args.length != 4) {
      System.err.println("usage: TestHost LIBRARY failures|activity|export PACKAGES_DIR SCRATCH_DIR");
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
    VantrelPlayer.stop();
    expectThrows("frame after stop", IllegalStateException.class, VantrelPlayer::frame);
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
