#pragma once

#include "UI/Panel/PanelControllerRange.h"

namespace ZarnProtocolMessage {
class ControllerCalibration;
}

namespace Quorvane {

// The copies between a controller's calibration range and its stored
// message: the values pass unchanged, with no conversion and no check. A
// two-point controller (mod wheel, joystick axes, aftertouch) stores and
// loads its minimum and maximum only (a `center` in the message is neither
// written nor read); the pitch wheel's centred range also its centre.
void StoreCalibrationRange(const PanelControllerRange& range, ZarnProtocolMessage::ControllerCalibration& message);
void LoadCalibrationRange(PanelControllerRange& range, const ZarnProtocolMessage::ControllerCalibration& message);
void StoreCentredCalibrationRange(const PanelControllerRange& range, ZarnProtocolMessage::ControllerCalibration& message);
void LoadCentredCalibrationRange(PanelControllerRange& range, const ZarnProtocolMessage::ControllerCalibration& message);

} // namespace Quorvane
