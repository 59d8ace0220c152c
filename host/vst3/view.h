// The VST3 editor: an IPlugView over the editor library, made only when the host asks for one,
// embedded in the host's X11 window and driven by the host's Linux run loop. Edits reach the host
// as beginEdit, performEdit and endEdit on its component handler.
#pragma once

#include "host/editor/link.h"
#include "host/vst3/vst3.h"

#include <atomic>

namespace kvo::vst3 {

class Instance;

class View final : public ::vst3::IPlugView,
                   public ::vst3::IPlugViewContentScaleSupport,
                   public ::vst3::ITimerHandler,
                   public ::vst3::IEventHandler,
                   public EditorGestures {
public:
    // Null when the editor library is not there.
    static View* create(Instance& instance) noexcept;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    ::vst3::tresult queryInterface(const ::vst3::TUID iid, void** obj) noexcept override;
    uint32_t addRef() noexcept override;
    uint32_t release() noexcept override;

    ::vst3::tresult isPlatformTypeSupported(::vst3::FIDString type) noexcept override;
    ::vst3::tresult attached(void* parent, ::vst3::FIDString type) noexcept override;
    ::vst3::tresult removed() noexcept override;
    ::vst3::tresult onWheel(float) noexcept override { return ::vst3::kResultFalse; }
    ::vst3::tresult onKeyDown(::vst3::TChar, int16_t, int16_t) noexcept override {
        return ::vst3::kResultFalse;
    }
    ::vst3::tresult onKeyUp(::vst3::TChar, int16_t, int16_t) noexcept override {
        return ::vst3::kResultFalse;
    }
    ::vst3::tresult getSize(::vst3::ViewRect* size) noexcept override;
    ::vst3::tresult onSize(::vst3::ViewRect* newSize) noexcept override;
    ::vst3::tresult onFocus(::vst3::TBool) noexcept override { return ::vst3::kResultOk; }
    ::vst3::tresult setFrame(::vst3::IPlugFrame* frame) noexcept override;
    ::vst3::tresult canResize() noexcept override { return ::vst3::kResultTrue; }
    ::vst3::tresult checkSizeConstraint(::vst3::ViewRect* rect) noexcept override;
    ::vst3::tresult setContentScaleFactor(float factor) noexcept override;
    void onTimer() noexcept override;
    void onFDIsSet(int) noexcept override { onTimer(); }

    void beginEdit(int32_t index) noexcept override;
    void edit(int32_t index, float normalized) noexcept override;
    void endEdit(int32_t index) noexcept override;
    void selectProgram(int32_t program) noexcept override;

private:
    View(Instance& instance, const TavimorEditorApi& api);
    ~View();
    void stopLoop() noexcept;

    std::atomic<uint32_t> references{1};
    Instance& instance;
    const TavimorEditorApi& api;
    EditorLink link;
    TavimorEditor* editor = nullptr;
    ::vst3::IPlugFrame* frame = nullptr;
    ::vst3::IRunLoop* loop = nullptr; // the frame's, or the host context's
    bool looping = false;
    double scale = 1.0;
};

} // namespace kvo::vst3
