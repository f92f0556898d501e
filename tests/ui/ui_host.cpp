// SPDX-License-Identifier: MIT
#include "tests/ui/ui_host.h"

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>

#include <cstring>

namespace uitest {

namespace {

// Loads an LV2 UI library into an X11 window of its own and answers the editor as its host would.
// The constructor works through display, parent window, library, descriptor and instantiation in
// that order; a step that fails records its reason and leaves the handle null. Input goes to the X
// server as XTest events, and idle() then lets the editor take them. The editor's replies arrive
// through static callbacks, which get the object back from their handle or controller pointer and
// record what was sent.
constexpr int kParentWidth = 1400;
constexpr int kParentHeight = 900;

} // namespace

UiHost::UiHost(const std::string &binary, const char *uri, const char *plugin, float scaleFactor)
    : scaleFactor_(scaleFactor) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) {
    failure_ = std::string("the host cannot open display ") + XDisplayName(nullptr);
    return;
  }
  const int screen = DefaultScreen(display_);
  parent_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, kParentWidth,
                                kParentHeight, 0, 0, BlackPixel(display_, screen));
  XMapRaised(display_, parent_);
  // The window must exist at the server before its id goes to the editor, which has its own
  // connection; until a sync, the requests may still sit in Xlib's buffer.
  XSync(display_, False);
  // RTLD_NOW makes an unresolved symbol fail here, where dlerror() can explain it, and not at some
  // later call.
  library_ = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    failure_ = std::string("dlopen: ") + dlerror();
    return;
  }
  const auto entry =
      reinterpret_cast<const LV2UI_Descriptor *(*)(uint32_t)>(dlsym(library_, "lv2ui_descriptor"));
  if (entry == nullptr) {
    failure_ = binary + " has no lv2ui_descriptor";
    return;
  }
  // The index runs until the library returns null, so descriptor_ ends as either the match or
  // null, and the test below needs no separate flag.
  for (uint32_t i = 0; (descriptor_ = entry(i)) != nullptr; ++i)
    if (std::strcmp(descriptor_->URI, uri) == 0) break;
  if (descriptor_ == nullptr) {
    failure_ = binary + " describes no UI " + uri;
    return;
  }

  // These structs are members because the editor can call through them long after the constructor
  // has returned; the LV2_Feature entries and the options below are locals that end with it.
  touchFeature_ = {this, touch};
  resizeFeature_ = {this, resize};
  mapFeature_ = {this, mapUri};
  // The window id itself travels in the data pointer, not the address of a variable holding it.
  const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void *>(parent_)};
  const LV2_Feature touchF{LV2_UI__touch, &touchFeature_};
  const LV2_Feature resizeF{LV2_UI__resize, &resizeFeature_};
  const LV2_Feature mapF{LV2_URID__map, &mapFeature_};
  const LV2_Feature idleF{LV2_UI__idleInterface, nullptr};
  // map() already hands out ids here: braces evaluate left to right, so the scale factor's URI
  // gets 1 and the float type's gets 2. The zeroed entry ends the list.
  const LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor),
                                         sizeof(float), map(LV2_ATOM__Float), &scaleFactor_},
                                        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  const LV2_Feature optionsF{LV2_OPTIONS__options, const_cast<LV2_Options_Option *>(options)};
  // The list ends at its first null. Without a scale factor that is the options slot, so a feature
  // added after it would go unseen; new ones belong before it.
  const LV2_Feature *features[] = {
      &parentFeature, &touchF, &resizeF, &mapF, &idleF, scaleFactor_ > 0.0f ? &optionsF : nullptr,
      nullptr};
  LV2UI_Widget widget = nullptr;
  // `this` is the controller that write() casts back.
  handle_ = descriptor_->instantiate(descriptor_, plugin, "", write, this, &widget, features);
  if (handle_ == nullptr) {
    failure_ = std::string("instantiate returned null on display ") + DisplayString(display_);
    return;
  }
  editor_ = static_cast<Window>(reinterpret_cast<uintptr_t>(widget));
  // The idle interface is optional: when it is absent idle_ stays null and idle() merely syncs.
  if (descriptor_->extension_data != nullptr)
    idle_ = static_cast<const LV2UI_Idle_Interface *>(
        descriptor_->extension_data(LV2_UI__idleInterface));
  idle();
}

// The order matters: cleanup runs code inside the library, so it comes before dlclose, and close()
// still syncs the display, so that goes last.
UiHost::~UiHost() {
  close();
  if (library_ != nullptr) dlclose(library_);
  if (display_ != nullptr) XCloseDisplay(display_);
}

void UiHost::close() {
  if (handle_ != nullptr) descriptor_->cleanup(handle_);
  // Clearing the handle lets the destructor call close() again without a second cleanup, and turns
  // later portEvent() calls into no-ops.
  handle_ = nullptr;
  editor_ = 0;
  if (display_ != nullptr) XSync(display_, False);
}

void UiHost::portEvent(uint32_t port, float value) {
  if (handle_ != nullptr) descriptor_->port_event(handle_, port, sizeof value, 0, &value);
}

void UiHost::idle() {
  XSync(display_, False);
  // Each call takes what is queued for the editor's own connection; the server has sent it
  // all once it answered our sync, and a few calls let the editor answer its own events.
  for (int i = 0; i < 4 && handle_ != nullptr && idle_ != nullptr; ++i) {
    idle_->idle(handle_);
    XSync(display_, False);
  }
}

void UiHost::move(int x, int y) {
  int rootX = 0;
  int rootY = 0;
  Window child = 0;
  // XTest moves the pointer in root coordinates. With the editor's corner at (100, 50) on the
  // screen, the point (10, 20) becomes (110, 70).
  XTranslateCoordinates(display_, editor_, DefaultRootWindow(display_), x, y, &rootX, &rootY,
                        &child);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
  idle();
}

// The press lands wherever the pointer is, so move() has to come first.
void UiHost::button(unsigned number, bool down) {
  XTestFakeButtonEvent(display_, number, down ? True : False, CurrentTime);
  idle();
}

void UiHost::click(int x, int y) {
  move(x, y);
  button(1, true);
  button(1, false);
}

void UiHost::shift(bool down) {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), down ? True : False,
                    CurrentTime);
  idle();
}

void UiHost::key(unsigned long keysym, bool shifted) {
  if (shifted) shift(true);
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  // The editor handles the key here, while Shift is still down; only then is Shift released.
  idle();
  if (shifted) shift(false);
}

void UiHost::type(const std::string &text) {
  // Characters without a branch, capitals among them, are skipped: "aB-5" types a, minus and 5.
  for (char c : text) {
    if (c == '-')
      key(XK_minus);
    else if (c == '.')
      key(XK_period);
    else if (c == ' ')
      key(XK_space);
    else if (c >= '0' && c <= '9')
      key(XK_0 + static_cast<unsigned long>(c - '0'));
    else if (c >= 'a' && c <= 'z')
      key(XK_a + static_cast<unsigned long>(c - 'a'));
  }
}

// The caller owns the returned surface and must destroy it; null means the window could not be
// read.
cairo_surface_t *UiHost::screenshot(const std::string &path) {
  idle();
  XWindowAttributes attributes;
  XGetWindowAttributes(display_, editor_, &attributes);
  XImage *image = XGetImage(display_, editor_, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return nullptr;
  cairo_surface_t *surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height);
  cairo_surface_flush(surface);
  unsigned char *data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < attributes.height; ++y) {
    // Rows are stepped by cairo's stride in bytes, which may be larger than four times the width.
    auto *row = reinterpret_cast<uint32_t *>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < attributes.width; ++x)
      row[x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
  }
  cairo_surface_mark_dirty(surface);
  XDestroyImage(image);
  if (!path.empty()) cairo_surface_write_to_png(surface, path.c_str());
  return surface;
}

void UiHost::resizeParent(int width, int height) {
  XResizeWindow(display_, parent_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // A host that embeds the editor resizes it with its own window, as suil does.
  if (editor_ != 0)
    XResizeWindow(display_, editor_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  idle();
}

void UiHost::hide() {
  XUnmapWindow(display_, parent_);
  idle();
}

void UiHost::show() {
  XMapRaised(display_, parent_);
  idle();
}

int UiHost::width() const {
  XWindowAttributes attributes;
  XGetWindowAttributes(display_, editor_, &attributes);
  return attributes.width;
}

int UiHost::height() const {
  XWindowAttributes attributes;
  XGetWindowAttributes(display_, editor_, &attributes);
  return attributes.height;
}

LV2_URID UiHost::map(const char *uri) { return mapUri(this, uri); }

void UiHost::write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                   const void *buffer) {
  auto *host = static_cast<UiHost *>(controller);
  Written w{port, format, 0.0f, {}};
  // A float fills `value` and leaves `bytes` empty. For an atom the header is skipped and the body
  // copied, because the buffer belongs to the editor: a float atom leaves its 4 body bytes,
  // without its type.
  if (format == 0 && size == sizeof(float)) {
    std::memcpy(&w.value, buffer, sizeof(float));
  } else if (size >= sizeof(LV2_Atom)) {
    const auto *atom = static_cast<const LV2_Atom *>(buffer);
    const auto *body = static_cast<const uint8_t *>(buffer) + sizeof(LV2_Atom);
    w.bytes.assign(body, body + atom->size);
  }
  host->written.push_back(w);
}

void UiHost::touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
  static_cast<UiHost *>(handle)->gestures.push_back({port, grabbed});
}

// The request is only recorded and reported as successful; no window changes size here.
int UiHost::resize(LV2UI_Feature_Handle handle, int width, int height) {
  auto *host = static_cast<UiHost *>(handle);
  host->requestedWidth = width;
  host->requestedHeight = height;
  return 0;
}

LV2_URID UiHost::mapUri(LV2_URID_Map_Handle handle, const char *uri) {
  auto &uris = static_cast<UiHost *>(handle)->uris_;
  const auto found = uris.find(uri);
  if (found != uris.end()) return found->second;
  // Ids start at 1, since 0 means "no URID" in LV2. Entries are never erased, so size() + 1 is
  // always unused: the third new URI gets 3, and asking again returns 3.
  const auto id = static_cast<LV2_URID>(uris.size() + 1);
  uris.emplace(uri, id);
  return id;
}

} // namespace uitest
