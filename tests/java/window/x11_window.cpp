// The Java test host's own window: a plain X11 window, opened, resized and read back for the
// tests of the player's surface (com.vantrel.testhost.X11Window). It plays the part that a
// phone's SurfaceView plays for an app.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <jni.h>

#include <vector>

namespace {

Display* display = nullptr;

void waitFor(Window w, int type) {
  XEvent e;
  do XWindowEvent(display, w, StructureNotifyMask, &e);
  while (e.type != type);
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_vantrel_testhost_X11Window_open(JNIEnv*, jclass, jint width, jint height) {
  if (!display) display = XOpenDisplay(nullptr);
  if (!display) return 0;
  const int screen = DefaultScreen(display);
  Window w =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, BlackPixel(display, screen), BlackPixel(display, screen));
  XSelectInput(display, w, StructureNotifyMask);
  XMapWindow(display, w);
  waitFor(w, MapNotify);
  return static_cast<jlong>(w);
}

JNIEXPORT void JNICALL Java_com_vantrel_testhost_X11Window_resize(JNIEnv*, jclass, jlong window, jint width,
                                                                  jint height) {
  if (!display) return;
  XResizeWindow(display, static_cast<Window>(window), static_cast<unsigned>(width), static_cast<unsigned>(height));
  waitFor(static_cast<Window>(window), ConfigureNotify);
}

// The window's pixels as 0xRRGGBB, row by row from the top; null when they cannot be read.
JNIEXPORT jintArray JNICALL Java_com_vantrel_testhost_X11Window_grab(JNIEnv* env, jclass, jlong window, jint width,
                                                                     jint height) {
  if (!display) return nullptr;
  XSync(display, False);
  XImage* image = XGetImage(display, static_cast<Window>(window), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return nullptr;
  std::vector<jint> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          static_cast<jint>(XGetPixel(image, x, y) & 0xffffff);
  XDestroyImage(image);
  jintArray out = env->NewIntArray(static_cast<jsize>(pixels.size()));
  if (out) env->SetIntArrayRegion(out, 0, static_cast<jsize>(pixels.size()), pixels.data());
  return out;
}

JNIEXPORT void JNICALL Java_com_vantrel_testhost_X11Window_close(JNIEnv*, jclass, jlong window) {
  if (!display) return;
  XDestroyWindow(display, static_cast<Window>(window));
  XSync(display, False);
}

}  // extern "C"
