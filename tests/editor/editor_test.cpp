// The editor in a small test host on its own Xvfb server: synthetic pointer and keys through XTest,
// and the host's side of every edit recorded.
#include "dsp/controls.h"
#include "editor/layout.h"
#include "host/editor/link.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib's macros (None, Bool) would rename gtest's own.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// After gtest: it brings in Xlib's macros.
#include "support/editor_targets.h"

namespace {

using tavimor::editor::Layout;
using tavimor::editor::Widget;
using tavimor::editor::WidgetType;

// One Xvfb for the program, on a display it picks itself.
class Server : public ::testing::Environment {
public:
    void SetUp() override {
        for (int attempt = 0; attempt < 3 && display.empty(); ++attempt) start();
    }
    void TearDown() override { stop(); }
    pid_t pid = -1;
    std::string display;

private:
    void start() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            // Gone with the tests, however they end.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The number and a newline, written once the server takes connections. -noreset: a
        // server resets when its last client leaves, and refuses connections while it does.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) {
            setenv("DISPLAY", (":" + number).c_str(), 1);
            for (int k = 0; k < 100; ++k) {
                Display* d = XOpenDisplay(nullptr);
                // Ours only while our server still runs: a display another took meanwhile is not.
                if (d && waitpid(pid, nullptr, WNOHANG) == 0) {
                    XCloseDisplay(d);
                    display = ":" + number;
                    return;
                }
                if (d) XCloseDisplay(d);
                usleep(20000);
            }
        }
        stop();
        unsetenv("DISPLAY");
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};
Server* server = nullptr;

struct Gesture {
    char what; // b, e, n (end), p (program)
    int32_t index;
    float value;
};

class Recorder final : public kvo::EditorGestures {
public:
    explicit Recorder(kvo::Plugin& p) : plugin(p) {}
    void beginEdit(int32_t index) noexcept override { log.push_back({'b', index, 0}); }
    void edit(int32_t index, float value) noexcept override {
        log.push_back({'e', index, value});
        plugin.setNormalized(index, value);
    }
    void endEdit(int32_t index) noexcept override { log.push_back({'n', index, 0}); }
    void selectProgram(int32_t program) noexcept override {
        log.push_back({'p', program, 0});
        plugin.applyProgram(program);
    }
    kvo::Plugin& plugin;
    std::vector<Gesture> log;
};

class EditorHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server || server->display.empty()) GTEST_SKIP() << "no Xvfb";
        api = kvo::editorLibrary();
        ASSERT_NE(api, nullptr) << "libtavimor-editor.so not found";
        link = std::make_unique<kvo::EditorLink>(*plugin, recorder);
        layout = tavimor::editor::buildLayout(*link->host());
        editor = api->open(link->host(), 0, 1.0);
        ASSERT_NE(editor, nullptr);
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        settle();
    }
    void TearDown() override {
        if (editor) api->close(editor);
        if (x) XCloseDisplay(x);
    }
    // Lets the server deliver, then the editor take it, as a host's idle timer would.
    void settle() {
        for (int k = 0; k < 4; ++k) {
            XSync(x, False);
            usleep(10000);
            api->idle(editor);
        }
    }
    const Widget& widgetOf(int32_t parameter, WidgetType type) const {
        for (const Widget& w : layout.widgets) {
            if (w.parameter == parameter && w.type == type) return w;
        }
        static const Widget none{};
        ADD_FAILURE() << "no widget for " << parameter;
        return none;
    }
    const Widget& programMenu() const { return widgetOf(-1, WidgetType::ProgramMenu); }
    void moveTo(double px, double py) {
        XTestFakeMotionEvent(x, -1, static_cast<int>(px), static_cast<int>(py), CurrentTime);
        settle();
    }
    void button(bool down) {
        XTestFakeButtonEvent(x, 1, down, CurrentTime);
        settle();
    }
    void click(const tavimor::editor::Rect& r) {
        moveTo(r.x + r.w / 2, r.y + r.h / 2);
        button(true);
        button(false);
    }
    void type(const std::vector<KeySym>& keys) {
        for (KeySym k : keys) {
            const KeyCode code = XKeysymToKeycode(x, k);
            XTestFakeKeyEvent(x, code, True, CurrentTime);
            XTestFakeKeyEvent(x, code, False, CurrentTime);
        }
        settle();
    }
    std::vector<unsigned long> pixels(const tavimor::editor::Rect& r) {
        return tavimor::editor::testing::windowPixels(x, api->window(editor), r);
    }

    std::unique_ptr<kvo::Plugin> plugin{kvo::createPlugin()};
    Recorder recorder{*plugin};
    const TavimorEditorApi* api = nullptr;
    std::unique_ptr<kvo::EditorLink> link;
    Layout layout;
    TavimorEditor* editor = nullptr;
    Display* x = nullptr;
};

TEST_F(EditorHost, DraggingAKnobUpIsOneGestureThatRaisesTheValue) {
    const Widget& knob = widgetOf(tavimor::kOutput, WidgetType::Knob);
    const float before = plugin->getNormalized(tavimor::kOutput);
    const double cx = knob.knob.x + knob.knob.w / 2, cy = knob.knob.y + knob.knob.h / 2;
    moveTo(cx, cy);
    button(true);
    moveTo(cx, cy - 20);
    moveTo(cx, cy - 40);
    button(false);
    ASSERT_GE(recorder.log.size(), 3u);
    EXPECT_EQ(recorder.log.front().what, 'b');
    EXPECT_EQ(recorder.log.back().what, 'n');
    for (const Gesture& g : recorder.log) EXPECT_EQ(g.index, tavimor::kOutput);
    // 40 of the 200 units of the whole travel.
    EXPECT_NEAR(plugin->getNormalized(tavimor::kOutput), before + 0.2f, 0.011f);
}

TEST_F(EditorHost, TheWheelAndADoubleClickEditInWholeGestures) {
    const Widget& knob = widgetOf(tavimor::kChorusRate, WidgetType::Knob);
    moveTo(knob.knob.x + 20, knob.knob.y + 20);
    XTestFakeButtonEvent(x, 4, True, CurrentTime);
    XTestFakeButtonEvent(x, 4, False, CurrentTime);
    settle();
    EXPECT_NEAR(plugin->getNormalized(tavimor::kChorusRate), 0.51f, 1e-4f);
    button(true);
    button(false);
    button(true);
    button(false);
    EXPECT_FLOAT_EQ(plugin->getNormalized(tavimor::kChorusRate), 0.5f); // the default
    ASSERT_FALSE(recorder.log.empty());
    EXPECT_EQ(recorder.log.back().what, 'n');
}

TEST_F(EditorHost, ATypedValueIsParsedByTheFrameworkAndABadOneChangesNothing) {
    const Widget& knob = widgetOf(tavimor::kOutput, WidgetType::Knob);
    click(knob.valueBox);
    type({XK_minus, XK_6, XK_Return});
    float expected = 0.0f;
    ASSERT_TRUE(plugin->parseValue(tavimor::kOutput, "-6", expected));
    EXPECT_FLOAT_EQ(plugin->getNormalized(tavimor::kOutput), expected);
    EXPECT_EQ(plugin->parameterDisplay(tavimor::kOutput), "-6.0");

    click(knob.valueBox);
    type({XK_x, XK_y, XK_Return, XK_Escape});
    EXPECT_FLOAT_EQ(plugin->getNormalized(tavimor::kOutput), expected);
}

TEST_F(EditorHost, PickingAProgramFromTheMenuSelectsIt) {
    click(programMenu().box);
    const int32_t pick = 5;
    const tavimor::editor::Rect& b = programMenu().box;
    moveTo(b.x + 40, b.y + b.h + 2 + 4 + tavimor::editor::kMenuRow * (pick + 0.5));
    button(true);
    button(false);
    EXPECT_EQ(plugin->currentProgram, pick);
    ASSERT_FALSE(recorder.log.empty());
    EXPECT_EQ(recorder.log.back().what, 'p');
    EXPECT_EQ(recorder.log.back().index, pick);
}

TEST_F(EditorHost, AValueTheHostSetsRedrawsOnlyThatControl) {
    const Widget& knob = widgetOf(tavimor::kFlangerDepth, WidgetType::Knob);
    const Widget& other = widgetOf(tavimor::kFlangerMix, WidgetType::Knob);
    const auto knobBefore = pixels(knob.box);
    const auto otherBefore = pixels(other.box);
    plugin->setNormalized(tavimor::kFlangerDepth, 0.1f);
    settle();
    EXPECT_NE(pixels(knob.box), knobBefore);
    EXPECT_EQ(pixels(other.box), otherBefore);
    EXPECT_TRUE(recorder.log.empty()); // the host's own change is not echoed back to it
}

TEST_F(EditorHost, OpensAndClosesManyTimesAndTwoAtOnce) {
    TavimorEditor* large = api->open(link->host(), 0, 2.0);
    ASSERT_NE(large, nullptr);
    uint32_t w = 0, h = 0;
    api->size(large, &w, &h);
    EXPECT_EQ(w, static_cast<uint32_t>(2 * tavimor::editor::kBaseWidth));
    api->close(large);
    for (int k = 0; k < 200; ++k) {
        TavimorEditor* e = api->open(link->host(), 0, 1.0);
        ASSERT_NE(e, nullptr);
        api->idle(e);
        api->close(e);
    }

    // A second instance's editor over the first: the X connection both share hands a drag to the
    // window it happened in, and to no other.
    std::unique_ptr<kvo::Plugin> otherPlugin(kvo::createPlugin());
    Recorder otherRecorder(*otherPlugin);
    kvo::EditorLink otherLink(*otherPlugin, otherRecorder);
    TavimorEditor* other = api->open(otherLink.host(), 0, 1.0);
    ASSERT_NE(other, nullptr);
    auto both = [&] {
        for (int k = 0; k < 4; ++k) {
            XSync(x, False);
            usleep(10000);
            api->idle(editor);
            api->idle(other);
        }
    };
    both();
    const Widget& knob = widgetOf(tavimor::kOutput, WidgetType::Knob);
    const int cx = static_cast<int>(knob.knob.x + knob.knob.w / 2);
    const int cy = static_cast<int>(knob.knob.y + knob.knob.h / 2);
    XTestFakeMotionEvent(x, -1, cx, cy, CurrentTime);
    both();
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    both();
    XTestFakeMotionEvent(x, -1, cx, cy - 40, CurrentTime);
    both();
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    both();
    api->close(other);
    EXPECT_FALSE(otherRecorder.log.empty());
    EXPECT_TRUE(recorder.log.empty());
    EXPECT_GT(otherPlugin->getNormalized(tavimor::kOutput),
              plugin->getNormalized(tavimor::kOutput));
}

// A host may destroy its own window, and with it the editor's, before it closes the editor: the
// editor's late requests on a window that is gone end nothing, not even the host's process.
TEST_F(EditorHost, ClosesAfterTheHostDestroyedItsWindow) {
    const Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(x, parent);
    XSync(x, False);
    TavimorEditor* embedded = api->open(link->host(), parent, 1.0);
    ASSERT_NE(embedded, nullptr);
    settle();
    api->idle(embedded);
    XDestroyWindow(x, parent);
    XSync(x, False);
    api->idle(embedded);
    api->close(embedded);
    // The connection the editors share still serves the next one.
    TavimorEditor* next = api->open(link->host(), 0, 1.0);
    ASSERT_NE(next, nullptr);
    api->idle(next);
    api->close(next);
}

// An open editor that nothing changes, driven by a host's 30 Hz timer, costs the host's process
// no more than 1 % of one core: it draws nothing.
TEST_F(EditorHost, IdleWithNothingChangingCostsUnderOnePercentOfACore) {
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    auto wall = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    // Past the tooltip's delay: the pointer may rest on a control.
    for (int k = 0; k < 30; ++k) {
        usleep(33000);
        api->idle(editor);
    }
    const double cpu0 = cpu(), wall0 = wall();
    while (wall() - wall0 < 2.0) {
        usleep(33000);
        api->idle(editor);
    }
    const double share = (cpu() - cpu0) / (wall() - wall0);
    EXPECT_LT(share, 0.01) << "of one core";
}

// The host's audio thread runs blocks, and reads the LFO phases' cells the editor reads, while
// the main thread opens, idles and closes editors; nothing waits on the other.
TEST(EditorThreads, OpensAndClosesWhileAudioRuns) {
    if (!server || server->display.empty()) GTEST_SKIP() << "no Xvfb";
    const TavimorEditorApi* api = kvo::editorLibrary();
    ASSERT_NE(api, nullptr);
    std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
    plugin->setSampleRate(48000.0);
    plugin->setBlockSize(256);
    plugin->activate();
    Recorder recorder(*plugin);
    kvo::EditorLink link(*plugin, recorder);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(256, 0.25f), right(256, -0.25f), outLeft(256), outRight(256);
        float* in[] = {left.data(), right.data()};
        float* out[] = {outLeft.data(), outRight.data()};
        while (!stop.load(std::memory_order_relaxed)) {
            plugin->processBlock(in, out, 256);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int k = 0; k < 20; ++k) {
        TavimorEditor* e = api->open(link.host(), 0, 1.0);
        ASSERT_NE(e, nullptr);
        for (int i = 0; i < 3; ++i) {
            usleep(5000);
            api->idle(e);
        }
        api->close(e);
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 0);
}

// The lights follow the LFOs while any link lives, a second one outliving the first included;
// blocks with none publish nothing, so the host without an editor pays nothing for them.
TEST(EditorLink, ThePhasesFollowTheLfosWhileALinkLives) {
    std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
    plugin->setSampleRate(48000.0);
    plugin->setBlockSize(256);
    for (int32_t i = 0; i < plugin->parameterCount(); ++i) {
        const std::string& id = plugin->params[static_cast<size_t>(i)].id;
        if (id == "phon" || id == "flon" || id == "chon" || id == "vbon" || id == "tron")
            plugin->setPlain(i, 1.0f);
    }
    plugin->activate();
    std::vector<float> left(256, 0.25f), right(256, -0.25f), outLeft(256), outRight(256);
    float* in[] = {left.data(), right.data()};
    float* out[] = {outLeft.data(), outRight.data()};
    const int32_t lfos = plugin->lfoCount;
    ASSERT_GT(lfos, 0);
    auto phasesAfterABlock = [&](const kvo::EditorLink& link) {
        plugin->processBlock(in, out, 256);
        std::vector<float> phases(static_cast<size_t>(lfos));
        link.host()->lfoPhases(link.host()->context, phases.data(), lfos);
        return phases;
    };
    Recorder recorder(*plugin);
    auto first = std::make_unique<kvo::EditorLink>(*plugin, recorder);
    std::vector<float> last = phasesAfterABlock(*first);
    kvo::EditorLink second(*plugin, recorder);
    first.reset();
    for (int k = 0; k < 4; ++k) {
        const std::vector<float> now = phasesAfterABlock(second);
        for (int32_t m = 0; m < lfos; ++m) {
            const size_t at = static_cast<size_t>(m);
            EXPECT_NE(now[at], last[at]) << "LFO " << m << ", block " << k;
            EXPECT_GE(now[at], 0.0f);
            EXPECT_LT(now[at], 1.0f);
        }
        last = now;
    }
}

TEST(EditorSize, KeepsItsAspectRatio) {
    const TavimorEditorApi* api = kvo::editorLibrary();
    ASSERT_NE(api, nullptr);
    uint32_t w = 2000, h = 2000;
    api->adjustSize(&w, &h);
    EXPECT_EQ(w, 2000u);
    EXPECT_NEAR(static_cast<double>(h),
                2000 * tavimor::editor::kBaseHeight / tavimor::editor::kBaseWidth, 1.0);
}

TEST(EditorWithoutDisplay, RefusesCleanly) {
    const TavimorEditorApi* api = kvo::editorLibrary();
    ASSERT_NE(api, nullptr);
    std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
    Recorder recorder(*plugin);
    kvo::EditorLink link(*plugin, recorder);
    const char* was = std::getenv("DISPLAY");
    const std::string saved = was ? was : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(api->open(link.host(), 0, 1.0), nullptr);
    if (was) setenv("DISPLAY", saved.c_str(), 1);
}

// Every control lies inside its panel and no two overlap: nothing is clipped or drawn over.
TEST(EditorLayout, ControlsStayInsideTheirPanelsApart) {
    std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
    Recorder recorder(*plugin);
    kvo::EditorLink link(*plugin, recorder);
    const Layout layout = tavimor::editor::buildLayout(*link.host());
    std::vector<int32_t> placed(static_cast<size_t>(plugin->parameterCount()), 0);
    for (size_t i = 0; i < layout.widgets.size(); ++i) {
        const Widget& a = layout.widgets[i];
        if (a.parameter >= 0) ++placed[static_cast<size_t>(a.parameter)];
        const tavimor::editor::Rect outer =
            a.panel >= 0 ? layout.panels[static_cast<size_t>(a.panel)].box
                         : tavimor::editor::Rect{0, 0, layout.width, layout.height};
        EXPECT_TRUE(a.box.x >= outer.x && a.box.y >= outer.y &&
                    a.box.x + a.box.w <= outer.x + outer.w &&
                    a.box.y + a.box.h <= outer.y + outer.h)
            << a.label;
        for (size_t j = i + 1; j < layout.widgets.size(); ++j) {
            const tavimor::editor::Rect& b = layout.widgets[j].box;
            const bool apart = a.box.x + a.box.w <= b.x || b.x + b.w <= a.box.x ||
                               a.box.y + a.box.h <= b.y || b.y + b.h <= a.box.y;
            EXPECT_TRUE(apart) << a.label << " and " << layout.widgets[j].label;
        }
    }
    for (size_t p = 0; p < placed.size(); ++p) EXPECT_EQ(placed[p], 1) << "parameter " << p;
}

} // namespace

int main(int argc, char** argv) {
#ifdef TAVIMOR_LSAN_SUPPRESSIONS
    // Under the leak checker: whole stacks, through libraries built without frame pointers, so
    // that the suppressions name the font caches and nothing else. The checker reads them as the
    // program starts, so it starts again with them; the programs it runs inherit them.
    if (!std::getenv("TAVIMOR_LEAK_OPTIONS")) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0").c_str(),
               1);
        setenv("LSAN_OPTIONS", "suppressions=" TAVIMOR_LSAN_SUPPRESSIONS, 1);
        setenv("TAVIMOR_LEAK_OPTIONS", "1", 1);
        execv("/proc/self/exe", argv);
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    // A copy run by the test of a missing editor library: it needs no server of its own.
    if (!std::getenv("TAVIMOR_WITHOUT_EDITOR")) {
        server = new Server;
        ::testing::AddGlobalTestEnvironment(server);
    }
    return RUN_ALL_TESTS();
}
