package com.vantrel.testhost;

import android.app.Activity;

/** A bridge class of a broken host app: one method throws, the others are missing. */
public final class BrokenPluginClass {
  private BrokenPluginClass() {}

  public static void ShowDailog(Activity a, String text) {
    throw new IllegalStateException("the dialog is broken");
  }

  public static void LoadVideo(Activity a) {
    throw new UnsupportedOperationException("no project to load");
  }

  /** Takes a number where the module sends a text, so it does not fit the call. */
  public static void CloseDailog(Activity a, int code) {}
}
