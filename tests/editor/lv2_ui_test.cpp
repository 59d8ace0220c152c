// The LV2 editor as a host embeds it: the bundle's UI binary with ui:parent, ui:resize and the
// idle interface, its edits written to the control ports as plain values.
#include "dsp/controls.h"
#include "editor/layout.h"
#include "host/editor/link.h"
#include "host/lv2/ports.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// After gtest and the LV2 headers: it brings in Xlib's macros.
#include "support/editor_targets.h"

namespace {

// Each float the UI sends back is recorded as a port and value pair, and the tests judge the UI by
// that list. UiBinary opens the shared library and finds its entry, the entry gives the
// descriptor, and Host plays the other side of instantiate. Faked pointer events go in through the
// X server, the idle call lets the UI handle them, and what it then wrote is read from the Host.
// The second test takes the same path with DISPLAY unset and stops at instantiate.
struct Written {
    uint32_t port;
    float value;
};

// LV2 takes plain C function pointers, so the callbacks are static and find their Host through the
// handle; it must stay at one address while a UI holds it.
struct Host {
    std::vector<Written> writes;
    std::vector<std::string> uris;
    int width = 0, height = 0;
    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                      const void* buffer) {
        // Format 0 is LV2's plain float for control ports, so the buffer is read as a float only
        // if both size and format agree.
        if (size == sizeof(float) && format == 0)
            static_cast<Host*>(controller)
                ->writes.push_back({port, *static_cast<const float*>(buffer)});
    }
    // The number is the string's place in uris plus one, since LV2 keeps 0 for "not mapped": the
    // first string gets 1, the second 2, and a repeated one its earlier number.
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& uris = static_cast<Host*>(handle)->uris;
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
    static int resize(LV2UI_Feature_Handle handle, int w, int h) {
        static_cast<Host*>(handle)->width = w;
        static_cast<Host*>(handle)->height = h;
        return 0;
    }
};

// The UI's binary as a host loads it, unloaded at the end of the test.
struct UiBinary {
    using Entry = const LV2UI_Descriptor* (*)(uint32_t);
    // RTLD_NOW resolves the functions at load, so a missing one fails here and not halfway through
    // a test.
    UiBinary() : library(dlopen(TAVIMOR_LV2_UI_BINARY, RTLD_NOW | RTLD_LOCAL)) {
        if (library) entry = reinterpret_cast<Entry>(dlsym(library, "lv2ui_descriptor"));
    }
    ~UiBinary() {
        if (library) dlclose(library);
    }
    // A copy would close the same library handle a second time.
    UiBinary(const UiBinary&) = delete;
    UiBinary& operator=(const UiBinary&) = delete;
    void* library;
    Entry entry = nullptr;
};

TEST(Lv2Ui, AnEmbeddedEditorWritesADragAndAProgramToTheControlPorts) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
    // Declared first and so destroyed last: the descriptor's functions live in the library, and
    // cleanup must run before it is unloaded.
    const UiBinary binary;
    ASSERT_NE(binary.library, nullptr) << dlerror();
    ASSERT_NE(binary.entry, nullptr);
    const LV2UI_Descriptor* descriptor = binary.entry(0);
    ASSERT_NE(descriptor, nullptr);
    // A host counts the index up until it gets null, so this says the binary holds one UI.
    EXPECT_EQ(binary.entry(1), nullptr);
    const auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);

    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1100, 500, 0, 0, 0);
    XMapWindow(x, parent);
    // The window must exist on the server before its id is handed over; XSync sends the buffered
    // requests and waits for them.
    XSync(x, False);

    Host host;
    LV2_URID_Map map = {&host, &Host::map};
    LV2UI_Resize resize = {&host, &Host::resize};
    // At scale 1 a layout unit is a pixel, which the width check and the pointer positions below
    // rely on.
    const float scale = 1.0f;
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, Host::map(&host, LV2_UI__scaleFactor), sizeof scale,
         Host::map(&host, "http://lv2plug.in/ns/ext/atom#Float"), &scale},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    // The feature's data is the window id itself cast to a pointer, not the address of one.
    const LV2_Feature parentFeature = {LV2_UI__parent,
                                       reinterpret_cast<void*>(static_cast<uintptr_t>(parent))};
    const LV2_Feature resizeFeature = {LV2_UI__resize, &resize};
    const LV2_Feature mapFeature = {LV2_URID__map, &map};
    const LV2_Feature optionsFeature = {LV2_OPTIONS__options,
                                        const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature* features[] = {&parentFeature, &resizeFeature, &mapFeature, &optionsFeature,
                                     nullptr};
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = descriptor->instantiate(descriptor, "urn:kvo:tavimor", "", &Host::write,
                                              &host, &widget, features);
    ASSERT_NE(ui, nullptr);
    EXPECT_NE(widget, nullptr);
    EXPECT_EQ(host.width, static_cast<int>(tavimor::editor::kBaseWidth)) << "ui:resize told";
    // Each round pushes the faked input to the server, waits 10 ms for it to arrive and lets the
    // UI work; a non-zero idle would mean the UI has closed.
    auto settle = [&] {
        for (int k = 0; k < 4; ++k) {
            XSync(x, False);
            usleep(10000);
            EXPECT_EQ(idle->idle(ui), 0);
        }
    };
    settle();

    std::unique_ptr<kvo::Plugin> model(kvo::createPlugin());
    const kvo::lv2::PortLayout ports = kvo::lv2::portLayout(*model);
    const tavimor::editor::testing::Targets at = tavimor::editor::testing::targets();
    const double cx = at.outputX, cy = at.outputY;
    const tavimor::editor::Rect next = at.next;
    // The host says the output is at -12 dB; a drag up moves on from there.
    const float minus12 = -12.0f;
    descriptor->port_event(ui, ports.firstControl + tavimor::kOutput, sizeof minus12, 0, &minus12);
    settle();
    tavimor::editor::testing::drag(x, cx, cy, -20, settle);
    ASSERT_FALSE(host.writes.empty());
    // Only the value the drag ended on is judged. One unit of movement is 36 / 200 = 0.18 dB, so
    // the tolerance forgives about one.
    EXPECT_EQ(host.writes.back().port, ports.firstControl + tavimor::kOutput);
    // 20 of 200 units over a 36 dB range: 3.6 dB up from -12.
    EXPECT_NEAR(host.writes.back().value, -8.4f, 0.2f);

    // The next program: every control's port written with its value.
    host.writes.clear();
    // XTest counts from the root window's corner; the layout's own numbers serve because the
    // parent was created at 0, 0.
    XTestFakeMotionEvent(x, -1, static_cast<int>(next.x + next.w / 2),
                         static_cast<int>(next.y + next.h / 2), CurrentTime);
    settle();
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    settle();
    // An assertion that stops the test, since the loop indexes writes up to this count.
    ASSERT_EQ(host.writes.size(), static_cast<size_t>(model->parameterCount()));
    for (int32_t i = 0; i < model->parameterCount(); ++i) {
        EXPECT_EQ(host.writes[static_cast<size_t>(i)].port, ports.firstControl + i);
        // The drag changed a value but not the program counted from, so one step still leads from
        // 0 to 1.
        EXPECT_FLOAT_EQ(host.writes[static_cast<size_t>(i)].value,
                        model->programs[1].values[static_cast<size_t>(i)])
            << model->params[static_cast<size_t>(i)].name;
    }

    // A preset the host loads is only values; the editor names the program they are, so the next
    // one follows it.
    for (int32_t i = 0; i < model->parameterCount(); ++i)
        descriptor->port_event(ui, ports.firstControl + static_cast<uint32_t>(i), sizeof(float), 0,
                               &model->programs[6].values[static_cast<size_t>(i)]);
    settle();
    // Cleared only after settling, so that the count below is of the click's writes alone. The
    // pointer still rests on the target.
    host.writes.clear();
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    settle();
    ASSERT_EQ(host.writes.size(), static_cast<size_t>(model->parameterCount()));
    // Counting on from the last click would give program 2; 7 shows that the values of program 6
    // were recognised.
    for (int32_t i = 0; i < model->parameterCount(); ++i)
        EXPECT_FLOAT_EQ(host.writes[static_cast<size_t>(i)].value,
                        model->programs[7].values[static_cast<size_t>(i)]);

    // The UI goes before its parent, as destroying a window destroys the windows inside it.
    descriptor->cleanup(ui);
    XDestroyWindow(x, parent);
    XCloseDisplay(x);
}

// With no X server the UI refuses at instantiate, as a host that then shows its own controls
// expects, and unloads cleanly.
TEST(EditorWithoutDisplay, Lv2RefusesAtInstantiate) {
    const UiBinary binary;
    ASSERT_NE(binary.library, nullptr) << dlerror();
    ASSERT_NE(binary.entry, nullptr);
    const LV2UI_Descriptor* descriptor = binary.entry(0);
    ASSERT_NE(descriptor, nullptr);
    const char* was = std::getenv("DISPLAY");
    // Copied because changing the environment may invalidate the pointer getenv gave; afterwards
    // was only tells whether the variable was set.
    const std::string saved = was ? was : "";
    unsetenv("DISPLAY");
    Host host;
    LV2_URID_Map map = {&host, &Host::map};
    const LV2_Feature parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(uintptr_t{1})};
    const LV2_Feature mapFeature = {LV2_URID__map, &map};
    const LV2_Feature* features[] = {&parentFeature, &mapFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    EXPECT_EQ(descriptor->instantiate(descriptor, "urn:kvo:tavimor", "", &Host::write, &host,
                                      &widget, features),
              nullptr);
    EXPECT_TRUE(host.writes.empty());
    // The environment belongs to the whole process, so later tests need DISPLAY back.
    if (was) setenv("DISPLAY", saved.c_str(), 1);
}

} // namespace
