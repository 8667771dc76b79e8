package android.content;

/** Test stand-in: what the module's activity services use of a context. */
public abstract class Context {
  public static final String CLIPBOARD_SERVICE = "clipboard";

  public abstract Context getApplicationContext();

  public abstract Object getSystemService(String name);
}
