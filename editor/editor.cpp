// The editor: one X11 window drawn with cairo, the signal chain as panels from left to right.
// Everything it knows of the plug-in comes through the host struct; it keeps only what it drew,
// so an idle call that finds nothing changed draws nothing.
#include "editor/interface.h"
#include "editor/layout.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

namespace tavimor::editor {
// Connection holds pointers to editors before the class is defined. The one Connection member that
// looks inside an Editor, drain, is therefore defined below the class.
class Editor;

namespace {

// --- the few constants every colour and size comes from
struct Colour {
    double r, g, b;
};
constexpr Colour kBackground = {0.105, 0.115, 0.135};
constexpr Colour kInk = {0.90, 0.91, 0.93};
constexpr Colour kAccent = {0.95, 0.62, 0.22};
constexpr double kFontSize = 11.0; // base units at 1×

// Linear blend per channel: t = 0 gives a, t = 1 gives b. Nothing clamps t, so a caller has to
// keep it within 0 to 1; the light in paintPanel does so with 0.25 + 0.75 * level, where level
// runs from 0 to 1.
Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
// Surfaces and secondary inks are points on the line from background to ink, so a change to either
// end moves them together. The red of kPanel is 0.105 + (0.90 - 0.105) * 0.06, about 0.153.
const Colour kPanel = mix(kBackground, kInk, 0.06);
const Colour kEdge = mix(kBackground, kInk, 0.16);
const Colour kTrack = mix(kBackground, kInk, 0.22);
const Colour kMuted = mix(kBackground, kInk, 0.58);

constexpr double kPi = 3.14159265358979323846;
// Cairo's y axis points down, so angles grow clockwise on screen. A value v sits at kArcStart + v
// * kArcSweep: 0 at 0.75 pi (lower left), 0.5 at 1.5 pi (straight up), 1 at 2.25 pi (lower right).
constexpr double kArcStart = 0.75 * kPi; // the knob's sweep, from lower left to lower right
constexpr double kArcSweep = 1.5 * kPi;
constexpr double kTooltipDelay = 0.6; // seconds of a still pointer
constexpr double kDoubleClick = 0.35;
constexpr double kTooltipWidth = 230;
constexpr double kTooltipLine = 15;

// Monotonic seconds, unaffected by changes to the wall clock. These are compared with stillSince
// alone; click times come from the X events' own timestamps, and the two must not be mixed.
double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void setColour(cairo_t* cr, Colour c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Leaves a closed path for the caller to fill or stroke. The four arcs run clockwise from the top
// right corner, and cairo joins each to the next with a straight edge. The new sub-path keeps a
// line from an earlier current point out of the shape; the radius should not exceed half the
// shorter side.
void roundedRect(cairo_t* cr, const Rect& r, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.x + r.w - radius, r.y + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, r.x + r.w - radius, r.y + r.h - radius, radius, 0, kPi / 2);
    cairo_arc(cr, r.x + radius, r.y + r.h - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, kPi, 1.5 * kPi);
    cairo_close_path(cr);
}

enum class Align { Left, Centre, Right };

// Text inside `box`, vertically centred, its size reduced until it fits: nothing is clipped at
// any scale.
void text(cairo_t* cr, const std::string& s, const Rect& box, Align align, double size,
          bool bold = false) {
    if (s.empty() || box.w <= 0) return;
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // Width is taken as proportional to font size, so one correction is enough: an advance of 120
    // in a box 60 wide turns size 11 into 5.5. The extents are read again because the alignment
    // below uses the reduced advance.
    if (e.x_advance > box.w && e.x_advance > 0) {
        cairo_set_font_size(cr, size * box.w / e.x_advance);
        cairo_text_extents(cr, s.c_str(), &e);
    }
    cairo_font_extents_t f;
    cairo_font_extents(cr, &f);
    double x = box.x;
    if (align == Align::Centre) x = box.x + (box.w - e.x_advance) / 2;
    if (align == Align::Right) x = box.x + box.w - e.x_advance;
    // The baseline that leaves equal space above the ascent and below the descent. With a box 15
    // high, ascent 10 and descent 3 it lies at 11, so the line covers 1 to 14. Using font extents
    // rather than the string's own keeps labels with and without descenders on one baseline.
    const double y = box.y + (box.h + f.ascent - f.descent) / 2;
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, s.c_str());
    cairo_new_path(cr); // the next arc must not start with a line from the text's end
}

// One X connection per display name for every editor of the process, opened by the first editor
// and kept: cairo 1.16 marks its per-display device finished before it lets go of the device's
// screens and fonts, so each display it drew on and that is then closed leaks them. A connection
// per editor would grow with every open; one kept grows by nothing. The editors of two instances
// share it, so it hands each event to the editor whose window it is. [the editors' thread]
struct Connection {
    std::string name;
    Display* display = nullptr;
    // Not owned. openWindow adds an editor and closeWindow removes it, which the destructor also
    // runs, so no pointer here outlives its editor.
    std::vector<Editor*> editors;

    static Connection* to(const char* name);
    void drain();
};

// Held by a pointer, never destroyed: a connection outlives every static destructor, so the
// last editor a host closes at exit finds it.
std::vector<Connection*>* connections = nullptr;

// Looks the name up exactly as written before opening anything, so ":0" and ":0.0" count as two
// displays and get a connection each. A failed open adds nothing to the list, and the next editor
// tries again.
Connection* Connection::to(const char* name) {
    // The environment's display, as XOpenDisplay would take it; none means no editor.
    if (!name || !*name) return nullptr;
    if (!connections) connections = new std::vector<Connection*>;
    for (Connection* c : *connections) {
        if (c->name == name) return c;
    }
    Display* display = XOpenDisplay(name);
    if (!display) return nullptr;
    auto* c = new Connection{name, display, {}};
    connections->push_back(c);
    return c;
}

// While the editor works, an error of its own connection is dropped, not handed to Xlib's default
// handler, which ends the process: a host may destroy its window, and with it the editor's,
// before it closes the editor. Only the editor's calls read its connection, so its errors arrive
// inside them. Another connection's go to the handler the host had.
int (*hostErrorHandler)(Display*, XErrorEvent*) = nullptr;

// Xlib has one error handler for the whole process, so this one has to sort errors by display.
// Those of a connection in the list end here; the rest go on to the handler that was installed
// before the trap.
int dropOwnErrors(Display* display, XErrorEvent* error) {
    if (connections) {
        for (const Connection* c : *connections) {
            if (c->display == display) return 0;
        }
    }
    return hostErrorHandler ? hostErrorHandler(display, error) : 0;
}

// Installs dropOwnErrors for one scope and puts the former handler back at its end. It belongs
// around each entry point that talks to X, built before the first request and destroyed after the
// last. Copying is barred because a second destructor would restore the handler twice.
class ErrorTrap {
public:
    ErrorTrap() : previous(XSetErrorHandler(&dropOwnErrors)) {
        // A trap inside another trap finds dropOwnErrors already installed. Saving that as the
        // host's handler would make dropOwnErrors call itself for a foreign display, so the
        // handler saved earlier is kept.
        if (previous != &dropOwnErrors) hostErrorHandler = previous;
    }
    ~ErrorTrap() { XSetErrorHandler(previous); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    int (*previous)(Display*, XErrorEvent*);
};

} // namespace

// What one control showed when it was last drawn.
struct Shown {
    // Outside the normalized range 0 to 1, so a widget with a parameter differs from its fresh
    // entry at the first poll and gets its text fetched.
    float value = -1.0f;
    bool hot = false;
    bool dim = false;
    bool editing = false;
    std::string text;
};

// Works in a cycle driven by idle: queued events change the interaction state or call the host,
// poll compares the host's values and that state with what was last drawn, and present repaints
// the area that differs. Edits go to the host and come back through poll, so no parameter value is
// stored as the truth here. Without openWindow the object can still paint into any cairo context,
// as renderPng does.
class Editor {
public:
    explicit Editor(const TavimorEditorHost& h) : host(h), layout(buildLayout(h)) {}
    ~Editor() { closeWindow(); }

    bool openWindow(unsigned long parent, double scale);
    void closeWindow();
    void idle();
    void paintAll(cairo_t* cr);
    void setScale(double s);

    // A reference, not a copy: the host struct has to stay alive and in place for as long as the
    // editor exists.
    const TavimorEditorHost& host;
    Layout layout;
    double zoom = 1.0;
    Connection* connection = nullptr;
    Display* display = nullptr;
    // Filled by Connection::drain, which may run inside another editor's idle or close, and
    // emptied by this editor's own idle.
    std::vector<XEvent> events; // this window's, as the connection handed them over
    Window window = 0;
    cairo_surface_t* front = nullptr;
    // The last complete picture. Expose events are answered from it without asking the host or
    // painting the widgets again.
    cairo_surface_t* back = nullptr;

private:
    // What the host now says, compared with what was drawn.
    std::vector<Shown> shown;
    int32_t shownProgram = -1;
    // -1 means unlit; a running LFO gives 0 to 1.
    float lights[kModules] = {-1, -1, -1, -1, -1};
    // Bounding box of all marks since the last present, in base units. It means something only
    // while anyDirty is set.
    Rect dirty{};
    bool anyDirty = false;

    // Interaction.
    int32_t hot = -1;      // the widget under the pointer
    int32_t dragging = -1; // the knob held
    double dragY = 0.0;
    // The drag's own position, unrounded. A stepped knob sends rounded values to the host, so
    // starting each motion from the host's value would lose movements smaller than half a step.
    double dragValue = 0.0;
    int32_t lastClick = -1;
    double lastClickTime = -10.0;
    double stillSince = 0.0;
    double pointerX = 0.0, pointerY = 0.0;
    bool tooltip = false;
    // Keeps the place last used after the tooltip is hidden, because that is the area which has to
    // be repainted to erase it.
    Rect tooltipRect{};
    bool menuOpen = false;
    int32_t entryWidget = -1;
    std::string entryText;
    bool entryBad = false;

    float valueOf(int32_t parameter) const { return host.value(host.context, parameter); }
    // The 64-byte buffer starts zeroed, so a host that writes nothing yields an empty string. The
    // unit is added only to text that is there, so a lone unit is not shown.
    std::string valueText(int32_t parameter, float normalized) const {
        char buffer[64] = {};
        host.valueText(host.context, parameter, normalized, buffer, sizeof buffer);
        std::string s = buffer;
        const char* unit = layout.parameters[static_cast<size_t>(parameter)].unit;
        if (unit && *unit && !s.empty()) s += std::string(" ") + unit;
        return s;
    }
    // A negative onParameter marks a panel without a switch, which counts as on.
    bool panelOn(const Panel& p) const {
        return p.onParameter < 0 || valueOf(p.onParameter) >= 0.5f;
    }
    void mark(const Rect& r);
    void markAll() { mark({0, 0, layout.width, layout.height}); }
    void present();
    void resizeSurfaces();
    void handle(XEvent& e);
    void press(double x, double y, unsigned state, unsigned button, double time);
    void release();
    void motion(double x, double y, unsigned state);
    void key(XKeyEvent& e);
    void setEdited(int32_t parameter, float normalized);
    void commitEntry();
    int32_t widgetAt(double x, double y) const;
    void paintPanel(cairo_t* cr, const Panel& p);
    void paintWidget(cairo_t* cr, const Widget& w, bool dim);
    void paintTopBar(cairo_t* cr);
    void paintMenu(cairo_t* cr);
    void paintTooltip(cairo_t* cr);
    std::vector<std::string> tooltipLines(cairo_t* cr) const;
    Rect menuRect() const;
    void poll();
};

// Keeps one rectangle that encloses all marks instead of a list. Marks at x 10 to 20 and 50 to 60
// become 10 to 60; the gap is repainted too, which costs time but cannot leave stale pixels.
void Editor::mark(const Rect& r) {
    if (!anyDirty) {
        dirty = r;
        anyDirty = true;
        return;
    }
    const double x0 = std::min(dirty.x, r.x), y0 = std::min(dirty.y, r.y);
    const double x1 = std::max(dirty.x + dirty.w, r.x + r.w);
    const double y1 = std::max(dirty.y + dirty.h, r.y + r.h);
    dirty = {x0, y0, x1 - x0, y1 - y0};
}

// Returns false when there is no display name or the connection fails; display then stays null,
// which idle, present and setScale check first. The editor joins the connection's list after its
// window exists, since drain matches events by window id.
bool Editor::openWindow(unsigned long parent, double scale) {
    connection = Connection::to(std::getenv("DISPLAY"));
    if (!connection) return false;
    display = connection->display;
    zoom = std::clamp(scale, kMinZoom, kMaxZoom);
    const int screen = DefaultScreen(display);
    // Without a parent the window becomes a top-level one under the root, and gets a title and
    // size hints below.
    const Window into = parent ? static_cast<Window>(parent) : RootWindow(display, screen);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            KeyPressMask | LeaveWindowMask | StructureNotifyMask;
    // The same rounding of base size times zoom appears in resizeSurfaces, setScale and sizeOf,
    // and in the ConfigureNotify test. They have to agree, or the editor's own resize would look
    // like one made by the host and change the zoom.
    const auto w = static_cast<unsigned>(std::lround(layout.width * zoom));
    const auto h = static_cast<unsigned>(std::lround(layout.height * zoom));
    window = XCreateWindow(display, into, 0, 0, w, h, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (!parent) {
        XStoreName(display, window, "Tavimor");
        XSizeHints* hints = XAllocSizeHints();
        if (hints) {
            // The window manager is asked to keep the layout's proportions, because one zoom
            // factor scales both directions.
            hints->flags = PAspect | PMinSize;
            hints->min_aspect.x = hints->max_aspect.x = static_cast<int>(layout.width);
            hints->min_aspect.y = hints->max_aspect.y = static_cast<int>(layout.height);
            hints->min_width = static_cast<int>(layout.width * kMinZoom);
            hints->min_height = static_cast<int>(layout.height * kMinZoom);
            XSetWMNormalHints(display, window, hints);
            XFree(hints);
        }
    }
    connection->editors.push_back(this);
    resizeSurfaces();
    XMapRaised(display, window);
    XFlush(display);
    return true;
}

// Runs from the destructor as well, and is harmless without a window or when repeated because
// every handle is cleared. The surfaces go first, while the window and connection they draw
// through still exist. The connection itself stays open for other editors.
void Editor::closeWindow() {
    if (back) cairo_surface_destroy(back);
    if (front) cairo_surface_destroy(front);
    back = front = nullptr;
    if (connection) {
        auto& list = connection->editors;
        // Leaves the list before the drain below, so events still arriving for this window match
        // no editor and are discarded.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (window) XDestroyWindow(display, window);
        // What the server still sends for the window goes now, or it would wait in the
        // connection's queue for good.
        XSync(display, False);
        connection->drain();
    }
    connection = nullptr;
    display = nullptr;
    window = 0;
    events.clear();
}

// Reads the whole shared queue, whichever editor asked, and sorts events by window into each
// editor's own list. XPending is tested before every read because XNextEvent would block on an
// empty queue. Events for a window that belongs to no editor are dropped.
void Connection::drain() {
    while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        for (Editor* editor : editors) {
            if (editor->window == e.xany.window) {
                editor->events.push_back(e);
                break;
            }
        }
    }
}

// Surfaces have fixed sizes here, so each zoom change makes a new pair. front is created first
// because back is made similar to it, which lets cairo choose matching storage for the copy.
// Clearing shown makes the next poll treat every widget as new.
void Editor::resizeSurfaces() {
    if (back) cairo_surface_destroy(back);
    if (front) cairo_surface_destroy(front);
    const int w = static_cast<int>(std::lround(layout.width * zoom));
    const int h = static_cast<int>(std::lround(layout.height * zoom));
    const int screen = DefaultScreen(display);
    front = cairo_xlib_surface_create(display, window, DefaultVisual(display, screen), w, h);
    back = cairo_surface_create_similar(front, CAIRO_CONTENT_COLOR, w, h);
    shown.clear();
    markAll();
}

void Editor::setScale(double s) {
    // Stored even without a window. With one, the server later reports the new size through
    // ConfigureNotify, which then matches this zoom and causes no second rebuild.
    zoom = std::clamp(s, kMinZoom, kMaxZoom);
    if (!display) return;
    XResizeWindow(display, window, static_cast<unsigned>(std::lround(layout.width * zoom)),
                  static_cast<unsigned>(std::lround(layout.height * zoom)));
    resizeSurfaces();
}

// Compares the host's values with what was drawn and marks what moved.
void Editor::poll() {
    // True at the first poll and after resizeSurfaces has emptied the list. Everything is marked,
    // since the new back buffer holds no picture yet.
    if (shown.size() != layout.widgets.size()) {
        shown.assign(layout.widgets.size(), Shown{});
        markAll();
    }
    for (size_t i = 0; i < layout.widgets.size(); ++i) {
        const Widget& w = layout.widgets[i];
        Shown& was = shown[i];
        // Hides the function now() inside this loop; the tooltip test further down, outside it,
        // calls the function again.
        Shown now;
        if (w.parameter >= 0) {
            now.value = valueOf(w.parameter);
            // The text follows the value alone: an idle call that finds it still makes none.
            now.text = now.value == was.value && !was.editing ? was.text
                                                              : valueText(w.parameter, now.value);
        }
        // The held knob stays highlighted when the pointer leaves it in mid-drag.
        now.hot = hot == static_cast<int32_t>(i) || dragging == static_cast<int32_t>(i);
        now.dim = w.panel >= 0 && !panelOn(layout.panels[static_cast<size_t>(w.panel)]);
        now.editing = entryWidget == static_cast<int32_t>(i);
        // The mark makes a rejected entry differ from the same text before it was rejected. Shown
        // has no field for entryBad, so without it the red frame would not be drawn. It serves the
        // comparison and is not painted.
        if (now.editing) now.text = entryText + (entryBad ? "!" : "");
        if (now.value != was.value || now.hot != was.hot || now.dim != was.dim ||
            now.editing != was.editing || now.text != was.text) {
            // A panel switched on or off redraws all of itself.
            if (w.panel >= 0) {
                const Panel& p = layout.panels[static_cast<size_t>(w.panel)];
                if (now.dim != was.dim) mark(p.box);
                // The division's name is drawn by the panel, outside these widgets' own boxes, so
                // it needs its own mark.
                if (w.parameter == p.syncSwitch || w.parameter == p.division) mark(p.syncText);
            }
            mark(w.box);
            // Recorded at once although the drawing comes later, in present. That holds because
            // idle calls present straight after poll and the marks are kept until then.
            was = now;
        }
    }
    const int32_t program = host.currentProgram(host.context);
    if (program != shownProgram) {
        shownProgram = program;
        mark(layout.programBox);
    }
    float phases[kModules];
    // The default for a host without lfoPhases, and for modules it leaves untouched: a negative
    // phase gives an unlit light.
    for (float& p : phases) p = -1.0f;
    if (host.lfoPhases) host.lfoPhases(host.context, phases, kModules);
    for (int32_t m = 0; m < kModules; ++m) {
        // Quantised: a light that moves less than a step stays as drawn.
        float level =
            phases[m] < 0
                ? -1.0f
                : std::round(16.0f * (0.5f + 0.5f * std::cos(2.0f * 3.14159265f * phases[m]))) /
                      16.0f;
        for (const Panel& p : layout.panels) {
            // A module that is switched off shows no light, even if its LFO still reports a phase.
            if (p.module == m && !panelOn(p)) level = -1.0f;
        }
        if (level != lights[m]) {
            lights[m] = level;
            for (const Panel& p : layout.panels) {
                if (p.module == m) mark(p.light);
            }
        }
    }
    // The order matters: hot is checked before it is used as an index. Controls without a
    // parameter, such as the program buttons, have no description to show. A drag, an open entry
    // or the menu hides the tooltip.
    const bool wantTooltip = hot >= 0 && dragging < 0 && entryWidget < 0 && !menuOpen &&
                             layout.widgets[static_cast<size_t>(hot)].parameter >= 0 &&
                             now() - stillSince > kTooltipDelay;
    if (wantTooltip != tooltip) {
        tooltip = wantTooltip;
        // The area of the previous tooltip: this erases it when hiding. When showing, the new
        // place is marked below, once its height is known.
        mark(tooltipRect);
        if (tooltip) {
            const Widget& w = layout.widgets[static_cast<size_t>(hot)];
            // Measured where no window is needed: the tooltip's height follows its lines.
            cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
            cairo_t* measure = cairo_create(scratch);
            const double height =
                8 + kTooltipLine * static_cast<double>(tooltipLines(measure).size());
            cairo_destroy(measure);
            cairo_surface_destroy(scratch);
            const double x = std::clamp(w.box.x, 4.0, layout.width - kTooltipWidth - 4);
            double y = w.box.y + w.box.h + 2;
            // Placed 2 units under the control, or above it when the lower edge would pass the
            // window's. A control at y = 400, 60 high, gets its tooltip at 462; with a height of
            // 38 in a layout 480 high, 500 is too far, so it goes to 360.
            if (y + height > layout.height) y = w.box.y - height - 2;
            tooltipRect = {x, y, kTooltipWidth, height};
            mark(tooltipRect);
        }
    }
}

// Paints everything, clipped to the dirty area, so overlapping parts such as the menu and tooltip
// come out in the right order without tracking who covers whom. The result is built in back and
// copied to the window in one step, so no half-drawn state shows.
void Editor::present() {
    if (!anyDirty || !display) return;
    anyDirty = false;
    // Base units to whole pixels, with room for antialiased edges. The left edge can move by
    // almost 2 pixels, so the width gets 3 more: 10.9 with width 20 becomes 9 with width 23,
    // ending at 32, past the true end at 30.9.
    const Rect r = {std::floor(dirty.x * zoom) - 1, std::floor(dirty.y * zoom) - 1,
                    std::ceil(dirty.w * zoom) + 3, std::ceil(dirty.h * zoom) + 3};
    cairo_t* cr = cairo_create(back);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_clip(cr);
    cairo_scale(cr, zoom, zoom);
    paintAll(cr);
    cairo_destroy(cr);
    cairo_t* out = cairo_create(front);
    cairo_rectangle(out, r.x, r.y, r.w, r.h);
    cairo_clip(out);
    cairo_set_source_surface(out, back, 0, 0);
    cairo_set_operator(out, CAIRO_OPERATOR_SOURCE);
    cairo_paint(out);
    cairo_destroy(out);
    cairo_surface_flush(front);
    XFlush(display);
}

// The order is fixed: events first, so that poll sees their effect, then present, so that a click
// shows in the same call.
void Editor::idle() {
    if (!display) return;
    connection->drain();
    // Handling may take a host's call that opens or closes another editor: a copy is walked.
    std::vector<XEvent> mine;
    mine.swap(events);
    for (XEvent& e : mine) handle(e);
    poll();
    present();
}

void Editor::handle(XEvent& e) {
    switch (e.type) {
    case Expose: {
        // The back buffer still holds it: only the copy is redone.
        cairo_t* out = cairo_create(front);
        cairo_rectangle(out, e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
        cairo_clip(out);
        cairo_set_source_surface(out, back, 0, 0);
        cairo_paint(out);
        cairo_destroy(out);
        cairo_surface_flush(front);
        break;
    }
    case ButtonPress:
        press(e.xbutton.x / zoom, e.xbutton.y / zoom, e.xbutton.state, e.xbutton.button,
              static_cast<double>(e.xbutton.time) * 1e-3);
        break;
    case ButtonRelease:
        if (e.xbutton.button == Button1) release();
        break;
    case MotionNotify:
        motion(e.xmotion.x / zoom, e.xmotion.y / zoom, e.xmotion.state);
        break;
    case LeaveNotify:
        // During a drag the pointer may leave the window and the knob must stay active; otherwise
        // leaving clears the highlight, and the next poll hides the tooltip.
        if (dragging < 0) hot = -1;
        break;
    case KeyPress:
        key(e.xkey);
        break;
    case ConfigureNotify: {
        // A host that sizes our window itself (suil's Qt wrapper does, at whatever width its
        // window has) gets the largest picture that fits, rather than one clipped.
        const auto w = static_cast<uint32_t>(e.xconfigure.width);
        const auto h = static_cast<uint32_t>(e.xconfigure.height);
        // ConfigureNotify also reports moves and the editor's own resizes. Those match the current
        // picture size, and no surfaces are rebuilt for them.
        if (w != static_cast<uint32_t>(std::lround(layout.width * zoom)) ||
            h != static_cast<uint32_t>(std::lround(layout.height * zoom))) {
            zoom = zoomFor(w, h);
            resizeSurfaces();
        }
        break;
    }
    default:
        break;
    }
}

// Boxes are tested in layout order, and the first hit wins if two overlap. -1 means no widget.
int32_t Editor::widgetAt(double x, double y) const {
    for (size_t i = 0; i < layout.widgets.size(); ++i) {
        if (layout.widgets[i].box.contains(x, y)) return static_cast<int32_t>(i);
    }
    return -1;
}

// A complete edit in one go, for clicks, wheel steps and typed values; a knob drag sends its begin
// and end separately. The clamp lets callers add a step without checking the ends: 0.995 + 0.01 is
// sent as 1.
void Editor::setEdited(int32_t parameter, float normalized) {
    host.beginEdit(host.context, parameter);
    host.edit(host.context, parameter, std::clamp(normalized, 0.0f, 1.0f));
    host.endEdit(host.context, parameter);
}

// The 8 extra units are 4 above the first row and 4 below the last; press and paintMenu use the
// same 4 as offset, so the row clicked is the row drawn.
Rect Editor::menuRect() const {
    const Rect& b = layout.programBox;
    return {b.x, b.y + b.h + 2, b.w, kMenuRow * static_cast<double>(host.programCount) + 8};
}

// The checks are ordered by what lies on top: an open menu takes the click whatever it hits, then
// an open entry closes if the click is outside its value box, then the widget under the pointer
// acts.
void Editor::press(double x, double y, unsigned state, unsigned button, double time) {
    if (menuOpen) {
        const Rect m = menuRect();
        menuOpen = false;
        mark(m);
        if (button == Button1 && m.contains(x, y)) {
            const auto program = static_cast<int32_t>((y - m.y - 4) / kMenuRow);
            // The padding below the last row gives an index equal to programCount, which this test
            // rejects.
            if (program >= 0 && program < host.programCount)
                host.selectProgram(host.context, program);
        }
        return;
    }
    if (entryWidget >= 0) {
        const Widget& w = layout.widgets[static_cast<size_t>(entryWidget)];
        if (!w.valueBox.contains(x, y)) {
            // Clicking elsewhere discards the typed text; Return is what commits it.
            entryWidget = -1;
            entryBad = false;
        }
    }
    const int32_t i = widgetAt(x, y);
    if (i < 0) return;
    const Widget& w = layout.widgets[static_cast<size_t>(i)];
    tooltip = false;
    mark(tooltipRect);
    // X reports the wheel as buttons 4 (up) and 5 (down).
    if (button == Button4 || button == Button5) {
        if (w.parameter < 0) return;
        // One notch moves a stepped parameter to its neighbour: with 5 steps the values lie 1 / 4
        // = 0.25 apart. A continuous one moves by 0.01, or 0.001 with Shift.
        const float step = w.steps > 1 ? 1.0f / static_cast<float>(w.steps - 1)
                                       : ((state & ShiftMask) ? 0.001f : 0.01f);
        setEdited(w.parameter, valueOf(w.parameter) + (button == Button4 ? step : -step));
        return;
    }
    if (button != Button1) return;
    switch (w.type) {
    case WidgetType::ProgramPrevious:
    case WidgetType::ProgramNext: {
        const int32_t n = host.programCount;
        if (n < 1) return;
        // Going back is written as adding n - 1, since the remainder of a negative number is
        // negative in C++. With 8 programs, previous from 0 is (0 + 7) % 8 = 7, and next from 7 is
        // 0.
        const int32_t d = w.type == WidgetType::ProgramNext ? 1 : n - 1;
        host.selectProgram(host.context, (host.currentProgram(host.context) + d) % n);
        return;
    }
    case WidgetType::ProgramMenu:
        menuOpen = true;
        mark(menuRect());
        return;
    case WidgetType::Toggle:
        setEdited(w.parameter, valueOf(w.parameter) >= 0.5f ? 0.0f : 1.0f);
        return;
    case WidgetType::Segments: {
        // The segment under the pointer, scaled to the normalized range. In a box 200 wide with 4
        // steps, a click at 120 gives 2.4, so segment 2 and value 2 / 3; paintWidget finds it
        // again with lround(0.667 * 3) = 2. The clamp covers the right edge, where the division
        // yields steps itself. A Segments widget needs at least 2 steps.
        const auto k =
            std::clamp(static_cast<int32_t>((x - w.box.x) / w.box.w * w.steps), 0, w.steps - 1);
        setEdited(w.parameter, static_cast<float>(k) / static_cast<float>(w.steps - 1));
        return;
    }
    case WidgetType::Knob:
        if (w.valueBox.contains(x, y)) {
            entryWidget = i;
            entryText.clear();
            entryBad = false;
            // Key events go to the window with the input focus, and a click does not by itself
            // give it to an embedded window.
            if (display) XSetInputFocus(display, window, RevertToParent, CurrentTime);
            return;
        }
        // Both times come from X event timestamps. The second click resets to the default and
        // starts no drag, so its release finds nothing held and sends no endEdit.
        if (lastClick == i && time - lastClickTime < kDoubleClick) {
            // Forgotten, so a third quick click starts a drag instead of a second reset.
            lastClick = -1;
            setEdited(w.parameter,
                      layout.parameters[static_cast<size_t>(w.parameter)].defaultNormalized);
            return;
        }
        lastClick = i;
        lastClickTime = time;
        dragging = i;
        dragY = y;
        dragValue = valueOf(w.parameter);
        // Opens the edit that release closes. The edits sent by motion in between belong to one
        // gesture.
        host.beginEdit(host.context, w.parameter);
        return;
    }
}

// Ends the drag that press began. A release after a click that started no drag finds dragging at
// -1 and does nothing, so the host gets no unmatched endEdit.
void Editor::release() {
    if (dragging < 0) return;
    host.endEdit(host.context, layout.widgets[static_cast<size_t>(dragging)].parameter);
    dragging = -1;
}

void Editor::motion(double x, double y, unsigned state) {
    // Restarts the tooltip delay, but only on a real change of position, so motion events that
    // repeat the same place do not postpone it.
    if (x != pointerX || y != pointerY) stillSince = now();
    pointerX = x;
    pointerY = y;
    if (dragging >= 0) {
        const Widget& w = layout.widgets[static_cast<size_t>(dragging)];
        // Relative: Shift pressed or let go in mid-drag never makes the value jump.
        dragValue = std::clamp(
            dragValue + (dragY - y) / ((state & ShiftMask) ? kFineTravel : kTravel), 0.0, 1.0);
        dragY = y;
        float v = static_cast<float>(dragValue);
        // Snaps to the nearest step for the host while dragValue keeps the exact position. With 5
        // steps, 0.6 becomes round(2.4) / 4 = 0.5, and the value moves on once dragValue reaches
        // 0.625.
        if (w.steps > 1) v = std::round(v * (w.steps - 1)) / static_cast<float>(w.steps - 1);
        // Motion that does not change the value, such as movement within one step or past an end,
        // sends no edit.
        if (v != valueOf(w.parameter)) host.edit(host.context, w.parameter, v);
        return;
    }
    const int32_t i = widgetAt(x, y);
    if (i != hot) {
        hot = i;
        tooltip = false;
        mark(tooltipRect);
    }
}

// Needs an open entry, which key checks first. The host does the parsing, so the accepted forms
// are the same ones it defines for the parameter.
void Editor::commitEntry() {
    const Widget& w = layout.widgets[static_cast<size_t>(entryWidget)];
    float normalized = 0.0f;
    if (host.parseValue(host.context, w.parameter, entryText.c_str(), &normalized)) {
        setEdited(w.parameter, normalized);
        entryWidget = -1;
        entryBad = false;
    } else {
        entryBad = true; // the value stays; the entry stays open to be corrected
    }
}

// Keys matter only while a value is being typed. Any change to the text clears the error state, so
// the frame turns from red back to the accent colour.
void Editor::key(XKeyEvent& e) {
    if (entryWidget < 0) return;
    char buffer[16] = {};
    KeySym sym = 0;
    const int n = XLookupString(&e, buffer, sizeof buffer - 1, &sym, nullptr);
    if (sym == XK_Return || sym == XK_KP_Enter) {
        commitEntry();
    } else if (sym == XK_Escape) {
        entryWidget = -1;
        entryBad = false;
    } else if (sym == XK_BackSpace) {
        if (!entryText.empty()) entryText.pop_back();
        entryBad = false;
    } else if (n > 0 && entryText.size() < 24) {
        for (int k = 0; k < n; ++k) {
            if (static_cast<unsigned char>(buffer[k]) >= 0x20) entryText += buffer[k];
        }
        entryBad = false;
    }
}

// --- painting, in base units
void Editor::paintAll(cairo_t* cr) {
    setColour(cr, kBackground);
    cairo_paint(cr);
    paintTopBar(cr);
    for (const Panel& p : layout.panels) paintPanel(cr, p);
    for (const Widget& w : layout.widgets) {
        if (w.panel < 0) paintWidget(cr, w, false);
    }
    if (menuOpen) paintMenu(cr);
    if (tooltip) paintTooltip(cr);
}

void Editor::paintTopBar(cairo_t* cr) {
    const Rect& t = layout.title;
    setColour(cr, kAccent);
    text(cr, "TAVIMOR", t, Align::Left, kFontSize * 1.9, true);
    setColour(cr, kMuted);
    text(cr, "stereo modulation", {t.x + 150, t.y, 140, t.h}, Align::Left, kFontSize);
    setColour(cr, kMuted);
    text(cr, "Program", {layout.programBox.x - 32 - 78, t.y, 70, t.h}, Align::Right, kFontSize);
}

void Editor::paintPanel(cairo_t* cr, const Panel& p) {
    const bool on = panelOn(p);
    roundedRect(cr, p.box, 6);
    setColour(cr, kPanel);
    cairo_fill_preserve(cr);
    setColour(cr, on && p.onParameter >= 0 ? mix(kEdge, kAccent, 0.35) : kEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setColour(cr, on ? kInk : kMuted);
    text(cr, p.name, p.title, Align::Left, kFontSize * 1.15, true);
    if (p.module >= 0) {
        const float level = lights[p.module];
        const double cx = p.light.x + p.light.w / 2, cy = p.light.y + p.light.h / 2;
        cairo_arc(cr, cx, cy, p.light.w / 2 - 1, 0, 2 * kPi);
        setColour(cr, level < 0 ? kTrack : mix(kTrack, kAccent, 0.25 + 0.75 * level));
        cairo_fill(cr);
    }
    if (p.syncSwitch >= 0 && valueOf(p.syncSwitch) >= 0.5f) {
        // The tempo-synced module names the division it locks to.
        setColour(cr, on ? kAccent : kMuted);
        text(cr, valueText(p.division, valueOf(p.division)), p.syncText, Align::Right, kFontSize);
    }
    // Compared by address, so p has to be the element in layout.panels and not a copy of it.
    for (const Widget& w : layout.widgets) {
        if (w.panel >= 0 && &layout.panels[static_cast<size_t>(w.panel)] == &p)
            paintWidget(cr, w, !on);
    }
}

void Editor::paintWidget(cairo_t* cr, const Widget& w, bool dim) {
    // The index is worked out from the address, so w must be an element of layout.widgets; a copy
    // would give a meaningless index.
    const size_t index = static_cast<size_t>(&w - layout.widgets.data());
    const bool isHot =
        hot == static_cast<int32_t>(index) || dragging == static_cast<int32_t>(index);
    const Colour ink = dim ? kMuted : kInk;
    const Colour accent = dim ? mix(kAccent, kBackground, 0.5) : kAccent;
    // Read from the host at paint time rather than from shown, so painting works before the first
    // poll too, as in renderPng.
    const float v = w.parameter >= 0 ? valueOf(w.parameter) : 0.0f;
    switch (w.type) {
    case WidgetType::Knob: {
        setColour(cr, dim ? kMuted : mix(kMuted, kInk, 0.5));
        text(cr, w.label, w.labelBox, Align::Centre, kFontSize);
        const double cx = w.knob.x + w.knob.w / 2, cy = w.knob.y + w.knob.h / 2;
        // The stroke spreads half its width to each side of the radius. A knob box 40 wide gives
        // stroke 4 and radius 18, and 18 + 2 is exactly half the box.
        const double stroke = w.knob.w * 0.1;
        const double radius = w.knob.w / 2 - stroke / 2; // the ring stays inside its box
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, stroke);
        setColour(cr, kTrack);
        cairo_arc(cr, cx, cy, radius, kArcStart, kArcStart + kArcSweep);
        cairo_stroke(cr);
        setColour(cr, accent);
        // The same angle ends the coloured arc and directs the pointer line, so the two cannot
        // disagree.
        const double to = kArcStart + kArcSweep * v;
        if (v > 0.0f) {
            cairo_arc(cr, cx, cy, radius, kArcStart, to);
            cairo_stroke(cr);
        }
        cairo_arc(cr, cx, cy, radius * 0.72, 0, 2 * kPi);
        setColour(cr, isHot ? mix(kPanel, kInk, 0.22) : mix(kPanel, kInk, 0.13));
        cairo_fill(cr);
        cairo_set_line_width(cr, radius * 0.13);
        setColour(cr, ink);
        cairo_move_to(cr, cx + std::cos(to) * radius * 0.25, cy + std::sin(to) * radius * 0.25);
        cairo_line_to(cr, cx + std::cos(to) * radius * 0.62, cy + std::sin(to) * radius * 0.62);
        cairo_stroke(cr);
        const bool editing = entryWidget == static_cast<int32_t>(index);
        if (editing) {
            roundedRect(cr, w.valueBox, 3);
            setColour(cr, kBackground);
            cairo_fill_preserve(cr);
            setColour(cr, entryBad ? Colour{0.9, 0.3, 0.3} : kAccent);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            setColour(cr, kInk);
            Rect inner = {w.valueBox.x + 4, w.valueBox.y, w.valueBox.w - 8, w.valueBox.h};
            text(cr, entryText + "|", inner, Align::Centre, kFontSize);
        } else {
            setColour(cr, ink);
            text(cr, valueText(w.parameter, v), w.valueBox, Align::Centre, kFontSize);
        }
        break;
    }
    case WidgetType::Toggle: {
        setColour(cr, dim ? kMuted : mix(kMuted, kInk, 0.5));
        text(cr, w.label, {w.box.x, w.box.y, w.box.w - 40, w.box.h}, Align::Left, kFontSize);
        const bool on = v >= 0.5f;
        // A pill 34 by 16 at the right of the box; the label's width leaves out 40 units, which
        // keeps 6 between them. The dot's centre sits 8 from either end, the radius of the rounded
        // ends.
        const Rect pill = {w.box.x + w.box.w - 34, w.box.y + (w.box.h - 16) / 2, 34, 16};
        roundedRect(cr, pill, 8);
        setColour(cr, on ? accent : kTrack);
        cairo_fill(cr);
        cairo_arc(cr, on ? pill.x + pill.w - 8 : pill.x + 8, pill.y + 8, 5.5, 0, 2 * kPi);
        setColour(cr, on ? kBackground : (isHot ? kInk : kMuted));
        cairo_fill(cr);
        break;
    }
    case WidgetType::Segments: {
        const int32_t chosen = static_cast<int32_t>(std::lround(v * (w.steps - 1)));
        const double cell = w.box.w / w.steps;
        roundedRect(cr, w.box, 4);
        setColour(cr, kTrack);
        cairo_fill(cr);
        for (int32_t k = 0; k < w.steps; ++k) {
            const Rect c = {w.box.x + cell * k + 1, w.box.y + 1, cell - 2, w.box.h - 2};
            if (k == chosen) {
                roundedRect(cr, c, 3);
                setColour(cr, accent);
                cairo_fill(cr);
            }
            setColour(cr, k == chosen ? kBackground : ink);
            const char* label = host.choiceLabel(host.context, w.parameter, k);
            text(cr, label ? label : "", {c.x + 2, c.y, c.w - 4, c.h}, Align::Centre,
                 kFontSize * 0.95);
        }
        break;
    }
    case WidgetType::ProgramPrevious:
    case WidgetType::ProgramNext: {
        roundedRect(cr, w.box, 4);
        setColour(cr, isHot ? kEdge : kPanel);
        cairo_fill(cr);
        const double cx = w.box.x + w.box.w / 2, cy = w.box.y + w.box.h / 2;
        // Mirrors one triangle for both buttons: its tip lies 4 units in the direction of travel
        // and its base 3 units behind.
        const double d = w.type == WidgetType::ProgramNext ? 1 : -1;
        cairo_move_to(cr, cx + 4 * d, cy);
        cairo_line_to(cr, cx - 3 * d, cy - 5);
        cairo_line_to(cr, cx - 3 * d, cy + 5);
        cairo_close_path(cr);
        setColour(cr, kInk);
        cairo_fill(cr);
        break;
    }
    case WidgetType::ProgramMenu: {
        roundedRect(cr, w.box, 4);
        setColour(cr, isHot ? kEdge : kPanel);
        cairo_fill_preserve(cr);
        setColour(cr, kEdge);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        const int32_t program = host.currentProgram(host.context);
        char number[16];
        std::snprintf(number, sizeof number, "%02d", static_cast<int>(program + 1));
        setColour(cr, kAccent);
        text(cr, number, {w.box.x + 10, w.box.y, 22, w.box.h}, Align::Left, kFontSize, true);
        setColour(cr, kInk);
        // A current program outside the list is shown with its number but no name, and the host is
        // not asked for one.
        const char* name = program >= 0 && program < host.programCount
                               ? host.programName(host.context, program)
                               : "";
        text(cr, name ? name : "", {w.box.x + 36, w.box.y, w.box.w - 60, w.box.h}, Align::Left,
             kFontSize * 1.1);
        const double ax = w.box.x + w.box.w - 16, ay = w.box.y + w.box.h / 2;
        cairo_move_to(cr, ax - 4, ay - 2);
        cairo_line_to(cr, ax + 4, ay - 2);
        cairo_line_to(cr, ax, ay + 3);
        cairo_close_path(cr);
        setColour(cr, kMuted);
        cairo_fill(cr);
        break;
    }
    }
}

void Editor::paintMenu(cairo_t* cr) {
    const Rect m = menuRect();
    roundedRect(cr, m, 5);
    setColour(cr, mix(kPanel, kInk, 0.04));
    cairo_fill_preserve(cr);
    setColour(cr, kEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const int32_t current = host.currentProgram(host.context);
    for (int32_t k = 0; k < host.programCount; ++k) {
        const Rect row = {m.x + 4, m.y + 4 + kMenuRow * k, m.w - 8, kMenuRow};
        if (k == current) {
            roundedRect(cr, row, 3);
            setColour(cr, mix(kPanel, kAccent, 0.3));
            cairo_fill(cr);
        }
        char number[16];
        std::snprintf(number, sizeof number, "%02d", static_cast<int>(k + 1));
        setColour(cr, kAccent);
        text(cr, number, {row.x + 6, row.y, 22, row.h}, Align::Left, kFontSize);
        setColour(cr, kInk);
        const char* name = host.programName(host.context, k);
        text(cr, name ? name : "", {row.x + 32, row.y, row.w - 38, row.h}, Align::Left, kFontSize);
    }
}

// Uses the rectangle poll worked out and wraps the text again with the same rules. The inset of 8
// on both sides matches the 16 that tooltipLines takes off the width.
void Editor::paintTooltip(cairo_t* cr) {
    roundedRect(cr, tooltipRect, 4);
    setColour(cr, mix(kBackground, kInk, 0.85));
    cairo_fill(cr);
    setColour(cr, kBackground);
    const std::vector<std::string> lines = tooltipLines(cr);
    for (size_t k = 0; k < lines.size(); ++k) {
        text(cr, lines[k],
             {tooltipRect.x + 8, tooltipRect.y + 4 + kTooltipLine * static_cast<double>(k),
              tooltipRect.w - 16, kTooltipLine},
             Align::Left, kFontSize);
    }
}

// The description of the control under the pointer in words wrapped to the tooltip's width.
std::vector<std::string> Editor::tooltipLines(cairo_t* cr) const {
    // Needs hot to be a widget with a parameter, as poll ensures before it sets tooltip.
    const Widget& w = layout.widgets[static_cast<size_t>(hot)];
    const char* description = layout.parameters[static_cast<size_t>(w.parameter)].description;
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);
    std::vector<std::string> lines(1);
    std::string word;
    // The added space ends the last word, so the loop needs no extra step after it.
    const std::string all = std::string(description ? description : "") + " ";
    for (char c : all) {
        if (c != ' ') {
            word += c;
            continue;
        }
        std::string candidate = lines.back().empty() ? word : lines.back() + " " + word;
        cairo_text_extents_t e;
        cairo_text_extents(cr, candidate.c_str(), &e);
        // Breaks before the word that would pass the inner width of 230 - 16 = 214. A single word
        // wider than that stays alone on its line, and text() shrinks it to fit.
        if (e.x_advance > kTooltipWidth - 16 && !lines.back().empty()) {
            lines.push_back(word);
        } else {
            lines.back() = candidate;
        }
        word.clear();
    }
    return lines;
}

} // namespace tavimor::editor

// The handle the API functions pass around. It owns the editor, so deleting it closes the window.
struct TavimorEditor {
    tavimor::editor::Editor editor;
    explicit TavimorEditor(const TavimorEditorHost& host) : editor(host) {}
};

namespace {
using tavimor::editor::Layout;

// Returns null for a missing host, a failed connection or an exception. The trap is declared first
// and so destroyed last, which keeps it in force while the failure paths delete the editor and its
// window.
TavimorEditor* openEditor(const TavimorEditorHost* host, unsigned long parent, double scale) {
    if (!host) return nullptr;
    const tavimor::editor::ErrorTrap trap;
    // Nothing thrown crosses into the format's glue: out of memory is no editor.
    TavimorEditor* e = nullptr;
    // If the constructor itself throws, e is still null and the delete in the handler does
    // nothing.
    try {
        e = new TavimorEditor(*host);
        if (!e->editor.openWindow(parent, scale)) {
            delete e;
            return nullptr;
        }
        // Paints the first picture now, without waiting for the host's first idle call.
        e->editor.idle();
    } catch (...) {
        delete e;
        return nullptr;
    }
    return e;
}

void closeEditor(TavimorEditor* e) {
    // Must come before the delete: if the host has already destroyed the parent window, destroying
    // ours raises an X error, and the XSync in closeWindow brings it in while the trap is set.
    const tavimor::editor::ErrorTrap trap;
    delete e;
}
void idleEditor(TavimorEditor* e) {
    const tavimor::editor::ErrorTrap trap;
    if (e) e->editor.idle();
}
// Editors on the same display return the same descriptor, as they share the connection. Waiting on
// it does not replace regular idle calls: changed host values and the tooltip delay do not make it
// readable, and another editor may already have read this one's events.
int32_t fdOf(TavimorEditor* e) {
    return e && e->editor.display ? ConnectionNumber(e->editor.display) : -1;
}
unsigned long windowOf(TavimorEditor* e) {
    return e ? e->editor.window : 0;
}
void setScaleOf(TavimorEditor* e, double scale) {
    const tavimor::editor::ErrorTrap trap;
    if (e) e->editor.setScale(scale);
}
// Size in pixels at the current zoom; either pointer may be null if that side is not wanted.
void sizeOf(TavimorEditor* e, uint32_t* width, uint32_t* height) {
    if (!e) return;
    const auto& ed = e->editor;
    if (width) *width = static_cast<uint32_t>(std::lround(ed.layout.width * ed.zoom));
    if (height) *height = static_cast<uint32_t>(std::lround(ed.layout.height * ed.zoom));
}
// Replaces a proposed size with the layout's base size at the zoom zoomFor picks, which restores
// the proportions. Both values are needed for that, so nothing changes if either pointer is null.
void adjust(uint32_t* width, uint32_t* height) {
    if (!width || !height) return;
    const double zoom = tavimor::editor::zoomFor(*width, *height);
    *width = static_cast<uint32_t>(std::lround(tavimor::editor::kBaseWidth * zoom));
    *height = static_cast<uint32_t>(std::lround(tavimor::editor::kBaseHeight * zoom));
}
// Accepts only a size that adjust leaves unchanged, and returns 0 for others without resizing. A
// host with a free size should therefore pass it through adjust first.
int32_t setSizeOf(TavimorEditor* e, uint32_t width, uint32_t height) {
    if (!e) return 0;
    uint32_t w = width, h = height;
    adjust(&w, &h);
    if (w != width || h != height) return 0;
    const tavimor::editor::ErrorTrap trap;
    e->editor.setScale(tavimor::editor::zoomFor(width, height));
    return 1;
}
// Draws the editor into an image without an X connection: no window is opened, so the destructor
// has nothing to close. Since poll does not run, lights are unlit and no control is highlighted.
// The scale is used as given, without the clamp of setScale. Returns 1 only if the PNG was
// written.
int32_t renderPng(const TavimorEditorHost* host, double scale, const char* path) {
    if (!host || !path) return 0;
    tavimor::editor::Editor editor(*host);
    editor.zoom = scale;
    const int w = static_cast<int>(std::lround(editor.layout.width * scale));
    const int h = static_cast<int>(std::lround(editor.layout.height * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    editor.paintAll(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok ? 1 : 0;
}

// Filled by position, so the functions must stay in the order of the fields in TavimorEditorApi.
// Swapping two with the same signature would still compile.
const TavimorEditorApi kApi = {
    TAVIMOR_EDITOR_VERSION,
    openEditor,
    closeEditor,
    idleEditor,
    fdOf,
    windowOf,
    setScaleOf,
    sizeOf,
    adjust,
    setSizeOf,
    renderPng,
};
} // namespace

// C linkage keeps the name unmangled and default visibility exports it even in a build that hides
// symbols, so it can be looked up by name. The table is static, so the caller must not free it.
extern "C" __attribute__((visibility("default"))) const TavimorEditorApi*
tavimor_editor_entry(void) {
    return &kApi;
}
