#pragma once

namespace Quorvane {

// The calibrated range of an analog controller (a wheel, the aftertouch
// strip, a joystick axis): its raw minimum and maximum (and centre, for a
// centred one), the dead-zone break points derived from them and the scales
// between. The controllers section fills and reads it; the MIDI senders only
// carry it.
struct PanelControllerRange {
    float minimum = 0.0f;
    float maximum = 1.0f;
    float centre = 0.5f;
    float lowEdge = 0.0f;
    float centreLow = 0.5f;
    float centreHigh = 0.5f;
    float highEdge = 1.0f;
    float lowScale = 1.0f;
    float highScale = 1.0f;
};

} // namespace Quorvane
