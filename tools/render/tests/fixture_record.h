// The effect record of the render tests' stand-in plug-ins, filled the one way they all need.
#pragma once

#include "host/vst2/vst.h"

struct FixtureProcs {
    vst::DispatcherProc dispatcher;
    vst::ProcessProc processReplacing;
    vst::SetParameterProc setParameter;
    vst::GetParameterProc getParameter;
};

// A record with replacing process, the given procedures and channel and parameter counts, its
// object the fixture's state.
inline vst::AEffect* fillRecord(vst::AEffect& effect, void* object, const FixtureProcs& procs,
                                int32_t inputs, int32_t outputs, int32_t params) {
    effect.magic = vst::kEffectMagic;
    effect.dispatcher = procs.dispatcher;
    effect.processReplacing = procs.processReplacing;
    effect.setParameter = procs.setParameter;
    effect.getParameter = procs.getParameter;
    effect.numPrograms = 1;
    effect.numParams = params;
    effect.numInputs = inputs;
    effect.numOutputs = outputs;
    effect.flags = vst::effFlagsCanReplacing;
    effect.ioRatio = 1.0f;
    effect.object = object;
    return &effect;
}
