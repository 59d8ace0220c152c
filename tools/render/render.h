// Applying the command line's settings to a plug-in and rendering a file through it.
#pragma once

#include "tools/render/audio.h"
#include "tools/render/catalogue.h"
#include "tools/render/host.h"
#include "tools/render/progress.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace render {

struct Settings {
    std::optional<std::string> program; // name or index
    std::optional<std::string> loadState;
    std::vector<std::pair<std::string, std::string>> values; // parameter key, text
};

// Program first, then the saved state over it, then single values over both.
void applySettings(HostedEffect& plugin, const Catalogue& catalogue, const Settings& settings);

// The plug-in's tail, capped at `capSeconds`.
int64_t tailFrames(HostedEffect& plugin, double capSeconds);

// From here on an interrupt or termination signal ends the next block with an Error, so the
// temporary output is removed on the way out; a second signal ends the program at once.
void stopCleanlyOnSignals();

// How file channels feed plug-in inputs: a mono file feeds every input, a mono plug-in gets the
// average of the file's channels, otherwise channel by channel with silence for inputs the file
// lacks and file channels beyond the plug-in's inputs left out.
void feedInputs(const float* interleaved, int32_t channels, int64_t frames,
                std::vector<std::vector<float>>& inputs);

// Runs the plug-in over the whole input and `tail` frames of silence after it. The plug-in must
// have been made at the input's sample rate; the writer takes numOutputs() channels.
void renderAudio(HostedEffect& plugin, AudioReader& input, AudioWriter& output, int64_t tail,
                 Progress& progress);

} // namespace render
