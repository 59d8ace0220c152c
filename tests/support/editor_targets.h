#pragma once

// Where the format tests point: the editor's own layout of the plug-in, so a test follows a change
// of the layout instead of guessing pixels.

#include "dsp/controls.h"
#include "editor/layout.h"
#include "host/editor/link.h"
#include "host/plugin.h"

#include <memory>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tavimor::editor::testing {

struct Targets {
    double outputX = 0, outputY = 0; // the Output knob's centre
    Rect next{};                     // the next-program button
};

inline Targets targets() {
    std::unique_ptr<kvo::Plugin> model(kvo::createPlugin());
    struct Still final : kvo::EditorGestures {
        void beginEdit(int32_t) noexcept override {}
        void edit(int32_t, float) noexcept override {}
        void endEdit(int32_t) noexcept override {}
        void selectProgram(int32_t) noexcept override {}
    } still;
    kvo::EditorLink link(*model, still);
    const Layout layout = buildLayout(*link.host());
    Targets found;
    for (const auto& w : layout.widgets) {
        if (w.parameter == kOutput && w.type == WidgetType::Knob) {
            found.outputX = w.knob.x + w.knob.w / 2;
            found.outputY = w.knob.y + w.knob.h / 2;
        }
        if (w.type == WidgetType::ProgramNext) found.next = w.box;
    }
    return found;
}

// A press at (x, y), a move by `down` pixels and a release, each followed by the host's settle.
template <class Settle> void drag(Display* display, double x, double y, int down, Settle settle) {
    XTestFakeMotionEvent(display, -1, static_cast<int>(x), static_cast<int>(y), CurrentTime);
    settle();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    settle();
    XTestFakeMotionEvent(display, -1, static_cast<int>(x), static_cast<int>(y) + down, CurrentTime);
    settle();
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    settle();
}

// The pixels of `r` in `window`, row by row; none where the window cannot be read.
inline std::vector<unsigned long> windowPixels(Display* display, Window window, const Rect& r) {
    XImage* image =
        XGetImage(display, window, static_cast<int>(r.x), static_cast<int>(r.y),
                  static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    if (!image) return out;
    for (int py = 0; py < image->height; ++py)
        for (int px = 0; px < image->width; ++px) out.push_back(XGetPixel(image, px, py));
    XDestroyImage(image);
    return out;
}

} // namespace tavimor::editor::testing
