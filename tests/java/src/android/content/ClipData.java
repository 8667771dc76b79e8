package android.content;

/** Test stand-in: a plain-text clip. */
public final class ClipData {
  private final CharSequence label;
  private final CharSequence text;

  private ClipData(CharSequence label, CharSequence text) {
    this.label = label;
    this.text = text;
  }

  public static ClipData newPlainText(CharSequence label, CharSequence text) {
    return new ClipData(label, text);
  }

  public CharSequence getLabel() {
    return label;
  }

  public CharSequence getText() {
    return text;
  }
}
