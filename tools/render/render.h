// Applying the command line's settings to a plug-in and rendering a file through it.
#pragma once

#include "tools/render/audio.h"
#include "tools/render/catalogue.h"
#include "tools/render/loaded_plugin.h"
#include "tools/render/progress.h"

#include <functional>
#include <memory>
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
void applySettings(LoadedPlugin& plugin, const Catalogue& catalogue, const Settings& settings);

// How long a render goes on after the input ends: at least the tail the plug-in declares, then
// while a sample within the last `window` frames rose above `threshold`, and never beyond `cap`.
struct Tail {
    int64_t declared = 0; // already within the cap
    int64_t cap = 0;
    int64_t window = 0;
    float floor = 0.0f; // the plug-in's own level with silence in; 0 when silent or not measured
    float threshold = 0.0f;
};

// The longest tail the command line takes, in seconds.
constexpr double kMaxTailSeconds = 3600.0;

// Makes a fresh instance set up as the one to be rendered, for the tail to measure alone.
typedef std::function<std::unique_ptr<LoadedPlugin>()> MakeTwin;

// The plug-in's declared tail at its sample rate, capped at `capSeconds` (at most kMaxTailSeconds,
// and none for NaN), and the quiet rule: -100 dBFS, or 6 dB above the plug-in's own floor where
// that is louder, so a plug-in whose hiss never ends stops once its ringing has fallen into it. The
// floor is measured on a twin, never on `plugin`, whose render stays what it would be without the
// measurement.
Tail tailFor(LoadedPlugin& plugin, double capSeconds, const MakeTwin& makeTwin);

// The loudest sample of any output while `plugin` plays silence for `window` frames after the
// first `after`; 0 when it is not a finite number. Leaves the plug-in stopped.
float noiseFloor(LoadedPlugin& plugin, int64_t after, int64_t window);

// From here on an interrupt or termination signal ends the next block with an Error, so the
// temporary output is removed on the way out; a second signal ends the program at once.
void stopCleanlyOnSignals();
// The signal that stopped the work, or 0.
int stoppedBy();

// How file channels feed plug-in inputs: a mono file feeds every input, a mono plug-in gets the
// average of the file's channels, otherwise channel by channel with silence for inputs the file
// lacks and file channels beyond the plug-in's inputs left out (the tool refuses such a file).
void feedInputs(const float* interleaved, int32_t channels, int64_t frames,
                std::vector<std::vector<float>>& inputs);

// Runs the plug-in over the whole input and then over silence for as long as `tail` says; answers
// the frames rendered after the input. The progress grows by the tail as far as it is known: the
// declared part at once, the rest as the output stays loud. The plug-in must have been made at the
// input's sample rate; the writer takes numOutputs() channels.
int64_t renderAudio(LoadedPlugin& plugin, AudioReader& input, AudioWriter& output, const Tail& tail,
                    Progress& progress);

} // namespace render
