// The VST 2.4 adapter: one object per effect record, between the host and a kvo::Plugin. It owns
// what only this interface has: the record and the host callback, the event queues and the send
// staging, the buffers handed to the host (chunk, descriptor text), the vendor-specific calls and
// the text limits of the host's buffers. Everything else it forwards to the plug-in.
#pragma once

#include "host/plugin.h"
#include "host/vst2/vendor.h"
#include "host/vst2/vst.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kvo::vst2 {

class Adapter final : public HostNotifier {
public:
    // Takes the plug-in; the record is linked by createEffect.
    explicit Adapter(std::unique_ptr<Plugin> plugin);
    // Around a plug-in its caller keeps, for hosts of our own and tests.
    explicit Adapter(Plugin& plugin);
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    // [main thread] effProcessEvents excepted, which hosts send from the audio thread.
    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    // [audio thread] no allocation, no locks
    void processReplacing(float** inputs, float** outputs, int32_t frames);

    // Calls the host only once linked (hostCallback and effect both set); 0 otherwise.
    intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // HostNotifier: audioMasterAutomate and audioMasterUpdateDisplay.
    void parameterAutomated(int32_t index, float normalized) noexcept override;
    void displayChanged() noexcept override;

    Plugin& plugin;
    vst::AEffect* effect = nullptr;
    vst::HostCallback hostCallback = nullptr;
    // Incoming events queued for the next block; every block and every resume empties it.
    MidiQueue inEvents;
    MidiQueue outEvents;
    // The chunk and the descriptor last handed out; valid until the next such call or close.
    std::vector<uint8_t> stateChunk;
    std::string descriptorText;

private:
    // What the host reads outgoing events from; only a plug-in that sends MIDI has it.
    struct SendStaging {
        vst::VstMidiEvent events[kMaxEvents];
        struct List {
            int32_t numEvents;
            intptr_t reserved;
            vst::VstEvent* events[kMaxEvents];
        } list;
    };
    static_assert(offsetof(SendStaging::List, events) == offsetof(vst::VstEvents, events));

    void resume();
    void queueEvents(const vst::VstEvents* events);
    void sendEvents();
    intptr_t mpeSettingsCall(intptr_t request, void* record);
    intptr_t descriptorCall(intptr_t command, void* data);
    bool writeParameterProperties(int32_t index, vst::VstParameterProperties* properties) const;
    bool writePinProperties(bool input, int32_t index, vst::VstPinProperties* pin) const;
    intptr_t canDo(const char* asked) const;

    std::unique_ptr<Plugin> owned;
    std::unique_ptr<SendStaging> staging;
};

// The effect record of an adapter: the record's `object`. Null when the record has none.
Adapter* adapterOf(vst::AEffect* effect) noexcept;
// The plug-in behind an effect record, for hosts of our own and tests.
Plugin* pluginOf(vst::AEffect* effect) noexcept;

// The entry function's work for any factory: asks the host's version, creates the plug-in, its
// adapter and the effect record and links them. Null when the host refuses or anything fails;
// nothing leaks.
vst::AEffect* createEffect(vst::HostCallback host, Plugin* (*factory)()) noexcept;

} // namespace kvo::vst2
