/*
 * Copies a controller's range field by field to and from its protobuf message, with one pair of
 * functions for the end points alone and one that includes the centre.
 */
#include "UI/Panel/Calibration/CalibrationRangeCopies.h"

#include "UI/Panel/Calibration/ControllerCalibration.pb.h"

namespace Quorvane {

void StoreCalibrationRange(const PanelControllerRange& range, ZarnProtocolMessage::ControllerCalibration& message)
{
    message.set_min(range.minimum);
    message.set_max(range.maximum);
}

// Leaves range.centre as the caller had it.
void LoadCalibrationRange(PanelControllerRange& range, const ZarnProtocolMessage::ControllerCalibration& message)
{
    range.minimum = message.min();
    range.maximum = message.max();
}

void StoreCentredCalibrationRange(const PanelControllerRange& range, ZarnProtocolMessage::ControllerCalibration& message)
{
    message.set_min(range.minimum);
    message.set_center(range.centre);
    message.set_max(range.maximum);
}

void LoadCentredCalibrationRange(PanelControllerRange& range, const ZarnProtocolMessage::ControllerCalibration& message)
{
    // A field absent from the message reads as its protobuf default and still overwrites the one
    // in the range.
    range.minimum = message.min();
    range.centre = message.center();
    range.maximum = message.max();
}

} // namespace Quorvane
