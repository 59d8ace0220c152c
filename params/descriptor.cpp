// The JSON self-description: identity, every parameter and every program, in one text without
// white space, for tools that want the whole plug-in at once.
#include "host/plugin.h"

#include <cstdio>
#include <cstring>

namespace kvo {
namespace {

// Appends values, keys and containers to a text, putting the commas where JSON needs them.
class JsonWriter {
public:
    // Keeps a reference to the text, so the string must outlive the writer.
    explicit JsonWriter(std::string& text) : out(text) {}

    // The comma goes before the bracket, so a container inside an array is separated from its
    // neighbour. Setting first afterwards lets the first element inside go without one.
    JsonWriter& open(char bracket) {
        separate();
        out += bracket;
        first = true;
        return *this;
    }
    // Writes no comma of its own. Clearing first makes the closed container count as an element of
    // its parent, so even after an empty "[]" the next key gets its comma.
    JsonWriter& close(char bracket) {
        out += bracket;
        first = false;
        return *this;
    }
    // The name is written without escaping, so it must hold no quotes, backslashes or control
    // bytes.
    JsonWriter& key(const char* name) {
        separate();
        out += '"';
        out += name;
        out += "\":";
        first = true; // the value follows without a comma
        return *this;
    }
    // Bytes 0 to 31 as \u00XX, quote and backslash escaped, everything else (8-bit text included)
    // passed through unchanged.
    JsonWriter& string(std::string_view text) {
        separate();
        out += '"';
        for (const char byte : text) {
            const unsigned char c = static_cast<unsigned char>(byte);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '"';
        return *this;
    }
    // A null pointer is written as an empty string, because a string_view must not be built from
    // null.
    JsonWriter& string(const char* text) { return string(std::string_view(text ? text : "")); }
    // %.9g shows every float exactly once widened to double.
    JsonWriter& number(double value) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%.9g", value);
        return raw(buffer);
    }
    JsonWriter& boolean(bool value) { return raw(value ? "true" : "false"); }
    // The text goes out unquoted and unescaped, so the caller must pass a complete JSON token.
    JsonWriter& raw(const char* text) {
        separate();
        out += text;
        return *this;
    }

private:
    // Run before each element. For {"a":1,"b":2} the key "a" finds first set by open, the 1 finds
    // it set by key, and that value clears it, so the key "b" writes the comma.
    void separate() {
        if (!first) out += ',';
        first = false;
    }

    std::string& out;
    bool first = true;
};

const char* kindText(ParameterKind kind) {
    switch (kind) {
    case ParameterKind::Int:
        return "int";
    case ParameterKind::Bool:
        return "bool";
    case ParameterKind::Choice:
        return "choice";
    case ParameterKind::Float:
    default:
        return "float";
    }
}

// Every kind gets the same keys. The order of the calls is the order in the text.
void writeParameter(JsonWriter& json, int32_t index, const Parameter& p) {
    json.open('{').key("index").number(index).key("id").string(p.id).key("name").string(p.name);
    json.key("unit").string(p.unit).key("kind").string(kindText(p.kind));
    json.key("min").number(p.min).key("max").number(p.max).key("default").number(p.defaultValue);
    json.key("skew").number(p.skew).key("log").boolean(p.log).key("decimals").number(p.decimals);
    json.key("choices").open('[');
    // Other kinds still write "choices", as an empty array.
    if (p.kind == ParameterKind::Choice) {
        for (const std::string& label : p.choices) json.string(label);
    }
    json.close(']').close('}');
}

// The values are plain ones in parameter order, so position i belongs to the entry with index i in
// "params".
void writeProgram(JsonWriter& json, const Program& program) {
    json.open('{').key("name").string(program.name).key("values").open('[');
    for (const float value : program.values) json.number(value);
    json.close(']').close('}');
}

} // namespace

void Plugin::writeDescriptor(std::string& text) const {
    text.clear();
    JsonWriter json(text);
    // The id is printed as unsigned text because number() keeps nine significant digits:
    // 4294967295 would come out as 4.2949673e+09.
    char id[16];
    std::snprintf(id, sizeof id, "%u", static_cast<unsigned>(static_cast<uint32_t>(uniqueId)));
    json.open('{').key("sdkTools").raw("1").key("name").string(name).key("vendor").string(vendor);
    json.key("uniqueId").raw(id).key("version").number(version);
    json.key("isInstrument").boolean(isInstrument).key("mpe").boolean(supportsMpe());
    json.key("numInputs").number(numInputs).key("numOutputs").number(numOutputs);
    json.key("params").open('[');
    for (size_t i = 0; i < params.size(); ++i) {
        writeParameter(json, static_cast<int32_t>(i), params[i]);
    }
    json.close(']').key("programs").open('[');
    for (const Program& program : programs) writeProgram(json, program);
    json.close(']').close('}');
}

} // namespace kvo
