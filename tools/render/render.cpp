#include "tools/render/render.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace render {
namespace {

volatile std::sig_atomic_t stopSignal = 0;

// Frames read from and written to the files at a time, about a third of a second.
constexpr int32_t kChunkFrames = 16384;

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

// For plug-ins that parse no text at all: finds the normalised value whose display shows the
// number asked for, by bisection, trusting the display to grow or fall steadily with the value.
bool setFromDisplay(HostedEffect& plugin, int32_t index, const std::string& text) {
    double target = 0.0, low = 0.0, high = 0.0;
    const float old = plugin.getNormalized(index);
    const auto shown = [&](float normalized, double& value) {
        plugin.setNormalized(index, normalized);
        return readNumber(plugin.paramDisplay(index), value);
    };
    if (!readNumber(text, target) || !shown(0.0f, low) || !shown(1.0f, high) ||
        target < std::min(low, high) || target > std::max(low, high) || low == high) {
        plugin.setNormalized(index, old);
        return false;
    }
    const bool rising = high > low;
    float below = 0.0f, above = 1.0f;
    for (int step = 0; step < 32 && above - below > 1e-7f; ++step) {
        const float middle = 0.5f * (below + above);
        double value = 0.0;
        if (!shown(middle, value)) {
            plugin.setNormalized(index, old);
            return false;
        }
        ((value < target) == rising ? below : above) = middle;
    }
    double atBelow = 0.0, atAbove = 0.0;
    shown(below, atBelow);
    shown(above, atAbove);
    plugin.setNormalized(index,
                         std::fabs(atBelow - target) < std::fabs(atAbove - target) ? below : above);
    return true;
}

} // namespace

void applySettings(HostedEffect& plugin, const Catalogue& catalogue, const Settings& settings) {
    if (settings.program) plugin.setProgram(findProgram(catalogue, *settings.program));
    if (settings.loadState) {
        if (!plugin.loadState(readFile(*settings.loadState)))
            throw Error("the plug-in rejected the state in '" + *settings.loadState + "'");
    }
    for (const auto& [key, text] : settings.values) {
        const int32_t index = findParameter(catalogue, key);
        const bool applied = plugin.setParamText(index, text) ||
                             (!catalogue.fromDescriptor && setFromDisplay(plugin, index, text));
        if (!applied) throw Error("the plug-in refused '" + text + "' for parameter '" + key + "'");
    }
}

int64_t tailFrames(HostedEffect& plugin, double capSeconds) {
    const int64_t cap =
        static_cast<int64_t>(std::llround(std::max(0.0, capSeconds) * plugin.sampleRate()));
    return std::min(plugin.tailFrames(), cap);
}

void stopCleanlyOnSignals() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void renderAudio(HostedEffect& plugin, AudioReader& input, AudioWriter& output, int64_t tail,
                 Progress& progress) {
    const int32_t block = plugin.blockSize();
    const int32_t fileChannels = input.format().channels;
    const int32_t numOutputs = plugin.numOutputs();
    // The file is read and written in chunks of whole plug-in blocks: a few system calls per
    // second of audio instead of one per block, and the plug-in still sees full blocks but the
    // last.
    const int64_t chunk = static_cast<int64_t>(block) * std::max(1, kChunkFrames / block);
    // Planar buffers for the plug-in, never shared between inputs and outputs.
    std::vector<std::vector<float>> inputs(std::max(plugin.numInputs(), 0),
                                           std::vector<float>(block));
    std::vector<std::vector<float>> outputs(numOutputs, std::vector<float>(block));
    std::vector<float*> inputPointers(std::max<size_t>(inputs.size(), 1), nullptr);
    std::vector<float*> outputPointers(std::max<size_t>(outputs.size(), 1), nullptr);
    for (size_t i = 0; i < inputs.size(); ++i) inputPointers[i] = inputs[i].data();
    for (size_t i = 0; i < outputs.size(); ++i) outputPointers[i] = outputs[i].data();
    std::vector<float> fileChunk(static_cast<size_t>(chunk) * fileChannels);
    std::vector<float> outChunk(static_cast<size_t>(chunk) * numOutputs);

    plugin.start();
    bool inputDone = false;
    int64_t tailLeft = tail;
    while (!inputDone || tailLeft > 0) {
        if (stopSignal) throw Error(std::string("stopped by ") + strsignal(stopSignal));
        int64_t frames = chunk;
        if (!inputDone) {
            const int64_t got = input.read(fileChunk.data(), chunk);
            if (got < chunk) {
                inputDone = true;
                std::fill(fileChunk.begin() + got * fileChannels, fileChunk.end(), 0.0f);
                // The tail continues the last, short chunk.
                const int64_t fromTail = std::min<int64_t>(chunk - got, tailLeft);
                tailLeft -= fromTail;
                frames = got + fromTail;
            }
        } else {
            std::fill(fileChunk.begin(), fileChunk.end(), 0.0f);
            frames = std::min<int64_t>(chunk, tailLeft);
            tailLeft -= frames;
        }
        for (int64_t offset = 0; offset < frames; offset += block) {
            const int64_t n = std::min<int64_t>(block, frames - offset);
            feedInputs(fileChunk.data() + offset * fileChannels, fileChannels, n, inputs);
            for (auto& channel : outputs) std::fill(channel.begin(), channel.end(), 0.0f);
            plugin.process(inputPointers.data(), outputPointers.data(), static_cast<int32_t>(n));
            interleave(outputs, n, outChunk.data() + offset * numOutputs);
        }
        if (frames == 0) continue;
        output.write(outChunk.data(), frames);
        progress.advance(frames);
    }
    plugin.stop();
}

} // namespace render
