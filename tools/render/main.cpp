// tavimor-render: renders audio files through a VST 2.4 plug-in, lists what a plug-in offers, keeps
// and restores its state, and renders a demo phrase through every factory program.
#include "tools/render/audio.h"
#include "tools/render/catalogue.h"
#include "tools/render/demo.h"
#include "tools/render/loaded_plugin.h"
#include "tools/render/locate.h"
#include "tools/render/progress.h"
#include "tools/render/render.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sndfile.h>

namespace {

using namespace render;

constexpr const char* kTool = "tavimor-render";
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr double kListSampleRate = 48000.0; // when there is no input to take the rate from

struct Options {
    std::string input;
    std::string output;
    std::string plugin;
    std::string program;
    std::vector<std::string> values;
    std::string loadState;
    std::string saveState;
    std::string format;
    std::string timeSignature = "4/4";
    std::string demo;
    double tempo = 120.0;
    double tailSeconds = 30.0;
    int32_t block = 512;
    bool list = false;
};

class UsageError : public Error {
public:
    using Error::Error;
};

std::string defaultPlugin() {
    std::vector<std::filesystem::path> buildTree;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path folder = self.parent_path();
        buildTree = {folder / TAVIMOR_RENDER_PLUGIN_RELATIVE, folder / "libtavimor.so"};
    }
    const std::vector<std::filesystem::path> folders =
        vstFolders(std::getenv("VST_PATH"), std::getenv("HOME"));
    if (const auto library = findLibrary(buildTree, folders)) return library->string();
    std::string searched;
    for (const std::filesystem::path& folder : folders)
        searched += (searched.empty() ? "" : ", ") + folder.string();
    throw Error("no tavimor.so beside the tool nor in " + searched + "; give one with --plugin");
}

Transport transportFrom(const Options& options) {
    Transport transport;
    transport.tempo = options.tempo;
    int numerator = 0, denominator = 0;
    char end = 0;
    if (std::sscanf(options.timeSignature.c_str(), "%d/%d%c", &numerator, &denominator, &end) !=
            2 ||
        numerator < 1 || numerator > 64 || denominator < 1 || denominator > 64 ||
        (denominator & (denominator - 1)) != 0)
        throw UsageError("bad time signature '" + options.timeSignature + "' (say 4/4 or 6/8)");
    transport.timeSigNumerator = numerator;
    transport.timeSigDenominator = denominator;
    return transport;
}

Settings settingsFrom(const Options& options) {
    Settings settings;
    if (!options.program.empty()) settings.program = options.program;
    if (!options.loadState.empty()) settings.loadState = options.loadState;
    for (const std::string& value : options.values) {
        const size_t equals = value.find('=');
        if (equals == std::string::npos || equals == 0)
            throw UsageError("--set wants ID=TEXT, not '" + value + "'");
        settings.values.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    }
    return settings;
}

std::string extensionOf(const std::string& format) {
    return format.empty() ? "wav" : format;
}

int runDemo(const Options& options, const PluginLibrary& library) {
    const std::filesystem::path folder(options.demo);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw Error("cannot make the folder '" + options.demo + "': " + error.message());

    const Transport transport = transportFrom(options);
    const Settings tweaks = settingsFrom(options);
    const std::vector<float> phrase = demoPhrase(kDemoSampleRate);
    const AudioFormat dryFormat{SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, kDemoSampleRate};
    const std::string dryPath = (folder / "dry.wav").string();
    {
        AudioWriter dry(dryPath, dryFormat);
        dry.write(phrase.data(), static_cast<int64_t>(phrase.size()));
        dry.commit();
    }
    std::cout << dryPath << '\n';

    std::vector<std::string> programs;
    {
        LoadedPlugin probe(library, kDemoSampleRate, options.block, transport);
        programs = describe(probe).programs;
    }
    Progress progress(static_cast<int64_t>(programs.size() * phrase.size()));
    for (size_t i = 0; i < programs.size(); ++i) {
        // A fresh instance per program, exactly as a single render of that program would be.
        const auto make = [&] {
            auto plugin =
                std::make_unique<LoadedPlugin>(library, kDemoSampleRate, options.block, transport);
            plugin->setProgram(static_cast<int32_t>(i));
            applySettings(*plugin, describe(*plugin), tweaks);
            return plugin;
        };
        const std::unique_ptr<LoadedPlugin> made = make();
        LoadedPlugin& plugin = *made;

        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "%02zu-", i);
        std::string name = slug(programs[i]);
        if (name.empty()) name = "program";
        const std::string path =
            (folder / (prefix + name + "." + extensionOf(options.format))).string();
        AudioReader reader(dryPath);
        AudioWriter writer(path,
                           outputFormat(reader.format(), options.format, plugin.numOutputs()));
        progress.setLabel(programs[i]);
        renderAudio(plugin, reader, writer, tailFor(plugin, options.tailSeconds, make), progress);
        writer.commit();
        progress.finish();
        std::cout << path << '\n';
    }
    std::cout << "demo: the dry phrase and " << programs.size() << " programs rendered into "
              << std::filesystem::absolute(folder).lexically_normal().string() << '\n';
    return 0;
}

int run(const Options& options) {
    const std::string pluginPath = options.plugin.empty() ? defaultPlugin() : options.plugin;
    if (!options.demo.empty()) {
        const PluginLibrary library(pluginPath);
        return runDemo(options, library);
    }
    if (options.input.empty() && !options.list && options.saveState.empty())
        throw UsageError("nothing to do: give IN and OUT, --list, --save-state or --demo");
    if (!options.input.empty() && options.output.empty())
        throw UsageError("OUT is missing: say where the rendered file goes");

    const Transport transport = transportFrom(options);
    const Settings settings = settingsFrom(options);
    std::unique_ptr<AudioReader> reader;
    if (!options.input.empty()) {
        reader = std::make_unique<AudioReader>(options.input);
        refuseSameFile(options.input, options.output);
    }
    const double sampleRate = reader ? reader->format().sampleRate : kListSampleRate;

    const PluginLibrary library(pluginPath);
    LoadedPlugin plugin(library, sampleRate, options.block, transport);
    const Catalogue catalogue = describe(plugin);
    applySettings(plugin, catalogue, settings);
    if (options.list) {
        std::cout << "Library: "
                  << std::filesystem::absolute(library.path()).lexically_normal().string() << '\n';
        printCatalogue(plugin, catalogue, std::cout);
    }
    std::cout.flush();
    // Taken before rendering: the state of the settings as given.
    std::vector<uint8_t> state;
    if (!options.saveState.empty()) state = plugin.saveState();

    if (reader) {
        if (plugin.numOutputs() < 1) throw Error("the plug-in has no audio outputs");
        const AudioFormat format =
            outputFormat(reader->format(), options.format, plugin.numOutputs());
        AudioWriter writer(options.output, format);
        const Tail tail = tailFor(plugin, options.tailSeconds, [&] {
            auto twin =
                std::make_unique<LoadedPlugin>(library, sampleRate, options.block, transport);
            applySettings(*twin, catalogue, settings);
            return twin;
        });
        // The render adds the tail as it learns how long it is.
        Progress progress(reader->frames());
        progress.setLabel(std::filesystem::path(options.output).filename().string());
        renderAudio(plugin, *reader, writer, tail, progress);
        writer.commit();
    }
    if (!options.saveState.empty()) writeFileAtomically(options.saveState, state);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app("Renders audio files through a VST 2.4 plug-in (by default Tavimor).", kTool);
    app.add_option("IN", options.input, "Audio file to render (WAV, FLAC, AIFF, OGG, ...)");
    app.add_option("OUT", options.output, "Where the rendered file goes");
    app.add_option("--plugin", options.plugin,
                   "VST 2.4 plug-in library (default: tavimor.so beside the tool, in $VST_PATH, "
                   "~/.vst, /usr/local/lib/vst or /usr/lib/vst)");
    app.add_option("--program", options.program, "Factory program, by name or index");
    app.add_option("--set", options.values,
                   "Set a parameter by id (or name) from text, e.g. out=-6")
        ->type_name("ID=TEXT")
        ->allow_extra_args(false);
    app.add_option("--load-state", options.loadState, "Apply a state saved with --save-state");
    app.add_option("--save-state", options.saveState,
                   "Save the plug-in's state after the settings");
    app.add_option("--tempo", options.tempo, "Host tempo in beats per minute")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--time-sig", options.timeSignature, "Host time signature")
        ->capture_default_str();
    app.add_option("--block", options.block, "Block size in frames")
        ->check(CLI::Range(1, 65536))
        ->capture_default_str();
    app.add_option("--tail", options.tailSeconds,
                   "Longest tail after the input, in seconds: past the plug-in's own tail, "
                   "rendering goes on until 0.1 s stays below -100 dBFS or within 6 dB of the "
                   "plug-in's own noise floor")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--format", options.format, "Output format: wav, flac, aiff or ogg")
        ->check(CLI::IsMember({"wav", "flac", "aiff", "ogg"}));
    app.add_flag("--list", options.list, "List the plug-in's parameters and programs");
    CLI::Option* demo =
        app.add_option("--demo", options.demo,
                       "Render a demo phrase through every factory program into DIR")
            ->type_name("DIR");
    demo->excludes("IN")->excludes("--program")->excludes("--load-state")->excludes("--save-state");
    app.set_version_flag("--version", std::string(kTool) + " " + TAVIMOR_VERSION);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << kTool << ": " << e.what() << " (see --help)\n";
        return kUsage;
    }

    try {
        stopCleanlyOnSignals();
        return run(options);
    } catch (const UsageError& e) {
        std::cerr << kTool << ": " << e.what() << " (see --help)\n";
        return kUsage;
    } catch (const std::exception& e) {
        std::cerr << kTool << ": " << e.what() << '\n';
        return kFailed;
    }
}
