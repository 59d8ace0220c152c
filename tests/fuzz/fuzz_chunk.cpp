// effSetChunk with arbitrary bytes and size arguments, on Tavimor and on an effect whose program
// locks are active. Input: one mode byte, then the chunk bytes.
#include "fuzz/mpe_effect.h"

#include <limits>
#include <memory>

using namespace tavimor::fuzzing;

namespace {

bool headerIsValid(const uint8_t* data, intptr_t size) {
    return data != nullptr && size >= 12 && std::memcmp(data, "KVOP", 4) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tavimor::reliability::ChunkMirror tavimorMirror(&kvo::createPlugin);
    static tavimor::reliability::ChunkMirror mpeMirror(&createMpeEffect);
    Host::resetTime();
    Bytes in(data, size);
    const uint8_t mode = in.byte();
    const size_t length = in.remaining();
    // Exactly the chunk's bytes on the heap: one byte read past them is a reported overflow.
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[length]);
    if (length != 0) std::memcpy(chunk.get(), in.rest(), length);

    intptr_t sizeArgument = static_cast<intptr_t>(length);
    switch (mode & 3) {
    case 1: // the host claims fewer bytes than it has
        sizeArgument -= std::min<intptr_t>(sizeArgument, (mode >> 2) & 15);
        break;
    case 2: // negative, as a sign-extended 32-bit size or the most negative pointer-sized one
        sizeArgument = (mode & 4) ? std::numeric_limits<intptr_t>::min() : -1 - (mode >> 3);
        break;
    case 3:
        sizeArgument = 0;
        break;
    default:
        break;
    }
    const bool withLocks = (mode & 0x40) != 0;
    uint8_t* pointer = (mode & 0x80) != 0 && (mode & 3) == 3 ? nullptr : chunk.get();

    Instance instance(withLocks ? &createMpeEffect : &kvo::createPlugin);
    vst::AEffect* effect = instance.effect;
    if (withLocks) {
        // Lock both groups so the reader has records to skip.
        effect->setParameter(effect, 0, 1.0f);
        effect->setParameter(effect, 4, 1.0f);
        effect->setParameter(effect, 5, 1.0f);
    }
    std::vector<float> before(size_t(effect->numParams));
    for (int32_t i = 0; i < effect->numParams; ++i)
        before[size_t(i)] = effect->getParameter(effect, i);

    const intptr_t answer = instance.dispatch(vst::effSetChunk, 0, sizeArgument, pointer);
    if (answer != 0 && answer != 1)
        crash("effSetChunk answered neither 0 nor 1", 0, double(answer));
    if (!headerIsValid(pointer, sizeArgument)) {
        if (answer != 0) crash("a chunk without a valid header was accepted", 0, 0.0);
        for (int32_t i = 0; i < effect->numParams; ++i) {
            if (tavimor::reliability::bitsOf(effect->getParameter(effect, i)) !=
                tavimor::reliability::bitsOf(before[size_t(i)]))
                crash("a refused chunk changed a value", i, effect->getParameter(effect, i));
        }
    }
    checkState(effect, withLocks ? mpeMirror : tavimorMirror);

    Block block(256);
    block.noise(mode, 0.5f);
    block.run(effect);
    block.run(effect);
    return 0;
}
