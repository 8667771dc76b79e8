package android.content;

import java.util.ArrayList;
import java.util.List;

/** Test stand-in: the clipboard service; it remembers every primary clip and its thread. */
public final class ClipboardManager {
  /** One setPrimaryClip: the clip and the name of the thread it came on. */
  public static final class Set {
    public final ClipData clip;
    public final String thread;

    Set(ClipData clip, String thread) {
      this.clip = clip;
      this.thread = thread;
    }
  }

  private final List<Set> sets = new ArrayList<>();

  public synchronized void setPrimaryClip(ClipData clip) {
    if (clip == null) throw new NullPointerException("clip is null");
    sets.add(new Set(clip, Thread.currentThread().getName()));
  }

  public synchronized ClipData getPrimaryClip() {
    return sets.isEmpty() ? null : sets.get(sets.size() - 1).clip;
  }

  public synchronized List<Set> sets() {
    return new ArrayList<>(sets);
  }
}
