#pragma once
// What a person does to the launcher's window, done through the X server:
// find the window by its title, look at it (a screenshot of its pixels),
// type and press keys, click, and close it as a window manager would.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern "C" int stbi_write_png(const char* filename, int w, int h, int comp, const void* data, int stride_in_bytes);

namespace desktop_test {

struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // rows top first
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  bool save_png(const std::filesystem::path& path) const {
    std::filesystem::create_directories(path.parent_path());
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
  }
};

class X11 {
 public:
  X11() : dpy_(XOpenDisplay(nullptr)) {}
  ~X11() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  X11(const X11&) = delete;
  X11& operator=(const X11&) = delete;
  bool ok() const { return dpy_ != nullptr; }
  Display* display() const { return dpy_; }

  // The top-level window with this title, mapped or not.
  std::optional<Window> find(const std::string& title) const {
    return find_in(DefaultRootWindow(dpy_), title);
  }

  bool viewable(Window w) const {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, w, &a)) return false;
    return a.map_state == IsViewable;
  }

  // Waits until `pred` holds or the time is up.
  static bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return pred();
  }

  std::optional<Pixels> shot(Window w) const {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, w, &a)) return std::nullopt;
    XImage* img = XGetImage(dpy_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    Pixels p;
    p.width = a.width;
    p.height = a.height;
    p.rgb.resize(static_cast<std::size_t>(a.width) * a.height * 3);
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        const unsigned long px = XGetPixel(img, x, y);
        const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3;
        p.rgb[i] = static_cast<std::uint8_t>((px & img->red_mask) >> shift(img->red_mask));
        p.rgb[i + 1] = static_cast<std::uint8_t>((px & img->green_mask) >> shift(img->green_mask));
        p.rgb[i + 2] = static_cast<std::uint8_t>((px & img->blue_mask) >> shift(img->blue_mask));
      }
    }
    XDestroyImage(img);
    return p;
  }

  // Closes the window as a window manager does: WM_DELETE_WINDOW.
  void close(Window w) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XFlush(dpy_);
  }

  // Moves the pointer into the window (the X server then gives it the
  // keyboard, as no window manager runs) and focuses it.
  void point_at(Window w, int x, int y) const {
    XWarpPointer(dpy_, None, w, 0, 0, 0, 0, x, y);
    XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
  }

  void click(Window w, int x, int y) const {
    point_at(w, x, y);
    settle();
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XSync(dpy_, False);
    settle();
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
    settle();
  }
  // A click as quick as a person's, the pointer moving on to (away_x,
  // away_y) the moment the button is let go.
  void click_and_leave(Window w, int x, int y, int away_x, int away_y) const {
    point_at(w, x, y);
    settle();
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XWarpPointer(dpy_, None, w, 0, 0, 0, 0, away_x, away_y);
    XSync(dpy_, False);
  }

  // A key with modifiers held, e.g. key(XK_f, {XK_Control_L}).
  void key(KeySym sym, std::vector<KeySym> modifiers = {}) const {
    for (KeySym m : modifiers) XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, m), True, CurrentTime);
    const KeyCode code = XKeysymToKeycode(dpy_, sym);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
      XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, *it), False, CurrentTime);
    XSync(dpy_, False);
    settle();
  }

  // Key events as given (true: down), sent together: they reach the
  // program in one batch, before it draws its next frame.
  void events(const std::vector<std::pair<KeySym, bool>>& keys) const {
    for (const auto& [sym, down] : keys) XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), down, CurrentTime);
    XSync(dpy_, False);
    settle();
  }

  // Lower-case letters, digits and spaces, sent at once (no pause between
  // them): as fast as a person types, or faster.
  void type_fast(const std::string& text) const {
    std::vector<std::pair<KeySym, bool>> keys;
    for (char c : text) {
      const KeySym sym = XStringToKeysym(c == ' ' ? "space" : std::string(1, c).c_str());
      keys.push_back({sym, true});
      keys.push_back({sym, false});
    }
    events(keys);
  }

  // Printable ASCII as a person types it, `gap` between one key event and
  // the next (Shift held for the characters the keymap has on its second
  // level); "\b" is a Backspace, "\t" a Tab and "\n" Return. The events
  // go out one by one, flushed as they are made, so that a program that
  // draws slowly gets several keys per frame.
  void type_text(const std::string& text, std::chrono::milliseconds gap) const {
    const KeyCode shift = XKeysymToKeycode(dpy_, XK_Shift_L);
    auto send = [&](KeyCode code, bool down) {
      XTestFakeKeyEvent(dpy_, code, down, CurrentTime);
      XFlush(dpy_);
      std::this_thread::sleep_for(gap);
    };
    for (char c : text) {
      const KeySym sym = c == '\b'   ? XK_BackSpace
                         : c == '\t' ? XK_Tab
                         : c == '\n' ? XK_Return
                                     : static_cast<KeySym>(static_cast<unsigned char>(c));
      const KeyCode code = XKeysymToKeycode(dpy_, sym);
      if (code == 0) continue;
      const bool shifted = XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym && XkbKeycodeToKeysym(dpy_, code, 0, 1) == sym;
      if (shifted) send(shift, true);
      send(code, true);
      send(code, false);
      if (shifted) send(shift, false);
    }
    XSync(dpy_, False);
  }

  // Lower-case letters, digits and spaces.
  void type(const std::string& text) const {
    for (char c : text) {
      const std::string name = c == ' ' ? "space" : std::string(1, c);
      key(XStringToKeysym(name.c_str()));
    }
  }

 private:
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }

  static int shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return s;
  }

  std::optional<Window> find_in(Window w, const std::string& title) const {
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) && name) {
      const bool match = title == name;
      XFree(name);
      if (match) return w;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) found = find_in(children[i], title);
    if (children) XFree(children);
    return found;
  }

  Display* dpy_;
};

}  // namespace desktop_test
