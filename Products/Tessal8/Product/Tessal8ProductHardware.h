#pragma once

#include <string>

#include "Products/Tessal8/Product/Tessal8Product.h"
#include "platform/Microcontroller/FirmwareUpdate.h"

namespace Quorvane::Tessal8 {

// The tessaloom on its own hardware, the product the program makes: its
// front panel, the USB gadget identity files and the flashing of the three
// micro-controllers.
class ProductHardware : public Product {
public:
    static constexpr const char* kUsbNameFor61Keys = "tessaloom SE";
    static constexpr const char* kUsbNameFor37Keys = "tessaloom";
    static constexpr const char* kUsbIdFor61Keys = "0x0f0c";
    static constexpr const char* kUsbIdFor37Keys = "0x0f09";
    static constexpr const char* kFirmwarePrefix = "Tessaloom";

    ProductHardware() = default;

    // Writes the product name and the USB product id (each with a line
    // feed) to "/etc/usb_product_name" and "/etc/usb_product_id" (through
    // SystemPaths); a file that cannot be opened is skipped.
    void WriteUsbGadgetIdentity() override;
    // Begins the firmware update; when it began, flashes Panel1, Panel0 and
    // the key scanner, in that order; ends the update in every case. True
    // when the update began and every image was written.
    bool FlashMicroControllerFirmware() override;
    // The instrument's service host (the sounding performance's master EQ),
    // which resets all micro-controllers before a reboot.
    std::unique_ptr<CommonProduct::EngineProductServiceHost> MakeProductServiceHost(Server& server) override;
    // The steps of the last flashing, in the order they ran.
    const TovikPi::FirmwareUpdate& GetLastFirmwareUpdate() const { return mLastFlash; }

protected:
    // The panel of the hardware (Tessal8PanelHardware) for the start-up mode,
    // on the installed micro-controllers.
    std::unique_ptr<CommonProduct::FrontPanelInterface> MakeFrontPanel(int startMode) override;

private:
    TovikPi::FirmwareUpdate mLastFlash;
};

} // namespace Quorvane::Tessal8
