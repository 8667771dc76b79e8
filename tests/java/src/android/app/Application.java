package android.app;

import android.content.Context;

/** Test stand-in: the application context. */
public final class Application extends Context {
  private final Activity activity;

  Application(Activity activity) {
    this.activity = activity;
  }

  @Override
  public Context getApplicationContext() {
    return this;
  }

  @Override
  public Object getSystemService(String name) {
    return activity.getSystemService(name);
  }
}
