package com.vantrel.testhost;

/** A plain X11 window of the test host (tests/java/window), where the player draws its surface. */
final class X11Window {
  private X11Window() {}

  /** Opens and maps a window on the display named by DISPLAY; its id, or 0 when it cannot. */
  static native long open(int width, int height);

  static native void resize(long window, int width, int height);

  /** The window's pixels as 0xRRGGBB, row by row from the top; null when they cannot be read. */
  static native int[] grab(long window, int width, int height);

  static native void close(long window);
}
