// One host over the four formats' test hosts, so each contract is written once and every format is
// held to it: the built binary of the format loaded as a host loads it, driven through the format's
// own calls. Values are addressed by the parameter table's index in every format.
#pragma once

#include "effect/parameter_table.h"
#include "host/variant.h"
#include "params/parameter.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace contract {

enum class Format { Vst2, Lv2, Clap, Vst3 };

// How long the plug-in says it rings on: LV2 has no tail; VST 2.4 has one fixed answer.
enum class Tail { None, Fixed, PerRate };

// What each format has. Where a column is false the contracts on it are skipped, naming it.
struct Capabilities {
    Format format;
    const char* name;
    // A bypass the host switches: a parameter (CLAP, VST3) or the lv2:enabled port. VST 2.4 has
    // no bypass parameter.
    bool hostBypass;
    // The bypass is a parameter, so hosts expect it back from the plug-in's saved state.
    bool bypassInState;
    // Changes at their frame inside a block. Elsewhere the host cuts the block at each change:
    // VST 2.4 has no timed changes and LV2 none within a run.
    bool timedChanges;
    // The plug-in saves its own state as bytes; an LV2 host keeps the control ports' values.
    bool stateBytes;
    // The binary gives a value's text and parses it; LV2's text is in its Turtle.
    bool valueText;
    // The host converts a plain value to the normalised form through the plug-in (VST3).
    bool plainConversion;
    // Modulation of a value for the sound only (CLAP).
    bool modulation;
    // Programs selected through a program-change parameter (VST3).
    bool programParameter;
    // The plug-in tells the host that values changed: CLAP's rescan, VST3's restartComponent.
    bool valueNotices;
    Tail tail;
    // A second plug-in with one input beside the stereo one. The VST 2.4 library holds one.
    bool monoVariant;
};

// clang-format off
constexpr Capabilities kCapabilities[] = {
    //               bypass inState timed  bytes  text   plain  mod    program notices tail           mono
    {Format::Vst2, "Vst2", false, false, false, true,  true,  false, false, false, false, Tail::Fixed,   false},
    {Format::Lv2,  "Lv2",  true,  false, false, false, false, false, false, false, false, Tail::None,    true},
    {Format::Clap, "Clap", true,  true,  true,  true,  true,  false, true,  false, true,  Tail::PerRate, true},
    {Format::Vst3, "Vst3", true,  true,  true,  true,  true,  true,  false, true,  true,  Tail::PerRate, true},
};
// clang-format on

// The parameter table, as every contract counts and reads it.
constexpr int32_t kParameters = static_cast<int32_t>(std::size(tavimor::kParameterTable));

// A parameter record as the framework derives it from the table (range, kind, mapping).
const kvo::Parameter& parameter(int32_t index);

// The change of a value (normalised) or, where the format has it, of a modulation (plain units)
// from `frame` of its block on. kBypass switches the bypass: 0.5 or more is on.
constexpr int32_t kBypass = -1;
struct Change {
    int32_t frame;
    int32_t index;
    double value;
    bool modulation = false;
};

struct Identity {
    std::string name;
    std::string vendor;
    std::string id; // the format's own: unique id, URI, reverse DNS id, class id
};

class FormatHost {
public:
    // The mono variant only where the format has it (monoVariant): it hears the left side of each
    // block at its one input.
    static std::unique_ptr<FormatHost> make(const Capabilities& format,
                                            kvo::Variant variant = kvo::Variant::Stereo);
    virtual ~FormatHost() = default;

    const Capabilities& can() const { return *capabilities; }

    virtual Identity identity() = 0;

    // [main thread] before or after activation; an active host hands the value on as its format
    // does: in the next block, where it has no other way.
    virtual bool activate(double rate, int32_t maxBlock) = 0;
    virtual void deactivate() = 0;
    // The format's reset of an active instance: CLAP's reset, VST3's processing off and on, VST
    // 2.4's suspend and resume, LV2's deactivate and activate.
    virtual void reset() = 0;

    virtual void setNormalized(int32_t index, double normalized) = 0;
    virtual double normalized(int32_t index) = 0;
    virtual void setPlain(int32_t index, double plain) = 0;
    virtual double plain(int32_t index) = 0;
    // The plug-in's text of a value in either form; none where the format has no text.
    virtual std::optional<std::string> textOfPlain(int32_t index, double plain) = 0;
    virtual std::optional<std::string> textOfNormalized(int32_t index, double normalized) = 0;
    // The plain value the plug-in reads in `text`; none when it reads none.
    virtual std::optional<double> parse(int32_t index, const std::string& text) = 0;
    // The plug-in's own normalised form of a plain value, where the host asks it (VST3).
    virtual std::optional<double> normalizedOfPlain(int32_t, double) { return std::nullopt; }

    // The factory programs by name in the format's order; one selected by its place or its name.
    virtual std::vector<std::string> programNames() = 0;
    virtual bool selectProgram(int32_t index) = 0;
    virtual bool selectProgram(const std::string& name) = 0;
    // A program-change parameter's normalised value (VST3).
    virtual void sendProgram(double) {}

    virtual std::vector<uint8_t> save() = 0;
    virtual bool load(const std::vector<uint8_t>& bytes) = 0;

    virtual void setBypass(bool on) = 0;
    virtual bool bypass() = 0;

    // The "values changed" notices the host has had so far.
    virtual int notices() { return 0; }
    // A turn of the host's main thread outside any change: its timer or run loop where the format
    // gives one, else a main-thread call of its own.
    virtual void idle() {}
    // The tail in frames at the rate activated.
    virtual std::optional<int64_t> tail() { return std::nullopt; }

    // A tempo the host hands with every block from now on; none when absent.
    void tempo(std::optional<double> bpm) { hostTempo = bpm; }
    // LV2 only: the time port's sequence leaves its time unit unset, as some hosts do: whatever
    // the memory held, no URID the host mapped.
    bool timeUnitUnset = false;
    // LV2 only: each control port connected to storage of its own on the heap, as most hosts
    // keep them, not to one array.
    bool scatteredPorts = false;
    // The input as one channel: a one-channel bus where the format has one, else the same
    // buffer at both inputs. The left side of each block is the channel.
    bool monoInput = false;

    // One block of interleaved stereo in place, with changes at their frames: timed where the
    // format can, else the block cut at each change.
    virtual void process(std::vector<float>& block, const std::vector<Change>& changes) = 0;
    // The signal in blocks of the given sizes, cycled; `changes(block)` gives each block's.
    std::vector<float> render(const std::vector<float>& signal, const std::vector<int32_t>& blocks,
                              const std::function<std::vector<Change>(size_t)>& changes = {});

    // The audio thread's entry point on buffers made beforehand, so nothing of the host allocates
    // or locks around it: what a thread cancelled at any moment is allowed to be inside.
    virtual void prepareRaw(int32_t frames) = 0;
    virtual void processRaw() = 0;

protected:
    FormatHost(const Capabilities& format, kvo::Variant variant)
        : variant(variant), capabilities(&format) {}
    bool isMono() const { return variant == kvo::Variant::Mono; }
    // Channels at the input bus: one for a one-channel input or the mono variant.
    uint32_t inputChannels() const { return monoInput || isMono() ? 1 : 2; }
    const kvo::Variant variant;
    std::optional<double> hostTempo;

private:
    const Capabilities* capabilities;
};

} // namespace contract
