// The bundle as Debian's LV2 tools see it on the development machine: the schema validator, the
// plug-in listing and description, and lv2apply, whose renders must equal the VST 2.4 library's
// for the same settings in the same blocks (lv2apply runs one frame at a time).
#include "host/identity.h"
#include "host/lv2/ports.h"
#include "host/lv2/version.h"
#include "host/plugin.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Standard output and the exit status of a shell command, standard error dropped.
struct Result {
    std::string out;
    // What pclose returns, which is 0 when the command exited with 0, or -1 if the pipe could not
    // be opened.
    int status;
};

// The command goes through the shell, so callers put paths in single quotes and may use variable
// assignments and redirections. A failed popen leaves -1 in status, which fails a check for 0.
Result run(const std::string& command) {
    Result result{{}, -1};
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    size_t n;
    // Reads to the end of the output before pclose, since a command that still has output to write
    // could otherwise block or be cut short. Appending by length keeps zero bytes too.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    result.status = pclose(pipe);
    return result;
}

std::string withLv2Path(const std::string& command) {
    // An assignment in front of a command holds for that command alone. With LV2_PATH set, lilv
    // searches those folders in place of its default ones.
    return "LV2_PATH='" TAVIMOR_LV2_PATH "' " + command;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Lv2Tools, TheTurtleValidatesAgainstTheLv2Schemas) {
    // Every bundle lv2-dev installs describes a vocabulary, never a binary; plug-in bundles that
    // other packages put beside them are left out.
    std::string files;
    for (const auto& bundle : std::filesystem::directory_iterator("/usr/lib/lv2")) {
        // An entry without a readable manifest.ttl leaves this stream failed, and the test below
        // then skips it.
        std::ifstream manifest(bundle.path() / "manifest.ttl");
        std::stringstream text;
        text << manifest.rdbuf();
        if (!manifest || text.str().find("binary") != std::string::npos) continue;
        // The whole bundle folder is taken, as a vocabulary may be spread over several Turtle
        // files. Each path is quoted for the shell.
        for (const auto& file : std::filesystem::directory_iterator(bundle.path()))
            if (file.path().extension() == ".ttl") files += " '" + file.path().string() + "'";
    }
    ASSERT_FALSE(files.empty()) << "no LV2 schemas in /usr/lib/lv2: run tools/install-deps";
    // The pedalboard properties are in no schema lv2-dev installs.
    files += " '" TAVIMOR_SOURCE_DIR "/tests/data/pedalboard_vocabulary.ttl'";
    const std::string bundle = TAVIMOR_LV2_BUNDLE "/";
    // The bundle's files join the schemas in a single command, because the validator can check a
    // term only against vocabularies it has loaded in the same run.
    for (const char* file :
         {"manifest.ttl", "tavimor.ttl", "presets.ttl", "tavimor-mono.ttl", "mono-presets.ttl"})
        files += " '" + bundle + file + "'";
    const Result result = run(std::string(TAVIMOR_SORD_VALIDATE) + files + " 2>&1");
    EXPECT_EQ(result.status, 0) << result.out;
    // The word before the number makes this exact: "Found 10 errors" does not contain "Found 0
    // errors".
    EXPECT_NE(result.out.find("Found 0 errors"), std::string::npos) << result.out;
}

TEST(Lv2Tools, Lv2lsFindsBothPlugins) {
    const Result result = run(withLv2Path(TAVIMOR_LV2LS));
    EXPECT_EQ(result.status, 0);
    // The line break matters. The stereo URI is the beginning of the mono one, so without it the
    // mono line alone would satisfy this check.
    EXPECT_NE(result.out.find("urn:kvo:tavimor\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("urn:kvo:tavimor:mono\n"), std::string::npos) << result.out;
}

// One "Port N:" section of lv2info's answer.
std::string portSection(const std::string& info, uint32_t index) {
    // The colon and line break keep port 1 from matching the heading of port 10.
    const std::string head = "\tPort " + std::to_string(index) + ":\n";
    const size_t start = info.find(head);
    // An index past the last port gives an empty string, which callers use to tell where the ports
    // end.
    if (start == std::string::npos) return {};
    // The last port has no heading after it, so its section runs to the end of the text.
    const size_t end = info.find("\tPort ", start + head.size());
    return info.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Six decimals, the form in which lv2info prints a port's range: 1 becomes "1.000000".
std::string fixed(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

TEST(Lv2Tools, Lv2infoDescribesPortsRangesScalePointsAndPresets) {
    const Result result = run(withLv2Path(std::string(TAVIMOR_LV2INFO) + " urn:kvo:tavimor"));
    ASSERT_EQ(result.status, 0);
    const std::string& info = result.out;
    // The expected names, ranges, choices and programs come from the effect itself, so a changed
    // parameter fails here until the Turtle is brought in line with it.
    const std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());

    EXPECT_NE(info.find("Name:              Tavimor"), std::string::npos);
    EXPECT_NE(info.find("Author:            " + std::string(plugin->vendor)), std::string::npos);
    EXPECT_NE(info.find("Has latency:       no"), std::string::npos);
    const kvo::lv2::PortLayout layout = kvo::lv2::portLayout(*plugin);
    // Audio inputs come first, then audio outputs up to firstControl, so one loop covers both and
    // firstOutput tells them apart.
    for (uint32_t port = layout.firstInput; port < layout.firstControl; ++port) {
        const bool input = port < layout.firstOutput;
        // Counts within the port's own group. If firstOutput is 2, port 3 is output channel 1 and
        // must be designated right.
        const uint32_t channel = port - (input ? layout.firstInput : layout.firstOutput);
        const std::string section = portSection(info, port);
        EXPECT_NE(section.find("lv2core#AudioPort"), std::string::npos) << port;
        EXPECT_NE(section.find(input ? "lv2core#InputPort" : "lv2core#OutputPort"),
                  std::string::npos)
            << port;
        EXPECT_NE(section.find(std::string("Group:       urn:kvo:tavimor#") +
                               (input ? "main_in\n" : "main_out\n")),
                  std::string::npos)
            << port;
        EXPECT_NE(section.find(std::string("Designation: http://lv2plug.in/ns/ext/port-groups#") +
                               (channel == 0 ? "left\n" : "right\n")),
                  std::string::npos)
            << port;
    }
    // Control ports follow the order of the parameters: parameter i sits at firstControl + i.
    // Reordering one side without the other makes the symbols below disagree.
    for (int32_t i = 0; i < plugin->parameterCount(); ++i) {
        const kvo::Parameter& p = plugin->params[static_cast<size_t>(i)];
        const std::string section =
            portSection(info, layout.firstControl + static_cast<uint32_t>(i));
        EXPECT_NE(section.find("lv2core#ControlPort"), std::string::npos) << p.id;
        EXPECT_NE(section.find("lv2core#InputPort"), std::string::npos) << p.id;
        // The closing line break makes the symbol match as a whole, not as the start of a longer
        // one.
        EXPECT_NE(section.find("Symbol:      " + p.id + "\n"), std::string::npos) << p.id;
        EXPECT_NE(section.find("Name:        " + p.name + "\n"), std::string::npos) << p.id;
        EXPECT_NE(section.find("Minimum:     " + fixed(p.min)), std::string::npos) << p.id;
        EXPECT_NE(section.find("Maximum:     " + fixed(p.max)), std::string::npos) << p.id;
        EXPECT_NE(section.find("Default:     " + fixed(p.defaultValue)), std::string::npos) << p.id;
        // Checked in both directions: a parameter with choices must list scale points, and one
        // without must not.
        EXPECT_EQ(section.find("Scale Points:") != std::string::npos, !p.choices.empty()) << p.id;
        // A choice's port value is its place in the list, counted from 0. The second choice must
        // therefore be listed as 1.
        for (size_t c = 0; c < p.choices.size(); ++c)
            EXPECT_NE(section.find(std::to_string(c) + " = \"" + p.choices[c] + "\""),
                      std::string::npos)
                << p.id << " choice " << c;
    }
    const std::string time = portSection(info, layout.timePort);
    EXPECT_NE(time.find("atom#AtomPort"), std::string::npos);
    EXPECT_NE(time.find("Symbol:      time"), std::string::npos);
    EXPECT_NE(time.find("connectionOptional"), std::string::npos);
    const std::string enabled = portSection(info, layout.enabledPort);
    EXPECT_NE(enabled.find("lv2core#ControlPort"), std::string::npos) << enabled;
    EXPECT_NE(enabled.find("Symbol:      enabled\n"), std::string::npos) << enabled;
    EXPECT_NE(enabled.find("Designation: http://lv2plug.in/ns/lv2core#enabled\n"),
              std::string::npos)
        << enabled;
    EXPECT_NE(enabled.find("Default:     1.000000"), std::string::npos) << enabled;
    EXPECT_NE(enabled.find("lv2core#toggled"), std::string::npos) << enabled;
    // count is one past the last index, so a section here would mean the Turtle has more ports
    // than the layout.
    EXPECT_EQ(portSection(info, layout.count), "");

    const size_t presets = info.find("Presets:");
    ASSERT_NE(presets, std::string::npos);
    // Cut off at the first port heading, so that indented lines from the port sections are not
    // taken for presets.
    const std::string listed = info.substr(presets, info.find("\tPort 0:") - presets);
    // lv2info puts each preset on a line of its own, indented by a tab and nine spaces. Counting
    // the indent finds a surplus preset that the search by name below would miss.
    EXPECT_EQ(count(listed, "\n\t         "), 14u) << listed;
    for (const kvo::Program& program : plugin->programs)
        EXPECT_NE(listed.find("\t         " + program.name + "\n"), std::string::npos)
            << program.name;
}

// Both plug-ins as lilv reads them: the stereo one with two audio inputs, the mono one with one,
// both with a left and a right output, and every program as a preset of each.
TEST(Lv2Tools, Lv2infoListsTheStereoAndTheMonoPlugin) {
    const struct {
        const char* uri;
        const char* name;
        int32_t inputs;
    } cases[] = {{"urn:kvo:tavimor", "Tavimor", 2}, {"urn:kvo:tavimor:mono", "Tavimor Mono", 1}};
    for (const auto& c : cases) {
        const Result result = run(withLv2Path(std::string(TAVIMOR_LV2INFO) + " " + c.uri));
        ASSERT_EQ(result.status, 0) << c.uri;
        const std::string& info = result.out;
        EXPECT_NE(info.find(std::string("Name:              ") + c.name + "\n"), std::string::npos)
            << c.uri;
        int32_t inputs = 0, outputs = 0;
        // Walks the ports without the layout, so the numbers of inputs and outputs come from the
        // Turtle alone. The first missing index ends the loop.
        for (uint32_t port = 0;; ++port) {
            const std::string section = portSection(info, port);
            if (section.empty()) break;
            // Control ports and the time port are inputs as well, so without this they would be
            // counted among the audio inputs.
            if (section.find("lv2core#AudioPort") == std::string::npos) continue;
            if (section.find("lv2core#InputPort") != std::string::npos) {
                ++inputs;
            } else {
                // The first output must be left and a later one right. A third would also be
                // looked up as right, but then fails the count of two below.
                const char* side = outputs++ == 0 ? "left\n" : "right\n";
                EXPECT_NE(section.find(std::string("port-groups#") + side), std::string::npos)
                    << c.uri << " port " << port;
            }
        }
        EXPECT_EQ(inputs, c.inputs) << c.uri;
        EXPECT_EQ(outputs, 2) << c.uri;
        const size_t presets = info.find("Presets:");
        ASSERT_NE(presets, std::string::npos) << c.uri;
        EXPECT_EQ(count(info.substr(presets, info.find("\tPort 0:") - presets), "\n\t         "),
                  14u)
            << c.uri;
    }
}

// The pedalboard's display and sort keys in both plug-ins' Turtle, as lilv reads them.
TEST(Lv2Tools, BothPluginsCarryTheirPedalboardLabelsFromTheIdentity) {
    const kvo::Identity& identity = kvo::pluginIdentity();
    const struct {
        const char* uri;
        const char* label;
    } cases[] = {{identity.lv2.uri, identity.label}, {identity.mono.lv2Uri, identity.mono.label}};
    for (const auto& c : cases) {
        const std::string dir = TAVIMOR_TEST_OUTPUT "/lv2info";
        std::filesystem::create_directories(dir);
        const std::string file = dir + "/labels.ttl";
        ASSERT_EQ(
            run(withLv2Path(std::string(TAVIMOR_LV2INFO) + " -p '" + file + "' " + c.uri)).status,
            0);
        // sordi writes one statement per line with full URIs, so a plain text search works
        // whatever prefixes and grouping the Turtle uses.
        const std::string triples = run(std::string(TAVIMOR_SORDI) + " '" + file + "'").out;
        // The closing bracket keeps the stereo URI from matching the mono plug-in's lines.
        const std::string subject = "<" + std::string(c.uri) + "> ";
        EXPECT_NE(
            triples.find(subject + "<http://moddevices.com/ns/mod#label> \"" + c.label + "\" ."),
            std::string::npos)
            << triples;
        EXPECT_NE(triples.find(subject + "<http://moddevices.com/ns/mod#brand> \"" +
                               identity.maker + "\" ."),
                  std::string::npos)
            << triples;
        EXPECT_NE(triples.find(subject +
                               "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type> "
                               "<http://lv2plug.in/ns/lv2core#" +
                               identity.lv2.pluginClass + ">"),
                  std::string::npos)
            << triples;
        // Up to and including 16, and strlen counts bytes, so a character outside ASCII uses up
        // more than one of them.
        EXPECT_LE(std::strlen(c.label), 16u);
        EXPECT_LE(std::strlen(identity.maker), 16u);
    }
}

// The literal of an N-Triples object: what stands between the first two quotes.
std::string literal(const std::string& object) {
    // A typed literal such as "0.5"^^<...#decimal> gives 0.5, without quotes or datatype. The text
    // must hold no escaped quote, as that would end it early.
    const size_t open = object.find('"');
    // If there is no first quote, npos + 1 wraps to 0 and this search is still valid. The return
    // below then gives an empty string.
    const size_t close = object.find('"', open + 1);
    return open == std::string::npos || close == std::string::npos
               ? std::string()
               : object.substr(open + 1, close - open - 1);
}

// What lilv makes of the plug-in's description (lv2info -p writes it as Turtle), as N-Triples.
std::string describedTriples() {
    const std::string dir = TAVIMOR_TEST_OUTPUT "/lv2info";
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/described.ttl";
    // Removes the file of an earlier run, so that old text can't answer for a description that was
    // not written this time.
    std::filesystem::remove(file);
    // A failed lv2info gives an empty string, which the caller asserts against before it looks for
    // single triples.
    if (run(withLv2Path(std::string(TAVIMOR_LV2INFO) + " -p '" + file + "' urn:kvo:tavimor"))
            .status != 0)
        return {};
    return run(std::string(TAVIMOR_SORDI) + " '" + file + "'").out;
}

// The triples of one subject and predicate, as their objects.
std::vector<std::string> objects(const std::string& triples, const std::string& subject,
                                 const std::string& predicate) {
    std::vector<std::string> found;
    std::istringstream lines(triples);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string head = subject + " " + predicate + " ";
        // The head must stand at the start of the line, so the same words inside a literal don't
        // count. The object ends at the last " .", which leaves a full stop within a comment in
        // place.
        if (line.compare(0, head.size(), head) == 0)
            found.push_back(line.substr(head.size(), line.rfind(" .") - head.size()));
    }
    return found;
}

// The host-facing metadata: a comment on the plug-in and on every control port, licence,
// homepage and maintainer from the identity record, the supported option and a release version.
TEST(Lv2Tools, HostsReadCommentsLicenceHomepageMaintainerOptionAndVersion) {
    const std::string triples = describedTriples();
    ASSERT_FALSE(triples.empty());
    const kvo::Identity& identity = kvo::pluginIdentity();
    const std::string plugin = "<urn:kvo:tavimor>";
    // Returns the object only if there is exactly one. Otherwise it gives the count in brackets,
    // such as "(0)" or "(2)", which equals no expected value and shows in the failure message what
    // went wrong.
    const auto one = [&](const char* predicate) {
        const std::vector<std::string> found = objects(triples, plugin, predicate);
        return found.size() == 1 ? found[0] : std::string("(") + std::to_string(found.size()) + ")";
    };
    // The object is compared whole, quotes included, so a language tag or datatype after the
    // literal would fail as well.
    EXPECT_EQ(one("<http://www.w3.org/2000/01/rdf-schema#comment>"),
              "\"" + std::string(identity.description) + "\"");
    EXPECT_EQ(one("<http://usefulinc.com/ns/doap#license>"),
              "<" + std::string(identity.license) + ">");
    EXPECT_EQ(one("<http://usefulinc.com/ns/doap#homepage>"),
              "<" + std::string(identity.homepage) + ">");
    // The maintainer, as linters and pedalboard hosts read it: name, homepage and a mailbox.
    const std::string maintainer = one("<http://usefulinc.com/ns/doap#maintainer>");
    const auto ofMaintainer = [&](const char* predicate) {
        const std::vector<std::string> found = objects(triples, maintainer, predicate);
        return found.size() == 1 ? found[0] : std::string("(") + std::to_string(found.size()) + ")";
    };
    EXPECT_EQ(ofMaintainer("<http://xmlns.com/foaf/0.1/name>"),
              "\"" + std::string(identity.maker) + "\"");
    EXPECT_EQ(ofMaintainer("<http://xmlns.com/foaf/0.1/homepage>"),
              "<" + std::string(identity.makerHomepage) + ">");
    EXPECT_EQ(ofMaintainer("<http://xmlns.com/foaf/0.1/mbox>"),
              "<mailto:" + std::string(identity.makerEmail) + ">");
    EXPECT_EQ(one("<http://lv2plug.in/ns/ext/options#supportedOption>"),
              "<http://lv2plug.in/ns/ext/buf-size#maxBlockLength>");
    const std::string minor = one("<http://lv2plug.in/ns/lv2core#minorVersion>");
    // literal drops the integer datatype behind the number, leaving the digits to compare with the
    // version's.
    EXPECT_EQ(literal(minor), std::to_string(kvo::lv2::minorVersion(identity.version))) << minor;
    EXPECT_EQ(literal(one("<http://lv2plug.in/ns/lv2core#microVersion>")),
              std::to_string(kvo::lv2::microVersion(identity.version)));

    // Port nodes by symbol, then each control port's comment.
    std::map<std::string, std::string> nodeOf;
    std::istringstream lines(triples);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string predicate = " <http://lv2plug.in/ns/lv2core#symbol> ";
        // The predicate begins with a space, so what stands before it is the bare subject, ready
        // to be passed to objects.
        const size_t at = line.find(predicate);
        if (at != std::string::npos)
            nodeOf[literal(line.substr(at + predicate.size()))] = line.substr(0, at);
    }
    const std::unique_ptr<kvo::Plugin> effect(kvo::createPlugin());
    for (const kvo::Parameter& p : effect->params) {
        // Asserted before the lookup, because operator[] would quietly add an empty node for an
        // unknown symbol.
        ASSERT_EQ(nodeOf.count(p.id), 1u) << p.id;
        const std::vector<std::string> comments =
            objects(triples, nodeOf[p.id], "<http://www.w3.org/2000/01/rdf-schema#comment>");
        ASSERT_EQ(comments.size(), 1u) << p.id;
        EXPECT_EQ(literal(comments[0]), p.description) << p.id;
        // Two empty strings would pass the comparison above, so an empty description is ruled out
        // by itself.
        EXPECT_FALSE(p.description.empty()) << p.id;
    }
    ASSERT_EQ(nodeOf.count("enabled"), 1u);
    EXPECT_EQ(objects(triples, nodeOf["enabled"], "<http://www.w3.org/2000/01/rdf-schema#comment>")
                  .size(),
              1u);
}

// The README's line that runs lv2info on the build, as written, from the source folder.
TEST(Lv2Tools, TheReadmesLv2ExamplesRun) {
    std::ifstream readme(TAVIMOR_SOURCE_DIR "/README.md");
    std::string line;
    std::vector<std::string> examples;
    // rfind with position 0 tests only the start of the line, so a mention of LV2_PATH= further
    // along is not taken for an example.
    while (std::getline(readme, line))
        if (line.rfind("LV2_PATH=", 0) == 0 && line.find("lv2info") != std::string::npos)
            examples.push_back(line);
    ASSERT_FALSE(examples.empty()) << "no LV2_PATH=... lv2info line in README.md";
    for (const std::string& example : examples) {
        // It names the native build; another build folder stands in for it.
        const std::string written = "build/native/";
        // The build folder as seen from the source folder. For the native build this is
        // "build/native/" again and the example runs unchanged.
        const std::string ours =
            std::filesystem::relative(TAVIMOR_BUILD_DIR, TAVIMOR_SOURCE_DIR).string() + "/";
        const size_t at = example.find(written);
        ASSERT_NE(at, std::string::npos) << example;
        std::string command = example;
        // Replaces the first mention of the native build folder only.
        command.replace(at, written.size(), ours);
        // The paths are now relative to the source folder, so the command has to start there. The
        // brackets keep the cd inside a subshell.
        const Result result = run("(cd '" TAVIMOR_SOURCE_DIR "' && " + command + ") 2>&1");
        EXPECT_EQ(result.status, 0) << command << "\n" << result.out;
        EXPECT_NE(result.out.find("Name:              Tavimor"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("rror"), std::string::npos) << result.out;
    }
}

// Each preset, read back as triples, carries its program's name and every value of it.
TEST(Lv2Tools, PresetsHoldTheFactoryProgramsValues) {
    const Result result = run(std::string(TAVIMOR_SORDI) + " '" TAVIMOR_LV2_BUNDLE "/presets.ttl'");
    ASSERT_EQ(result.status, 0);
    // The file says in separate triples what belongs together: a preset has a label and port
    // nodes, and each node has a symbol and a value. These maps collect them in whatever order
    // they come and are joined once the output has been read.
    std::map<std::string, std::string> labels;             // preset -> label
    std::map<std::string, std::vector<std::string>> ports; // preset -> port nodes
    std::map<std::string, std::string> symbols, values;    // port node -> text
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string subject, predicate;
        // Subject and predicate hold no spaces, so >> can split them off. The object may hold some
        // and is read as the rest of the line.
        fields >> subject >> predicate;
        std::string object;
        std::getline(fields, object);
        // Drops the space in front and the closing " .". For the rest ' "I" .' the last " ." is at
        // 4, so three characters from 1 are kept: "I" with its quotes.
        object = object.substr(1, object.rfind(" .") - 1);
        if (predicate == "<http://www.w3.org/2000/01/rdf-schema#label>")
            labels[subject] = literal(object);
        if (predicate == "<http://lv2plug.in/ns/lv2core#port>") ports[subject].push_back(object);
        if (predicate == "<http://lv2plug.in/ns/lv2core#symbol>")
            symbols[subject] = literal(object);
        if (predicate == "<http://lv2plug.in/ns/ext/presets#value>")
            values[subject] = literal(object);
    }
    const std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
    // With the search by name below, equal counts mean that no preset stands without a program.
    ASSERT_EQ(labels.size(), plugin->programs.size());
    for (const kvo::Program& program : plugin->programs) {
        std::string preset;
        // Presets are keyed by URI, so the one with the program's name is found by going through
        // the labels.
        for (const auto& [uri, label] : labels)
            if (label == program.name) preset = uri;
        ASSERT_FALSE(preset.empty()) << program.name;
        std::map<std::string, float> given;
        // Joins each port node to its symbol and value. strtof reads straight to float, so the
        // exact comparison below involves no rounding by way of double.
        for (const std::string& node : ports[preset])
            given[symbols[node]] = std::strtof(values[node].c_str(), nullptr);
        // One value for each parameter and nothing else: a preset that also set another port, such
        // as enabled, would be one too many.
        ASSERT_EQ(given.size(), static_cast<size_t>(plugin->parameterCount())) << program.name;
        for (int32_t i = 0; i < plugin->parameterCount(); ++i) {
            const std::string& id = plugin->params[static_cast<size_t>(i)].id;
            // Guards the lookup below, which would otherwise insert a 0 for an absent symbol and
            // could match a program value of 0.
            ASSERT_EQ(given.count(id), 1u) << program.name << " " << id;
            EXPECT_EQ(given[id], program.values[static_cast<size_t>(i)])
                << program.name << " " << id;
        }
    }
}

// A float WAV of the test phrase, written by hand: the data chunk follows a plain fmt chunk.
void writeWav(const std::string& path, const std::vector<float>& interleaved, int rate,
              uint16_t channels = 2) {
    std::ofstream out(path, std::ios::binary);
    // Both helpers write the number's bytes as they lie in memory. WAV is little-endian, so this
    // needs a little-endian machine.
    const auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(interleaved.size() * 4);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data header make 36, then come the samples.
    u32(36 + bytes);
    // The form type and the id of the first chunk in one write. The trailing space belongs to the
    // id.
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(channels);
    u32(static_cast<uint32_t>(rate));
    // Bytes per second: 44100 * 4 * 2 = 352800 for stereo. The next field is the size of one
    // frame, 8 bytes for stereo and 4 for mono.
    u32(static_cast<uint32_t>(rate) * 4 * channels);
    u16(static_cast<uint16_t>(4 * channels));
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(interleaved.data()), bytes);
}

// The samples of a float WAV's data chunk, whatever other chunks the writer put before it.
std::vector<float> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Starts behind the 12 bytes of RIFF header and goes on only while a whole 8-byte chunk header
    // is left. A missing or empty file skips the loop and gives no samples, which the callers'
    // size checks catch.
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size;
        std::memcpy(&size, &file[at + 4], 4);
        if (std::memcmp(&file[at], "data", 4) == 0) {
            // Takes no more than the file holds, even if the chunk's stated size is larger, and
            // only whole samples. The format is not looked at, so the file must hold 32-bit
            // floats.
            std::vector<float> samples(std::min<size_t>(size, file.size() - at - 8) / 4);
            std::memcpy(samples.data(), &file[at + 8], samples.size() * 4);
            return samples;
        }
        // Chunks are padded to an even length and the pad byte is not part of the size: a chunk of
        // 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

TEST(Lv2Tools, Lv2applyRendersAsTheVstLibraryDoes) {
    // Each case gives the same settings in two notations, the port's number for lv2apply and text
    // for the renderer, so chtype 1 there is II here. Both columns must be changed together.
    const struct {
        const char* what;
        const char* lv2apply; // -c SYMBOL VALUE
        const char* render;   // --set ID=TEXT
    } cases[] = {
        {"the defaults", "", ""},
        {"a through-zero flanger", " -c chon 0 -c flon 1 -c flfb -65 -c flrate 0.3 -c flman 20",
         " --set chon=0 --set flon=1 --set flfb=-65 --set flrate=0.3 --set flman=20"},
        {"chorus II, louder mix, quieter output", " -c chtype 1 -c chmix 80 -c out -6",
         " --set chtype=II --set chmix=80 --set out=-6"},
    };
    const std::string dir = TAVIMOR_TEST_OUTPUT "/lv2apply";
    std::filesystem::create_directories(dir);
    const std::string input = dir + "/in.wav";
    const std::vector<float> signal = tavimor::testing::testSignal(44100.0, 0.5);
    writeWav(input, signal, 44100);
    int index = 0;
    std::vector<float> defaults;
    for (const auto& c : cases) {
        const std::string lv2 = dir + "/lv2-" + std::to_string(index) + ".wav";
        const std::string vst = dir + "/vst-" + std::to_string(index) + ".wav";
        ++index;
        // Old renders are removed first, so that a tool which writes nothing can't pass on the
        // files of an earlier run.
        std::filesystem::remove(lv2);
        std::filesystem::remove(vst);
        ASSERT_EQ(run(withLv2Path(std::string(TAVIMOR_LV2APPLY) + c.lv2apply + " -i '" + input +
                                  "' -o '" + lv2 + "' urn:kvo:tavimor"))
                      .status,
                  0)
            << c.what;
        // A block of one frame matches how lv2apply runs the plug-in, and no tail keeps the render
        // as long as the input, as the size checks below demand.
        ASSERT_EQ(run(std::string(TAVIMOR_RENDER) + " --plugin '" TAVIMOR_PLUGIN_PATH "' '" +
                      input + "' '" + vst + "' --block 1 --tail 0" + c.render)
                      .status,
                  0)
            << c.what;
        const std::vector<float> got = readWav(lv2);
        const std::vector<float> want = readWav(vst);
        // Both sizes are settled before memcmp, which reads got.size() * 4 bytes from each buffer.
        ASSERT_EQ(got.size(), signal.size()) << c.what;
        ASSERT_EQ(want.size(), signal.size()) << c.what;
        // Compares bits, not values, so even 0 against -0 would count as a difference.
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * 4), 0) << c.what;
        // The settings must reach both: each case sounds unlike the defaults.
        if (index == 1) defaults = got;
        if (index > 1) {
            EXPECT_NE(std::memcmp(got.data(), defaults.data(), got.size() * 4), 0) << c.what;
        }
    }
}

// lv2apply on a one-channel file: the mono plug-in's two outputs are the stereo plug-in's for the
// same channel on both of its inputs, bit for bit.
TEST(Lv2Tools, Lv2applyRendersTheMonoPluginAsTheStereoOneFedItsChannelTwice) {
    const std::string dir = TAVIMOR_TEST_OUTPUT "/lv2apply";
    std::filesystem::create_directories(dir);
    const std::vector<float> signal = tavimor::testing::testSignal(44100.0, 0.5);
    std::vector<float> channel, twice;
    // The signal is interleaved stereo, so steps of two pick out the left channel. It goes once
    // into the mono file and twice, as left and right, into the stereo one.
    for (size_t i = 0; i < signal.size(); i += 2) {
        channel.push_back(signal[i]);
        twice.insert(twice.end(), {signal[i], signal[i]});
    }
    writeWav(dir + "/mono-in.wav", channel, 44100, 1);
    writeWav(dir + "/twice-in.wav", twice, 44100);
    const char* settings = " -c flon 1 -c tron 1 -c trdep 80";
    const struct {
        const char* uri;
        const char* in;
        const char* out;
    } runs[] = {{"urn:kvo:tavimor:mono", "mono-in.wav", "mono-out.wav"},
                {"urn:kvo:tavimor", "twice-in.wav", "twice-out.wav"}};
    for (const auto& r : runs) {
        std::filesystem::remove(dir + "/" + r.out);
        ASSERT_EQ(run(withLv2Path(std::string(TAVIMOR_LV2APPLY) + settings + " -i '" + dir + "/" +
                                  r.in + "' -o '" + dir + "/" + r.out + "' " + r.uri))
                      .status,
                  0)
            << r.uri;
    }
    const std::vector<float> mono = readWav(dir + "/mono-out.wav");
    const std::vector<float> stereo = readWav(dir + "/twice-out.wav");
    // The mono plug-in has two outputs, so its render has as many samples as the doubled input,
    // not as the single channel.
    ASSERT_EQ(mono.size(), twice.size());
    ASSERT_EQ(stereo.size(), twice.size());
    EXPECT_EQ(std::memcmp(mono.data(), stereo.data(), mono.size() * 4), 0);
    // Two plug-ins that merely passed their input on would also agree with each other, so the
    // render must differ from the dry signal.
    EXPECT_NE(std::memcmp(mono.data(), twice.data(), mono.size() * 4), 0) << "the effect sounds";
}

} // namespace
