/*
 * Supplies the parts of the product that depend on the physical instrument. The key count picks
 * the USB name and id that go into system files, and two factory methods build the service host
 * and the front panel. Flashing records its steps in a member that outlives the call, so callers
 * can look at the last run afterwards.
 */
#include "Products/Tessal8/Product/Tessal8ProductHardware.h"

#include "Products/Tessal8/MainLib/Panel/Tessal8PanelHardware.h"

#include <fstream>

#include "Products/Tessal8/Product/Tessal8ProductServiceHost.h"
#include "System/SystemPaths.h"

namespace Quorvane::Tessal8 {

namespace {

// One line of text into a system file; a file that cannot be opened is
// skipped.
void WriteLine(const char* systemPath, const std::string& text)
{
    // Truncation keeps a shorter text from leaving the tail of a longer one, as "tessaloom" over
    // "tessaloom SE" would.
    std::ofstream file(SystemPaths::Map(systemPath), std::ios::out | std::ios::trunc);
    if (!file)
        return;
    file << text << '\n';
}

} // namespace

void ProductHardware::WriteUsbGadgetIdentity()
{
    // A count other than kKeyCount61 gets the 37-key name and id.
    const bool is61 = GetKeyCount() == kKeyCount61;
    WriteLine(SystemPaths::kUsbProductNameFile, is61 ? kUsbNameFor61Keys : kUsbNameFor37Keys);
    WriteLine(SystemPaths::kUsbProductIdFile, is61 ? kUsbIdFor61Keys : kUsbIdFor37Keys);
}

std::unique_ptr<CommonProduct::EngineProductServiceHost> ProductHardware::MakeProductServiceHost(Server& server)
{
    // The instrument's host, so that the master-EQ read-out is the sounding
    // performance's EQ.
    auto host = std::make_unique<Tessal8ProductServiceHost>(server);
    host->SetMicroControllerReset([] { TovikPi::ResetMicroControllers(TovikPi::kResetAllMicroControllers); });
    return host;
}

bool ProductHardware::FlashMicroControllerFirmware()
{
    // Starting from an empty record keeps the steps of an earlier run out of this one.
    mLastFlash = TovikPi::FirmwareUpdate{};
    bool written = false;
    const bool begun = TovikPi::BeginFirmwareUpdate(mLastFlash);
    if (begun)
        written = TovikPi::FlashMicroControllers(mLastFlash, kFirmwarePrefix);
    TovikPi::EndFirmwareUpdate(mLastFlash);
    return begun && written;
}

std::unique_ptr<CommonProduct::FrontPanelInterface> ProductHardware::MakeFrontPanel(int startMode)
{
    return std::make_unique<Tessal8Panel::Tessal8PanelHardware>(startMode);
}

} // namespace Quorvane::Tessal8
