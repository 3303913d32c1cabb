#pragma once

namespace Quorvane {

class EngineContext;

// The parts of the program's set-up that every builder of the instrument's
// objects needs, so that the program and the tools that make its stored
// files outside of it build the same objects:
// - RegisterMakers, once per process before the first object is built: the
//   parameters' real modulations, the modulator slots' models (LFO,
//   envelopes, key track, note table, number generator), the step
//   generator's lanes and the modulators built on it, the wave-sequence
//   velocity zone's content and the velocity-zone factory. Calling it again
//   installs the same makers again.
// - InstallPools, once the engine context has its own components (and the
//   program product is installed): the arpeggiator engines' shared event
//   records, first, so that they outlive every track that holds an engine;
//   the wave sequencer's per-note records; the performances' vector
//   envelopes (over the context's voice initial-state pool); "Programs" and
//   "Performances",
//   loaded on the context's background loader once the engine has started
//   it; and the sound library's view of these pools (EngineSoundLibraryPools).
//
// Threads: control side, before the engine starts.
class EngineComponents {
public:
    EngineComponents() = delete;

    static void RegisterMakers();
    static void InstallPools(EngineContext& context);
};

} // namespace Quorvane
