package android.widget;

import android.content.Context;
import java.util.ArrayList;
import java.util.List;

/** Test stand-in: toasts are recorded when shown, with their context and thread. */
public final class Toast {
  public static final int LENGTH_SHORT = 0;
  public static final int LENGTH_LONG = 1;

  /** When set, makeText fails as a broken toast service would. */
  public static volatile boolean refuse;

  /** One shown toast. */
  public static final class Shown {
    public final String text;
    public final int duration;
    public final Context context;
    public final String thread;

    Shown(String text, int duration, Context context, String thread) {
      this.text = text;
      this.duration = duration;
      this.context = context;
      this.thread = thread;
    }
  }

  private static final List<Shown> shown = new ArrayList<>();
  private final CharSequence text;
  private final int duration;
  private final Context context;

  private Toast(Context context, CharSequence text, int duration) {
    this.context = context;
    this.text = text;
    this.duration = duration;
  }

  public static Toast makeText(Context context, CharSequence text, int duration) {
    if (refuse) throw new IllegalStateException("toasts are refused");
    if (context == null) throw new NullPointerException("context is null");
    return new Toast(context, text, duration);
  }

  public void show() {
    synchronized (shown) {
      shown.add(new Shown(String.valueOf(text), duration, context, Thread.currentThread().getName()));
    }
  }

  public static List<Shown> shown() {
    synchronized (shown) {
      return new ArrayList<>(shown);
    }
  }
}
