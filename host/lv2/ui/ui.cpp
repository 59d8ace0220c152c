// The LV2 editor: an X11 UI of its own binary over the editor library, which it loads only when a
// host shows it. It keeps a plug-in of its own as the host's mirror of the ports: what the host
// sends it sets there, what the editor edits goes to the host through write_function, and the
// text, parse and programs are that plug-in's, the framework's own.
#include "host/editor/link.h"
#include "host/identity.h"
#include "host/lv2/ports.h"
#include "host/runtime.h"

#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace kvo::lv2 {
namespace {

// Joins a host's LV2 UI calls to the editor library through a private plug-in. Control values from
// the host are set in that plug-in and flagged, and the next idle looks for a program that matches
// them before it runs the editor. Edits go the other way: the editor's gestures change the
// plug-in, and plain values are written to the host's control ports. The constructor takes the
// host's features; open must then succeed before the widget is asked for, or instantiate throws
// the object away.
class Ui final : public EditorGestures {
public:
    Ui(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2_Feature* const* features)
        : plugin(createPlugin()), link(*plugin, *this), write(write), controller(controller),
          layout(portLayout(*plugin)) {
        // Lies outside the 0 to 1 of the LFO ports, so a phase the host has not sent yet can be
        // told from a real 0.
        for (int32_t m = 0; m < plugin->lfoCount; ++m) plugin->lfoPhases[m].store(-1.0f);
        for (const LV2_Feature* const* f = features; f && *f; ++f) {
            const char* uri = (*f)->URI;
            if (std::strcmp(uri, LV2_UI__parent) == 0) parent = (*f)->data;
            if (std::strcmp(uri, LV2_UI__resize) == 0)
                resize = static_cast<const LV2UI_Resize*>((*f)->data);
            if (std::strcmp(uri, LV2_UI__touch) == 0)
                touch = static_cast<const LV2UI_Touch*>((*f)->data);
            if (std::strcmp(uri, LV2_URID__map) == 0)
                map = static_cast<const LV2_URID_Map*>((*f)->data);
        }
        if (map) {
            scaleFactor = map->map(map->handle, LV2_UI__scaleFactor);
            floatType = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Float");
        }
        // A second pass, since the host may list its options before its map, and takeOptions can
        // recognise a key only once the URIDs above are set.
        for (const LV2_Feature* const* f = features; f && *f; ++f) {
            if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
                takeOptions(static_cast<const LV2_Options_Option*>((*f)->data));
        }
    }
    ~Ui() {
        // Closed before the members go, because the editor was opened on link, which was made from
        // the plug-in.
        if (editor) api->close(editor);
    }

    bool open() {
        api = editorLibrary();
        if (!api) return false;
        // A parent the host did not give goes in as 0, and scale already holds what the options
        // asked for. On failure editor stays null, so the destructor closes nothing.
        editor = api->open(link.host(), reinterpret_cast<uintptr_t>(parent), scale);
        if (!editor) return false;
        tellSize();
        return true;
    }
    LV2UI_Widget widget() const {
        return reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(api->window(editor)));
    }
    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        // Format 0 is LV2's plain float protocol; anything else is dropped unread.
        if (format != 0 || size != sizeof(float) || !buffer) return;
        const float value = *static_cast<const float*>(buffer);
        if (port >= layout.firstControl && port < layout.timePort) {
            plugin->setPlain(static_cast<int32_t>(port - layout.firstControl), value);
            valuesMoved = true;
        } else if (port >= layout.firstLfo && port < layout.count)
            plugin->lfoPhases[port - layout.firstLfo].store(value, std::memory_order_relaxed);
    }
    int idle() {
        if (!editor) return 1;
        // Done once per idle, however many port events a preset's values came as, and before the
        // editor runs so that it finds the program already named.
        if (valuesMoved) nameProgram();
        api->idle(editor);
        return 0;
    }
    int hostResized(int width, int height) {
        if (!editor || width < 1 || height < 1) return 1;
        auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
        api->adjustSize(&w, &h);
        api->setSize(editor, w, h);
        return 0;
    }
    uint32_t takeOptions(const LV2_Options_Option* options) {
        // A key of 0 ends the list. Type and size are checked before the value is read as a float;
        // without a map the scale factor's URID is 0 and nothing is taken.
        for (const LV2_Options_Option* o = options; o && o->key; ++o) {
            if (scaleFactor && o->key == scaleFactor && o->type == floatType &&
                o->size == sizeof(float) && o->value) {
                scale = *static_cast<const float*>(o->value);
                // While the constructor runs there is no editor, and the scale just waits for
                // open. A later change goes to the editor at once, and its size is reported to the
                // host again.
                if (editor) {
                    api->setScale(editor, scale);
                    tellSize();
                }
            }
        }
        return static_cast<uint32_t>(LV2_OPTIONS_SUCCESS);
    }

    // EditorGestures: the host hears a plain value on the control's port.
    void beginEdit(int32_t index) noexcept override { touched(index, true); }
    // The host hears the plain value read back from the plug-in after the change, not the
    // normalized one the editor gave.
    void edit(int32_t index, float normalized) noexcept override {
        plugin->setNormalized(index, normalized);
        send(index);
    }
    void endEdit(int32_t index) noexcept override { touched(index, false); }
    // As a host's preset: every control's port written with the program's own value.
    void selectProgram(int32_t program) noexcept override {
        if (!plugin->isProgram(program)) return;
        // The function is noexcept, so an exception leaving it would end the host's process. A
        // program that fails to apply sends nothing.
        try {
            plugin->applyProgram(program);
        } catch (...) {
            return;
        }
        const std::vector<float>& values = plugin->programs[static_cast<size_t>(program)].values;
        for (int32_t i = 0; i < plugin->parameterCount(); ++i)
            send(i, values[static_cast<size_t>(i)]);
    }

private:
    // LV2 hosts load a preset as its values; the menu names the program whose values they are.
    void nameProgram() noexcept {
        valuesMoved = false;
        for (int32_t p = 0; p < plugin->programCount(); ++p) {
            const std::vector<float>& values = plugin->programs[static_cast<size_t>(p)].values;
            bool same = true;
            for (int32_t i = 0; same && i < plugin->parameterCount(); ++i) {
                const Parameter& parameter = plugin->params[static_cast<size_t>(i)];
                // The tolerance is a ten-thousandth of the range: from 20 to 20000 a difference of
                // up to about 2 still matches, while a choice from 0 to 4 allows only 0.0004.
                same = std::fabs(plugin->getPlain(i) - values[static_cast<size_t>(i)]) <=
                       1e-4f * (parameter.max - parameter.min);
            }
            if (same) {
                // The first match wins; when none matches, the program named before stays.
                plugin->currentProgram = p;
                return;
            }
        }
    }
    void send(int32_t index) noexcept { send(index, plugin->getPlain(index)); }
    void send(int32_t index, float plain) noexcept {
        write(controller, layout.firstControl + static_cast<uint32_t>(index), sizeof plain, 0,
              &plain);
    }
    void touched(int32_t index, bool grabbed) noexcept {
        if (touch && touch->touch)
            touch->touch(touch->handle, layout.firstControl + static_cast<uint32_t>(index),
                         grabbed);
    }
    void tellSize() {
        uint32_t w = 0, h = 0;
        api->size(editor, &w, &h);
        if (resize && resize->ui_resize)
            resize->ui_resize(resize->handle, static_cast<int>(w), static_cast<int>(h));
    }

    // Declared before link and layout, whose initialisers use it: members are made in the order of
    // declaration, whatever the initialiser list says, and destroyed in reverse.
    std::unique_ptr<Plugin> plugin;
    EditorLink link;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    PortLayout layout;
    const TavimorEditorApi* api = nullptr;
    TavimorEditor* editor = nullptr;
    // The X11 parent window's id, carried as a pointer's value and not dereferenced here.
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2_URID_Map* map = nullptr;
    LV2_URID scaleFactor = 0;
    LV2_URID floatType = 0;
    double scale = 1.0;
    bool valuesMoved = false;
};

Ui* uiOf(LV2UI_Handle handle) noexcept {
    return static_cast<Ui*>(handle);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) noexcept {
    if (!write || !widget) return nullptr;
    try {
        // Owned here until release, so a failed open or an exception destroys it. After that the
        // host holds it and ends it through cleanup.
        auto ui = std::make_unique<Ui>(write, controller, features);
        if (!ui->open()) return nullptr; // no editor library, or no display: no editor
        *widget = ui->widget();
        return ui.release();
    } catch (...) {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle) noexcept {
    delete uiOf(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
               const void* buffer) noexcept {
    try {
        if (Ui* ui = uiOf(handle)) ui->portEvent(port, size, format, buffer);
    } catch (...) {
    }
}

int idle(LV2UI_Handle handle) noexcept {
    Ui* ui = uiOf(handle);
    return ui ? ui->idle() : 1;
}
const LV2UI_Idle_Interface kIdle = {&idle};

int resized(LV2UI_Feature_Handle handle, int width, int height) noexcept {
    Ui* ui = uiOf(handle);
    return ui ? ui->hostResized(width, height) : 1;
}
// One struct serves all instances, so its own handle is null and the host must pass the UI's
// handle to resized.
const LV2UI_Resize kResize = {nullptr, &resized};

uint32_t getOptions(LV2_Handle, LV2_Options_Option*) noexcept {
    return static_cast<uint32_t>(LV2_OPTIONS_ERR_UNKNOWN);
}
uint32_t setOptions(LV2_Handle handle, const LV2_Options_Option* options) noexcept {
    Ui* ui = static_cast<Ui*>(handle);
    return ui ? ui->takeOptions(options) : static_cast<uint32_t>(LV2_OPTIONS_ERR_UNKNOWN);
}
const LV2_Options_Interface kOptions = {&getOptions, &setOptions};

const void* extensionData(const char* uri) noexcept {
    if (!uri) return nullptr;
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
    if (std::strcmp(uri, LV2_UI__resize) == 0) return &kResize;
    if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &kOptions;
    return nullptr;
}

// The UI's URI: the plug-in's, with #ui, as the Turtle says.
const char* uiUri() {
    // Empty until the first call fills it. Later calls return the same buffer, so the pointer in
    // the descriptor stays valid while the library is loaded.
    static char uri[512] = {};
    if (!uri[0]) std::snprintf(uri, sizeof uri, "%s#ui", pluginIdentity().lv2.uri);
    return uri;
}

} // namespace
} // namespace kvo::lv2

// Constant-initialised, the URI filled in on the first call: a static made at run time would
// bring in the C++ runtime's guard, which needs a glibc newer than the plug-ins'.
extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor*
lv2ui_descriptor(uint32_t index) {
    static LV2UI_Descriptor descriptor = {nullptr, &kvo::lv2::instantiate, &kvo::lv2::cleanup,
                                          &kvo::lv2::portEvent, &kvo::lv2::extensionData};
    // The binary holds one UI; null for any other index ends the host's enumeration.
    if (index != 0) return nullptr;
    descriptor.URI = kvo::lv2::uiUri();
    return &descriptor;
}
