// The VST3 editor through our VST3 test host: the view embeds in a window of the host's, the
// host's run loop drives it, and an edit reaches the host as beginEdit, performEdit and endEdit.
#include "dsp/controls.h"
#include "editor/layout.h"
#include "host/editor/link.h"
#include "vst3/vst3_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// After gtest: it brings in Xlib's macros.
#include "support/editor_targets.h"

namespace {

using namespace ::vst3;

// Edits are kept in the order they arrive, as 'b' for begin, 'e' for perform and 'n' for end, with
// the performed values beside them. The test puts this handler in the controller, attaches a view
// to an X window, fakes pointer input and fires the run loop, then compares the record with the
// controller's own parameter values.
struct Recording final : vst3test::Counted<IComponentHandler> {
    Recording() : Counted(kIComponentHandlerIid) {}
    std::vector<std::pair<char, ParamID>> calls;
    std::vector<double> values;
    tresult beginEdit(ParamID id) override {
        calls.push_back({'b', id});
        return kResultOk;
    }
    tresult performEdit(ParamID id, ParamValue value) override {
        calls.push_back({'e', id});
        values.push_back(value);
        return kResultOk;
    }
    tresult endEdit(ParamID id) override {
        calls.push_back({'n', id});
        return kResultOk;
    }
    tresult restartComponent(int32_t) override { return kResultOk; }
};

TEST(Vst3View, AnEmbeddedViewSendsADragAsOneEditAndAProgramAsTheHostsOwnChange) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
    // Declared before the instance that is given its address, so it outlives it.
    vst3test::RunLoop loop;
    vst3test::Instance instance(vst3test::library(), &loop);
    Recording recording;
    instance.controller->setComponentHandler(&recording);
    EXPECT_EQ(instance.controller->createView("other"), nullptr);
    IPlugView* view = instance.controller->createView(kEditorViewName);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right, static_cast<int32_t>(tavimor::editor::kBaseWidth));
    ViewRect odd = {0, 0, 2000, 2000};
    // The view answers by changing the rectangle in place: the width stays and the height shrinks.
    EXPECT_EQ(view->checkSizeConstraint(&odd), kResultTrue);
    EXPECT_EQ(odd.right, 2000);
    EXPECT_LT(odd.bottom, 2000); // the aspect ratio kept

    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const Window parent =
        XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(size.right),
                            static_cast<unsigned>(size.bottom), 0, 0, 0);
    XMapWindow(x, parent);
    XSync(x, False);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)),
                             kPlatformTypeX11EmbedWindowID),
              kResultOk);
    // XSync and the wait let the faked input arrive; fire then stands for a turn of the host's run
    // loop, on which the view does its work.
    auto settle = [&] {
        for (int k = 0; k < 4; ++k) {
            XSync(x, False);
            usleep(10000);
            loop.fire();
        }
    };
    settle();

    std::unique_ptr<kvo::Plugin> model(kvo::createPlugin());
    const tavimor::editor::testing::Targets at = tavimor::editor::testing::targets();
    const double cx = at.outputX, cy = at.outputY;
    const tavimor::editor::Rect next = at.next;
    const double before = instance.controller->getParamNormalized(tavimor::kOutput);
    // X counts y downward, so 30 is a drag down and the value must fall.
    tavimor::editor::testing::drag(x, cx, cy, 30, settle);
    // One begin, at least one perform and one end; stopping here also keeps front and back off an
    // empty list.
    ASSERT_GE(recording.calls.size(), 3u);
    EXPECT_EQ(recording.calls.front().first, 'b');
    EXPECT_EQ(recording.calls.back().first, 'n');
    for (const auto& call : recording.calls) EXPECT_EQ(call.second, ParamID{tavimor::kOutput});
    const double after = instance.controller->getParamNormalized(tavimor::kOutput);
    EXPECT_LT(after, before);
    // The last value told to the host must be the one the controller holds, both normalized.
    EXPECT_DOUBLE_EQ(recording.values.back(), after);

    // The next program, as the host's own change of the program parameter.
    recording.calls.clear();
    XTestFakeMotionEvent(x, -1, static_cast<int>(next.x + next.w / 2),
                         static_cast<int>(next.y + next.h / 2), CurrentTime);
    settle();
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    settle();
    // Exactly begin, perform and end, so index 1 is the perform. A program step is thus one edit
    // of the program parameter, not one for each control it changes.
    ASSERT_EQ(recording.calls.size(), 3u);
    EXPECT_EQ(recording.calls[1].second, vst3test::kProgramId);
    // Fourteen programs span 0 to 1 in 13 steps, so program 1 is 1/13, about 0.077; the count is
    // checked because the 13 below rests on it.
    EXPECT_EQ(model->programCount(), 14);
    EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(vst3test::kProgramId), 1.0 / 13);

    // The view is detached while its parent window still exists, and released only after that.
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(loop.timers.size() == 1u) << "only the instance's own timer is left";
    view->release();
    // The recording is destroyed before the instance, being declared later, so the controller gets
    // the instance's own handler back first.
    instance.controller->setComponentHandler(&instance.handler);
    XDestroyWindow(x, parent);
    XCloseDisplay(x);
}

} // namespace
