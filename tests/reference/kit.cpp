// The reference kit: the delay line and the on/off crossfade shared by the five modules.
#include "reference/reference.h"

namespace tavimor::reference {

// Keeps a ring of past samples readable at fractional delays, and a gain that fades a module in
// and out. The ring's length is a power of two so that a mask wraps indices, and writeIndex is the
// next slot to fill. For the switch, update reports a wake from idle, while step moves the gain
// and decides when idle returns.
void DelayLine::prepare(float sampleRate, float seconds) {
    maxDelay = static_cast<int32_t>(sampleRate * seconds);
    int32_t length = 16;
    while (length < maxDelay + 8) length = length * 2;
    buffer.assign(static_cast<size_t>(length), 0.0f);
    mask = length - 1;
    writeIndex = 0;
}

void DelayLine::clear() {
    for (float& slot : buffer) slot = 0.0f;
    writeIndex = 0;
}

float DelayLine::readCubic(float delay) const {
    if (delay < 2.0f) {
        // A shorter delay would give weight to the slot at writeIndex, which still holds the
        // ring's oldest sample.
        delay = 2.0f;
    } else if (delay > static_cast<float>(maxDelay)) {
        delay = static_cast<float>(maxDelay);
    }
    const float pos = static_cast<float>(writeIndex) - delay;
    // pos can be negative after a wrap: -1.25 must give -2 and t = 0.75, where a cast would give
    // -1.
    const float whole = std::floor(pos);
    const int32_t i = static_cast<int32_t>(whole);
    const float t = pos - whole;
    const float xm1 = buffer[static_cast<size_t>((i - 1) & mask)];
    const float x0 = buffer[static_cast<size_t>(i & mask)];
    const float x1 = buffer[static_cast<size_t>((i + 1) & mask)];
    const float x2 = buffer[static_cast<size_t>((i + 2) & mask)];
    return x0 + t * (0.5f * (x1 - xm1) + t * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) +
                                              t * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
}

void DelayLine::write(float value) {
    buffer[static_cast<size_t>(writeIndex)] = value;
    writeIndex = (writeIndex + 1) & mask;
}

void Switch::prepare(float rate, float longestReadSeconds) {
    sampleRate = rate;
    gain = 0.0f;
    target = 0.0f;
    coefficient = onePoleCoefficient(rate, 0.012f);
    idle = true;
    wakeFrames = 0;
    if (longestReadSeconds > 0.0f) {
        wakeFrames = static_cast<int32_t>(std::ceil(longestReadSeconds * rate)) + 3;
    }
    hold = 0;
    wakeHolds = false;
}

bool Switch::update(float onValue) {
    const bool on = onValue >= 0.5f;
    target = on ? 1.0f : 0.0f;
    // idle stays as it is until step ends the fade, so turning back on sooner needs no reset.
    if (!on) return false;
    const bool wasIdle = idle;
    idle = false;
    if (wasIdle) hold = wakeHolds ? wakeFrames : 0;
    return wasIdle;
}

bool Switch::step() {
    if (hold > 0 && target != 0.0f) {
        hold = hold - 1;
        return true;
    }
    hold = 0;
    gain = smoothingStep(gain, target, coefficient);
    // The target test keeps a fade-in's first tiny gains from counting as idle.
    if (gain < 0.0004f && !idle && target == 0.0f) {
        gain = 0.0f;
        idle = true;
        return false;
    }
    return !idle;
}

} // namespace tavimor::reference
