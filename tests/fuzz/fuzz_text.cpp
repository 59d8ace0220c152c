// Typed text for every parameter (effString2Parameter), on Tavimor and on an effect with integer
// parameters. Input: one byte choosing the effect and the index, then the text. Besides the
// common invariants, the display text of the value that results must read back to itself.
#include "fuzz/mpe_effect.h"

#include <memory>
#include <string>

using namespace tavimor::fuzzing;

namespace {

// The host's display buffer: exactly the 32 bytes the interface promises, on the heap.
std::string display(Instance& instance, int32_t index) {
    std::unique_ptr<char[]> text(new char[32]);
    std::memset(text.get(), 0x7f, 32);
    instance.dispatch(vst::effGetParamDisplay, index, 0, text.get());
    if (std::memchr(text.get(), 0, 32) == nullptr)
        crash("display text without a terminator", index, 0.0);
    return text.get();
}

bool apply(Instance& instance, int32_t index, const std::string& text) {
    std::unique_ptr<char[]> typed(new char[text.size() + 1]);
    std::memcpy(typed.get(), text.c_str(), text.size() + 1);
    const intptr_t answer = instance.dispatch(vst::effString2Parameter, index, 0, typed.get());
    if (answer != 0 && answer != 1)
        crash("effString2Parameter answered neither 0 nor 1", index, double(answer));
    return answer == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tavimor::reliability::ChunkMirror tavimorMirror(&kvo::createPlugin);
    static tavimor::reliability::ChunkMirror mpeMirror(&createMpeEffect);
    static Instance tavimorInstance(&kvo::createPlugin);
    static Instance mpeInstance(&createMpeEffect);
    Bytes in(data, size);
    const uint8_t selector = in.byte();
    const bool mpe = (selector & 0x80) != 0;
    Instance& instance = mpe ? mpeInstance : tavimorInstance;
    vst::AEffect* effect = instance.effect;
    // One index below and one above the valid ones.
    const int32_t index = int32_t(selector & 0x7f) % (effect->numParams + 2) - 1;
    const std::string text(reinterpret_cast<const char*>(in.rest()), in.remaining());
    const std::string typed = text.substr(0, text.find('\0'));

    const bool valid = index >= 0 && index < effect->numParams;
    const float before = valid ? effect->getParameter(effect, index) : 0.0f;
    const bool applied = apply(instance, index, typed);
    if (applied && !valid) crash("text applied to a parameter that does not exist", index, 0.0);
    if (!applied && valid && effect->getParameter(effect, index) != before)
        crash("refused text changed the value", index, effect->getParameter(effect, index));
    checkState(effect, mpe ? mpeMirror : tavimorMirror);

    if (valid) {
        const std::string shown = display(instance, index);
        if (!apply(instance, index, shown))
            crash("display text is refused as typed text", index, 0.0);
        if (display(instance, index) != shown)
            crash("display text does not read back to itself", index, 0.0);
        checkState(effect, mpe ? mpeMirror : tavimorMirror);
    }
    return 0;
}
