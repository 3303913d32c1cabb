/*
 * Defines the virtual destructor of the abstract tempo interface, nothing more.
 */
#include "MIDI/MidiTempoSource.h"

namespace Quorvane {

MidiTempoSource::~MidiTempoSource() = default;

} // namespace Quorvane
