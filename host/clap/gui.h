// The CLAP editor: clap.gui over the editor library, loaded only when the host creates one, and
// the host's timer and descriptor support that drive it. Edits reach the host as parameter
// gestures and values in the next block's (or flush's) output events.
#pragma once

#include "host/clap/clap.h"
#include "host/editor/link.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kvo::clap {

class Adapter;

// The editor's edits on their way to the host's output events: one writer, the main thread;
// one reader, where the host's events are read (process, or flush). Full, it drops the newest
// value edits but never a gesture's end. [no lock, no allocation]
class EditQueue {
public:
    struct Item {
        uint16_t type; // a CLAP event type: gesture begin, value, gesture end
        uint32_t id;
        double value;
    };
    bool push(const Item& item) noexcept;
    // Every waiting item into `out`, oldest first. Inline and relaxed while empty, as it is for a
    // host with no editor open: every block asks.
    void drain(const ::clap::OutputEvents* out) noexcept {
        if (head.load(std::memory_order_relaxed) != tail.load(std::memory_order_relaxed))
            drainWaiting(out);
    }
    bool empty() const noexcept {
        return head.load(std::memory_order_acquire) == tail.load(std::memory_order_acquire);
    }

private:
    void drainWaiting(const ::clap::OutputEvents* out) noexcept;
    static constexpr uint32_t kSize = 512;
    Item items[kSize] = {};
    std::atomic<uint32_t> head{0}; // next to read
    std::atomic<uint32_t> tail{0}; // next to write
};

class Gui final : public EditorGestures {
public:
    // Null when the editor library is not there.
    static std::unique_ptr<Gui> create(Adapter& adapter);
    ~Gui();
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    bool setParent(unsigned long window);
    bool setScale(double scale);
    bool size(uint32_t& width, uint32_t& height) const;
    bool setSize(uint32_t width, uint32_t height);
    void idle() noexcept;

    void beginEdit(int32_t index) noexcept override;
    void edit(int32_t index, float normalized) noexcept override;
    void endEdit(int32_t index) noexcept override;
    void selectProgram(int32_t program) noexcept override;

private:
    Gui(Adapter& adapter, const TavimorEditorApi& api);
    void push(uint16_t type, int32_t index) noexcept;
    Adapter& adapter;
    const TavimorEditorApi& api;
    EditorLink link;
    TavimorEditor* editor = nullptr;
    double scale = 1.0;
    const ::clap::HostTimerSupport* timers = nullptr;
    const ::clap::HostPosixFdSupport* descriptors = nullptr;
    ::clap::Id timer = UINT32_MAX;
    int fd = -1;
};

// The records of clap.gui, clap.timer-support and clap.posix-fd-support; null for another id.
const void* guiExtension(const char* id) noexcept;

} // namespace kvo::clap
