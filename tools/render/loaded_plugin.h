// The host side of the VST 2.4 interface: loads a plug-in library and drives one effect instance
// the way a host does, offline and on one thread.
#pragma once

#include "host/vst2/vst.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace render {

// Every failure the user should hear about; the message names what was wrong.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Transport {
    double tempo = 120.0; // beats per minute
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
};

// A loaded plug-in library; it stays loaded while any instance made from it lives.
class PluginLibrary {
public:
    explicit PluginLibrary(std::string path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return path_; }
    vst::AEffect* create(vst::HostCallback callback) const;

private:
    typedef vst::AEffect* (*EntryProc)(vst::HostCallback);

    std::string path_;
    void* handle_ = nullptr;
    EntryProc entry_ = nullptr;
};

// One effect instance, opened, with sample rate and block size set. Parameters, programs and state
// may be changed until start(); process() runs blocks of at most blockSize() frames.
class LoadedPlugin {
public:
    LoadedPlugin(const PluginLibrary& library, double sampleRate, int32_t blockSize,
                 Transport transport);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    const vst::AEffect& effect() const { return *effect_; }
    int32_t numInputs() const { return effect_->numInputs; }
    int32_t numOutputs() const { return effect_->numOutputs; }
    int32_t numParams() const { return effect_->numParams; }
    int32_t numPrograms() const { return effect_->numPrograms; }
    double sampleRate() const { return sampleRate_; }
    int32_t blockSize() const { return blockSize_; }

    std::string effectName();
    std::string vendorName();
    std::string paramName(int32_t index);
    std::string paramLabel(int32_t index);
    std::string paramDisplay(int32_t index);
    std::optional<vst::VstParameterProperties> paramProperties(int32_t index);
    float getNormalized(int32_t index) { return effect_->getParameter(effect_, index); }
    void setNormalized(int32_t index, float value) { effect_->setParameter(effect_, index, value); }
    // The plug-in's own text parsing; false when it refuses the text.
    bool setParamText(int32_t index, const std::string& text);

    std::string programName(int32_t index);
    void setProgram(int32_t index);

    // The plug-in's JSON self-description, when it offers one.
    std::optional<std::string> descriptor();

    std::vector<uint8_t> saveState();
    bool loadState(const std::vector<uint8_t>& chunk);

    // Frames the plug-in wants rendered after the input ends; 0 when it does not say.
    int64_t tailFrames();

    void start();
    // [offline] in and out hold numInputs() and numOutputs() channels of `frames` samples.
    void process(float** in, float** out, int32_t frames);
    void stop();

private:
    static intptr_t hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index,
                                 intptr_t value, void* ptr, float opt);
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr);
    std::string text(int32_t opcode, int32_t index);
    // The transport at the next frame to render; playing between start() and stop().
    const vst::VstTimeInfo& timeInfo();

    vst::AEffect* effect_ = nullptr;
    double sampleRate_;
    int32_t blockSize_;
    Transport transport_;
    vst::VstTimeInfo time_{};
    double samplePosition_ = 0.0;
    bool running_ = false;
    bool processing_ = false;
};

} // namespace render
