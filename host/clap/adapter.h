// The CLAP adapter: one object per plug-in instance, between the host and a kvo::Plugin. It owns
// what only this interface has: the plug-in record handed to the host, the host's record and the
// extensions it offers and the conversion of its records into the bridge's. What CLAP and VST3
// share is in the bridge; everything else it forwards to the plug-in.
#pragma once

#include "host/bridge/bridge.h"
#include "host/cancel.h"
#include "host/clap/clap.h"
#include "host/clap/gui.h"
#include "host/plugin.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvo::clap {

// The bypass parameter's id: outside the table, which only grows at its end.
constexpr ::clap::Id kBypassId = 0x62797073; // 'byps'

class Adapter final : public HostNotifier {
public:
    Adapter(std::unique_ptr<Plugin> plugin, const ::clap::Host* host,
            const ::clap::PluginDescriptor* descriptor);
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    // [main thread]
    bool init() noexcept;
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate() noexcept;
    // The host's run loop: what the host must hear of, told from its main thread.
    void onMainThread() noexcept;
    // [audio thread] no allocation, no locks
    bool startProcessing() noexcept;
    void stopProcessing() noexcept;
    void reset();
    // The body of the host's process (host/cancel.h): out of line, and nothing thrown leaves it.
    KVO_OUT_OF_LINE int32_t process(const ::clap::Process& process) noexcept;

    // clap.params
    uint32_t paramCount() const noexcept;
    bool paramInfo(uint32_t index, ::clap::ParamInfo& info) const;
    bool paramValue(::clap::Id id, double& value) const noexcept;
    bool valueToText(::clap::Id id, double value, char* buffer, uint32_t capacity);
    bool textToValue(::clap::Id id, const char* text, double& value);
    // [active ? audio thread : main thread] applied at once; the editor's edits go out
    void flush(const ::clap::InputEvents* in, const ::clap::OutputEvents* out);
    // The editor's edits wait for the host's next flush or block. [thread-safe]
    void requestFlush() noexcept {
        if (hostParams && hostParams->requestFlush) hostParams->requestFlush(host);
    }

    // clap.state [main thread]
    bool saveState(const ::clap::OStream& stream);
    bool loadState(const ::clap::IStream& stream);

    // clap.preset-load [main thread]
    bool loadPreset(uint32_t locationKind, const char* location, const char* loadKey);

    // HostNotifier: what the plug-in changed itself reaches the host as a rescan of the values,
    // later, from its main thread.
    void parameterAutomated(int32_t index, float normalized) noexcept override;
    void displayChanged() noexcept override;

    std::unique_ptr<Plugin> plugin;
    ::clap::Plugin record{};
    const ::clap::Host* host;
    EditQueue edits;
    // The editor while the host shows one; before `plugin` goes, it goes.
    std::unique_ptr<Gui> gui;

private:
    // One event into the block's changes, or applied at once when `toBlock` is false.
    void takeEvent(const ::clap::EventHeader& event, bool toBlock);
    // The block's events: its changes, and a transport at its first frame.
    void takeEvents(const ::clap::InputEvents& in, uint32_t size) noexcept;
    bridge::Entry entryOf(::clap::Id id) const noexcept;

    const ::clap::HostParams* hostParams = nullptr;
    const ::clap::HostPresetLoad* hostPresetLoad = nullptr;
    bool active = false;
    bool processing = false;
    bridge::Session session;
};

} // namespace kvo::clap
