// The CLAP adapter: one object per plug-in instance, between the host and a kvo::Plugin. It owns
// what only this interface has: the plug-in record handed to the host, the host's record and the
// extensions it offers, the timed changes of a block, the bypass parameter and the buffers a state
// passes through. Everything else it forwards to the plug-in.
#pragma once

#include "host/clap/clap.h"
#include "host/plugin.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvo::clap {

// The bypass parameter's id: outside the table, which only grows at its end.
constexpr ::clap::Id kBypassId = 0x62797073; // 'byps'
// Changes one block holds; more in one block are dropped.
constexpr int32_t kMaxChanges = 4096;
// The largest state a load reads before refusing it.
constexpr size_t kMaxStateBytes = 1u << 24;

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
    // [audio thread] no allocation, no locks
    bool startProcessing() noexcept;
    void stopProcessing() noexcept;
    void reset();
    int32_t process(const ::clap::Process& process);

    // clap.params
    uint32_t paramCount() const noexcept;
    bool paramInfo(uint32_t index, ::clap::ParamInfo& info) const;
    bool paramValue(::clap::Id id, double& value) const noexcept;
    bool valueToText(::clap::Id id, double value, char* buffer, uint32_t capacity);
    bool textToValue(::clap::Id id, const char* text, double& value);
    // [active ? audio thread : main thread] applied at once
    void flush(const ::clap::InputEvents* in) noexcept;

    // clap.state [main thread]
    bool saveState(const ::clap::OStream& stream);
    bool loadState(const ::clap::IStream& stream);

    // clap.preset-load [main thread]
    bool loadPreset(uint32_t locationKind, const char* location, const char* loadKey);

    // HostNotifier: what the plug-in changed itself reaches the host as a rescan of the values.
    void parameterAutomated(int32_t index, float normalized) noexcept override;
    void displayChanged() noexcept override;

    std::unique_ptr<Plugin> plugin;
    ::clap::Plugin record{};
    const ::clap::Host* host;

private:
    // What of the host's transport stays put while it plays on: all but the three positions, as
    // it last came, and the transport made of it with the positions still 0.
    struct SteadyTransport {
        uint32_t flags = 0;
        uint64_t tempoBits = 0;
        ::clap::BeatTime loopStartBeats = 0;
        ::clap::BeatTime loopEndBeats = 0;
        uint16_t timeSigNumerator = 0;
        uint16_t timeSigDenominator = 0;
        Transport transport;
    };

    // One event into the block's changes, or applied at once when `changes` is null.
    void takeEvent(const ::clap::EventHeader& event, ParameterChange* changes, int32_t& count,
                   Transport* transport) noexcept;
    // The block's events into `block`: its changes, and a transport at its first frame.
    void takeEvents(const ::clap::InputEvents& in, uint32_t size) noexcept;
    // A transport whose steady fields differ from the last one's: they, and what they make.
    void takeSteady(const ::clap::EventTransport& time) noexcept;

    const ::clap::HostParams* hostParams = nullptr;
    const ::clap::HostPresetLoad* hostPresetLoad = nullptr;
    bool active = false;
    bool processing = false;
    uint32_t maxFrames = 0;
    // Kept from block to block, so a block sets only what the host's call changes: the fields
    // no block sets stay as made.
    Block block;
    // What a mono port's one channel is handed on as: the same channel on both sides.
    float* monoInputs[2] = {nullptr, nullptr};
    float* monoOutputs[2] = {nullptr, nullptr};
    SteadyTransport steady;
    std::vector<ParameterChange> changes;
    std::vector<uint8_t> stateChunk;
};

// The program a load key names: its index as text, or its name. -1 for none.
int32_t programOfLoadKey(const Plugin& plugin, const char* loadKey) noexcept;

} // namespace kvo::clap
