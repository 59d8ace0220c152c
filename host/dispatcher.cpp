// The dispatcher: identity and capability answers from the plug-in's fields, everything else routed
// to the member that owns it. Exceptions are caught by the free function in front of it.
#include "host/plugin.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kvo {
namespace {

constexpr intptr_t kVstVersion = 2400; // VST 2.4
// Every MIDI channel of a port.
constexpr intptr_t kMidiChannels = 16;
// Longest texts the host's buffers for these queries hold, terminator excluded.
constexpr int32_t kEffectNameLimit = 32;
constexpr int32_t kVendorLimit = 64;
constexpr int32_t kProductLimit = 64;
// Sample rates taken from the host, in Hz. No device runs below 8 kHz; under 1 kHz the LFOs'
// per-sample steps could pass a whole cycle and the modules' level thresholds stop meaning what
// they say, and far above 10 MHz the delay lengths overflow.
constexpr float kMinSampleRate = 1000.0f;
constexpr float kMaxSampleRate = 1.0e7f;

// Up to limit bytes of text and a terminating zero; nothing for a null buffer.
void copyText(void* buffer, const char* text, size_t limit) {
    if (!buffer) return;
    auto* out = static_cast<char*>(buffer);
    size_t length = 0;
    if (text) {
        while (length < limit && text[length] != '\0') ++length;
        std::memcpy(out, text, length);
    }
    out[length] = '\0';
}

// A pointer-sized argument that names an index; anything beyond 32 bits names none.
int32_t indexFromValue(intptr_t value) {
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        return -1;
    }
    return static_cast<int32_t>(value);
}

intptr_t answer(bool done) {
    return done ? 1 : 0;
}

bool equals(const char* asked, const char* known) {
    return std::strcmp(asked, known) == 0;
}

} // namespace

// [dispatcher thread] effProcessEvents excepted, which hosts send from the audio thread.
intptr_t Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case vst::effClose: {
        // Nothing of this object may be touched after the delete.
        vst::AEffect* record = effect;
        delete this;
        std::free(record);
        return 0;
    }
    case vst::effSetProgram:
        applyProgram(indexFromValue(value));
        return 0;
    case vst::effGetProgram:
        return currentProgram;
    case vst::effGetProgramName:
        writeProgramName(static_cast<char*>(ptr));
        return 0;
    case vst::effGetParamLabel:
        writeParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case vst::effGetParamDisplay:
        writeParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case vst::effGetParamName:
        writeParameterName(index, static_cast<char*>(ptr));
        return 0;
    case vst::effSetSampleRate:
        // Some hosts send 0 before they know their device's rate; keep the last usable one, and
        // refuse rates no audio device runs at.
        if (std::isfinite(opt) && opt >= kMinSampleRate && opt <= kMaxSampleRate) {
            sampleRate = static_cast<double>(opt);
            prepared = false;
        }
        return 0;
    case vst::effSetBlockSize:
        blockSize = static_cast<int32_t>(value);
        prepared = false;
        return 0;
    case vst::effMainsChanged:
        if (value != 0) resume();
        return 0;
    case vst::effGetChunk: {
        if (!ptr) return 0;
        const std::vector<uint8_t>& chunk = writeStateChunk();
        *static_cast<void**>(ptr) = const_cast<uint8_t*>(chunk.data());
        return static_cast<intptr_t>(chunk.size());
    }
    case vst::effSetChunk:
        // The size is pointer-sized and signed; a negative one is no size at all.
        if (value < 0) return 0;
        return answer(readStateChunk(static_cast<const uint8_t*>(ptr), static_cast<size_t>(value)));
    case vst::effProcessEvents:
        queueEvents(static_cast<const vst::VstEvents*>(ptr));
        return 1;
    case vst::effCanBeAutomated:
        return answer(canBeAutomated(index));
    case vst::effString2Parameter:
        return answer(parseParameterText(index, static_cast<const char*>(ptr)));
    case vst::effGetProgramNameIndexed:
        return answer(writeProgramNameIndexed(index, static_cast<char*>(ptr)));
    case vst::effGetInputProperties:
    case vst::effGetOutputProperties: {
        const bool input = opcode == vst::effGetInputProperties;
        const int32_t channels = input ? numInputs : numOutputs;
        if (index < 0 || index >= channels || !ptr) return 0;
        auto* pin = static_cast<vst::VstPinProperties*>(ptr);
        std::memset(pin, 0, sizeof(*pin));
        const char* prefix = input ? "In" : "Out";
        // "%s %d" and "%s%d" cut to the host's fields; formatted wide first so nothing is lost
        // but what the fields cannot hold.
        char text[32];
        std::snprintf(text, sizeof(text), "%s %d", prefix, index + 1);
        copyText(pin->label, text, sizeof(pin->label) - 1);
        std::snprintf(text, sizeof(text), "%s%d", prefix, index + 1);
        copyText(pin->shortLabel, text, sizeof(pin->shortLabel) - 1);
        // An even channel with a partner after it starts a stereo pair.
        const bool stereoPair = index % 2 == 0 && index + 1 < channels;
        pin->flags = vst::kVstPinIsActive | (stereoPair ? vst::kVstPinIsStereo : 0);
        return 1;
    }
    case vst::effGetPlugCategory:
        return isInstrument ? vst::kPlugCategSynth : vst::kPlugCategEffect;
    case vst::effGetEffectName:
        copyText(ptr, name, kEffectNameLimit);
        return 1;
    case vst::effGetVendorString:
        copyText(ptr, vendor, kVendorLimit);
        return 1;
    case vst::effGetProductString:
        copyText(ptr, name, kProductLimit);
        return 1;
    case vst::effGetVendorVersion:
        return version;
    case vst::effVendorSpecific:
        if (index == kSelectorMpe) return static_cast<intptr_t>(handleMpeSettings(value, ptr));
        if (index == kSelectorDescriptor) {
            return static_cast<intptr_t>(static_cast<int32_t>(descriptorCall(value, ptr)));
        }
        return 0;
    case vst::effCanDo: {
        if (!ptr) return 0;
        const char* asked = static_cast<const char*>(ptr);
        const bool midiIn = isInstrument || receivesMidi;
        if (equals(asked, "receiveVstEvents") || equals(asked, "receiveVstMidiEvent")) {
            return midiIn ? 1 : -1;
        }
        if (equals(asked, "sendVstEvents") || equals(asked, "sendVstMidiEvent")) {
            return sendsMidi ? 1 : -1;
        }
        if (equals(asked, "receiveVstTimeInfo")) return 1;
        if (equals(asked, "MPE") || equals(asked, "kvoMPESettings")) {
            return mpeEnableParam >= 0 ? 1 : 0;
        }
        if (equals(asked, "bypass")) return -1;
        if (equals(asked, "offline")) return -1;
        return 0;
    }
    case vst::effGetTailSize:
        return tailSize;
    case vst::effGetParameterProperties:
        return answer(
            writeParameterProperties(index, static_cast<vst::VstParameterProperties*>(ptr)));
    case vst::effGetVstVersion:
        return kVstVersion;
    case vst::effSetProcessPrecision:
        return answer(value == vst::kVstProcessPrecision32);
    case vst::effGetNumMidiInputChannels:
        return isInstrument || receivesMidi ? kMidiChannels : 0;
    case vst::effGetNumMidiOutputChannels:
        return sendsMidi ? kMidiChannels : 0;
    default:
        return 0;
    }
}

// [dispatcher thread, host not processing]
void Plugin::resume() {
    if (!prepared) {
        prepare(sampleRate, blockSize);
        prepared = true;
    }
    reset();
    // Events queued while suspended belong to no block.
    inEventCount = 0;
}

intptr_t Plugin::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (!hostCallback || !effect) return 0;
    return hostCallback(effect, opcode, index, value, ptr, opt);
}

} // namespace kvo
