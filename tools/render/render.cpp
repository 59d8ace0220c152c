#include "tools/render/render.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace render {
namespace {

volatile std::sig_atomic_t stopSignal = 0;

// Frames read from and written to the files at a time, about a third of a second.
constexpr int32_t kSliceFrames = 16384;

constexpr float kQuietLevel = 1e-5f; // -100 dBFS
constexpr double kQuietSeconds = 0.1;
constexpr float kAboveFloor = 1.9952623f; // 6 dB: 10^(6/20)
// Long enough to take in the swing of a slowly modulated hiss; the peak over it is the floor.
constexpr double kFloorSeconds = 1.0;

// The display search: a scan fine enough to find each rise and fall of the display, then
// bisection within the step that holds the number asked for.
constexpr int kScanSteps = 256;
constexpr int kBisections = 40;

void noteSignal(int signal) {
    stopSignal = signal;
}

} // namespace

void feedInputs(const float* interleaved, int32_t channels, int64_t frames,
                std::vector<std::vector<float>>& inputs) {
    const size_t numInputs = inputs.size();
    for (size_t i = 0; i < numInputs; ++i) {
        float* to = inputs[i].data();
        if (channels == 1 || (numInputs == 1 && channels > 1)) {
            for (int64_t f = 0; f < frames; ++f) {
                float sum = 0.0f;
                for (int32_t c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
                to[f] = sum / static_cast<float>(channels);
            }
        } else if (channels == 2 && i < 2) {
            // Stride known at compile time: the common case, kept cheap.
            for (int64_t f = 0; f < frames; ++f) to[f] = interleaved[2 * f + i];
        } else if (static_cast<int32_t>(i) < channels) {
            for (int64_t f = 0; f < frames; ++f) to[f] = interleaved[f * channels + i];
        } else {
            std::fill(to, to + frames, 0.0f);
        }
    }
}

namespace {

void interleave(const std::vector<std::vector<float>>& channels, int64_t frames, float* to) {
    if (channels.size() == 2) {
        const float* left = channels[0].data();
        const float* right = channels[1].data();
        for (int64_t f = 0; f < frames; ++f) {
            to[2 * f] = left[f];
            to[2 * f + 1] = right[f];
        }
        return;
    }
    const auto count = static_cast<int64_t>(channels.size());
    for (int64_t c = 0; c < count; ++c) {
        const float* from = channels[static_cast<size_t>(c)].data();
        for (int64_t f = 0; f < frames; ++f) to[f * count + c] = from[f];
    }
}

bool readNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && std::isfinite(value);
}

// The number at the start of a display and the step of its last digit: "-6.00 dB" is -6 shown in
// steps of 0.01.
struct Shown {
    double value = 0.0;
    double step = 1.0;
};

std::optional<Shown> readShown(const std::string& text) {
    Shown shown;
    const char* begin = text.c_str();
    char* end = nullptr;
    shown.value = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(shown.value)) return std::nullopt;
    int decimals = 0;
    long exponent = 0;
    const char* at = std::find(begin, static_cast<const char*>(end), '.');
    if (at != end)
        for (++at; at != end && std::isdigit(static_cast<unsigned char>(*at)); ++at) ++decimals;
    at = std::find_if(begin, static_cast<const char*>(end),
                      [](char c) { return c == 'e' || c == 'E'; });
    if (at != end) exponent = std::strtol(at + 1, nullptr, 10);
    shown.step = std::pow(10.0, static_cast<double>(exponent - decimals));
    return shown;
}

// Whether a display shows the number asked for, to its own last digit; `span` (how far the
// display ranges) allows for a value the plug-in's float steps cannot hit exactly.
bool shows(const Shown& shown, double target, double span) {
    return std::fabs(shown.value - target) <= 0.5 * shown.step + 1e-6 * span;
}

struct Found {
    float normalized = 0.0f;
    double span = 0.0;
};

// For plug-ins that parse no text: finds a normalised value whose display shows the number asked
// for. The first scan step whose two ends lie on either side of it is narrowed down, so a display
// that falls, turns back or shows no number somewhere is searched as well as one that rises.
std::optional<Found> searchDisplay(LoadedPlugin& plugin, int32_t index, double target) {
    const auto shownAt = [&](float normalized) {
        plugin.setNormalized(index, normalized);
        return readShown(plugin.paramDisplay(index));
    };
    // Within one step: `from` shows a value on the other side of the target from `to`.
    const auto narrow = [&](float from, double fromValue, float to, double toValue) {
        const bool fromUnder = fromValue < target;
        for (int i = 0; i < kBisections; ++i) {
            const float middle = from + 0.5f * (to - from);
            if (middle == from || middle == to) break;
            const std::optional<Shown> shown = shownAt(middle);
            if (!shown) break;
            if (shown->value == target) return middle;
            if ((shown->value < target) == fromUnder) {
                from = middle;
                fromValue = shown->value;
            } else {
                to = middle;
                toValue = shown->value;
            }
        }
        return std::fabs(fromValue - target) <= std::fabs(toValue - target) ? from : to;
    };

    std::optional<float> found;
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    std::optional<Shown> previous;
    float previousAt = 0.0f;
    for (int i = 0; i <= kScanSteps; ++i) {
        const float at = static_cast<float>(i) / kScanSteps;
        const std::optional<Shown> shown = shownAt(at);
        if (shown) {
            lowest = std::min(lowest, shown->value);
            highest = std::max(highest, shown->value);
            if (!found && shown->value == target) found = at;
            if (!found && previous && (previous->value < target) != (shown->value < target))
                found = narrow(previousAt, previous->value, at, shown->value);
        }
        previous = shown;
        previousAt = at;
    }
    if (!found) return std::nullopt;
    return Found{*found, highest - lowest};
}

// A plug-in without our descriptor is not trusted to have taken a number it says it parsed, nor
// the search to have found one: the display is read back either way.
void setThirdParty(LoadedPlugin& plugin, int32_t index, const std::string& key,
                   const std::string& text) {
    double target = 0.0;
    const bool numeric = readNumber(text, target);
    const float old = plugin.getNormalized(index);
    if (plugin.setParamText(index, text)) {
        // Text that is no number, or a display that shows none, cannot be compared.
        const std::optional<Shown> shown = readShown(plugin.paramDisplay(index));
        if (!numeric || !shown || shows(*shown, target, 0.0)) return;
    }
    const std::optional<Found> found =
        numeric ? searchDisplay(plugin, index, target) : std::nullopt;
    if (!found) {
        plugin.setNormalized(index, old);
        throw Error("the plug-in refused '" + text + "' for parameter '" + key + "'");
    }
    plugin.setNormalized(index, found->normalized);
    const std::string display = plugin.paramDisplay(index);
    const std::optional<Shown> shown = readShown(display);
    if (!shown || !shows(*shown, target, found->span))
        throw Error("parameter '" + key + "' shows '" + display + "' after setting it to '" + text +
                    "': the plug-in did not take the value");
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// What a parameter with our descriptor takes, for a refusal to say.
std::string accepted(const ParameterInfo& p) {
    if (p.kind == "bool") return "give On or Off (or 1 or 0)";
    if (p.kind == "choice") {
        std::string labels;
        bool numbers = true;
        for (const std::string& choice : p.choices) {
            labels += (labels.empty() ? "" : ", ") + choice;
            numbers =
                numbers && !choice.empty() && std::all_of(choice.begin(), choice.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c));
                });
        }
        std::string text = "give one of " + labels;
        if (!numbers && !p.choices.empty())
            text += " (or its index, 0 to " + std::to_string(p.choices.size() - 1) + ")";
        return text;
    }
    std::string text = "give a number";
    if (p.hasRange) text += " from " + number(p.min) + " to " + number(p.max);
    if (!p.unit.empty()) text += " " + p.unit;
    return text;
}

} // namespace

void applySettings(LoadedPlugin& plugin, const Catalogue& catalogue, const Settings& settings) {
    if (settings.program) plugin.setProgram(findProgram(catalogue, *settings.program));
    if (settings.loadState) {
        if (!plugin.loadState(readFile(*settings.loadState)))
            throw Error("the plug-in rejected the state in '" + *settings.loadState + "'");
    }
    for (const auto& [key, text] : settings.values) {
        const int32_t index = findParameter(catalogue, key);
        if (!catalogue.fromDescriptor) {
            setThirdParty(plugin, index, key, text);
        } else if (!plugin.setParamText(index, text)) {
            throw Error("the plug-in refused '" + text + "' for parameter '" + key +
                        "': " + accepted(catalogue.params[static_cast<size_t>(index)]));
        }
    }
}

float noiseFloor(LoadedPlugin& plugin, int64_t after, int64_t window) {
    const int32_t block = plugin.blockSize();
    std::vector<std::vector<float>> inputs(std::max(plugin.numInputs(), 0),
                                           std::vector<float>(block));
    std::vector<std::vector<float>> outputs(std::max(plugin.numOutputs(), 0),
                                            std::vector<float>(block));
    std::vector<float*> inputPointers(std::max<size_t>(inputs.size(), 1), nullptr);
    std::vector<float*> outputPointers(std::max<size_t>(outputs.size(), 1), nullptr);
    for (size_t i = 0; i < inputs.size(); ++i) inputPointers[i] = inputs[i].data();
    for (size_t i = 0; i < outputs.size(); ++i) outputPointers[i] = outputs[i].data();

    float loudest = 0.0f;
    bool finite = true;
    plugin.start();
    for (int64_t at = 0; at < after + window; at += block) {
        const int64_t n = std::min<int64_t>(block, after + window - at);
        // Refilled every block: a plug-in may scribble on its inputs.
        for (auto& channel : inputs) std::fill(channel.begin(), channel.end(), 0.0f);
        for (auto& channel : outputs) std::fill(channel.begin(), channel.end(), 0.0f);
        plugin.process(inputPointers.data(), outputPointers.data(), static_cast<int32_t>(n));
        for (const auto& channel : outputs) {
            for (int64_t f = std::max<int64_t>(0, after - at); f < n; ++f) {
                const float level = std::fabs(channel[static_cast<size_t>(f)]);
                finite = finite && std::isfinite(level);
                loudest = std::max(loudest, level);
            }
        }
    }
    plugin.stop();
    return finite ? loudest : 0.0f;
}

Tail tailFor(LoadedPlugin& plugin, double capSeconds, const MakeTwin& makeTwin) {
    const double rate = plugin.sampleRate();
    Tail tail;
    // Bounded before it becomes frames: nothing after it can overflow.
    const double seconds = capSeconds > 0.0 ? std::min(capSeconds, kMaxTailSeconds) : 0.0;
    tail.cap = static_cast<int64_t>(std::llround(seconds * rate));
    tail.declared = std::max<int64_t>(0, std::min(plugin.tailFrames(), tail.cap));
    tail.window = std::max<int64_t>(1, std::llround(kQuietSeconds * rate));
    tail.threshold = kQuietLevel;
    // Once the declared tail reaches the cap, the quiet rule has nothing left to decide.
    if (tail.declared < tail.cap) {
        std::unique_ptr<LoadedPlugin> twin;
        try {
            twin = makeTwin();
        } catch (const Error&) {
            // A plug-in that allows one instance only still renders, by the -100 dBFS rule alone.
            return tail;
        }
        tail.floor = noiseFloor(*twin, tail.declared, std::llround(kFloorSeconds * rate));
        tail.threshold = std::max(kQuietLevel, tail.floor * kAboveFloor);
    }
    return tail;
}

int stoppedBy() {
    return stopSignal;
}

void stopCleanlyOnSignals() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A reader that goes away is an error to report, with the temporary files removed.
    std::signal(SIGPIPE, SIG_IGN);
}

int64_t renderAudio(LoadedPlugin& plugin, AudioReader& input, AudioWriter& output, const Tail& tail,
                    Progress& progress) {
    const int32_t block = plugin.blockSize();
    const int32_t fileChannels = input.format().channels;
    const int32_t numOutputs = plugin.numOutputs();
    // The file is read and written in slices of whole plug-in blocks: a few system calls per
    // second of audio instead of one per block, and the plug-in still sees full blocks but the
    // last.
    const int64_t slice = static_cast<int64_t>(block) * std::max(1, kSliceFrames / block);
    // Planar buffers for the plug-in, never shared between inputs and outputs.
    std::vector<std::vector<float>> inputs(std::max(plugin.numInputs(), 0),
                                           std::vector<float>(block));
    std::vector<std::vector<float>> outputs(numOutputs, std::vector<float>(block));
    std::vector<float*> inputPointers(std::max<size_t>(inputs.size(), 1), nullptr);
    std::vector<float*> outputPointers(std::max<size_t>(outputs.size(), 1), nullptr);
    for (size_t i = 0; i < inputs.size(); ++i) inputPointers[i] = inputs[i].data();
    for (size_t i = 0; i < outputs.size(); ++i) outputPointers[i] = outputs[i].data();
    std::vector<float> fileSlice(static_cast<size_t>(slice) * fileChannels);
    std::vector<float> outSlice(static_cast<size_t>(slice) * numOutputs);

    int64_t rendered = 0;
    int64_t inputEnd = -1; // known once the file runs out
    // The tail the progress counts: the least it can still come to.
    int64_t counted = tail.declared;
    progress.grow(counted);
    bool silent = false;
    // One past the last frame above the quiet level; what came before the start counts as quiet.
    int64_t loudEnd = -tail.window;
    const auto endsAt = [&](int64_t frames) {
        const int64_t after = frames - inputEnd;
        return after >= tail.cap || (after >= tail.declared && frames - loudEnd >= tail.window);
    };

    plugin.start();
    for (bool finished = false; !finished;) {
        if (stopSignal) throw Error(std::string("stopped by ") + strsignal(stopSignal));
        if (inputEnd < 0) {
            const int64_t got = input.read(fileSlice.data(), slice);
            if (got < slice) {
                inputEnd = rendered + got;
                std::fill(fileSlice.begin() + got * fileChannels, fileSlice.end(), 0.0f);
            }
        } else if (!silent) {
            // What follows the input's last slice is silence throughout.
            std::fill(fileSlice.begin(), fileSlice.end(), 0.0f);
            silent = true;
        }
        if (inputEnd >= 0 && rendered >= inputEnd && endsAt(rendered)) break;
        const int64_t frames =
            inputEnd < 0 ? slice : std::min(slice, inputEnd + tail.cap - rendered);
        int64_t kept = 0;
        for (int64_t offset = 0; offset < frames && !finished; offset += block) {
            const int64_t n = std::min<int64_t>(block, frames - offset);
            feedInputs(fileSlice.data() + offset * fileChannels, fileChannels, n, inputs);
            for (auto& channel : outputs) std::fill(channel.begin(), channel.end(), 0.0f);
            plugin.process(inputPointers.data(), outputPointers.data(), static_cast<int32_t>(n));
            float* out = outSlice.data() + offset * numOutputs;
            interleave(outputs, n, out);
            for (int64_t f = 0; f < n && !finished; ++f) {
                const int64_t frame = rendered + offset + f;
                // Anything not a number is no sign of quiet either.
                for (int32_t c = 0; c < numOutputs; ++c)
                    if (!(std::fabs(out[f * numOutputs + c]) <= tail.threshold))
                        loudEnd = frame + 1;
                kept = offset + f + 1;
                finished = inputEnd >= 0 && frame + 1 >= inputEnd && endsAt(frame + 1);
            }
        }
        output.write(outSlice.data(), kept);
        rendered += kept;
        if (inputEnd >= 0) {
            const int64_t atLeast = std::min(
                tail.cap,
                std::max({tail.declared, loudEnd + tail.window - inputEnd, rendered - inputEnd}));
            if (atLeast > counted) progress.grow(atLeast - counted);
            counted = std::max(counted, atLeast);
        }
        progress.advance(kept);
    }
    plugin.stop();
    return rendered - inputEnd;
}

} // namespace render
