// The CLAP editor through our CLAP test host: clap.gui embeds it in a window of the host's, the
// host's timer drives it, and an edit reaches the host as a gesture and values in its events.
#include "clap/clap_host.h"
#include "dsp/controls.h"
#include "editor/layout.h"
#include "host/editor/link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// After gtest: it brings in Xlib's macros.
#include "support/editor_targets.h"

namespace {

// What the plug-in pushes to the host's output events.
struct Captured {
    // Each pushed event adds one entry to events and one to ids, so the same index in both refers
    // to the same event.
    clap::OutputEvents list{};
    std::vector<std::pair<uint16_t, double>> events; // type, value
    std::vector<clap::Id> ids;
    Captured() {
        // The list points back at this object, so a Captured must stay where it was built: a
        // copy's list would still write into the original.
        list.ctx = this;
        list.tryPush = [](const clap::OutputEvents* l, const clap::EventHeader* e) {
            auto* self = static_cast<Captured*>(l->ctx);
            double value = 0.0;
            clap::Id id = 0;
            // Only a value event carries a number; a gesture has just the parameter's id, and its
            // value is recorded as 0.
            if (e->type == clap::kEventParamValue) {
                const auto* v = reinterpret_cast<const clap::EventParamValue*>(e);
                value = v->value;
                id = v->paramId;
            } else {
                id = reinterpret_cast<const clap::EventParamGesture*>(e)->paramId;
            }
            self->events.push_back({e->type, value});
            self->ids.push_back(id);
            return true;
        };
    }
};

// Walks through an editor's whole life as a host sees it: create, embed, show, drag a control,
// load a program, destroy. Input is faked through the X server, so it takes the same path as a
// real mouse.
TEST(ClapGui, AnEmbeddedEditorSendsADragAsAGestureWithItsValues) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
    claptest::Instance instance;
    const auto* gui = instance.extension<clap::PluginGui>(clap::kExtGui);
    const auto* timer = instance.extension<clap::PluginTimerSupport>(clap::kExtTimerSupport);
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(gui->isApiSupported(instance.plugin, clap::kWindowApiX11, false));
    EXPECT_FALSE(gui->isApiSupported(instance.plugin, "win32", false));
    ASSERT_TRUE(gui->create(instance.plugin, clap::kWindowApiX11, false));
    // A scale of 1 is set before the size is asked for, so the width can be compared with the
    // unscaled base width.
    ASSERT_TRUE(gui->setScale(instance.plugin, 1.0));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->getSize(instance.plugin, &width, &height));
    EXPECT_EQ(width, static_cast<uint32_t>(tavimor::editor::kBaseWidth));

    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    // Placed at the root window's origin because the faked pointer events use root coordinates;
    // there, the editor's own coordinates can be used unchanged.
    const Window parent =
        XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, 0, 0);
    XMapWindow(x, parent);
    // Xlib buffers requests. Syncing makes sure the server has created the window before its id is
    // handed to the plug-in.
    XSync(x, False);
    clap::Window window{};
    window.api = clap::kWindowApiX11;
    window.x11 = parent;
    ASSERT_TRUE(gui->setParent(instance.plugin, &window));
    ASSERT_TRUE(gui->show(instance.plugin));
    // Nothing runs in the background here, so the test calls the timer itself. Each of the four
    // rounds flushes the faked input, waits 10 ms for events to arrive and then lets the editor
    // handle them.
    auto settle = [&] {
        for (int k = 0; k < 4; ++k) {
            XSync(x, False);
            usleep(10000);
            timer->onTimer(instance.plugin, 0);
        }
    };
    settle();

    // A second plug-in without an editor, used as the reference for what the program's values
    // should be.
    std::unique_ptr<kvo::Plugin> model(kvo::createPlugin());
    const tavimor::editor::testing::Targets at = tavimor::editor::testing::targets();
    const double cx = at.outputX, cy = at.outputY;
    const tavimor::editor::Rect next = at.next;
    const double before = instance.value(tavimor::kOutput);
    // Y grows downwards in X, so -30 drags upwards, which must raise the value.
    tavimor::editor::testing::drag(x, cx, cy, -30, settle);

    Captured out;
    claptest::EventList in;
    // The input list is empty; the flush is only there to collect what the drag left for the host.
    instance.params->flush(instance.plugin, &in.list, &out.list);
    // The smallest complete edit is three events: gesture begin, one value, gesture end.
    ASSERT_GE(out.events.size(), 3u);
    EXPECT_EQ(out.events.front().first, clap::kEventParamGestureBegin);
    EXPECT_EQ(out.events.back().first, clap::kEventParamGestureEnd);
    for (clap::Id id : out.ids) EXPECT_EQ(id, static_cast<clap::Id>(tavimor::kOutput));
    const double after = instance.value(tavimor::kOutput);
    EXPECT_GT(after, before);
    // The end of the gesture comes last, so the entry before it is the final value, and it must
    // agree with what the plug-in now reports.
    EXPECT_DOUBLE_EQ(out.events[out.events.size() - 2].second, after);

    // The next program, as a preset load: the values are the program's, and the host hears of
    // them from its main thread, not from inside its timer.
    XTestFakeMotionEvent(x, -1, static_cast<int>(next.x + next.w / 2),
                         static_cast<int>(next.y + next.h / 2), CurrentTime);
    // Lets the editor see the pointer over the button before the press arrives.
    settle();
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    settle();
    for (int32_t i = 0; i < model->parameterCount(); ++i) {
        model->applyProgram(1);
        EXPECT_NEAR(instance.value(static_cast<clap::Id>(i)), model->getPlain(i), 1e-4)
            << model->params[static_cast<size_t>(i)].name;
    }
    EXPECT_EQ(instance.record.reentered, 0);
    // Counted on both sides of idle, which plays the host's main thread: the count has to rise
    // there, showing that the notice was still waiting after the timer calls.
    const int rescans = instance.record.rescans;
    instance.idle();
    EXPECT_GT(instance.record.rescans, rescans);

    // The editor goes first, because destroying the parent window would also destroy the windows
    // embedded in it while the plug-in still held them.
    gui->destroy(instance.plugin);
    XDestroyWindow(x, parent);
    XCloseDisplay(x);
}

} // namespace
