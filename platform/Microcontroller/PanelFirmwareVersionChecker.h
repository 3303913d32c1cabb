#pragma once

#include "platform/Microcontroller/MicroControllers.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Quorvane::TovikPi {

// The outcome of one controller's version check: a status byte and the
// three version bytes it reported.
struct McuCheckResult {
    enum Status : std::uint8_t {
        kOk = 0,               // answered with the expected version
        kVersionReported = 1,  // answered with another version
        kTimeout = 2,          // no answer in time
        kDeviceFailure = 3,    // its link could not be used
    };
    std::uint8_t status = kTimeout;
    std::uint8_t version[3] = {0, 0, 0};
};

// Controller name ("KeyScanner", "Panel 0", "Panel 1") to its result, in
// name order.
using McuCheckResults = std::map<std::string, McuCheckResult>;

// Asks the micro-controllers for their firmware versions and compares them
// with the product's table of expected versions. A controller whose name is
// not in the table counts as current when it answers. Runs on the main
// thread during start-up, before the panel and key-scanner links start.
class PanelFirmwareVersionChecker {
public:
    // `controllers` null: the installed ones (MicroControllers::Install).
    explicit PanelFirmwareVersionChecker(FirmwareVersionTable expected, MicroControllers* controllers = nullptr);
    virtual ~PanelFirmwareVersionChecker() = default;

    // Checks both panel controllers; returns the start-up mode they report
    // (the first non-zero of Panel 0 and Panel 1; 0 when neither answers).
    virtual int CheckPanels();
    // Checks the key scanner; returns its 16-bit word: low byte 1 for a
    // 61-key keyboard, high byte 1 with aftertouch (0 without an answer).
    virtual std::uint16_t CheckKeyScanner();

    const McuCheckResults& GetResults() const { return mResults; }
    // True when any checked controller is not current.
    bool NeedsFlashing() const;
    // One line per controller: "Firmware check: Panel 0: OK (2.1.0)".
    void PrintResults() const;
    // "OK", "version 1.0.0", "Timeout", "Dev fail".
    static std::string DescribeResult(const McuCheckResult& result);

private:
    McuCheckResult Compare(McuId id, FirmwareVersion reported) const;

    FirmwareVersionTable mExpected;
    MicroControllers* mControllers;
    McuCheckResults mResults;
};

// The product application's factory of the checker over its table.
std::unique_ptr<PanelFirmwareVersionChecker> CreateFirmwareVersionChecker(const FirmwareVersionTable& expected,
                                                                          MicroControllers* controllers = nullptr);

} // namespace Quorvane::TovikPi
