package com.vantrel.player;

/** A runnable the module makes for code it posts to the host's threads; it runs once. */
final class NativeRunnable implements Runnable {
  private long handle;

  NativeRunnable(long handle) {
    this.handle = handle;
  }

  @Override
  public void run() {
    long h;
    synchronized (this) {
      h = handle;
      handle = 0;
    }
    if (h != 0) runNative(h);
  }

  private static native void runNative(long handle);
}
