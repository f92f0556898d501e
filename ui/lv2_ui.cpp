// SPDX-License-Identifier: MIT
#include "ui/lv2_ui.h"

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "ui/editor.h"

namespace tov::ui {

namespace {

// The descriptor first, so the host's pointer to it finds the editor it describes.
struct EditorUi {
  LV2UI_Descriptor descriptor;
  const EditorDescription *editor;
};

// The single instance in this binary, filled by editorDescriptor() and read back by instantiate()
// through the host's pointer; another editorDescriptor() call overwrites it.
EditorUi editorUi{};

// The host's array ends with a null entry. A null result means the feature is absent or carries no
// data, so callers treat both alike.
const void *feature(const LV2_Feature *const *features, const char *uri) {
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
    if (std::strcmp(features[i]->URI, uri) == 0) return features[i]->data;
  return nullptr;
}

// The host's ui:scaleFactor among its options, 0 when it gives none.
float scaleFactor(const LV2_Options_Option *options, LV2_URID key, LV2_URID floatType) {
  // An entry with key 0 ends the options. Type and size are checked before the value is read as a
  // float.
  for (const LV2_Options_Option *o = options; o != nullptr && o->key != 0; ++o)
    if (o->key == key && o->type == floatType && o->size == sizeof(float) && o->value != nullptr)
      return *static_cast<const float *>(o->value);
  return 0.0f;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor *descriptor, const char *, const char *,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget *widget, const LV2_Feature *const *features) {
  // Nothing is thrown across the host boundary: a failure is a null handle.
  try {
    // The cast holds only because the descriptor is EditorUi's first member and the host passes
    // back the pointer editorDescriptor() returned.
    const auto *ui = reinterpret_cast<const EditorUi *>(descriptor);
    // The parent window's ID travels in the data pointer itself; a missing feature gives 0.
    const auto parent = reinterpret_cast<uintptr_t>(feature(features, LV2_UI__parent));
    HostLink host;
    host.write = write;
    host.controller = controller;
    host.touch = static_cast<const LV2UI_Touch *>(feature(features, LV2_UI__touch));
    host.resize = static_cast<const LV2UI_Resize *>(feature(features, LV2_UI__resize));
    // Without a URID map the two URIDs and the scale factor keep HostLink's initial values.
    if (const auto *map = static_cast<const LV2_URID_Map *>(feature(features, LV2_URID__map))) {
      host.eventTransfer = map->map(map->handle, LV2_ATOM__eventTransfer);
      host.midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
      host.scaleFactor = scaleFactor(
          static_cast<const LV2_Options_Option *>(feature(features, LV2_OPTIONS__options)),
          map->map(map->handle, LV2_UI__scaleFactor), map->map(map->handle, LV2_ATOM__Float));
    }
    auto *editor = new Editor(*ui->editor, static_cast<Window>(parent), host);
    // The host gets no handle from a failed start and so will not call cleanup(); the editor has
    // to be deleted here.
    if (!editor->ok()) {
      delete editor;
      return nullptr;
    }
    if (widget != nullptr) *widget = reinterpret_cast<LV2UI_Widget>(editor->window());
    return editor;
  } catch (...) {
    return nullptr;
  }
}

void cleanup(LV2UI_Handle handle) { delete static_cast<Editor *>(handle); }

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
               const void *buffer) {
  static_cast<Editor *>(handle)->portEvent(port, size, format, buffer);
}

// A nonzero result tells the host that the UI has closed and idle calls should stop, so an
// exception ends the UI instead of crossing into the host.
int idle(LV2UI_Handle handle) {
  try {
    static_cast<Editor *>(handle)->idle();
    return 0;
  } catch (...) {
    return 1;
  }
}

// A host resizes the editor by resizing its window; the editor scales to the new size.
const void *extensionData(const char *uri) {
  // Static, because the host keeps using the pointer after this call returns.
  static const LV2UI_Idle_Interface idleInterface{idle};
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
  return nullptr;
}

} // namespace

// Both the URI pointer and the address of `editor` are kept, not copies, so they must stay valid
// as long as the host can use the descriptor.
const LV2UI_Descriptor *editorDescriptor(const char *uri, const EditorDescription &editor) {
  editorUi.descriptor = {uri, instantiate, cleanup, portEvent, extensionData};
  editorUi.editor = &editor;
  return &editorUi.descriptor;
}

} // namespace tov::ui
