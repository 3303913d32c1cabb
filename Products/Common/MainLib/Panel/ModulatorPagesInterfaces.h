#pragma once

#include <string>

namespace Quorvane {
class Object;
}

namespace Quorvane::CommonPanel {

// The filter page (page 11): the layer's filter slot and the modulator it
// shows.
class FilterPageInterface {
public:
    virtual ~FilterPageInterface() = default;
    virtual void SetFilter(Object* filter, Object* modulator) = 0;
};

// The envelope page (page 12).
class EnvelopePageInterface {
public:
    virtual ~EnvelopePageInterface() = default;
    virtual void SetEnvelope(Object* envelope, const std::string& name, const std::string& shortName,
                             bool isAmpEnvelope) = 0;
};

// The LFO page (page 13).
class LfoPageInterface {
public:
    virtual ~LfoPageInterface() = default;
    virtual void Bind(Object* lfo, const std::string& title) = 0;
};

// The Amp page (page 14): the voice's "Amp", "Output" and the content of
// the voice modulator the page shows.
class AmpPageInterface {
public:
    virtual ~AmpPageInterface() = default;
    virtual void SetObjects(Object* amp, Object* output, Object* modulator) = 0;
};

// The Effects page (page 16).
class EffectsPageInterface {
public:
    virtual ~EffectsPageInterface() = default;
    // The selected effect slot with its three edit macros, and its index.
    virtual void SetEffect(Object* slot, Object* macro0, Object* macro1, Object* macro2, int index) = 0;
    // Effect slot `index` got another stored effect.
    virtual void EffectTypeChanged(Object* slot, int index) = 0;
};

// The arpeggiator page (page 17).
class ArpeggiatorPageInterface {
public:
    virtual ~ArpeggiatorPageInterface() = default;
    virtual void SetArpeggiator(Object* arpeggiator) = 0;
};

} // namespace Quorvane::CommonPanel
