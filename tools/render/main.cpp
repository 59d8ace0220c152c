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
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sndfile.h>

namespace {

using namespace render;

constexpr const char* kTool = "tavimor-render";
// The help text lists these exit statuses too, so change both together.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr double kListSampleRate = 48000.0; // when there is no input to take the rate from

// The command line as typed. For the file, name and format options an empty string means not
// given; the other initial values are the defaults that --help prints.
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
    bool noClobber = false;
    bool help = false;
};

constexpr double kMinTempo = 1.0, kMaxTempo = 999.0;
constexpr int32_t kMaxBlock = 65536;

// A mistake in the command line rather than a failure of the work. It derives from Error, so main
// has to catch it before std::exception to return kUsage and point to --help.
class UsageError : public Error {
public:
    using Error::Error;
};

// Used when --plugin is absent. A library from the build tree wins over an installed one, and the
// error names the folders that were searched.
std::string defaultPlugin() {
    std::vector<std::filesystem::path> buildTree;
    std::error_code error;
    // On Linux this link leads to the running executable, so the build tree is found whatever the
    // current directory is. If it cannot be read, buildTree stays empty and only the folders are
    // searched.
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
    throw Error("no tavimor.so beside the tool nor in " + searched +
                "; give one with --plugin or install the package tavimor-vst");
}

Transport transportFrom(const Options& options) {
    Transport transport;
    transport.tempo = options.tempo;
    int numerator = 0, denominator = 0;
    char end = 0;
    // The final %c converts only if something follows the denominator, so a result of exactly 2
    // means no trailing text: "6/8" gives 2, "6/8x" gives 3. The bit test admits powers of two
    // only: 8 & 7 is 0, but 6 & 5 is 4.
    if (std::sscanf(options.timeSignature.c_str(), "%d/%d%c", &numerator, &denominator, &end) !=
            2 ||
        numerator < 1 || numerator > 64 || denominator < 1 || denominator > 64 ||
        (denominator & (denominator - 1)) != 0)
        throw UsageError("bad time signature '" + options.timeSignature + "' (say 4/4 or 6/8)");
    transport.timeSigNumerator = numerator;
    transport.timeSigDenominator = denominator;
    return transport;
}

// An option left empty stays unset in the result, and applySettings then skips it. The --set
// values keep their command-line order and are applied in it, after the program and the state.
Settings settingsFrom(const Options& options) {
    Settings settings;
    if (!options.program.empty()) settings.program = options.program;
    if (!options.loadState.empty()) settings.loadState = options.loadState;
    for (const std::string& value : options.values) {
        // Splits at the first '=', so the text may contain more of them: "a=b=c" gives "a" and
        // "b=c". An empty text is passed on for the plug-in to judge, while an empty ID is refused
        // here.
        const size_t equals = value.find('=');
        if (equals == std::string::npos || equals == 0)
            throw UsageError("--set wants ID=TEXT, not '" + value + "'");
        settings.values.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    }
    return settings;
}

std::string demoExtension(const std::string& format) {
    return format.empty() ? "wav" : format;
}

// Every file channel must reach the plug-in: none is dropped without a word. A mono plug-in takes
// the channels' average.
void refuseLostChannels(const AudioReader& reader, const LoadedPlugin& plugin) {
    const int32_t channels = reader.format().channels, inputs = plugin.numInputs();
    // A file with fewer channels than inputs loses nothing: feedInputs copies a mono file to every
    // input and otherwise fills the surplus inputs with silence. A plug-in with no inputs passes
    // as well.
    if (inputs < 2 || channels <= inputs) return;
    // One lost channel is named alone, several as a range: 3 channels into 2 inputs reports
    // "channel 3", 6 into 2 reports "channels 3 to 6".
    throw Error(reader.name() + " has " + std::to_string(channels) + " channels and the plug-in " +
                std::to_string(inputs) + " inputs: channel" +
                (channels == inputs + 1
                     ? " " + std::to_string(channels)
                     : "s " + std::to_string(inputs + 1) + " to " + std::to_string(channels)) +
                " would be lost; mix the file down to " + std::to_string(inputs) +
                " channels first");
}

void warnIfTruncated(const AudioReader& reader) {
    // The warning goes to standard error because standard output may be carrying the rendered
    // audio.
    if (reader.truncated())
        std::cerr << kTool << ": warning: " << reader.name()
                  << ": premature end of file; rendering what it holds\n";
}

// Writes the dry phrase to a file, then renders that file once per program, each time through a
// new instance. Each file is committed before the next program starts, unlike in run, which places
// its files together at the end.
int runDemo(const Options& options, const PluginLibrary& library) {
    const std::filesystem::path folder(options.demo);
    std::error_code error;
    // A folder that already exists leaves `error` clear, so a demo can be rendered into it again.
    std::filesystem::create_directories(folder, error);
    if (error) throw Error("cannot make the folder '" + options.demo + "': " + error.message());

    const Transport transport = transportFrom(options);
    const Settings tweaks = settingsFrom(options);
    const std::vector<float> phrase = demoPhrase(kDemoSampleRate);
    const AudioFormat dryFormat{SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, kDemoSampleRate};
    const std::string dryPath = (folder / "dry.wav").string();
    {
        // The enclosing block destroys the writer before dryPath is opened for reading in the loop
        // below.
        AudioWriter dry(Destination(dryPath, options.noClobber), dryFormat);
        dry.write(phrase.data(), static_cast<int64_t>(phrase.size()));
        dry.commit();
    }
    std::cout << dryPath << '\n';

    std::vector<std::string> programs;
    {
        // The probe only supplies the program names. Its block ends before the first rendering
        // instance is made, so the two never exist side by side.
        LoadedPlugin probe(library, kDemoSampleRate, options.block, transport);
        programs = describe(probe).programs;
    }
    // Counts the phrase once per program. Tails are not known yet; renderAudio grows the total by
    // each one as it goes.
    Progress progress(static_cast<int64_t>(programs.size() * phrase.size()));
    for (size_t i = 0; i < programs.size(); ++i) {
        // A fresh instance per program, exactly as a single render of that program would be.
        const auto make = [&] {
            // This lambda makes the instance that renders and also serves tailFor, which may build
            // a twin with it to measure the noise floor. Both need the same program and settings
            // for that measurement to fit.
            auto plugin =
                std::make_unique<LoadedPlugin>(library, kDemoSampleRate, options.block, transport);
            plugin->setProgram(static_cast<int32_t>(i));
            // Applied after the program so that the --set values land on top of it. Since --demo
            // excludes --program and --load-state, tweaks holds nothing but those values.
            applySettings(*plugin, describe(*plugin), tweaks);
            return plugin;
        };
        const std::unique_ptr<LoadedPlugin> made = make();
        LoadedPlugin& plugin = *made;

        char prefix[24];
        // Two digits at least keep the first hundred files in program order when sorted by name:
        // index 3 gives "03-". The largest 64-bit index has 20 digits, so with the dash and the
        // terminator it fits the 24 bytes.
        std::snprintf(prefix, sizeof prefix, "%02zu-", i);
        std::string name = slug(programs[i]);
        // The slug of a program name can be empty; the index prefix still keeps such files apart.
        if (name.empty()) name = "program";
        const std::string path =
            (folder / (prefix + name + "." + demoExtension(options.format))).string();
        // Opened anew for each program because renderAudio reads its input to the end.
        AudioReader reader(dryPath);
        AudioWriter writer(
            Destination(path, options.noClobber),
            outputFormat(reader.format(), options.format, path, plugin.numOutputs()));
        progress.setLabel(programs[i]);
        renderAudio(plugin, reader, writer, tailFor(plugin, options.tailSeconds, make), progress);
        writer.commit();
        // Clears the bar before the path is printed, so the two do not share a line on a terminal.
        progress.finish();
        std::cout << path << '\n';
    }
    std::cout << "demo: the dry phrase and " << programs.size() << " programs rendered into "
              << std::filesystem::absolute(folder).lexically_normal().string() << '\n';
    return 0;
}

// Opens the input and settles the destinations before loading the plug-in, so a problem with a
// file shows before any rendering. One call may list, save the state and render; --demo branches
// off early and does its own setup.
int run(const Options& options) {
    if (options.output == "-" && options.list)
        throw UsageError("--list and OUT '-' would both write to standard output");
    if (options.saveState == "-") throw UsageError("--save-state takes a file name, not '-'");
    const std::string pluginPath = options.plugin.empty() ? defaultPlugin() : options.plugin;
    if (!options.demo.empty()) {
        const PluginLibrary library(pluginPath);
        return runDemo(options, library);
    }
    // --list and --save-state work without IN, but an IN given along with them is still rendered.
    if (options.input.empty() && !options.list && options.saveState.empty())
        throw UsageError("nothing to do: give IN and OUT, --list, --save-state or --demo");
    if (!options.input.empty() && options.output.empty())
        throw UsageError("OUT is missing: say where the rendered file goes");

    const Transport transport = transportFrom(options);
    const Settings settings = settingsFrom(options);
    if (!options.input.empty()) {
        try {
            checkFormatChoice(options.format, options.output);
        } catch (const Error& e) {
            // A plain Error would leave main with status 1; rethrown as a UsageError it gives 2
            // and the pointer to --help.
            throw UsageError(e.what());
        }
    }
    // Stays null when no IN is given, and the rest of the function tests it to decide whether
    // there is anything to render.
    std::unique_ptr<AudioReader> reader;
    if (!options.input.empty()) {
        reader = std::make_unique<AudioReader>(options.input);
        refuseSameFile(options.input, options.output);
        warnIfTruncated(*reader);
    }
    // Every place to write is settled before any work, and nothing is put in place unless all of
    // it is done.
    std::optional<Destination> output, stateFile;
    if (reader) output.emplace(options.output, options.noClobber);
    if (!options.saveState.empty()) stateFile.emplace(options.saveState, options.noClobber);
    const double sampleRate = reader ? reader->format().sampleRate : kListSampleRate;

    // Declared before the instances so that it is destroyed after them: an instance runs code from
    // this library and must not outlive it.
    const PluginLibrary library(pluginPath);
    LoadedPlugin plugin(library, sampleRate, options.block, transport);
    // Taken before the settings, which look up their programs and parameters in it. The twin made
    // for the tail reuses it.
    const Catalogue catalogue = describe(plugin);
    applySettings(plugin, catalogue, settings);
    if (options.list) {
        std::cout << "Library: "
                  << std::filesystem::absolute(library.path()).lexically_normal().string() << '\n';
        printCatalogue(plugin, catalogue, std::cout);
    }
    // Pushes the listing out now, instead of leaving it buffered while a long render runs.
    std::cout.flush();
    // Taken before rendering: the state of the settings as given.
    std::vector<uint8_t> state;
    if (stateFile) state = plugin.saveState();

    std::unique_ptr<AudioWriter> writer;
    if (reader) {
        // Checked only for a render, so a plug-in without outputs can still be listed or have its
        // state saved.
        if (plugin.numOutputs() < 1) throw Error("the plug-in has no audio outputs");
        refuseLostChannels(*reader, plugin);
        const AudioFormat format =
            outputFormat(reader->format(), options.format, options.output, plugin.numOutputs());
        // Moves the destination into the writer; `output` must not be used after this.
        writer = std::make_unique<AudioWriter>(std::move(*output), format);
        // tailFor calls this at most once, and only if the tail the plug-in declares is shorter
        // than the cap. The twin gets the same program, state and values, so that its output on
        // silence stands for this plug-in's own noise. Measuring on a twin leaves the instance
        // that renders untouched.
        const Tail tail = tailFor(plugin, options.tailSeconds, [&] {
            auto twin =
                std::make_unique<LoadedPlugin>(library, sampleRate, options.block, transport);
            applySettings(*twin, catalogue, settings);
            return twin;
        });
        // The render adds the tail as it learns how long it is.
        Progress progress(reader->frames());
        progress.setLabel(options.output == "-"
                              ? std::string("standard output")
                              : std::filesystem::path(options.output).filename().string());
        renderAudio(plugin, *reader, *writer, tail, progress);
        writer->finish();
    }
    // The state is written and the audio finished before either file is placed. An error in any of
    // those steps leaves by exception ahead of both place() calls, so keep these three lines in
    // this order.
    if (stateFile) writeAll(*stateFile, state);
    if (writer) writer->place();
    if (stateFile) stateFile->place();
    return 0;
}

// Long options spelt nearly right: at most two letters added, dropped or changed.
size_t distance(const std::string& a, const std::string& b) {
    // Edit distance in a single row: after round i, row[j] is the cost of turning the first i
    // letters of `a` into the first j of `b`. At the start that is j added letters.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's row[j - 1], which the inner loop has already overwritten by
        // the time row[j] needs it.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The cheapest of dropping a letter, adding one, or pairing the two letters, which
            // costs 1 if they differ. Two swapped letters count as 2: "--tial" is 2 away from
            // "--tail".
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Words the message for the first argument the parser left over. The order of the tests matters: a
// word with '=' and no leading dash is taken for a second --set value, any other plain word or a
// lone '-' for a surplus file name, and the rest for a misspelt option.
std::string unexpected(const CLI::App& app, const std::string& word) {
    if (word.find('=') != std::string::npos && word[0] != '-')
        return "unexpected argument '" + word + "': --set takes one ID=VALUE, so repeat --set";
    if (word.size() < 2 || word[0] != '-')
        return "unexpected argument '" + word + "': IN and OUT are given already";
    // Cuts off an attached value, so "--blok=256" is compared as "--blok".
    const std::string name = word.substr(0, word.find('='));
    std::string best;
    // Starting at 3 lets only distances of 0 to 2 become a suggestion, and the strict comparison
    // below keeps the first of several equally near names.
    size_t bestDistance = 3;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& known : option->get_lnames()) {
            const size_t d = distance(name, "--" + known);
            if (d < bestDistance) {
                bestDistance = d;
                best = "--" + known;
            }
        }
    }
    return "unknown option '" + name + "'" + (best.empty() ? "" : "; did you mean '" + best + "'?");
}

// A number within a range; NaN is none.
CLI::Validator within(double low, double high, const std::string& unit) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // The whole text must be a number: "12x" stops at the 'x' and is refused. The range
            // test is negated because both comparisons are false for NaN; testing value < low ||
            // value > high would let it through.
            if (end == text.c_str() || *end || !(value >= low && value <= high)) {
                char range[96];
                std::snprintf(range, sizeof range, "give %g to %g %s", low, high, unit.c_str());
                return "'" + text + "' is out of range: " + range;
            }
            // An empty string tells CLI11 that the value is accepted.
            return {};
        },
        "");
}

std::string helpText() {
    // The defaults shown come from a fresh Options, the same values the parser starts with, so the
    // two cannot drift apart.
    const Options defaults;
    // snprintf cuts off what does not fit, so enlarge this buffer if the help outgrows it.
    char text[4096];
    // Numbered conversions such as %1$s are a POSIX extension that lets kTool appear many times.
    // They cannot be mixed with plain ones, so a new value needs its own number, matching its
    // place in the argument list.
    std::snprintf(text, sizeof text,
                  "Usage: %1$s [OPTIONS] IN OUT\n"
                  "       %1$s [OPTIONS] --list | --save-state FILE | --demo DIR\n"
                  "\n"
                  "Renders an audio file through a VST 2.4 plug-in, by default Tavimor. OUT's\n"
                  "extension chooses the format (wav, flac, aiff, ogg, opus, mp3); an unknown one\n"
                  "keeps the input's. IN '-' reads standard input, OUT '-' writes WAV to standard\n"
                  "output.\n"
                  "\n"
                  "Options:\n"
                  "  --plugin FILE       VST 2.4 plug-in library (default: tavimor.so beside the\n"
                  "                      tool, in $VST_PATH, ~/.vst, /usr/local/lib/vst or\n"
                  "                      /usr/lib/vst)\n"
                  "  --program NAME      factory program, by name or index\n"
                  "  --set ID=VALUE      one parameter, by id or name (out=-6, vbrise=250ms,\n"
                  "                      tron=On); repeat --set for more\n"
                  "  --load-state FILE   apply a state saved with --save-state\n"
                  "  --save-state FILE   save the plug-in's state after the settings\n"
                  "  --tempo BPM         host tempo, %2$g to %3$g (default %4$g)\n"
                  "  --time-sig N/D      host time signature (default %5$s)\n"
                  "  --block FRAMES      block size, 1 to %6$d (default %7$d)\n"
                  "  --tail SECONDS      longest tail after the input, 0 to %8$g (default %9$g);\n"
                  "                      it ends sooner once 0.1 s stays below -100 dBFS\n"
                  "  --format NAME       output format, where OUT's extension names none\n"
                  "  -n, --no-clobber    never replace an existing OUT or state file\n"
                  "  --list              list the plug-in's parameters and programs\n"
                  "  --demo DIR          render a demo phrase through every program into DIR\n"
                  "  -h, --help          show this help and exit\n"
                  "  --version           show the version and exit\n"
                  "\n"
                  "Examples:\n"
                  "  %1$s in.wav out.flac --program \"Jet Flanger\"\n"
                  "  %1$s in.wav out.wav --set out=-6 --set trsync=On --set trdiv=1/4\n"
                  "  %1$s - - --tail 2 <in.wav >out.wav\n"
                  "\n"
                  "Exit status: 0 done, 1 failed, 2 wrong usage, 128 + N after signal N.\n"
                  "More in %1$s(1).\n",
                  kTool, kMinTempo, kMaxTempo, defaults.tempo, defaults.timeSignature.c_str(),
                  kMaxBlock, defaults.block, kMaxTailSeconds, defaults.tailSeconds);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app("", kTool);
    // Called without a name, this removes CLI11's built-in help option, so that -h and --help can
    // be an ordinary flag that prints helpText().
    app.set_help_flag();
    // Leftover arguments are collected instead of thrown as an error, which lets unexpected()
    // suggest a remedy.
    app.allow_extras();
    app.add_flag("-h,--help", options.help);
    app.add_option("IN", options.input);
    app.add_option("OUT", options.output);
    app.add_option("--plugin", options.plugin);
    app.add_option("--program", options.program);
    // A vector option would otherwise take every plain word after it, so "--set out=-6 in.wav
    // out.wav" would swallow both file names.
    app.add_option("--set", options.values)->allow_extra_args(false);
    app.add_option("--load-state", options.loadState);
    app.add_option("--save-state", options.saveState);
    app.add_option("--tempo", options.tempo)
        ->check(within(kMinTempo, kMaxTempo, "beats per minute"));
    app.add_option("--time-sig", options.timeSignature);
    app.add_option("--block", options.block)->check(within(1, kMaxBlock, "frames"));
    app.add_option("--tail", options.tailSeconds)->check(within(0.0, kMaxTailSeconds, "seconds"));
    app.add_option("--format", options.format)
        ->check(CLI::Validator(
            [](std::string& name) -> std::string {
                return isFormatName(name)
                           ? ""
                           : "unknown format '" + name + "' (wav, flac, aiff, ogg, opus or mp3)";
            },
            ""));
    app.add_flag("-n,--no-clobber", options.noClobber);
    app.add_flag("--list", options.list);
    CLI::Option* demo = app.add_option("--demo", options.demo);
    // The names are looked up at this point, so the options they refer to must already have been
    // added. A clash surfaces as a ParseError from parse().
    demo->excludes("IN")->excludes("--program")->excludes("--load-state")->excludes("--save-state");
    app.set_version_flag("--version", std::string(kTool) + " " + TAVIMOR_VERSION);

    try {
        app.parse(argc, argv);
        // Tested before the leftovers, so --help still answers when there are surplus arguments;
        // an error thrown by parse() comes first, though.
        if (options.help) {
            std::cout << helpText();
            return 0;
        }
        if (!app.remaining().empty()) {
            std::cerr << kTool << ": " << unexpected(app, app.remaining().front())
                      << " (see --help)\n";
            return kUsage;
        }
    } catch (const CLI::CallForVersion& e) {
        // This type derives from ParseError, so its handler has to stand first. exit() prints the
        // version and returns 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << kTool << ": " << e.what() << " (see --help)\n";
        return kUsage;
    }

    try {
        // From here the first signal only sets a flag, which renderAudio checks once per slice and
        // turns into an Error, so destructors run. The handler resets itself, so a second signal
        // of the same kind has its default effect.
        stopCleanlyOnSignals();
        return run(options);
    } catch (const UsageError& e) {
        std::cerr << kTool << ": " << e.what() << " (see --help)\n";
        return kUsage;
    } catch (const std::exception& e) {
        // Ctrl-C during a render arrives here as that Error; SIGINT is 2, so the exit status is
        // 130.
        std::cerr << kTool << ": " << e.what() << '\n';
        // 128 + the signal, as a shell reports a program the signal ended.
        return stoppedBy() ? 128 + stoppedBy() : kFailed;
    }
}
