/*
 * Shows the editor library's window inside an X11 window of the host and carries edits from it to
 * the plug-in and the host's component handler. A view holds a reference on its instance, and the
 * library reaches the plug-in through `link`. The host may set the scale and the frame first;
 * attached then opens the editor at that scale and joins a run loop, whose timer drives the
 * library's idle call. removed undoes this in reverse, and the destructor calls it too. In these
 * methods `api.` is the library's function table, while `api::` is the VST3 namespace.
 */
#include "host/vst3/view.h"

#include "host/vst3/adapter.h"

#include <cstdint>
#include <cstring>

namespace kvo::vst3 {

namespace {
// The editor's own pace: a 30 Hz light, nothing drawn when nothing moved.
constexpr uint64_t kTimerMs = 33;

bool isX11(api::FIDString type) noexcept {
    return type && std::strcmp(type, api::kPlatformTypeX11EmbedWindowID) == 0;
}
} // namespace

View* View::create(Instance& instance) noexcept {
    // Without the editor library there is no view, and a failed construction ends the same way:
    // the caller gets null.
    const TavimorEditorApi* library = editorLibrary();
    if (!library) return nullptr;
    try {
        return new View(instance, *library);
    } catch (...) {
        return nullptr;
    }
}

View::View(Instance& i, const TavimorEditorApi& library)
    : instance(i), api(library), link(*i.plugin, *this) {
    instance.addRef();
}

View::~View() {
    // The editor is closed while the instance is still held, because it works on that instance's
    // plug-in. The host need not have called removed itself.
    removed();
    if (frame) frame->release();
    instance.release();
}

api::tresult View::queryInterface(const api::TUID iid, void** obj) noexcept {
    if (!obj) return api::kInvalidArgument;
    *obj = nullptr;
    if (!iid) return api::kInvalidArgument;
    // Each interface is a separate base with its own address inside the object, so the cast has to
    // come before the pointer is stored as void*. FUnknown is answered through IPlugView.
    if (api::sameUid(iid, api::kFUnknownIid) || api::sameUid(iid, api::kIPlugViewIid)) {
        *obj = static_cast<api::IPlugView*>(this);
    } else if (api::sameUid(iid, api::kIPlugViewContentScaleSupportIid)) {
        *obj = static_cast<api::IPlugViewContentScaleSupport*>(this);
    } else if (api::sameUid(iid, api::kITimerHandlerIid)) {
        *obj = static_cast<api::ITimerHandler*>(this);
    } else if (api::sameUid(iid, api::kIEventHandlerIid)) {
        *obj = static_cast<api::IEventHandler*>(this);
    } else {
        return api::kNoInterface;
    }
    addRef();
    return api::kResultOk;
}

uint32_t View::addRef() noexcept {
    return references.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t View::release() noexcept {
    // Acquire and release order make what other threads did with the view visible to the thread
    // that deletes it.
    const uint32_t left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

api::tresult View::isPlatformTypeSupported(api::FIDString type) noexcept {
    return isX11(type) ? api::kResultTrue : api::kResultFalse;
}

api::tresult View::attached(void* parent, api::FIDString type) noexcept {
    // A second attach without removed in between is refused, since it would lose the open editor.
    if (!isX11(type) || editor) return api::kResultFalse;
    // On X11 the host passes the window's id in the pointer itself; it is not an address to read
    // from.
    editor = api.open(link.host(), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)),
                      scale);
    if (!editor) return api::kResultFalse;
    // The frame's run loop where it has one, else the one the host's context gave the instance.
    void* found = nullptr;
    // queryInterface hands over a reference, and the instance's run loop gets one below, so
    // stopLoop can release either in the same way. The frame is asked here alone: one set later
    // does not change the loop in use.
    if (frame && frame->queryInterface(api::kIRunLoopIid.bytes, &found) == api::kResultOk && found)
        loop = static_cast<api::IRunLoop*>(found);
    else if ((loop = instance.runLoop) != nullptr)
        loop->addRef();
    if (loop) {
        const int fd = api.fd(editor);
        looping = loop->registerTimer(this, kTimerMs) == api::kResultOk;
        if (fd >= 0) loop->registerEventHandler(this, fd);
    }
    return api::kResultOk;
}

// The handlers are taken off before the loop is released. Clearing `loop` makes a second call do
// nothing, as when the destructor follows the host's own removed.
void View::stopLoop() noexcept {
    if (!loop) return;
    if (looping) loop->unregisterTimer(this);
    loop->unregisterEventHandler(this);
    loop->release();
    loop = nullptr;
    looping = false;
}

api::tresult View::removed() noexcept {
    stopLoop();
    if (editor) api.close(editor);
    editor = nullptr;
    return api::kResultOk;
}

api::tresult View::getSize(api::ViewRect* size) noexcept {
    if (!size) return api::kInvalidArgument;
    uint32_t w = 0, h = 0;
    if (editor) {
        api.size(editor, &w, &h);
    } else {
        api.adjustSize(&w, &h); // the smallest, then the size at the scale it opens at
        // Takes the smallest size as three quarters of the size at scale 1: a smallest width of
        // 500 gives 500 / 0.75 = 666.67, and adding 0.5 before the cut rounds it to 667. At scale
        // 2 it is 1333.
        w = static_cast<uint32_t>(w / 0.75 * scale + 0.5);
        h = static_cast<uint32_t>(h / 0.75 * scale + 0.5);
        api.adjustSize(&w, &h);
    }
    *size = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    return api::kResultOk;
}

api::tresult View::onSize(api::ViewRect* newSize) noexcept {
    if (!newSize) return api::kInvalidArgument;
    auto w = static_cast<uint32_t>(newSize->right - newSize->left);
    auto h = static_cast<uint32_t>(newSize->bottom - newSize->top);
    api.adjustSize(&w, &h);
    if (editor) api.setSize(editor, w, h);
    return api::kResultOk;
}

api::tresult View::checkSizeConstraint(api::ViewRect* rect) noexcept {
    if (!rect) return api::kInvalidArgument;
    auto w = static_cast<uint32_t>(rect->right - rect->left);
    auto h = static_cast<uint32_t>(rect->bottom - rect->top);
    api.adjustSize(&w, &h);
    // The top left corner stays and the other one moves: if a width of 400 is adjusted to 420, a
    // rectangle from 10 to 410 becomes 10 to 430.
    rect->right = rect->left + static_cast<int32_t>(w);
    rect->bottom = rect->top + static_cast<int32_t>(h);
    return api::kResultTrue;
}

api::tresult View::setFrame(api::IPlugFrame* f) noexcept {
    // The new frame is referenced before the old one is released, so setting the same frame again
    // cannot drop its last reference.
    if (f) f->addRef();
    if (frame) frame->release();
    frame = f;
    return api::kResultOk;
}

api::tresult View::setContentScaleFactor(float factor) noexcept {
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!(factor > 0.0f)) return api::kInvalidArgument;
    // Kept without an editor too, for getSize and for the open in attached.
    scale = factor;
    if (editor) api.setScale(editor, factor);
    return api::kResultOk;
}

void View::onTimer() noexcept {
    if (editor) api.idle(editor);
}

// The edit is the plug-in's at once; the host hears it as its controls would tell it.
void View::beginEdit(int32_t index) noexcept {
    if (instance.handler) instance.handler->beginEdit(static_cast<api::ParamID>(index));
}

void View::edit(int32_t index, float normalized) noexcept {
    // The plug-in takes the value first, handler or not. The host is then told what the instance
    // reports back, which may differ from the raw value of the control.
    instance.plugin->setNormalized(index, normalized);
    if (instance.handler)
        instance.handler->performEdit(
            static_cast<api::ParamID>(index),
            instance.getParamNormalized(static_cast<api::ParamID>(index)));
}

void View::endEdit(int32_t index) noexcept {
    if (instance.handler) instance.handler->endEdit(static_cast<api::ParamID>(index));
}

// As the host's own program change: the program parameter set, and the host told of the edit.
void View::selectProgram(int32_t program) noexcept {
    const int32_t steps = instance.plugin->programCount() - 1;
    // With fewer than two programs there is nothing to choose, and a single one would make the
    // division below 0 / 0.
    if (steps < 1) return;
    // Spreads the programs evenly over 0 to 1: with five of them, program 2 is 2 / 4 = 0.5.
    const double value = static_cast<double>(program) / steps;
    instance.setParamNormalized(kProgramId, value);
    if (api::IComponentHandler* handler = instance.handler) {
        handler->beginEdit(kProgramId);
        handler->performEdit(kProgramId, value);
        handler->endEdit(kProgramId);
    }
}

} // namespace kvo::vst3
