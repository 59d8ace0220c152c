// Writes the bundle's moduleinfo.json from the effect itself, so what a host reads without loading
// the library cannot disagree with what the library answers: the factory's vendor and a class per
// variant with its id, name, subcategories and version.
//   PROGRAM FILE    writes FILE
#include "host/identity.h"
#include "host/plugin.h"
#include "host/variant.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast to unsigned char in the next test matters: where char is signed, UTF-8
            // bytes are negative and would be taken for control characters.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            // Six characters and the terminator fit the eight bytes.
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The id as hosts print it: its 16 bytes in order, upper-case hex.
std::string classId(const uint8_t* id) {
    std::string out;
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        // Two digits for each byte, with a leading zero: 0x0A becomes "0A". Without it the id
        // would come out shorter than 32 characters.
        std::snprintf(hex, sizeof hex, "%02X", id[i]);
        out += hex;
    }
    return out;
}

// Turns the factory's one text, parted by '|', into a JSON array: "Fx|EQ" gives ["Fx", "EQ"].
// Empty parts are dropped, so "Fx||EQ" gives the same.
std::string subcategories(const char* text) {
    std::string out = "[";
    std::string part;
    const std::string all = text;
    bool first = true;
    // Runs one step past the last character, so that the end of the text closes the last part as a
    // '|' would.
    for (size_t i = 0; i <= all.size(); ++i) {
        if (i == all.size() || all[i] == '|') {
            if (!part.empty()) {
                out += (first ? "" : ", ") + quoted(part);
                first = false;
            }
            part.clear();
        } else {
            part += all[i];
        }
    }
    return out + "]";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const kvo::Identity& identity = kvo::pluginIdentity();
    const std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
    // The default plug-in is built just for this test, which stops the build step before a file is
    // written.
    if (!plugin || plugin->numInputs != 2 || plugin->numOutputs != 2) {
        std::fprintf(stderr, "%s: the effect is not a stereo effect\n", argv[0]);
        return 1;
    }
    const int32_t v = identity.version;
    char version[32];
    // The number holds one decimal digit each for minor and patch above a last digit that is not
    // shown: 1230 and 1234 both give "1.2.3".
    std::snprintf(version, sizeof version, "%d.%d.%d", static_cast<int>(v / 1000),
                  static_cast<int>(v / 100 % 10), static_cast<int>(v / 10 % 10));

    std::string json;
    json += "{\n";
    json += "  \"Name\": " + quoted(identity.name) + ",\n";
    json += "  \"Version\": " + quoted(version) + ",\n";
    json += "  \"Factory Info\": {\n";
    json += "    \"Vendor\": " + quoted(identity.maker) + ",\n";
    json += "    \"URL\": " + quoted(identity.homepage) + ",\n";
    json += "    \"E-Mail\": \"\",\n";
    json += "    \"Flags\": {\n";
    json += "      \"Unicode\": true,\n";
    json += "      \"Classes Discardable\": false,\n";
    json += "      \"Component Non Discardable\": false\n";
    json += "    }\n";
    json += "  },\n";
    json += "  \"Compatibility\": [],\n";
    json += "  \"Classes\": [\n";
    // This `v` is the variant's index and hides the version number of the same name, which is
    // already turned into text.
    for (int32_t v = 0; v < kvo::variantCount(); ++v) {
        const kvo::VariantIds ids = kvo::variantIds(static_cast<kvo::Variant>(v));
        json += "    {\n";
        json += "      \"CID\": " + quoted(classId(ids.processorClassId)) + ",\n";
        json += "      \"Category\": \"Audio Module Class\",\n";
        json += "      \"Name\": " + quoted(ids.name) + ",\n";
        json += "      \"Vendor\": " + quoted(identity.maker) + ",\n";
        json += "      \"Version\": " + quoted(version) + ",\n";
        json += "      \"SDKVersion\": \"VST 3.7.0\",\n";
        json += "      \"Sub Categories\": " + subcategories(identity.vst3.subcategories) + ",\n";
        json += "      \"Class Flags\": 0,\n";
        json += "      \"Cardinality\": 2147483647,\n";
        json += "      \"Snapshots\": []\n";
        // JSON allows no comma after the last element of an array.
        json += v + 1 < kvo::variantCount() ? "    },\n" : "    }\n";
    }
    json += "  ]\n";
    json += "}\n";

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << json;
    // Closing flushes the buffer, so a write that fails this late, as on a full disk, still shows
    // in the test below. A failed open shows there as well.
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
