/*
 * Passes the name on to ServerObject; everything else is inline.
 */
#include "Bank/ArpeggiatorSlotBase.h"

namespace Quorvane {

ArpeggiatorSlotBase::ArpeggiatorSlotBase(const char* name) : ServerObject(name) {}

ArpeggiatorSlotBase::~ArpeggiatorSlotBase() = default;

} // namespace Quorvane
