// The LV2 editor in Debian's jalv, as a user meets it: jalv.gtk3 and jalv.qt5 embed the bundle's
// X11 UI through suil, on an Xvfb server and a dummy-backend JACK server of the test's own, with a
// home folder of its own for jalv's presets. The pointer and keys go in through XTest; what jalv
// holds is read back from a preset it saves, and what the editor shows from its window's pixels.
#include "editor/layout.h"
#include "host/editor/link.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib's macros (None, Bool) would rename gtest's own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/editor_targets.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Values = std::map<std::string, double>;
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool poll(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    for (auto start = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - start < limit; std::this_thread::sleep_for(50ms))
        if (done()) return true;
    return done();
}

// A child with its output in `log` and the given environment added; ended when it goes out of
// scope (SIGTERM, then SIGKILL).
class Child {
public:
    // Descriptors without FD_CLOEXEC are inherited (Xvfb's -displayfd).
    Child(const std::vector<std::string>& args, const std::string& log,
          const std::vector<std::string>& env = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> environment(env);
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() {
        if (pid <= 0) return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            exitStatus = status;
            return false;
        }
        return true;
    }
    // The wait status once it ended by itself within `limit`; -1 if it had to be ended.
    int waitFor(std::chrono::milliseconds limit) {
        if (poll(limit, [&] { return !running(); })) return exitStatus;
        stop();
        return -1;
    }
    void stop() {
        if (!running()) return;
        kill(pid, SIGTERM);
        if (poll(2s, [&] { return !running(); })) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    pid_t pid = -1;
    int exitStatus = -1;
};

struct Gestures final : kvo::EditorGestures {
    void beginEdit(int32_t) noexcept override {}
    void edit(int32_t, float) noexcept override {}
    void endEdit(int32_t) noexcept override {}
    void selectProgram(int32_t) noexcept override {}
};

// The port values of one preset's Turtle: a saved one, or one block of presets.ttl.
Values portValues(const std::string& turtle) {
    static const std::regex port(
        R"re(lv2:symbol\s+"([A-Za-z0-9_]+)"\s*;\s*pset:value\s+([-+0-9.eE]+))re");
    Values values;
    for (auto m = std::sregex_iterator(turtle.begin(), turtle.end(), port);
         m != std::sregex_iterator(); ++m)
        values[(*m)[1].str()] = std::stod((*m)[2].str());
    return values;
}

// The factory presets by label, from the bundle's presets.ttl.
std::map<std::string, Values> factoryPresets() {
    const std::string text = readFile(fs::path(TAVIMOR_LV2_PATH) / "tavimor.lv2/presets.ttl");
    std::map<std::string, Values> presets;
    static const std::regex label(R"re(rdfs:label\s+"([^"]+)")re");
    size_t at = 0;
    while ((at = text.find("\n<urn:kvo:tavimor:preset:", at)) != std::string::npos) {
        const size_t end = text.find("\n<", at + 1);
        const std::string block = text.substr(at, end == std::string::npos ? end : end - at);
        std::smatch m;
        if (std::regex_search(block, m, label)) presets[m[1].str()] = portValues(block);
        at = end == std::string::npos ? text.size() : end;
    }
    return presets;
}

// Every value of `a` is in `b` (a saved state also holds the host's bypass port).
bool holds(const Values& b, const Values& a) {
    for (const auto& [symbol, value] : a) {
        const auto other = b.find(symbol);
        if (other == b.end() || std::fabs(other->second - value) > 1e-3 * (1 + std::fabs(value)))
            return false;
    }
    return true;
}

class RealHost : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = fs::path(TAVIMOR_TEST_OUTPUT) / ("host-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir / "home/.lv2");
        startX();
        if (display.empty()) GTEST_SKIP() << "no Xvfb: " << readFile(dir / "xvfb.log");
        x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
        jackName = "tavimor-host-" + std::to_string(getpid());
        env = {"DISPLAY=" + display,
               "HOME=" + (dir / "home").string(),
               "LV2_PATH=" TAVIMOR_LV2_PATH,
               "JACK_DEFAULT_SERVER=" + jackName,
               "JACK_NO_START_SERVER=1",
               "XDG_RUNTIME_DIR=" + (dir / "home").string(),
               "NO_AT_BRIDGE=1",
               "GSETTINGS_BACKEND=memory"};
        jackd =
            std::make_unique<Child>(std::vector<std::string>{"jackd", "-n", jackName, "-d", "dummy",
                                                             "-r", "48000", "-p", "256"},
                                    (dir / "jackd.log").string(), env);
        const std::string probe = "JACK_DEFAULT_SERVER=" + jackName +
                                  " JACK_NO_START_SERVER=1 timeout 5 jack_lsp >/dev/null 2>&1";
        if (!poll(10s, [&] { return std::system(probe.c_str()) == 0; }))
            GTEST_SKIP() << "JACK cannot start here: " << readFile(dir / "jackd.log");
        layout = tavimor::editor::buildLayout(*link.host());
    }
    void TearDown() override {
        jalv.reset();
        jackd.reset();
        if (x) XCloseDisplay(x);
        xvfb.reset();
    }

    void startX() {
        int fds[2];
        if (pipe(fds) != 0) return;
        // The write end stays open in the child only: -displayfd writes the number there.
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        xvfb = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     "1280x720x24", "-nolisten", "tcp", "-noreset"},
            (dir / "xvfb.log").string());
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }

    void startJalv(const std::string& program) {
        ASSERT_FALSE(program.empty()) << "not installed";
        jalv = std::make_unique<Child>(std::vector<std::string>{program, "urn:kvo:tavimor"},
                                       (dir / "jalv.log").string(), env);
    }
    std::string jalvLog() { return readFile(dir / "jalv.log"); }

    // The host's window, titled with the plug-in's name, and the editor's window: the largest
    // window without children inside it, which is the one the editor made.
    bool findWindows() {
        top = editor = 0;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return false;
        for (unsigned i = 0; i < count && !top; ++i) {
            char* title = nullptr;
            if (XFetchName(x, children[i], &title) && title && std::string(title) == "Tavimor")
                top = children[i];
            if (title) XFree(title);
        }
        if (children) XFree(children);
        if (!top) return false;
        long best = 0;
        std::function<void(Window)> walk = [&](Window w) {
            Window r = 0, p = 0, *kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(x, w, &r, &p, &kids, &n)) return;
            XWindowAttributes a;
            if (n == 0 && w != top && XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable &&
                static_cast<long>(a.width) * a.height > best) {
                best = static_cast<long>(a.width) * a.height;
                editor = w;
            }
            for (unsigned i = 0; i < n; ++i) walk(kids[i]);
            if (kids) XFree(kids);
        };
        walk(top);
        return editor != 0;
    }

    std::vector<unsigned long> pixels(const tavimor::editor::Rect& base) {
        return tavimor::editor::testing::windowPixels(x, editor, scaled(base));
    }
    tavimor::editor::Rect scaled(const tavimor::editor::Rect& r) const {
        return {std::floor(r.x * zoom), std::floor(r.y * zoom), std::ceil(r.w * zoom),
                std::ceil(r.h * zoom)};
    }
    // The editor is up and drawn: its window found, and its picture more than a blank.
    // The editor is up, at the size its host settles on, and drawn: its picture more than a
    // blank.
    bool waitForEditor() {
        int width = 0, height = 0;
        return poll(30s, [&] {
            XWindowAttributes a;
            if (!findWindows() || !XGetWindowAttributes(x, editor, &a) || a.width < 300)
                return false;
            // A wrapper may size it again once its own window is up.
            const bool settled = a.width == width && a.height == height;
            width = a.width;
            height = a.height;
            if (!settled) {
                std::this_thread::sleep_for(700ms);
                return false;
            }
            zoom = tavimor::editor::zoomFor(static_cast<uint32_t>(width),
                                            static_cast<uint32_t>(height));
            std::vector<unsigned long> colours = pixels({0, 0, layout.width, layout.height});
            std::sort(colours.begin(), colours.end());
            return std::unique(colours.begin(), colours.end()) - colours.begin() > 50;
        });
    }
    // The pointer off jalv's window, where no tooltip of the editor follows it.
    void moveAway() { moveTo(DefaultRootWindow(x), 1270, 710); }
    // Every control's pixels once two looks a moment apart agree: menus and dialogs gone and
    // what they covered drawn again.
    std::map<int32_t, std::vector<unsigned long>> settledControls() {
        auto look = [&] {
            std::map<int32_t, std::vector<unsigned long>> seen;
            for (const auto& w : layout.widgets)
                if (w.parameter >= 0 && !seen.count(w.parameter)) seen[w.parameter] = pixels(w.box);
            return seen;
        };
        auto last = look();
        poll(10s, [&] {
            std::this_thread::sleep_for(300ms);
            auto now = look();
            const bool same = now == last;
            last = std::move(now);
            return same;
        });
        return last;
    }
    bool changesWithin(const tavimor::editor::Rect& r, const std::vector<unsigned long>& before) {
        return poll(5s, [&] { return pixels(r) != before; });
    }

    const tavimor::editor::Widget& widgetOf(int32_t parameter) const {
        for (const auto& w : layout.widgets)
            if (w.parameter == parameter) return w;
        static const tavimor::editor::Widget none{};
        ADD_FAILURE() << "no widget for " << parameter;
        return none;
    }
    int32_t indexOf(const std::string& symbol) const {
        for (size_t i = 0; i < plugin->params.size(); ++i)
            if (plugin->params[i].id == symbol) return static_cast<int32_t>(i);
        return -1;
    }

    void moveTo(Window w, double px, double py) {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(x, w, DefaultRootWindow(x), static_cast<int>(px),
                              static_cast<int>(py), &rx, &ry, &child);
        XTestFakeMotionEvent(x, -1, rx, ry, CurrentTime);
        XSync(x, False);
        std::this_thread::sleep_for(60ms);
    }
    void button(bool down) {
        XTestFakeButtonEvent(x, 1, down, CurrentTime);
        XSync(x, False);
        std::this_thread::sleep_for(60ms);
    }
    void keys(const std::vector<KeySym>& syms) {
        for (KeySym k : syms) {
            const KeyCode code = XKeysymToKeycode(x, k);
            XTestFakeKeyEvent(x, code, True, CurrentTime);
            XTestFakeKeyEvent(x, code, False, CurrentTime);
            XSync(x, False);
            std::this_thread::sleep_for(150ms);
        }
    }
    // Keys for jalv's own window: the pointer on its menu bar, out of the editor, which would
    // take them otherwise; there is no window manager to give the focus.
    void focusMenuBar() {
        moveTo(top, 400, 5);
        XSetInputFocus(x, top, RevertToParent, CurrentTime);
        XSync(x, False);
        std::this_thread::sleep_for(200ms);
    }
    // jalv.gtk3's Presets menu: F10 opens the menu bar, Right the second menu.
    void openPresetsMenu() {
        focusMenuBar();
        keys({XK_F10, XK_Right});
    }
    Window windowTitled(const std::string& title) {
        Window found = 0;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* t = nullptr;
            XWindowAttributes a;
            if (XFetchName(x, children[i], &t) && t && title == t &&
                XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
                found = children[i];
            if (t) XFree(t);
        }
        if (children) XFree(children);
        return found;
    }
    // Presets > Save Preset..., typed name, Enter; the values jalv saved.
    Values savePreset(const std::string& name) {
        openPresetsMenu();
        keys({XK_Down, XK_Return});
        Window dialog = 0;
        if (!poll(10s, [&] { return (dialog = windowTitled("Save Preset")) != 0; })) {
            ADD_FAILURE() << "no Save Preset dialog";
            return {};
        }
        // Its name entry has the focus inside it; the window needs it from us, once the
        // dialog has drawn itself.
        std::this_thread::sleep_for(1s);
        XMoveWindow(x, dialog, 0, 0);
        moveTo(dialog, 300, 300);
        XSetInputFocus(x, dialog, RevertToParent, CurrentTime);
        XSync(x, False);
        std::this_thread::sleep_for(300ms);
        std::vector<KeySym> typed;
        for (char c : name) typed.push_back(static_cast<KeySym>(c));
        keys(typed);
        fs::path saved;
        // The entry's completion may take the first Enter while it looks for the name.
        for (int attempt = 0; attempt < 3 && saved.empty() && windowTitled("Save Preset");
             ++attempt) {
            std::this_thread::sleep_for(500ms);
            keys({XK_Return});
            poll(3s, [&] {
                for (const auto& e : fs::recursive_directory_iterator(dir / "home/.lv2"))
                    if (e.path().filename() == name + ".ttl") saved = e.path();
                return !saved.empty();
            });
        }
        if (saved.empty()) {
            std::system(("DISPLAY=" + display + " import -window root '" +
                         (dir / (name + ".png")).string() + "'")
                            .c_str());
            ADD_FAILURE() << "jalv saved no preset " << name;
        }
        moveAway();
        return saved.empty() ? Values{} : portValues(readFile(saved));
    }
    // The screen as it is, for a failure's reader: NAME.png in the test's folder.
    void snapshot(const std::string& name) {
        (void)!std::system(("DISPLAY=" + display + " import -window root '" +
                            (dir / (name + ".png")).string() + "' 2>/dev/null")
                               .c_str());
    }
    // Asks jalv's window to close, as a window manager's close button does.
    void closeWindow() {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = top;
        e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, top, False, NoEventMask, &e);
        XSync(x, False);
    }

    fs::path dir;
    std::string display, jackName;
    std::vector<std::string> env;
    std::unique_ptr<Child> xvfb, jackd, jalv;
    Display* x = nullptr;
    Window top = 0, editor = 0;
    double zoom = 1.0;
    std::unique_ptr<kvo::Plugin> plugin{kvo::createPlugin()};
    Gestures gestures;
    kvo::EditorLink link{*plugin, gestures};
    tavimor::editor::Layout layout;
};

TEST_F(RealHost, JalvGtk3EmbedsTheEditorTakesADragAndMovesTheKnobsToAPresetItPicks) {
    if (std::string(TAVIMOR_JALV_GTK3).empty()) GTEST_SKIP() << "no jalv.gtk3";
    startJalv(TAVIMOR_JALV_GTK3);
    ASSERT_TRUE(waitForEditor()) << "no editor embedded in jalv.gtk3: " << jalvLog();
    Window parent = 0, root = 0, *kids = nullptr;
    unsigned n = 0;
    XQueryTree(x, editor, &root, &parent, &kids, &n);
    if (kids) XFree(kids);
    EXPECT_NE(parent, DefaultRootWindow(x)) << "the editor is a window of its own, not embedded";

    // A drag up on the output level, seen in the knob and in what jalv saves.
    const int32_t out = indexOf("out");
    ASSERT_GE(out, 0);
    const auto& knob = widgetOf(out);
    const auto before = pixels(knob.box);
    const double cx = (knob.knob.x + knob.knob.w / 2) * zoom;
    const double cy = (knob.knob.y + knob.knob.h / 2) * zoom;
    moveTo(editor, cx, cy);
    button(true);
    for (int step = 1; step <= 4; ++step) moveTo(editor, cx, cy - 10 * step);
    button(false);
    EXPECT_TRUE(changesWithin(knob.box, before)) << "the dragged knob looks the same";
    // Named to sort after the factory presets in jalv's menu.
    const Values dragged = savePreset("zdragged");
    ASSERT_TRUE(dragged.count("out")) << jalvLog();
    // 40 pixels of the 200 for the whole travel, from 0 dB: well above it.
    EXPECT_GT(dragged.at("out"), 3.0);
    EXPECT_LT(dragged.at("out"), 12.0);

    // A factory preset from jalv's menu: the fifth after the two menu commands. Whichever it is
    // in jalv's order, what jalv then holds is one of the factory presets, and every control it
    // moved is drawn anew. jalv's order puts the presets saved here anywhere among them, so a
    // pick that lands on one of those (which holds the dragged values) moves on to the next.
    std::map<int32_t, std::vector<unsigned long>> shown, after;
    std::string label;
    Values preset;
    for (int attempt = 0; attempt < 3 && label.empty(); ++attempt) {
        shown = settledControls();
        openPresetsMenu();
        std::vector<KeySym> pick(static_cast<size_t>(7 + attempt), XK_Down);
        pick.push_back(XK_Return);
        keys(pick);
        moveAway();
        std::this_thread::sleep_for(500ms);
        after = settledControls();
        const Values picked = savePreset("zpicked" + std::to_string(attempt));
        for (const auto& [name, values] : factoryPresets())
            if (holds(picked, values)) label = name, preset = values;
    }
    ASSERT_FALSE(label.empty()) << "jalv holds no factory preset after the pick";
    int moved = 0;
    for (const auto& [symbol, value] : preset) {
        if (std::fabs(value - dragged.at(symbol)) < 1e-3) continue;
        const int32_t index = indexOf(symbol);
        ASSERT_GE(index, 0) << symbol;
        ++moved;
        EXPECT_NE(after.at(index), shown.at(index))
            << symbol << " moved to " << value << " in \"" << label << "\" but looks the same";
    }
    EXPECT_GT(moved, 0);

    closeWindow();
    EXPECT_EQ(jalv->waitFor(10s), 0) << "jalv.gtk3 did not end cleanly: " << jalvLog();
}

TEST_F(RealHost, JalvQt5EmbedsTheEditorWholeAndClosesCleanly) {
    if (std::string(TAVIMOR_JALV_QT5).empty()) GTEST_SKIP() << "no jalv.qt5";
    startJalv(TAVIMOR_JALV_QT5);
    ASSERT_TRUE(waitForEditor()) << "no editor embedded in jalv.qt5: " << jalvLog();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x, editor, &a));
    // The whole chain is drawn, at whatever width the wrapper gives: the column just inside the
    // right edge of the picture is the window's margin, not a panel cut through.
    const auto edge = pixels({layout.width - 3, 2, 1, layout.height - 4});
    ASSERT_FALSE(edge.empty());
    EXPECT_EQ(std::count(edge.begin(), edge.end(), edge.front()),
              static_cast<std::ptrdiff_t>(edge.size()))
        << "the editor is clipped at " << a.width << " wide";
    closeWindow();
    EXPECT_EQ(jalv->waitFor(10s), 0) << "jalv.qt5 did not end cleanly: " << jalvLog();
}

} // namespace
