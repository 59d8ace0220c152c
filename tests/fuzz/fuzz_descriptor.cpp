// The vendor-specific descriptor call 'KVos': the bulk value set with arbitrary counts and floats,
// the bulk read and the JSON text, with arbitrary sub-commands and null data between them.
#include "fuzz/mpe_effect.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

using namespace tavimor::fuzzing;

namespace {

intptr_t descriptorCall(Instance& instance, intptr_t subCommand, void* data) {
    return instance.dispatch(vst::effVendorSpecific, kvo::vst2::kSelectorDescriptor, subCommand,
                             data);
}

// Parsed once per effect kind; later texts must be the same bytes, since values are not in it.
void checkText(Instance& instance, std::string& known) {
    char* text = nullptr;
    const intptr_t length = descriptorCall(instance, 1, &text);
    if (text == nullptr || length <= 0 || std::strlen(text) != size_t(length))
        crash("descriptor length does not match its text", 0, double(length));
    if (!known.empty()) {
        if (known != text) crash("descriptor text changed", 0, double(length));
        return;
    }
    const nlohmann::json parsed = nlohmann::json::parse(text, text + length, nullptr, false);
    if (parsed.is_discarded() || parsed["params"].size() != size_t(instance.effect->numParams))
        crash("descriptor is not JSON with one object per parameter", 0, double(length));
    known = text;
}

// The bulk read must give every plain value, within its range, into exactly that many floats.
void checkRead(Instance& instance) {
    const int32_t count = instance.effect->numParams;
    std::unique_ptr<float[]> values(new float[size_t(count)]);
    if (descriptorCall(instance, 3, values.get()) != count)
        crash("bulk read did not answer the parameter count", 0, 0.0);
    kvo::Plugin* plugin = tavimor::reliability::pluginOf(instance.effect);
    for (int32_t i = 0; i < count; ++i) {
        if (tavimor::reliability::bitsOf(values[size_t(i)]) !=
            tavimor::reliability::bitsOf(plugin->getPlain(i)))
            crash("bulk read differs from the plain value", i, values[size_t(i)]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tavimor::reliability::ChunkMirror tavimorMirror(&kvo::createPlugin);
    static tavimor::reliability::ChunkMirror mpeMirror(&createMpeEffect);
    Bytes in(data, size);
    const bool mpe = (in.byte() & 1) != 0;
    Instance instance(mpe ? &createMpeEffect : &kvo::createPlugin);
    static std::string knownTexts[2];
    std::string& known = knownTexts[mpe ? 1 : 0];
    const int32_t parameters = instance.effect->numParams;
    checkText(instance, known);

    for (int call = 0; call < 16 && in.remaining() > 0; ++call) {
        const uint8_t op = in.byte();
        switch (op & 7) {
        case 0:
        case 1:
        case 2: { // bulk set; a count that is right most of the time
            const int32_t count = (op & 0x30) == 0x30 ? in.i32() : parameters - 1 + ((op >> 4) & 3);
            const size_t floats = count > 0 && count <= 4096 ? size_t(count) : 0;
            std::unique_ptr<uint8_t[]> record(new uint8_t[4 + 4 * floats]);
            std::memcpy(record.get(), &count, 4);
            for (size_t i = 0; i < floats; ++i) {
                const float value = in.f32();
                std::memcpy(record.get() + 4 + 4 * i, &value, 4);
            }
            // With a count that claims more floats than were given, only the count may be read.
            const intptr_t answer = descriptorCall(instance, 2, record.get());
            if (answer != (count == parameters ? count : 0))
                crash("bulk set answered the wrong count", count, double(answer));
            break;
        }
        case 3:
            checkRead(instance);
            break;
        case 4:
            if (descriptorCall(instance, intptr_t(1) + (op >> 3) % 3, nullptr) != 0)
                crash("descriptor call with null data did not answer 0", 0, 0.0);
            break;
        case 5: {
            uint8_t scratch[256] = {};
            const auto subCommand = static_cast<intptr_t>(int64_t(in.i32()) * 65536 + in.byte());
            if (subCommand < 1 || subCommand > 3) descriptorCall(instance, subCommand, scratch);
            break;
        }
        default:
            checkText(instance, known);
            break;
        }
        checkState(instance.effect, mpe ? mpeMirror : tavimorMirror);
    }
    checkRead(instance);
    Block block(128);
    block.noise(7, 0.5f);
    block.run(instance.effect);
    return 0;
}
