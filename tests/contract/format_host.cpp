/*
 * Drives one plug-in through VST 2.4, LV2, CLAP and VST3 behind the common FormatHost interface,
 * so that the same calls can be made on each format. FormatHost::make picks the host class; a
 * caller then activates it, sets values, processes interleaved stereo blocks in place and reads
 * values back. Values cross the interface as normalized or plain numbers, and a host converts
 * where its format speaks only one of them. VST3 and CLAP receive a block's changes as timed
 * events, while VST 2.4 and LV2 get the block cut into pieces at the changes. The raw calls come
 * as a pair: prepareRaw sets up buffers that processRaw then reuses without further set-up.
 */
#include "contract/format_host.h"

#include "clap/clap_host.h"
#include "host/identity.h"
#include "host/lv2/ports.h"
#include "host/plugin.h"
#include "lv2/lv2_host.h"
#include "support/harness.h"
#include "vst3/vst3_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace contract {
namespace {

// A plug-in made directly rather than through a format, created at the first call and kept until
// the program ends. Its parameter table is what parameter() and the two conversions below read.
const kvo::Plugin& core() {
    static const std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
    return *plugin;
}

// The normalized value is narrowed to float before the conversion, so the result has float
// precision at best. An index outside the table throws in parameter().
float toPlain(int32_t index, double normalized) {
    return kvo::toPlain(parameter(index), static_cast<float>(normalized));
}

// The reverse of toPlain, through the same parameter entry. The plain value is narrowed to float
// first, although the result is a double.
double toNormalized(int32_t index, double plain) {
    return kvo::toNormalized(parameter(index), static_cast<float>(plain));
}

// The changes of one block in frame order, changes at one frame in the order given.
std::vector<Change> inFrameOrder(std::vector<Change> changes) {
    // The sort must be stable, because of two changes to one parameter at the same frame the later
    // one has to win. Frames 8, 0, 8 become 0, 8, 8 with the two at 8 still in the order given.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });
    return changes;
}

// For the formats without timed changes: the block in pieces cut at the changes' frames, each
// piece's changes applied before it, as a host of the format does.
template <typename Apply, typename Run>
void cutAtChanges(std::vector<float>& block, const std::vector<Change>& changes, Apply apply,
                  Run run) {
    // A frame is two floats, left then right. An empty block never enters the loop below, so
    // nothing is applied and clamp never sees an upper bound below its lower one.
    const auto frames = static_cast<int32_t>(block.size() / 2);
    const std::vector<Change> sorted = inFrameOrder(changes);
    size_t next = 0;
    for (int32_t start = 0; start < frames;) {
        // Applies what is due at the start of this piece; a negative frame counts as 0. With 64
        // frames and changes at 0 and 16, the first is applied, frames 0 to 15 run, then the
        // second is applied and frames 16 to 63 run.
        while (next < sorted.size() && std::clamp(sorted[next].frame, 0, frames - 1) <= start)
            apply(sorted[next++]);
        int32_t end = frames;
        // The lower bound start + 1 gives each piece at least one frame, so the loop moves forward
        // on every turn.
        if (next < sorted.size()) end = std::clamp(sorted[next].frame, start + 1, frames);
        // Frame positions are doubled to reach the interleaved samples: frames 16 to 63 are floats
        // 32 to 127. The piece is a copy that run overwrites with output, which then goes back to
        // the same place.
        std::vector<float> piece(block.begin() + 2 * start, block.begin() + 2 * end);
        run(piece);
        std::copy(piece.begin(), piece.end(), block.begin() + 2 * start);
        start = end;
    }
}

// The stereo halves of an interleaved block, and back.
struct Split {
    // The outputs start at 7 and -7, not at zero, so samples that a plug-in leaves unwritten, or
    // adds to instead of replacing, stand out in the joined block instead of passing for silence.
    explicit Split(const std::vector<float>& block)
        : left(block.size() / 2), right(block.size() / 2), outLeft(block.size() / 2, 7.0f),
          outRight(block.size() / 2, -7.0f) {
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = block[2 * i];
            right[i] = block[2 * i + 1];
        }
    }
    // Writes the outputs over the block, never the inputs. The block must be at least as long as
    // the one the halves were made from.
    void join(std::vector<float>& block) const {
        for (size_t i = 0; i < left.size(); ++i) {
            block[2 * i] = outLeft[i];
            block[2 * i + 1] = outRight[i];
        }
    }
    std::vector<float> left, right, outLeft, outRight;
};

// Two input and two output channels made beforehand, for the raw entry point.
struct RawBuffers {
    // Channels 0 and 1 are inputs, 2 and 3 outputs, and each starts at 0.25. The pointers are
    // taken after assign because assign may move a vector's storage. A copy of this struct would
    // still point into the original's channels.
    void make(int32_t count) {
        for (std::vector<float>& channel : channels)
            channel.assign(static_cast<size_t>(count), 0.25f);
        inputs[0] = channels[0].data();
        inputs[1] = channels[1].data();
        outputs[0] = channels[2].data();
        outputs[1] = channels[3].data();
        frames = count;
    }
    std::vector<float> channels[4];
    float* inputs[2] = {};
    float* outputs[2] = {};
    int32_t frames = 0;
};

// Reads the whole file at once and throws if it cannot be opened. An empty file gives an empty
// string: inserting nothing only sets the stream's fail bit, which str() ignores.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// --- VST 2.4: the library's entry, through the test harness's host callback

class Vst2Library {
public:
    // RTLD_NOW resolves the library's functions at load, so a missing symbol fails here with a
    // message and not in the middle of a test. RTLD_LOCAL keeps its symbols from serving libraries
    // loaded later, which matters when several builds of one plug-in share a process.
    Vst2Library() : handle(dlopen(TAVIMOR_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        entry = reinterpret_cast<tavimor::testing::Harness::Entry>(dlsym(handle, "VSTPluginMain"));
        if (!entry) throw std::runtime_error("no VSTPluginMain");
    }
    ~Vst2Library() { dlclose(handle); }
    void* handle;
    tavimor::testing::Harness::Entry entry = nullptr;
};

// One load serves every Vst2Host and lasts until the program ends. If the constructor throws, the
// static stays unmade and the next call tries again.
const Vst2Library& vst2Library() {
    static const Vst2Library library;
    return library;
}

// The harness holds normalized floats, so plain values are converted here with the core's
// parameter table in both directions. The host is stereo only, and so its constructor takes no
// variant.
class Vst2Host final : public FormatHost {
public:
    explicit Vst2Host(const Capabilities& format)
        : FormatHost(format, kvo::Variant::Stereo), harness(vst2Library().entry) {
        if (!harness.effect) throw std::runtime_error("no effect");
    }
    ~Vst2Host() override = default;

    Identity identity() override {
        const int32_t id = harness.effect->uniqueID;
        // The ID is four characters packed into one integer, highest byte first: 0x41424344 gives
        // "ABCD". The fifth element ends the string.
        const char code[5] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16),
                              static_cast<char>(id >> 8), static_cast<char>(id), 0};
        return {harness.text(vst::effGetEffectName, 0), harness.text(vst::effGetVendorString, 0),
                code};
    }
    // Rate and block size go in before effMainsChanged switches the plug-in on, since a VST 2.4
    // plug-in expects them while it is suspended. The harness gets its own copy of the rate as
    // well. The replies are not looked at, so this host reports success in every case.
    bool activate(double rate, int32_t maxBlock) override {
        harness.timeRate = rate;
        harness.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        harness.dispatch(vst::effSetBlockSize, 0, maxBlock);
        harness.dispatch(vst::effMainsChanged, 0, 1);
        return true;
    }
    void deactivate() override { harness.dispatch(vst::effMainsChanged, 0, 0); }
    // Switches the plug-in off and on again. Rate and block size are not sent anew, so the ones
    // from the last activate stay in force.
    void reset() override {
        deactivate();
        harness.dispatch(vst::effMainsChanged, 0, 1);
    }

    void setNormalized(int32_t index, double normalized) override {
        harness.setParameter(index, static_cast<float>(normalized));
    }
    double normalized(int32_t index) override { return harness.getParameter(index); }
    void setPlain(int32_t index, double plain) override {
        setNormalized(index, toNormalized(index, plain));
    }
    double plain(int32_t index) override { return toPlain(index, normalized(index)); }
    std::optional<std::string> textOfPlain(int32_t index, double plain) override {
        return textOfNormalized(index, toNormalized(index, plain));
    }
    // The format shows only the current value's text: set, read, set back.
    std::optional<std::string> textOfNormalized(int32_t index, double value) override {
        // The old value is kept as the float the plug-in itself returned, so setting it back
        // involves no conversion. The plug-in does see both writes.
        const float old = harness.getParameter(index);
        harness.setParameter(index, static_cast<float>(value));
        std::string text = harness.text(vst::effGetParamDisplay, index);
        harness.setParameter(index, old);
        return text;
    }
    // The format's parse sets the value: read it, set the old one back.
    std::optional<double> parse(int32_t index, const std::string& text) override {
        // The plug-in's parse writes straight into the parameter, so the result has to be read
        // before the old value goes back. The old value is restored even when the parse fails, and
        // only then does the failure become an empty result.
        const float old = harness.getParameter(index);
        const bool read = harness.dispatch(vst::effString2Parameter, index, 0,
                                           const_cast<char*>(text.c_str())) != 0;
        const double value = plain(index);
        harness.setParameter(index, old);
        if (!read) return std::nullopt;
        return value;
    }

    std::vector<std::string> programNames() override {
        std::vector<std::string> names;
        for (int32_t i = 0; i < harness.effect->numPrograms; ++i)
            names.push_back(harness.text(vst::effGetProgramNameIndexed, i));
        return names;
    }
    bool selectProgram(int32_t index) override {
        harness.dispatch(vst::effSetProgram, 0, index);
        // The dispatcher's reply to the selection is not used; the program counts as selected only
        // if the plug-in reports this index afterwards.
        return harness.dispatch(vst::effGetProgram) == index;
    }
    // The match is exact, and of two programs with one name the first is taken. Success needs both
    // the index and the name of the current program to agree after the switch.
    bool selectProgram(const std::string& name) override {
        const std::vector<std::string> names = programNames();
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) return false;
        return selectProgram(static_cast<int32_t>(found - names.begin())) &&
               harness.text(vst::effGetProgramName, 0) == name;
    }

    std::vector<uint8_t> save() override {
        void* data = nullptr;
        // Index 0 asks for the whole bank rather than the current program, and load passes the
        // same index so that the two match. The plug-in owns the memory it returns, so the bytes
        // are copied out at once.
        const auto size = harness.dispatch(vst::effGetChunk, 0, 0, &data);
        if (size <= 0 || !data) return {};
        const auto* bytes = static_cast<const uint8_t*>(data);
        return {bytes, bytes + size};
    }
    bool load(const std::vector<uint8_t>& bytes) override {
        // The dispatcher takes a pointer to non-const data, so the plug-in is given a copy that
        // lives through the call and the caller's bytes stay as they were.
        std::vector<uint8_t> copy = bytes;
        return harness.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(copy.size()),
                                copy.data()) != 0;
    }

    void setBypass(bool) override {}
    bool bypass() override { return false; }
    std::optional<int64_t> tail() override { return harness.dispatch(vst::effGetTailSize); }

    void process(std::vector<float>& block, const std::vector<Change>& changes) override {
        // Without a host tempo the harness is told not to offer time at all. Its tempo field then
        // keeps the last value it was given.
        harness.offerTime = hostTempo.has_value();
        if (hostTempo) harness.tempo = *hostTempo;
        cutAtChanges(
            block, changes,
            [this](const Change& change) {
                // Modulation has no carrier in this format and is dropped, as are negative
                // indexes, which name no parameter.
                if (change.index >= 0 && !change.modulation)
                    setNormalized(change.index, change.value);
            },
            [this](std::vector<float>& piece) {
                Split split(piece);
                // With mono input both pointers lead to the left half and the block's right half
                // is ignored. Inputs and outputs are separate buffers, so the plug-in is not asked
                // to work in place.
                float* inputs[2] = {split.left.data(),
                                    monoInput ? split.left.data() : split.right.data()};
                float* outputs[2] = {split.outLeft.data(), split.outRight.data()};
                harness.effect->processReplacing(harness.effect, inputs, outputs,
                                                 static_cast<int32_t>(split.left.size()));
                split.join(piece);
            });
    }

    // Must come before processRaw: until then the pointers are null and the frame count is 0.
    // Afterwards processRaw is a single call into the plug-in that allocates and copies nothing on
    // the host's side.
    void prepareRaw(int32_t frames) override { raw.make(frames); }
    void processRaw() override {
        harness.effect->processReplacing(harness.effect, raw.inputs, raw.outputs, raw.frames);
    }

private:
    tavimor::testing::Harness harness;
    RawBuffers raw;
};

// --- LV2: the bundle's binary, its presets from the bundle's Turtle

const lv2test::Library& lv2Library() {
    // Loaded once at first use and shared by the LV2 hosts. A failed load is tried again at the
    // next call.
    static const lv2test::Library library(TAVIMOR_LV2_BINARY);
    return library;
}

// The values are plain numbers, because apply hands them to setPlain, which looks up each port by
// its symbol.
struct Preset {
    std::string name;
    std::vector<std::pair<std::string, double>> values; // symbol, value
};

// The quoted text that follows `key` (and white space) at or after `from`; empty when none.
// Sets `from` past it.
std::string quotedAfter(const std::string& text, const std::string& key, size_t& from) {
    // Only the first occurrence of the key from this position is tried. On the text rdfs:label
    // "Warm" with the key rdfs:label it gives Warm and leaves the position just past the closing
    // quote. The position moves only when a quoted text was found.
    const size_t at = text.find(key, from);
    if (at == std::string::npos) return {};
    size_t open = at + key.size();
    while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) ++open;
    if (open >= text.size() || text[open] != '"') return {};
    const size_t close = text.find('"', open + 1);
    if (close == std::string::npos) return {};
    from = close + 1;
    return text.substr(open + 1, close - open - 1);
}

// For callers that need one value and no position to go on from.
std::string quotedAfter(const std::string& text, const std::string& key) {
    size_t from = 0;
    return quotedAfter(text, key, from);
}

// The presets as a host reads them from a variant's presets file: each label and its port values,
// in order.
std::vector<Preset> readPresets(const std::string& file) {
    std::vector<Preset> all;
    const std::string text = readFile(std::string(TAVIMOR_LV2_BUNDLE "/") + file);
    std::istringstream lines(text);
    std::string line;
    // The reading goes line by line and depends on how the file is laid out: a label opens a
    // preset, and the port lines after it belong to that preset until the next label. A symbol and
    // its value must share a line, symbol first.
    while (std::getline(lines, line)) {
        const std::string label = quotedAfter(line, "rdfs:label");
        if (!label.empty()) all.push_back({label, {}});
        size_t from = 0;
        const std::string symbol = quotedAfter(line, "lv2:symbol", from);
        // The search starts past the symbol, or at the front of the line if it has none. The 10
        // added below is the length of pset:value; stod then skips white space and stops at the
        // first character that is not part of the number, so "pset:value 0.5 ]" gives 0.5.
        const size_t value = line.find("pset:value", from);
        if (!all.empty() && !symbol.empty() && value != std::string::npos)
            all.back().values.emplace_back(symbol, std::stod(line.substr(value + 10)));
    }
    return all;
}

// The first call reads both files whatever the variant, so both must be in the bundle even for a
// stereo run. The lists then stay for the life of the program, and references into them remain
// valid.
const std::vector<Preset>& lv2Presets(kvo::Variant variant) {
    static const std::vector<Preset> stereo = readPresets("presets.ttl");
    static const std::vector<Preset> mono = readPresets("mono-presets.ttl");
    return variant == kvo::Variant::Mono ? mono : stereo;
}

// Setting a value here writes a plain float in the host's memory and calls nothing in the plug-in,
// as LV2 control ports are read when the plug-in runs. The Instance is replaced when activate asks
// for another rate or block size, so pointers into it must not be kept across that call.
class Lv2Host final : public FormatHost {
public:
    Lv2Host(const Capabilities& format, kvo::Variant variant) : FormatHost(format, variant) {
        // An instance exists from the start, so values, presets and the identity can be used
        // before activate. Activating at just this rate and block size keeps it.
        make(44100.0, 1024);
    }

    Identity identity() override {
        const std::string text =
            readFile(std::string(TAVIMOR_LV2_BUNDLE "/") + kvo::pluginIdentity().lv2.fileStem +
                     (isMono() ? "-mono.ttl" : ".ttl"));
        // The name and vendor come from the Turtle file, the URI from the binary. The vendor is
        // looked for only from the maintainer onwards, so a foaf:name that stands earlier in the
        // file is not taken for it.
        size_t maintainer = text.find("doap:maintainer");
        const std::string vendor =
            maintainer == std::string::npos ? "" : quotedAfter(text, "foaf:name", maintainer);
        return {quotedAfter(text, "doap:name"), vendor, instance->descriptor.URI};
    }
    bool activate(double rate, int32_t maxBlock) override {
        // LV2 fixes the sample rate when a plug-in is instantiated, so another rate or block size
        // needs a new instance. make carries the values and the bypass over.
        if (rate != madeRate || maxBlock != madeBlock) make(rate, maxBlock);
        instance->activate();
        return instance->handle != nullptr;
    }
    void deactivate() override { instance->deactivate(); }
    // LV2 has no reset call. A plug-in clears its signal history in activate, so switching off and
    // on serves as one.
    void reset() override {
        instance->deactivate();
        instance->activate();
    }

    void setNormalized(int32_t index, double normalized) override {
        setPlain(index, toPlain(index, normalized));
    }
    double normalized(int32_t index) override { return toNormalized(index, plain(index)); }
    void setPlain(int32_t index, double plain) override {
        instance->controls[static_cast<size_t>(index)] = static_cast<float>(plain);
        // Once scatter has run, the control ports point at the values in apart and no longer at
        // controls, so both are written. controls stays up to date because plain reads it and make
        // copies it into the next instance.
        if (scatteredFor == instance.get())
            apart[static_cast<size_t>(index)]->value = static_cast<float>(plain);
    }
    double plain(int32_t index) override { return instance->controls[static_cast<size_t>(index)]; }
    std::optional<std::string> textOfPlain(int32_t, double) override { return std::nullopt; }
    std::optional<std::string> textOfNormalized(int32_t, double) override { return std::nullopt; }
    std::optional<double> parse(int32_t, const std::string&) override { return std::nullopt; }

    std::vector<std::string> programNames() override {
        std::vector<std::string> names;
        for (const Preset& preset : lv2Presets(variant)) names.push_back(preset.name);
        return names;
    }
    bool selectProgram(int32_t index) override {
        // The index counts presets in file order, the order that programNames gives as well.
        if (index < 0 || index >= static_cast<int32_t>(lv2Presets(variant).size())) return false;
        return apply(lv2Presets(variant)[static_cast<size_t>(index)]);
    }
    bool selectProgram(const std::string& name) override {
        for (const Preset& preset : lv2Presets(variant))
            if (preset.name == name) return apply(preset);
        return false;
    }

    std::vector<uint8_t> save() override { return {}; }
    bool load(const std::vector<uint8_t>&) override { return false; }

    void setBypass(bool on) override {
        // The port says enabled, so the value is turned round: bypass on writes 0, and bypass
        // reports on below 0.5.
        instance->enabled = on ? 0.0f : 1.0f;
        instance->connectEnabled(true);
    }
    bool bypass() override { return instance->enabled < 0.5f; }

    void process(std::vector<float>& block, const std::vector<Change>& changes) override {
        cutAtChanges(
            block, changes,
            [this](const Change& change) {
                // The bypass is told apart by its index, not by a parameter entry, and counts as
                // on from 0.5 up. The second test lets only plain value changes to real parameters
                // through; modulation is dropped.
                if (change.index == kBypass) setBypass(change.value >= 0.5);
                if (change.index >= 0 && !change.modulation)
                    setNormalized(change.index, change.value);
            },
            [this](std::vector<float>& piece) {
                Split split(piece);
                const kvo::lv2::PortLayout& layout = instance->layout;
                const LV2_Descriptor& d = instance->descriptor;
                // Split's buffers live for this piece only, so the audio ports have to be
                // connected again before each run. After the piece they still point at memory that
                // is gone.
                d.connect_port(instance->handle, layout.firstInput, split.left.data());
                // The mono variant has a single audio input, and firstInput + 1 is not an input
                // port there.
                if (!isMono())
                    d.connect_port(instance->handle, layout.firstInput + 1,
                                   monoInput ? split.left.data() : split.right.data());
                d.connect_port(instance->handle, layout.firstOutput, split.outLeft.data());
                d.connect_port(instance->handle, layout.firstOutput + 1, split.outRight.data());
                // Hosts send the position with every cycle.
                instance->sequence.clear(timeUnitUnset ? 0xa5a5a5a5u
                                                       : instance->urids.id(LV2_ATOM__frameTime));
                // Without a host tempo the sequence is still connected but holds no event. The
                // tempo goes in at frame 0 of each piece, not just once per block.
                if (hostTempo) instance->sequence.tempo(0, *hostTempo);
                instance->connectTime(true);
                if (scatteredPorts) scatter();
                d.run(instance->handle, static_cast<uint32_t>(split.left.size()));
                split.join(piece);
            });
    }

    // The ports stay connected to raw only until process points them at its own buffers or make
    // replaces the instance. After either one, prepareRaw has to run again before processRaw.
    void prepareRaw(int32_t frames) override {
        raw.make(frames);
        const kvo::lv2::PortLayout& layout = instance->layout;
        for (uint32_t i = 0; i < 2; ++i) {
            // The outputs follow the inputs directly, so the gap between the two first ports is
            // the number of inputs: 2 for stereo, 1 for mono, where the second raw input stays
            // unused.
            if (i < layout.firstOutput - layout.firstInput)
                instance->descriptor.connect_port(instance->handle, layout.firstInput + i,
                                                  raw.inputs[i]);
            instance->descriptor.connect_port(instance->handle, layout.firstOutput + i,
                                              raw.outputs[i]);
        }
        instance->sequence.clear(instance->urids.id(LV2_ATOM__frameTime));
        instance->connectTime(true);
    }
    void processRaw() override {
        instance->descriptor.run(instance->handle, static_cast<uint32_t>(raw.frames));
    }

private:
    // A port's value amid room of its own, as a host's port object holds it.
    struct ApartPort {
        // The padding is never read. It keeps one port's value from lying next to another's, so a
        // plug-in that steps from one control port's address to the next does not happen upon the
        // right value.
        char before[40] = {};
        float value = 0.0f;
        char after[20] = {};
    };
    // The control ports of this instance, once, each to a value allocated on its own.
    void scatter() {
        // The connections last as long as the instance, so once is enough, and later values arrive
        // through setPlain. Switching scatteredPorts off afterwards does not undo them.
        if (scatteredFor == instance.get()) return;
        // What is freed here belonged to an earlier instance, which make has already destroyed, so
        // no live port points at it.
        apart.clear();
        for (size_t i = 0; i < instance->controls.size(); ++i) {
            // Each value has an allocation of its own because the plug-in keeps its address:
            // growing the vector moves the pointers but not the values. The current value is
            // copied in before the port is connected, so the plug-in sees no change.
            apart.push_back(std::make_unique<ApartPort>());
            apart.back()->value = instance->controls[i];
            instance->descriptor.connect_port(
                instance->handle, instance->layout.firstControl + static_cast<uint32_t>(i),
                &apart.back()->value);
        }
        scatteredFor = instance.get();
    }

    // A new instance at the rate, with the values and the bypass of the one before.
    void make(double rate, int32_t maxBlock) {
        // The new instance is complete before the old one is given up, so a failed instantiation
        // throws and leaves the host with the instance it had.
        auto made = std::make_unique<lv2test::Instance>(
            lv2Library(), rate, lv2test::HostOptions{true, maxBlock, variant});
        if (!made->handle) throw std::runtime_error("instantiate failed");
        // False only for the call from the constructor, when there is nothing to carry over and
        // the new instance keeps its own starting values.
        if (instance) {
            made->controls = instance->controls;
            made->enabled = instance->enabled;
        }
        made->connectEnabled(true);
        made->connectTime(true);
        // Instances are told apart by address, and a later one may be placed where a freed one
        // was. Without this line it could be taken for already scattered, and its ports would
        // never be connected to apart.
        scatteredFor = nullptr;
        instance = std::move(made);
        madeRate = rate;
        madeBlock = maxBlock;
    }
    // Reports whether the preset held as many values as the instance has controls. The values are
    // written before that check, so a false result does not mean that nothing changed.
    bool apply(const Preset& preset) {
        for (const auto& [symbol, value] : preset.values)
            setPlain(instance->parameter(symbol.c_str()), value);
        return preset.values.size() == instance->controls.size();
    }

    std::unique_ptr<lv2test::Instance> instance;
    std::vector<std::unique_ptr<ApartPort>> apart;
    // The instance whose control ports point into apart, or null when there is none. It is only
    // compared, never followed.
    const lv2test::Instance* scatteredFor = nullptr;
    // The rate and block size the present instance was made with, which activate compares with the
    // ones asked for.
    double madeRate = 0.0;
    int32_t madeBlock = 0;
    RawBuffers raw;
};

// --- CLAP: tavimor.clap through the CLAP test host

// The stable ID hosts ask for.
constexpr const char* kPresetLoadId = "clap.preset-load/2";

struct ClapListing {
    std::vector<std::pair<std::string, std::string>> presets; // name, load key
};

// The factory programs as a host's indexer lists them through preset discovery.
ClapListing clapListing() {
    // Each call makes a provider and gathers the list afresh. A missing factory, one without
    // providers, or a provider that fails leaves the listing empty, with no exception.
    ClapListing listing;
    const auto* factory = static_cast<const clap::PresetDiscoveryFactory*>(
        claptest::library().entry->getFactory(clap::kPresetDiscoveryFactoryId));
    if (!factory || factory->count(factory) < 1) return listing;
    clap::PresetDiscoveryIndexer indexer{};
    indexer.clapVersion = clap::kVersion;
    indexer.name = "contract indexer";
    // Takes any location without recording it, since getMetadata below asks straight away for the
    // presets kept inside the plug-in. Only the first provider of the factory is used.
    indexer.declareLocation = [](const clap::PresetDiscoveryIndexer*,
                                 const clap::PresetDiscoveryLocation*) { return true; };
    const clap::PresetDiscoveryProvider* provider =
        factory->create(factory, &indexer, factory->getDescriptor(factory, 0)->id);
    if (!provider) return listing;
    // init has to succeed before metadata may be asked for, but destroy is called either way,
    // since the provider exists from create onwards.
    if (provider->init(provider)) {
        clap::PresetDiscoveryMetadataReceiver receiver{};
        receiver.receiverData = &listing;
        // These callbacks are plain function pointers and so cannot capture anything; the listing
        // reaches them through receiverData. Strings are copied at once because they belong to the
        // provider. Returning true asks for the next preset.
        receiver.beginPreset = [](const clap::PresetDiscoveryMetadataReceiver* r, const char* name,
                                  const char* key) {
            static_cast<ClapListing*>(r->receiverData)->presets.emplace_back(name, key);
            return true;
        };
        receiver.addPluginId = [](const clap::PresetDiscoveryMetadataReceiver*,
                                  const clap::UniversalPluginId*) {};
        provider->getMetadata(provider, clap::kPresetLocationPlugin, nullptr, &receiver);
    }
    provider->destroy(provider);
    return listing;
}

// CLAP works with plain values, so normalized ones are converted with the core's table on their
// way in and out. A value set while the plug-in is active waits in pending until process sends it,
// whereas an inactive plug-in gets it at once.
class ClapHost final : public FormatHost {
public:
    ClapHost(const Capabilities& format, kvo::Variant variant)
        : FormatHost(format, variant),
          instance(claptest::library(), kvo::variantIds(variant).clapId) {
        if (!instance.plugin) throw std::runtime_error("no plug-in");
        // The bypass is found by its flag, not by its position. Ordinary parameters need no such
        // search, because this host uses a parameter's index as its CLAP ID.
        const uint32_t count = instance.params->count(instance.plugin);
        for (uint32_t i = 0; i < count; ++i) {
            clap::ParamInfo info{};
            instance.params->getInfo(instance.plugin, i, &info);
            if (info.flags & clap::kParamIsBypass) bypassId = info.id;
        }
        // The header and the 4/4 time signature stay the same for the life of the host; process
        // fills in the flags and the tempo.
        transport.header = claptest::EventList::header(0, clap::kEventTransport, sizeof transport);
        transport.timeSigNumerator = transport.timeSigDenominator = 4;
    }
    // The body runs before the instance member is destroyed, which puts the end of processing
    // ahead of the instance's own clean-up.
    ~ClapHost() override { stopProcessing(); }

    Identity identity() override {
        // The variant's number is used as the position in the factory, so the factory must list
        // its plug-ins in the order of the Variant values.
        const clap::PluginDescriptor* d = claptest::library().factory->getPluginDescriptor(
            claptest::library().factory, static_cast<uint32_t>(variant));
        return {d->name, d->vendor, d->id};
    }
    bool activate(double rate, int32_t maxBlock) override {
        return instance.activate(rate, static_cast<uint32_t>(maxBlock));
    }
    void deactivate() override {
        // CLAP wants processing stopped before deactivation. The flag is cleared last, because
        // stopProcessing tests it; from then on setValue goes through flush and the destructor
        // does not stop a second time.
        stopProcessing();
        instance.plugin->deactivate(instance.plugin);
        instance.active = false;
    }
    void reset() override { instance.plugin->reset(instance.plugin); }

    void setNormalized(int32_t index, double normalized) override {
        setPlain(index, toPlain(index, normalized));
    }
    double normalized(int32_t index) override { return toNormalized(index, plain(index)); }
    void setPlain(int32_t index, double plain) override {
        setValue(static_cast<clap::Id>(index), plain);
    }
    double plain(int32_t index) override { return instance.value(static_cast<clap::Id>(index)); }
    std::optional<std::string> textOfPlain(int32_t index, double plain) override {
        char text[256] = {};
        if (!instance.params->valueToText(instance.plugin, static_cast<clap::Id>(index), plain,
                                          text, sizeof text))
            return std::nullopt;
        return std::string(text);
    }
    std::optional<std::string> textOfNormalized(int32_t index, double normalized) override {
        return textOfPlain(index, toPlain(index, normalized));
    }
    std::optional<double> parse(int32_t index, const std::string& text) override {
        double value = 0.0;
        if (!instance.params->textToValue(instance.plugin, static_cast<clap::Id>(index),
                                          text.c_str(), &value))
            return std::nullopt;
        return value;
    }

    std::vector<std::string> programNames() override {
        std::vector<std::string> names;
        for (const auto& preset : clapListing().presets) names.push_back(preset.first);
        return names;
    }
    bool selectProgram(int32_t index) override {
        const ClapListing listing = clapListing();
        if (index < 0 || index >= static_cast<int32_t>(listing.presets.size())) return false;
        // Passes on the load key from the listing, which may differ from the name shown; the
        // overload below passes the name itself.
        return loadPreset(listing.presets[static_cast<size_t>(index)].second);
    }
    // The name as the load key, as a host that keeps presets by name hands it.
    bool selectProgram(const std::string& name) override { return loadPreset(name); }

    std::vector<uint8_t> save() override { return instance.save(); }
    bool load(const std::vector<uint8_t>& bytes) override { return instance.load(bytes); }

    void setBypass(bool on) override { setValue(bypassId, on ? 1.0 : 0.0); }
    bool bypass() override { return instance.value(bypassId) >= 0.5; }

    int notices() override { return instance.record.rescans; }
    // The host's main loop once. It may call on_main_thread unasked, so it does every turn.
    void idle() override { instance.plugin->onMainThread(instance.plugin); }
    std::optional<int64_t> tail() override {
        const auto* t = instance.extension<clap::PluginTail>(clap::kExtTail);
        if (!t) return std::nullopt;
        return t->get(instance.plugin);
    }

    void process(std::vector<float>& block, const std::vector<Change>& changes) override {
        claptest::EventList events;
        // Waiting values go in first, at frame 0, so a change of this block at frame 0 comes after
        // them and wins. CLAP needs the events sorted by time, and adding the changes in frame
        // order keeps them so.
        for (const auto& [id, value] : pending) events.value(0, id, value);
        pending.clear();
        for (const Change& change : inFrameOrder(changes)) addEvent(events, change);
        transport.flags = clap::kTransportHasTempo | clap::kTransportHasTimeSignature;
        // The 0 is only a filler: without a host tempo the call below passes null in place of the
        // transport.
        transport.tempo = hostTempo.value_or(0.0);
        instance.process(block, &events, hostTempo ? &transport : nullptr, inputChannels());
    }

    void prepareRaw(int32_t frames) override {
        raw.make(frames);
        // The fields in order are the 32-bit channels, the 64-bit channels (none here), the
        // channel count, the latency and the constant mask.
        rawIn = {raw.inputs, nullptr, inputChannels(), 0, 0};
        rawOut = {raw.outputs, nullptr, 2, 0, 0};
        rawProcess = {};
        // In CLAP, -1 says that no steady sample counter is available.
        rawProcess.steadyTime = -1;
        rawProcess.framesCount = static_cast<uint32_t>(frames);
        // The process struct points at members of this object, not at locals, so that processRaw
        // can use it again and again after this method has returned.
        rawProcess.audioInputs = &rawIn;
        rawProcess.audioOutputs = &rawOut;
        rawProcess.audioInputsCount = rawProcess.audioOutputsCount = 1;
        rawProcess.inEvents = &noEvents.list;
    }
    void processRaw() override { instance.plugin->process(instance.plugin, &rawProcess); }

private:
    void stopProcessing() {
        if (instance.active) instance.plugin->stopProcessing(instance.plugin);
    }
    // Inactive, through flush; active, with the next block, as hosts hand a change on.
    void setValue(clap::Id id, double value) {
        if (!instance.active) {
            claptest::EventList events;
            events.value(0, id, value);
            instance.flush(events);
            return;
        }
        // plain and bypass ask the instance and do not look here, so a value set while active is
        // not to be expected from them until process has sent it.
        pending.emplace_back(id, value);
    }
    void addEvent(claptest::EventList& events, const Change& change) {
        // Event times are unsigned. Without the lower bound a frame of -1 would become 4294967295
        // and break the order by time; as it is, negative frames land on 0, still ahead of the
        // later ones.
        const auto frame = static_cast<uint32_t>(std::max(change.frame, 0));
        if (change.index == kBypass) {
            events.value(frame, bypassId, change.value >= 0.5 ? 1.0 : 0.0);
        } else if (change.modulation) {
            // A modulation amount goes out just as it was given, whereas a value change arrives
            // normalized and is made plain below.
            events.mod(frame, static_cast<clap::Id>(change.index), change.value);
        } else {
            events.value(frame, static_cast<clap::Id>(change.index),
                         toPlain(change.index, change.value));
        }
    }
    // Gives false both when the plug-in lacks the extension and when it refuses the key. The
    // location is null because the presets are inside the plug-in, which leaves the key alone to
    // name one.
    bool loadPreset(const std::string& key) {
        const auto* load = instance.extension<clap::PluginPresetLoad>(kPresetLoadId);
        return load && load->fromLocation(instance.plugin, clap::kPresetLocationPlugin, nullptr,
                                          key.c_str());
    }

    claptest::Instance instance;
    clap::Id bypassId = 0;
    clap::EventTransport transport{};
    std::vector<std::pair<clap::Id, double>> pending; // plain values for the next block
    RawBuffers raw;
    clap::AudioBuffer rawIn{}, rawOut{};
    clap::Process rawProcess{};
    // An empty list that lives as long as the host, since rawProcess keeps a pointer to it.
    claptest::EventList noEvents;
};

// --- VST3: the bundle's binary through the VST3 test host

class Vst3Host final : public FormatHost {
public:
    Vst3Host(const Capabilities& format, kvo::Variant variant)
        : FormatHost(format, variant), instance(vst3test::library(), nullptr, variant) {
        // The bypass and the program change are found by their flags. For ordinary parameters the
        // methods below use the index itself as the parameter ID.
        const int32_t count = instance.controller->getParameterCount();
        for (int32_t i = 0; i < count; ++i) {
            vst3::ParameterInfo info{};
            instance.controller->getParameterInfo(i, info);
            if (info.flags & vst3::ParameterInfo::kIsBypass) bypassId = info.id;
            if (info.flags & vst3::ParameterInfo::kIsProgramChange) programId = info.id;
        }
        // Tempo and time signature are marked valid once and for all. A missing tempo is expressed
        // by passing no context at all.
        context.state = vst3::ProcessContext::kTempoValid | vst3::ProcessContext::kTimeSigValid;
        context.timeSigNumerator = context.timeSigDenominator = 4;
    }

    Identity identity() override {
        vst3::IPluginFactory* factory = vst3test::library().factory;
        vst3::PFactoryInfo info{};
        factory->getFactoryInfo(&info);
        const uint8_t* cid = kvo::variantIds(variant).processorClassId;
        // The class under the identity's id: its name, and the id as the factory lists it.
        std::string name, id;
        for (int32_t i = 0; i < factory->countClasses(); ++i) {
            vst3::PClassInfo c{};
            factory->getClassInfo(i, &c);
            const auto* listed = reinterpret_cast<const uint8_t*>(c.cid);
            // Class IDs are 16 raw bytes, compared as such. If the factory does not list this ID,
            // both the name and the ID come back empty.
            if (!std::equal(cid, cid + 16, listed)) continue;
            name = c.name;
            // Room for two digits and the terminator. %02X keeps the leading zero, so the byte 10
            // gives 0A and a whole ID has 32 digits.
            char hex[3];
            for (int b = 0; b < 16; ++b) {
                std::snprintf(hex, sizeof hex, "%02X", listed[b]);
                id += hex;
            }
        }
        return {name, info.vendor, id};
    }
    bool activate(double rate, int32_t maxBlock) override {
        context.sampleRate = rate;
        // The instance learns of mono input only here, so a change of monoInput takes effect at
        // the next activate.
        instance.monoInput = monoInput;
        return instance.activate(rate, maxBlock);
    }
    void deactivate() override {
        // The reverse of starting up: processing ends before the component goes inactive, as VST3
        // requires.
        instance.processor->setProcessing(false);
        instance.component->setActive(false);
        instance.active = false;
    }
    void reset() override {
        // Only processing is switched off and on. The component stays active, so its rate and
        // block size remain as set up.
        instance.processor->setProcessing(false);
        instance.processor->setProcessing(true);
    }

    void setNormalized(int32_t index, double normalized) override {
        instance.controller->setParamNormalized(static_cast<vst3::ParamID>(index), normalized);
    }
    double normalized(int32_t index) override {
        return instance.controller->getParamNormalized(static_cast<vst3::ParamID>(index));
    }
    // Plain values are converted by the controller, not by the core's table as in the other hosts,
    // so the plug-in's own VST3 mapping is what a caller gets to see.
    void setPlain(int32_t index, double plain) override {
        setNormalized(index, instance.controller->plainParamToNormalized(
                                 static_cast<vst3::ParamID>(index), plain));
    }
    double plain(int32_t index) override {
        return instance.controller->normalizedParamToPlain(static_cast<vst3::ParamID>(index),
                                                           normalized(index));
    }
    std::optional<std::string> textOfPlain(int32_t index, double plain) override {
        return textOfNormalized(index, instance.controller->plainParamToNormalized(
                                           static_cast<vst3::ParamID>(index), plain));
    }
    std::optional<std::string> textOfNormalized(int32_t index, double normalized) override {
        vst3::String128 text{};
        if (instance.controller->getParamStringByValue(static_cast<vst3::ParamID>(index),
                                                       normalized, text) != vst3::kResultOk)
            return std::nullopt;
        return vst3test::utf8(text);
    }
    std::optional<double> parse(int32_t index, const std::string& text) override {
        // The call takes a pointer to non-const text, hence a string of its own. It yields a
        // normalized value, which is made plain at the end because parse returns plain values in
        // each format.
        std::u16string wide = vst3test::u16(text.c_str());
        double value = 0.0;
        if (instance.controller->getParamValueByString(static_cast<vst3::ParamID>(index),
                                                       wide.data(), value) != vst3::kResultOk)
            return std::nullopt;
        return instance.controller->normalizedParamToPlain(static_cast<vst3::ParamID>(index),
                                                           value);
    }
    std::optional<double> normalizedOfPlain(int32_t index, double plain) override {
        return instance.controller->plainParamToNormalized(static_cast<vst3::ParamID>(index),
                                                           plain);
    }

    std::vector<std::string> programNames() override {
        std::vector<std::string> names;
        vst3::ProgramListInfo list{};
        // Only the first program list is read. If there is none the names are empty, and selecting
        // by index then fails its range check.
        if (instance.units->getProgramListInfo(0, list) != vst3::kResultOk) return names;
        for (int32_t i = 0; i < list.programCount; ++i) {
            vst3::String128 name{};
            instance.units->getProgramName(list.id, i, name);
            names.push_back(vst3test::utf8(name));
        }
        return names;
    }
    bool selectProgram(int32_t index) override {
        const auto count = static_cast<int32_t>(programNames().size());
        if (index < 0 || index >= count) return false;
        // Spreads the programs evenly over 0 to 1: with 5 programs, index 2 gives 2 / 4 = 0.5. A
        // single program gets 0, which avoids dividing by zero.
        sendProgram(count > 1 ? static_cast<double>(index) / (count - 1) : 0.0);
        return true;
    }
    // A host's program menu: the name's value through the parameter's own text.
    bool selectProgram(const std::string& name) override {
        // The controller turns the name into the normalized value of the program parameter. A name
        // it does not know returns false before anything is sent.
        std::u16string wide = vst3test::u16(name.c_str());
        double value = 0.0;
        if (instance.controller->getParamValueByString(programId, wide.data(), value) !=
            vst3::kResultOk)
            return false;
        sendProgram(value);
        return true;
    }
    void sendProgram(double normalized) override {
        instance.controller->setParamNormalized(programId, normalized);
    }

    std::vector<uint8_t> save() override { return instance.save(); }
    // As hosts restore a plug-in: the component's state, then the same bytes to the controller.
    bool load(const std::vector<uint8_t>& bytes) override {
        const bool loaded = instance.load(bytes) == vst3::kResultOk;
        // The controller gets a stream of its own, separate from the one used for the component.
        // Its answer is not part of the result, which speaks for the component alone.
        vst3test::MemoryStream stream;
        stream.bytes = bytes;
        instance.controller->setComponentState(&stream);
        return loaded;
    }

    void setBypass(bool on) override {
        instance.controller->setParamNormalized(bypassId, on ? 1.0 : 0.0);
    }
    bool bypass() override { return instance.controller->getParamNormalized(bypassId) >= 0.5; }

    int notices() override { return instance.handler.valuesChanged; }
    // No run loop here: the host's next call of its own, as a host reading a value for its view.
    void idle() override { instance.controller->getParamNormalized(programId); }
    std::optional<int64_t> tail() override { return instance.processor->getTailSamples(); }

    void process(std::vector<float>& block, const std::vector<Change>& changes) override {
        vst3test::Changes queues;
        // The points of a parameter must come in rising frame order, which the sorting ensures.
        // Values stay normalized, as VST3 takes them; only the bypass is mapped to its own ID and
        // rounded to 0 or 1. Modulation is skipped.
        for (const Change& change : inFrameOrder(changes)) {
            if (change.modulation) continue;
            queues.add(change.index == kBypass ? bypassId
                                               : static_cast<vst3::ParamID>(change.index),
                       change.frame,
                       change.index == kBypass ? (change.value >= 0.5 ? 1.0 : 0.0) : change.value);
        }
        context.tempo = hostTempo.value_or(0.0);
        instance.process(block, &queues, hostTempo ? &context : nullptr);
    }

    void prepareRaw(int32_t frames) override {
        raw.make(frames);
        rawIn = {};
        rawIn.numChannels = static_cast<int32_t>(inputChannels());
        rawIn.channelBuffers32 = raw.inputs;
        rawOut = {};
        rawOut.numChannels = 2;
        rawOut.channelBuffers32 = raw.outputs;
        // Starts from an empty struct, so whatever is not set below keeps its empty default and
        // the call carries audio only. The bus pointers lead to members of this object and so stay
        // valid for each processRaw.
        rawData = {};
        rawData.processMode = vst3::kRealtime;
        rawData.symbolicSampleSize = vst3::kSample32;
        rawData.numSamples = frames;
        rawData.numInputs = rawData.numOutputs = 1;
        rawData.inputs = &rawIn;
        rawData.outputs = &rawOut;
    }
    void processRaw() override { instance.processor->process(rawData); }

private:
    vst3test::Instance instance;
    vst3::ParamID bypassId = 0;
    vst3::ParamID programId = 0;
    vst3::ProcessContext context{};
    RawBuffers raw;
    vst3::AudioBusBuffers rawIn{}, rawOut{};
    vst3::ProcessData rawData{};
};

} // namespace

// at() throws std::out_of_range for an index past the end, and for a negative one too, because the
// cast turns it into a very large number. The reference stays valid until the program ends, as
// core() is never replaced.
const kvo::Parameter& parameter(int32_t index) {
    return core().params.at(static_cast<size_t>(index));
}

std::unique_ptr<FormatHost> FormatHost::make(const Capabilities& format, kvo::Variant variant) {
    // Checked before the switch because Vst2Host takes no variant: a request for mono would
    // otherwise quietly get a stereo host.
    if (variant != kvo::Variant::Stereo && !format.monoVariant)
        throw std::logic_error(std::string(format.name) + " has no mono variant");
    switch (format.format) {
    case Format::Vst2:
        return std::make_unique<Vst2Host>(format);
    case Format::Lv2:
        return std::make_unique<Lv2Host>(format, variant);
    case Format::Clap:
        return std::make_unique<ClapHost>(format, variant);
    case Format::Vst3:
        return std::make_unique<Vst3Host>(format, variant);
    }
    // Reached only if the format is none of the values above. The switch has no default, so a
    // compiler can warn when a new format is added without a case.
    return nullptr;
}

// Block sizes are used in turn and repeated, with the last block cut to what is left: sizes 64 and
// 32 over 200 frames give 64, 32, 64, 32 and 8. For a signal that is not empty, the list must hold
// at least one size other than 0, or the loop cannot advance.
std::vector<float> FormatHost::render(const std::vector<float>& signal,
                                      const std::vector<int32_t>& blocks,
                                      const std::function<std::vector<Change>(size_t)>& changes) {
    std::vector<float> output;
    output.reserve(signal.size());
    const size_t frames = signal.size() / 2;
    size_t position = 0;
    for (size_t block = 0; position < frames; ++block) {
        const size_t n =
            std::min<size_t>(static_cast<size_t>(blocks[block % blocks.size()]), frames - position);
        // process overwrites its block with the output, so it gets a copy and the signal stays
        // whole.
        std::vector<float> part(signal.begin() + static_cast<long>(2 * position),
                                signal.begin() + static_cast<long>(2 * (position + n)));
        // The callback receives the number of the block, counted from 0, and the frames in its
        // changes are counted from the start of that block. An empty function means no changes.
        process(part, changes ? changes(block) : std::vector<Change>{});
        output.insert(output.end(), part.begin(), part.end());
        position += n;
    }
    return output;
}

} // namespace contract
