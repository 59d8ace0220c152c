// What the block path's tests share: a stereo buffer pair, the effect with several modules on
// driven through Plugin::run, and a small probe that records what each process() call was given.
#pragma once

#include "host/plugin.h"
#include "support/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tavimor::testing {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    float* pointers[2] = {};

    explicit Stereo(int32_t frames)
        : left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames)) {}

    // Two tones that are not in step, at half scale: every module has something to move.
    static Stereo tone(int32_t frames) {
        Stereo s(frames);
        for (int32_t i = 0; i < frames; ++i) {
            s.left[static_cast<size_t>(i)] = 0.5f * std::sin(0.0571f * static_cast<float>(i));
            s.right[static_cast<size_t>(i)] = 0.4f * std::sin(0.0213f * static_cast<float>(i));
        }
        return s;
    }

    float** channels(int32_t from = 0) {
        pointers[0] = left.data() + from;
        pointers[1] = right.data() + from;
        return pointers;
    }

    bool sameBits(const Stereo& other) const {
        return left.size() == other.left.size() &&
               std::memcmp(left.data(), other.left.data(), left.size() * sizeof(float)) == 0 &&
               std::memcmp(right.data(), other.right.data(), right.size() * sizeof(float)) == 0;
    }
};

// The effect at 48 kHz with the phaser, flanger, chorus and tremolo on, or the modules named, and
// activated unless asked not to be.
struct Rig {
    std::unique_ptr<kvo::Plugin> plugin;

    explicit Rig(std::initializer_list<const char*> modulesOn = {"phon", "flon", "chon", "tron"},
                 bool activated = true)
        : plugin(kvo::createPlugin()) {
        plugin->setSampleRate(48000.0);
        plugin->setBlockSize(512);
        for (const char* on : modulesOn) plugin->setPlain(index(on), 1.0f);
        if (activated) plugin->activate();
    }

    int32_t index(const char* id) const {
        for (int32_t i = 0; i < plugin->parameterCount(); ++i) {
            if (plugin->params[static_cast<size_t>(i)].id == id) return i;
        }
        ADD_FAILURE() << "no parameter " << id;
        return -1;
    }

    // Frames [start, start + frames) of `in` into the same frames of `out`, as one block; `in`
    // is written only when it is `out`.
    void render(const Stereo& in, Stereo& out, int32_t start, int32_t frames,
                std::vector<kvo::ParameterChange> changes) {
        Stereo& source = const_cast<Stereo&>(in);
        float* inputs[2] = {source.left.data() + start, source.right.data() + start};
        float* outputs[2] = {out.left.data() + start, out.right.data() + start};
        kvo::Block block;
        block.inputs = inputs;
        block.outputs = outputs;
        block.frames = frames;
        block.changes = changes.data();
        block.changeCount = static_cast<int32_t>(changes.size());
        plugin->run(block);
    }
};

// Halves its input, records each call, sends one event at the start of each.
class Probe : public kvo::Plugin {
public:
    struct Piece {
        int32_t frames;
        float value;
        std::vector<int32_t> eventOffsets;
        kvo::Transport transport;
    };

    Probe() {
        numInputs = numOutputs = 2;
        receivesMidi = sendsMidi = true;
        addParameter(makeParameter(kvo::ParameterKind::Float, "value", 0.0f, 1.0f, 0.5f));
    }

    void reset() override { ++resets; }

    void process(const kvo::ProcessContext& context) override {
        auto piece = std::make_unique<Piece>(
            Piece{context.numFrames, getNormalized(0), {}, context.transport});
        for (int32_t i = 0; i < context.numEvents; ++i)
            piece->eventOffsets.push_back(context.events[i].deltaFrames);
        pieces.push_back(std::move(piece));
        if (context.outEvents) context.outEvents->push({0, 0xB0, 1, 2, 3});
        for (int32_t c = 0; c < 2; ++c) {
            const float* in = context.inputs ? context.inputs[c] : nullptr;
            float* out = context.outputs ? context.outputs[c] : nullptr;
            if (!in || !out) continue;
            for (int32_t i = 0; i < context.numFrames; ++i) out[i] = 0.5f * in[i];
        }
    }

    // Held by pointer: a vector of records with doubles draws ABI notes from 32-bit ARM compilers.
    std::vector<std::unique_ptr<Piece>> pieces;
    int32_t resets = 0;
};

} // namespace tavimor::testing
