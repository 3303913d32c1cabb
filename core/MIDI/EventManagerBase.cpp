/*
 * Gives the interface's virtual destructor its single definition, outside the header.
 */
#include "MIDI/EventManagerBase.h"

namespace Quorvane {

EventManagerBase::~EventManagerBase() = default;

} // namespace Quorvane
