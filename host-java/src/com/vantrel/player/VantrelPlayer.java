package com.vantrel.player;

/**
 * The module's player, as a Java or Kotlin host app drives it.
 *
 * <p>Load the native library once ({@link #loadLibrary()} or {@link #load(String)}), put the
 * activity in {@link #currentActivity}, then call {@link #start(Settings)}, {@link #frame()} once
 * per displayed frame and {@link #stop()}, all on the one thread that is the module's main thread
 * (the host's render thread). {@link #sendMessage(String, String, String)} may be called from any
 * thread: messages wait in a queue and the next frame delivers them in the order they were sent.
 *
 * <p>The module makes its host calls as static methods of the bridge class named in the settings,
 * with {@link #currentActivity} as the first argument.
 */
public final class VantrelPlayer {
  /** The activity the module hands to every host call and uses for toasts and the clipboard. */
  public static volatile Object currentActivity;

  /** What {@link #start(Settings)} sets up. */
  public static final class Settings {
    /** The screen the module lays itself out for, in pixels. */
    public int screenWidth = 720;
    public int screenHeight = 1280;
    /** The app's persistent data directory (recordings go there); empty: the engine's default. */
    public String dataDir = "";
    /** Seconds per frame for a fixed-step clock; 0 follows the wall clock. */
    public double fixedStep = 0;
    /** Draw the screen only when something watches it (a recording); for hosts without a screen. */
    public boolean drawOnlyWhenWatched = false;
    /**
     * Who puts the song into the exported video: 1 the module records it (the host is sent
     * WithAudiocreateVideo), 0 the host muxes it in (createVideo), -1 as the output scene says.
     */
    public int songInRecording = -1;
    /** The class whose static field holds the activity: this one unless the host renamed it. */
    public String playerClass = VantrelPlayer.class.getName();
    public String activityField = "currentActivity";
    /** The host app's bridge class, whose static methods receive the host calls. */
    public String bridgeClass = "com.vantrel.host.AndroidPluginClass";
    /**
     * Fonts for characters a theme's fonts lack (names in other scripts, emoji): font files, or
     * folders standing for every font file below them, in order of preference. An Android host
     * passes the system font folder, "/system/fonts". Empty: texts draw only from their own fonts.
     */
    public String[] fallbackFonts = {};
  }

  /** Receives the module's log lines (from any thread; it must not call back into the player). */
  public interface LogListener {
    void onLog(String line);
  }

  /** The library's base name: libvantrel_jni.so on the library path. */
  public static final String LIBRARY = "vantrel_jni";

  private VantrelPlayer() {}

  /** Loads the native library from the library path. */
  public static void loadLibrary() {
    System.loadLibrary(LIBRARY);
  }

  /** Loads the native library from a file. */
  public static void load(String path) {
    System.load(path);
  }

  /** Starts the module; its first scene loads with the next frame. */
  public static void start(Settings s) {
    nativeStart(s.screenWidth, s.screenHeight, s.dataDir == null ? "" : s.dataDir, s.fixedStep,
        s.drawOnlyWhenWatched, s.songInRecording, s.playerClass, s.activityField, s.bridgeClass,
        s.fallbackFonts == null ? new String[0] : s.fallbackFonts);
  }

  private static native void nativeStart(int screenWidth, int screenHeight, String dataDir,
      double fixedStep, boolean drawOnlyWhenWatched, int songInRecording, String playerClass, String activityField,
      String bridgeClass, String[] fallbackFonts);

  /** Ends the run: the player and every module state go; start may follow again. */
  public static native void stop();

  /** Runs one frame: the queued messages first, then the frame's work. */
  public static native void frame();

  /** Queues a host message: the object's name, the operation's name and one text argument. */
  public static native void sendMessage(String object, String operation, String text);

  /** Seconds of unscaled time since start. */
  public static native double unscaledTime();

  /** Sends the module's log lines to the listener as well (null: stop). */
  public static native void setLogListener(LogListener listener);
}
