/*
 * Answers the host's CLAP GUI calls, opens and drives the editor from the separately loaded
 * library, and carries its edits back to the host. The free functions check their pointers, find
 * the Gui through the plugin's Adapter and forward to it. A Gui exists from guiCreate on, but the
 * editor itself opens only in setParent; from then on the host's timer and descriptor calls drive
 * it through idle. An edit enters by a gesture method, waits in the adapter's EditQueue and leaves
 * as an output event in drainWaiting.
 */
#include "host/clap/gui.h"

#include "host/bridge/bridge.h"
#include "host/clap/adapter.h"

#include <cstring>

namespace kvo::clap {
namespace api = ::clap;

namespace {

// The editor's own pace: a 30 Hz light, nothing drawn when nothing moved.
constexpr uint32_t kTimerMs = 33;

Adapter* adapterOf(const api::Plugin* plugin) noexcept {
    return plugin ? static_cast<Adapter*>(plugin->pluginData) : nullptr;
}
// Null before guiCreate and after guiDestroy, so each caller tests the result.
Gui* guiOf(const api::Plugin* plugin) noexcept {
    Adapter* adapter = adapterOf(plugin);
    return adapter ? adapter->gui.get() : nullptr;
}
bool isX11(const char* name) noexcept {
    return name && std::strcmp(name, api::kWindowApiX11) == 0;
}

// Asking is enough to load the library, since editorLibrary looks for it on its first call;
// without it the host is told there is no editor.
bool guiIsApiSupported(const api::Plugin*, const char* name, bool isFloating) noexcept {
    return isX11(name) && !isFloating && editorLibrary() != nullptr;
}
bool guiPreferredApi(const api::Plugin*, const char** name, bool* isFloating) noexcept {
    if (!editorLibrary()) return false;
    if (name) *name = api::kWindowApiX11;
    if (isFloating) *isFloating = false;
    return true;
}
bool guiCreate(const api::Plugin* plugin, const char* name, bool isFloating) noexcept {
    Adapter* adapter = adapterOf(plugin);
    if (!adapter || !isX11(name) || isFloating) return false;
    try {
        // A second create keeps the Gui that is there. Should construction throw, the pointer
        // stays null and the host gets false, as no exception may leave a noexcept function.
        if (!adapter->gui) adapter->gui = Gui::create(*adapter);
    } catch (...) {
    }
    return adapter->gui != nullptr;
}
void guiDestroy(const api::Plugin* plugin) noexcept {
    if (Adapter* adapter = adapterOf(plugin)) adapter->gui.reset();
}
bool guiSetScale(const api::Plugin* plugin, double scale) noexcept {
    Gui* gui = guiOf(plugin);
    return gui && gui->setScale(scale);
}
bool guiGetSize(const api::Plugin* plugin, uint32_t* width, uint32_t* height) noexcept {
    Gui* gui = guiOf(plugin);
    return gui && width && height && gui->size(*width, *height);
}
bool guiCanResize(const api::Plugin*) noexcept {
    return true;
}
bool guiResizeHints(const api::Plugin*, api::GuiResizeHints* hints) noexcept {
    const TavimorEditorApi* library = editorLibrary();
    if (!hints || !library) return false;
    uint32_t w = 1000000, h = 1000000;
    // The adjusted pair goes to the host as the aspect ratio, not as a size. With numbers this
    // large, rounding to whole pixels hardly changes the ratio.
    library->adjustSize(&w, &h);
    *hints = {true, true, true, w, h};
    return true;
}
bool guiAdjustSize(const api::Plugin*, uint32_t* width, uint32_t* height) noexcept {
    const TavimorEditorApi* library = editorLibrary();
    if (!library || !width || !height) return false;
    library->adjustSize(width, height);
    return true;
}
bool guiSetSize(const api::Plugin* plugin, uint32_t width, uint32_t height) noexcept {
    Gui* gui = guiOf(plugin);
    return gui && gui->setSize(width, height);
}
bool guiSetParent(const api::Plugin* plugin, const api::Window* window) noexcept {
    Gui* gui = guiOf(plugin);
    // The api name is checked first because it tells which member of the window record is valid;
    // x11 is read only for an X11 window.
    if (!gui || !window || !isX11(window->api)) return false;
    try {
        return gui->setParent(window->x11);
    } catch (...) {
        return false;
    }
}
bool guiSetTransient(const api::Plugin*, const api::Window*) noexcept {
    return false; // embedded only
}
void guiSuggestTitle(const api::Plugin*, const char*) noexcept {}
bool guiShow(const api::Plugin* plugin) noexcept {
    return guiOf(plugin) != nullptr;
}
bool guiHide(const api::Plugin* plugin) noexcept {
    return guiOf(plugin) != nullptr;
}
const api::PluginGui kGui = {&guiIsApiSupported, &guiPreferredApi, &guiCreate,    &guiDestroy,
                             &guiSetScale,       &guiGetSize,      &guiCanResize, &guiResizeHints,
                             &guiAdjustSize,     &guiSetSize,      &guiSetParent, &guiSetTransient,
                             &guiSuggestTitle,   &guiShow,         &guiHide};

// The id is not compared: a Gui registers one timer at most. Timer and descriptor calls end in the
// same idle.
void onTimer(const api::Plugin* plugin, api::Id) noexcept {
    if (Gui* gui = guiOf(plugin)) gui->idle();
}
const api::PluginTimerSupport kTimerSupport = {&onTimer};

void onFd(const api::Plugin* plugin, int, uint32_t) noexcept {
    if (Gui* gui = guiOf(plugin)) gui->idle();
}
const api::PluginPosixFdSupport kPosixFdSupport = {&onFd};

} // namespace

// The records have static storage, so the host may keep the pointer and frees nothing.
const void* guiExtension(const char* id) noexcept {
    if (!id) return nullptr;
    if (std::strcmp(id, api::kExtGui) == 0) return &kGui;
    if (std::strcmp(id, api::kExtTimerSupport) == 0) return &kTimerSupport;
    if (std::strcmp(id, api::kExtPosixFdSupport) == 0) return &kPosixFdSupport;
    return nullptr;
}

bool EditQueue::push(const Item& item) noexcept {
    const uint32_t t = tail.load(std::memory_order_relaxed);
    const uint32_t next = (t + 1) % kSize;
    // One slot stays unused so that equal indices can only mean empty: of 512 slots 511 hold
    // items. With t at 511 next wraps to 0, and the push is refused while head is still 0. The
    // acquire pairs with the reader's release, so a slot is reused only after it has been read.
    if (next == head.load(std::memory_order_acquire)) return false;
    items[t] = item;
    // Released after the item is written, so a reader that sees the new tail also sees the whole
    // item.
    tail.store(next, std::memory_order_release);
    return true;
}

void EditQueue::drainWaiting(const api::OutputEvents* out) noexcept {
    uint32_t h = head.load(std::memory_order_relaxed);
    // The tail is read once: items pushed during the loop wait for the next drain, which bounds
    // the work done here.
    const uint32_t t = tail.load(std::memory_order_acquire);
    for (; h != t; h = (h + 1) % kSize) {
        const Item& item = items[h];
        // Without a usable list the items are passed over and still leave the queue, so old edits
        // do not pile up.
        if (!out || !out->tryPush) continue;
        if (item.type == api::kEventParamValue) {
            api::EventParamValue event{};
            event.header = {sizeof event, 0, 0, item.type, 0};
            event.paramId = item.id;
            // In CLAP -1 is the wildcard for note, port, channel and key: the value is meant for
            // the parameter as a whole, not for one voice.
            event.noteId = -1;
            event.portIndex = event.channel = event.key = -1;
            event.value = item.value;
            out->tryPush(out, &event.header);
        } else {
            api::EventParamGesture event{};
            event.header = {sizeof event, 0, 0, item.type, 0};
            event.paramId = item.id;
            out->tryPush(out, &event.header);
        }
    }
    // Stored once, after the last item is read; an earlier store would let the writer overwrite
    // slots still in use.
    head.store(h, std::memory_order_release);
}

std::unique_ptr<Gui> Gui::create(Adapter& adapter) {
    const TavimorEditorApi* library = editorLibrary();
    if (!library) return nullptr;
    return std::unique_ptr<Gui>(new Gui(adapter, *library));
}

// The link gets this object before its other members are set, which works because EditorLink's
// constructor only keeps the reference and calls nothing on it.
Gui::Gui(Adapter& a, const TavimorEditorApi& library)
    : adapter(a), api(library), link(*a.plugin, *this) {
    const api::Host* host = adapter.host;
    if (host && host->getExtension) {
        timers = static_cast<const api::HostTimerSupport*>(
            host->getExtension(host, api::kExtTimerSupport));
        descriptors = static_cast<const api::HostPosixFdSupport*>(
            host->getExtension(host, api::kExtPosixFdSupport));
    }
}

Gui::~Gui() {
    // The host's registrations go before the editor, so that the host no longer watches a
    // descriptor when the editor behind it is closed. The editor is closed here in the body, while
    // link, a member destroyed afterwards, can still answer its callbacks.
    const api::Host* host = adapter.host;
    if (timers && timers->unregisterTimer && timer != UINT32_MAX)
        timers->unregisterTimer(host, timer);
    if (descriptors && descriptors->unregisterFd && fd >= 0) descriptors->unregisterFd(host, fd);
    if (editor) api.close(editor);
}

bool Gui::setParent(unsigned long window) {
    // A new parent means a new editor, opened at the scale last set; the timer registered for the
    // former one is kept.
    if (editor) api.close(editor);
    editor = api.open(link.host(), window, scale);
    if (!editor) return false;
    const api::Host* host = adapter.host;
    // UINT32_MAX marks no timer. It is put back after a refusal, in case the host wrote to the id,
    // so the destructor does not unregister a timer that never was.
    if (timers && timers->registerTimer && timer == UINT32_MAX &&
        !timers->registerTimer(host, kTimerMs, &timer))
        timer = UINT32_MAX;
    if (descriptors && descriptors->registerFd && fd < 0) {
        // A negative descriptor means there is none to watch. It is remembered only once the host
        // has accepted it, and a refusal does not fail the call.
        const int editorFd = api.fd(editor);
        if (editorFd >= 0 && descriptors->registerFd(host, editorFd, api::kPosixFdRead))
            fd = editorFd;
    }
    return true;
}

bool Gui::setScale(double s) {
    // Written this way round so that NaN is refused along with zero and negative scales.
    if (!(s > 0)) return false;
    scale = s;
    if (editor) api.setScale(editor, s);
    return true;
}

bool Gui::size(uint32_t& width, uint32_t& height) const {
    if (editor) {
        api.size(editor, &width, &height);
        return true;
    }
    // Before the window: its size at the scale it will open at.
    uint32_t w = 0, h = 0;
    api.adjustSize(&w, &h); // the smallest
    // Adding 0.5 before the cast rounds to the nearest pixel. A smallest width of 600 at scale 1.5
    // gives 600 / 0.75 * 1.5 = 1200, which the library then adjusts once more to a size it
    // accepts.
    width = static_cast<uint32_t>(w / 0.75 * scale + 0.5);
    height = static_cast<uint32_t>(h / 0.75 * scale + 0.5);
    api.adjustSize(&width, &height);
    return true;
}

bool Gui::setSize(uint32_t width, uint32_t height) {
    return editor && api.setSize(editor, width, height) != 0;
}

void Gui::idle() noexcept {
    if (editor) api.idle(editor);
}

void Gui::push(uint16_t type, int32_t index) noexcept {
    double value = 0.0;
    // Read back from the adapter, so the event carries the value the plug-in now holds, in the
    // adapter's terms, not the editor's normalized number.
    adapter.paramValue(static_cast<api::Id>(index), value);
    adapter.edits.push({type, static_cast<uint32_t>(index), value});
}

void Gui::beginEdit(int32_t index) noexcept {
    push(api::kEventParamGestureBegin, index);
    adapter.requestFlush();
}

void Gui::edit(int32_t index, float normalized) noexcept {
    // The plug-in takes the value at once; the host hears of it in its next events.
    adapter.plugin->setNormalized(index, normalized);
    push(api::kEventParamValue, index);
    adapter.requestFlush();
}

void Gui::endEdit(int32_t index) noexcept {
    push(api::kEventParamGestureEnd, index);
    adapter.requestFlush();
}

// The program as the host's own preset load gives it (a faded change when sounding); the host
// hears of the new values later, from its main thread, and never from inside its timer call.
void Gui::selectProgram(int32_t program) noexcept {
    try {
        // Checked first, so a number that names no program changes nothing.
        if (adapter.plugin->isProgram(program)) adapter.plugin->applyProgram(program);
    } catch (...) {
    }
}

} // namespace kvo::clap
