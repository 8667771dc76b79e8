package android.app;

import android.content.ClipboardManager;
import android.content.Context;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.LinkedBlockingDeque;
import java.util.concurrent.TimeUnit;

/**
 * Test stand-in: an activity with its own UI thread (a thread named "ui" that runs posted
 * runnables in order). A runnable that throws would end a phone app; here the failure is kept in
 * {@link #uiFailures()} and the UI thread goes on.
 */
public class Activity extends Context {
  private final Application application = new Application(this);
  private final ClipboardManager clipboard = new ClipboardManager();
  private final LinkedBlockingDeque<Runnable> queue = new LinkedBlockingDeque<>();
  private final List<Throwable> failures = new ArrayList<>();
  private int busy;  // tasks posted and not finished, guarded by this
  private final Thread ui;

  public Activity() {
    ui = new Thread(this::loop, "ui");
    ui.setDaemon(true);
    ui.start();
  }

  private void loop() {
    for (;;) {
      Runnable r;
      try {
        r = queue.take();
      } catch (InterruptedException e) {
        return;
      }
      try {
        r.run();
      } catch (Throwable t) {
        synchronized (this) {
          failures.add(t);
        }
      }
      synchronized (this) {
        busy--;
        notifyAll();
      }
    }
  }

  public void runOnUiThread(Runnable action) {
    if (action == null) throw new NullPointerException("action is null");
    if (Thread.currentThread() == ui) {
      action.run();
      return;
    }
    synchronized (this) {
      busy++;
    }
    queue.add(action);
  }

  /** Waits until the UI thread has run everything posted so far; false on timeout. */
  public synchronized boolean awaitIdle(long millis) throws InterruptedException {
    long end = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(millis);
    while (busy > 0) {
      long left = TimeUnit.NANOSECONDS.toMillis(end - System.nanoTime());
      if (left <= 0) return false;
      wait(left);
    }
    return true;
  }

  public synchronized List<Throwable> uiFailures() {
    return new ArrayList<>(failures);
  }

  @Override
  public Context getApplicationContext() {
    return application;
  }

  @Override
  public Object getSystemService(String name) {
    return CLIPBOARD_SERVICE.equals(name) ? clipboard : null;
  }
}
