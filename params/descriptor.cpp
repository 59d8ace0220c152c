// The JSON self-description and the bulk value calls of the vendor-specific 'KVos' selector.
#include "host/plugin.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kvo {
namespace {

enum DescriptorCommand : intptr_t {
    kDescribe = 1,  // data: a text pointer to fill
    kSetValues = 2, // data: int32 count, then that many plain floats
    kGetValues = 3, // data: room for one plain float per parameter
};

// Bytes 0 to 31 as \u00XX, quote and backslash escaped, everything else (8-bit text included)
// passed through unchanged.
void appendJsonString(std::string& out, const char* text, size_t length) {
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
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
}

void appendJsonString(std::string& out, const std::string& text) {
    appendJsonString(out, text.data(), text.size());
}

void appendJsonString(std::string& out, const char* text) {
    appendJsonString(out, text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0);
}

// %.9g shows every float exactly once widened to double.
void appendNumber(std::string& out, double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    out += buffer;
}

void appendKey(std::string& out, const char* key) {
    out += '"';
    out += key;
    out += "\":";
}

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

void appendParameter(std::string& out, int32_t index, const Parameter& p) {
    out += '{';
    appendKey(out, "index");
    appendNumber(out, index);
    out += ',';
    appendKey(out, "id");
    appendJsonString(out, p.id);
    out += ',';
    appendKey(out, "name");
    appendJsonString(out, p.name);
    out += ',';
    appendKey(out, "unit");
    appendJsonString(out, p.unit);
    out += ',';
    appendKey(out, "kind");
    appendJsonString(out, kindText(p.kind));
    out += ',';
    appendKey(out, "min");
    appendNumber(out, p.min);
    out += ',';
    appendKey(out, "max");
    appendNumber(out, p.max);
    out += ',';
    appendKey(out, "default");
    appendNumber(out, p.defaultValue);
    out += ',';
    appendKey(out, "skew");
    appendNumber(out, p.skew);
    out += ',';
    appendKey(out, "log");
    out += p.log ? "true" : "false";
    out += ',';
    appendKey(out, "decimals");
    appendNumber(out, p.decimals);
    out += ',';
    appendKey(out, "choices");
    out += '[';
    if (p.kind == ParameterKind::Choice) {
        for (size_t i = 0; i < p.choices.size(); ++i) {
            if (i > 0) out += ',';
            appendJsonString(out, p.choices[i]);
        }
    }
    out += "]}";
}

void appendProgram(std::string& out, const Program& program) {
    out += '{';
    appendKey(out, "name");
    appendJsonString(out, program.name);
    out += ',';
    appendKey(out, "values");
    out += '[';
    for (size_t i = 0; i < program.values.size(); ++i) {
        if (i > 0) out += ',';
        appendNumber(out, program.values[i]);
    }
    out += "]}";
}

} // namespace

intptr_t Plugin::descriptorCall(intptr_t subCommand, void* data) {
    if (data == nullptr) return 0;
    switch (subCommand) {
    case kDescribe: {
        std::string& out = descriptorText;
        out.clear();
        out += '{';
        appendKey(out, "sdkTools");
        out += '1';
        out += ',';
        appendKey(out, "name");
        appendJsonString(out, name);
        out += ',';
        appendKey(out, "vendor");
        appendJsonString(out, vendor);
        out += ',';
        appendKey(out, "uniqueId");
        char id[16];
        std::snprintf(id, sizeof id, "%u", static_cast<unsigned>(static_cast<uint32_t>(uniqueId)));
        out += id;
        out += ',';
        appendKey(out, "version");
        appendNumber(out, version);
        out += ',';
        appendKey(out, "isInstrument");
        out += isInstrument ? "true" : "false";
        out += ',';
        appendKey(out, "mpe");
        out += mpeEnableParam >= 0 ? "true" : "false";
        out += ',';
        appendKey(out, "numInputs");
        appendNumber(out, numInputs);
        out += ',';
        appendKey(out, "numOutputs");
        appendNumber(out, numOutputs);
        out += ',';
        appendKey(out, "params");
        out += '[';
        for (size_t i = 0; i < params.size(); ++i) {
            if (i > 0) out += ',';
            appendParameter(out, static_cast<int32_t>(i), params[i]);
        }
        out += "],";
        appendKey(out, "programs");
        out += '[';
        for (size_t i = 0; i < programs.size(); ++i) {
            if (i > 0) out += ',';
            appendProgram(out, programs[i]);
        }
        out += "]}";
        const char* text = out.c_str();
        std::memcpy(data, &text, sizeof text);
        return static_cast<intptr_t>(out.size());
    }
    case kSetValues: {
        // The caller's block need not be aligned: read it byte-wise.
        const auto* bytes = static_cast<const uint8_t*>(data);
        int32_t count;
        std::memcpy(&count, bytes, sizeof count);
        if (count != parameterCount()) return 0;
        for (int32_t i = 0; i < count; ++i) {
            float plain;
            std::memcpy(&plain, bytes + sizeof count + sizeof(float) * static_cast<size_t>(i),
                        sizeof plain);
            if (std::isnan(plain)) continue;
            storeNormalized(i, toNormalized(params[static_cast<size_t>(i)], plain));
        }
        raisePendingReset();
        return count;
    }
    case kGetValues: {
        auto* bytes = static_cast<uint8_t*>(data);
        for (int32_t i = 0; i < parameterCount(); ++i) {
            const float plain = getPlain(i);
            std::memcpy(bytes + sizeof(float) * static_cast<size_t>(i), &plain, sizeof plain);
        }
        return parameterCount();
    }
    default:
        return 0;
    }
}

} // namespace kvo
