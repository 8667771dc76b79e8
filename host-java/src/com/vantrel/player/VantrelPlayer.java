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
 * <p>The activity's lifecycle reaches the module through {@link #onPause()}, {@link #onResume()}
 * and {@link #onFocusChanged(boolean)}, and the surface it draws into through {@link
 * #setSurface(long, int, int)}, {@link #surfaceChanged(int, int)} and {@link #surfaceDestroyed()}:
 * these run on the main thread too (an app posts them there, as GLSurfaceView.queueEvent does).
 * The back key and taps ({@link #onBackPressed()}, {@link #onTap(float, float)}, {@link
 * #onDoubleTap(float, float)}) may come from any thread, like messages.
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
    /**
     * The host hands the player a surface to draw the preview into ({@link #setSurface(long, int,
     * int)}): the graphics device is made on the window system's display (X11 on the desktop,
     * EGL's default display on a phone) instead of drawing off-screen only. It stays so for the
     * process: once a player has started without it, later runs cannot draw into surfaces.
     */
    public boolean nativeSurface = false;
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
        s.fallbackFonts == null ? new String[0] : s.fallbackFonts, s.nativeSurface);
  }

  private static native void nativeStart(int screenWidth, int screenHeight, String dataDir,
      double fixedStep, boolean drawOnlyWhenWatched, int songInRecording, String playerClass, String activityField,
      String bridgeClass, String[] fallbackFonts, boolean nativeSurface);

  /**
   * Ends the run: the player and every module state go, and the surface is let go; start may
   * follow again.
   */
  public static native void stop();

  /**
   * Runs one frame: the queued messages first, then the frame's work. While the app is paused it
   * does nothing: time, animations, routines, drawing and sound stand still until {@link
   * #onResume()}.
   */
  public static native void frame();

  /** Frames run since start. */
  public static native long frameCount();

  // ---- the activity's lifecycle (main thread) ----

  /**
   * The activity went to the background (Activity.onPause): the module hears that the app is
   * paused (a running recording pauses), the sound stops where it is, and frames stand still.
   */
  public static native void onPause();

  /**
   * The activity came back (Activity.onResume): the module hears that the app runs again, the
   * sound goes on from where it stopped and frames run; the time away is not counted. A paused
   * recording resumes when the window regains focus ({@link #onFocusChanged(boolean)}).
   */
  public static native void onResume();

  /** The activity's window gained or lost focus (Activity.onWindowFocusChanged). */
  public static native void onFocusChanged(boolean hasFocus);

  /** True between {@link #onPause()} and {@link #onResume()}. */
  public static native boolean isPaused();

  // ---- input (any thread) ----

  /** The device's back key (Activity.onBackPressed): the module reads it with the next frame. */
  public static native void onBackPressed();

  /**
   * A tap at (x, y) in surface pixels from the surface's top left (MotionEvent.getX/getY). It
   * reaches the control drawn under it and the module's own tap handling with a frame of its
   * own. Returns false, and drops the tap, when the point is on no part of the screen (on the bars
   * around a screen of other proportions than the surface).
   */
  public static native boolean onTap(float x, float y);

  /**
   * A double tap at (x, y), for hosts whose gesture detector reports it instead of its two taps
   * (GestureDetector's onSingleTapConfirmed and onDoubleTap): the module gets both taps, in two
   * consecutive frames. A host that passes every tap to {@link #onTap(float, float)} does not
   * call this; the module tells double taps by their spacing itself.
   */
  public static native boolean onDoubleTap(float x, float y);

  // ---- the surface (main thread) ----

  /**
   * Draws the preview into a native window from the next frame on: an X11 Window id on the
   * desktop, an ANativeWindow pointer on a phone, `width` x `height` pixels. The screen is
   * scaled to fit it with its proportions kept. Replaces the surface drawn into before. Needs
   * {@link Settings#nativeSurface}.
   */
  public static native void setSurface(long nativeWindow, int width, int height);

  /**
   * Draws into an android.view.Surface (SurfaceHolder.Callback.surfaceCreated); only the Android
   * build of the library takes one.
   */
  public static void setSurface(Object surface, int width, int height) {
    nativeSetSurfaceObject(surface, width, height);
  }

  private static native void nativeSetSurfaceObject(Object surface, int width, int height);

  /** The surface's size changed (SurfaceHolder.Callback.surfaceChanged). */
  public static native void surfaceChanged(int width, int height);

  /**
   * The surface is going away (SurfaceHolder.Callback.surfaceDestroyed): the player stops drawing
   * into it before this returns; frames go on without it, and every texture stays.
   */
  public static native void surfaceDestroyed();

  /** Queues a host message: the object's name, the operation's name and one text argument. */
  public static native void sendMessage(String object, String operation, String text);

  /** Seconds of unscaled time since start. */
  public static native double unscaledTime();

  /** Sends the module's log lines to the listener as well (null: stop). */
  public static native void setLogListener(LogListener listener);
}
