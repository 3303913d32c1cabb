/*
 * Gives the source interface's virtual destructor its one out-of-line definition.
 */
#include "MIDI/MidiDeviceSource.h"

namespace Quorvane {

MidiDeviceSource::~MidiDeviceSource() = default;

} // namespace Quorvane
