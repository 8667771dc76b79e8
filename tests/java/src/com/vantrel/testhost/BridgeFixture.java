package com.vantrel.testhost;

/** Methods and fields the C++ bridge tests call through JNI. */
public final class BridgeFixture {
  public static int COUNT = 7;
  public static String NAME = "fixture \u2713";
  public static Object NOTHING = null;
  public static boolean FLAG = true;
  public String instanceOnly = "not static";

  private final String label;

  public BridgeFixture(String label) {
    this.label = label;
  }

  public static String echo(String s) {
    return s;
  }

  public static int length(String s) {
    return s.length();
  }

  public static int codePoint(String s, int index) {
    return s.codePointAt(index);
  }

  public static boolean flip(boolean b) {
    return !b;
  }

  public static long twice(int n) {
    return 2L * n;
  }

  public static boolean isNull(Object o) {
    return o == null;
  }

  public static BridgeFixture make(String label) {
    return new BridgeFixture(label);
  }

  public String label() {
    return label;
  }

  public String join(CharSequence a, boolean b) {
    return label + ":" + a + ":" + b;
  }

  public static String threadName() {
    return Thread.currentThread().getName();
  }

  public static void fail(String why) {
    throw new IllegalArgumentException(why);
  }

  /** Runs the runnable twice; returns what the runs threw, or "ok". */
  public static String runTwice(Runnable r) {
    try {
      r.run();
      r.run();
      return "ok";
    } catch (RuntimeException e) {
      return e.toString();
    }
  }
}
