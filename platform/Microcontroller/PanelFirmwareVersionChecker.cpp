/*
 * Asks the two panels over SPI and the key scanner over the UART for their firmware versions, and
 * records an outcome for each under its name. CheckPanels and CheckKeyScanner send a query, feed
 * incoming bytes to a stream parser until a version reply or the deadline, and let Compare judge
 * the reply. Both fill mResults, which NeedsFlashing and PrintResults read, so the checks have to
 * run first. Both checks block the calling thread while they wait.
 */
#include "platform/Microcontroller/PanelFirmwareVersionChecker.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace Quorvane::TovikPi {

using namespace McuProtocol;

namespace {

void SetResult(McuCheckResult& target, const McuCheckResult& source)
{
    target.status = source.status;
    for (int i = 0; i < 3; ++i)
        target.version[i] = source.version[i];
}

} // namespace

// Null is resolved once, here, so a later Install does not change this checker. If nothing is
// installed the pointer stays null and the checks record device failures. The controllers are not
// owned and must outlive the checker.
PanelFirmwareVersionChecker::PanelFirmwareVersionChecker(FirmwareVersionTable expected, MicroControllers* controllers)
    : mExpected(std::move(expected))
    , mControllers(controllers != nullptr ? controllers : MicroControllers::GetInstalled())
{
}

McuCheckResult PanelFirmwareVersionChecker::Compare(McuId id, FirmwareVersion reported) const
{
    McuCheckResult result;
    result.version[0] = reported.major;
    result.version[1] = reported.minor;
    result.version[2] = reported.patch;
    const auto found = mExpected.find(GetMcuName(id));
    // The test is for equality, not age: with 2.1.0 expected, both 2.0.0 and 2.2.0 give
    // kVersionReported. The reported bytes are kept in either case for printing.
    result.status = found == mExpected.end() || found->second == reported ? McuCheckResult::kOk : McuCheckResult::kVersionReported;
    return result;
}

int PanelFirmwareVersionChecker::CheckPanels()
{
    int startupMode = 0;
    for (int panel = 0; panel < 2; ++panel) {
        const McuId id = static_cast<McuId>(panel);
        McuCheckResult& result = mResults[GetMcuName(id)];
        // Drops the outcome of an earlier run, so a repeated check cannot show an old version
        // beside a new failure.
        result = McuCheckResult{};
        SpiTransport* transport = mControllers != nullptr ? mControllers->GetPanelTransport(panel) : nullptr;
        if (transport == nullptr) {
            result.status = McuCheckResult::kDeviceFailure;
            continue;
        }
        std::vector<std::uint8_t> query;
        AppendPanelMessage(query, kVersionQuery, {});
        // Zero padding brings the query to the full frame length, since one size is passed for
        // both the sent and the received buffer.
        query.resize(kSpiFrameBytes, 0);
        std::vector<std::uint8_t> idle(kSpiFrameBytes, 0);
        std::vector<std::uint8_t> received(kSpiFrameBytes, 0);
        // Lives across the polling loop, so a reply split over two transfers reaches the same
        // parser.
        PanelStreamParser parser;
        std::vector<PanelMessage> messages;
        if (!transport->Transfer(query.data(), received.data(), received.size())) {
            result.status = McuCheckResult::kDeviceFailure;
            continue;
        }
        // Whatever the controller had queued before the query is not the answer.
        const int timeoutMs = mControllers->GetTiming().versionTimeoutMs;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        bool answered = false;
        bool failed = false;
        while (!answered && !failed) {
            // An SPI device can send only while the host clocks the bus, so zero frames are sent
            // to fetch the reply.
            if (!transport->Transfer(idle.data(), received.data(), received.size())) {
                failed = true;
                break;
            }
            messages.clear();
            parser.Feed(received.data(), received.size(), messages);
            for (const PanelMessage& message : messages) {
                // The reply carries three version bytes and then the start-up mode; other
                // messages, and replies shorter than four bytes, are passed over.
                if (message.type == kVersionReply && message.payload.size() >= 4) {
                    SetResult(result, Compare(id, FirmwareVersion{static_cast<std::uint8_t>(message.Byte(0)), static_cast<std::uint8_t>(message.Byte(1)),
                                                         static_cast<std::uint8_t>(message.Byte(2))}));
                    // The first non-zero mode wins: 0 from Panel 0 and 2 from Panel 1 return 2,
                    // while 1 from Panel 0 hides whatever Panel 1 says.
                    if (startupMode == 0)
                        startupMode = message.Byte(3);
                    answered = true;
                    break;
                }
            }
            // Testing the deadline after the transfer gives the panel at least one poll, even with
            // a timeout of 0.
            if (answered || std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (failed)
            result.status = McuCheckResult::kDeviceFailure;
        else if (!answered)
            result.status = McuCheckResult::kTimeout;
    }
    return startupMode;
}

std::uint16_t PanelFirmwareVersionChecker::CheckKeyScanner()
{
    McuCheckResult& result = mResults[GetMcuName(McuId::kKeyScanner)];
    result = McuCheckResult{};
    ByteStream* uart = mControllers != nullptr ? mControllers->GetUart() : nullptr;
    // The UART is shared with the boot loaders, so its speed and parity are set again before the
    // query.
    if (uart == nullptr || !uart->SetLineSettings(kUartBaud, ByteStream::Parity::kNone)) {
        result.status = McuCheckResult::kDeviceFailure;
        return 0;
    }
    // Must come before the write: leftover input could pass for the answer, and discarding later
    // could lose the real one.
    uart->DiscardInput();
    const std::uint8_t query = kKeyScannerVersion;
    if (!uart->Write(&query, 1)) {
        result.status = McuCheckResult::kDeviceFailure;
        return 0;
    }
    KeyScannerStreamParser parser(KeyScannerStreamParser::Direction::kFromKeyScanner);
    std::vector<std::uint8_t> message;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mControllers->GetTiming().versionTimeoutMs);
    std::uint8_t buffer[64];
    for (;;) {
        // Recomputed on each pass, so unrelated traffic cannot extend the wait. The cast cuts
        // fractions, so less than 1 ms left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        const int got = uart->Read(buffer, sizeof buffer, static_cast<int>(left));
        // A negative count is a link failure; zero just leads back to the deadline test.
        if (got < 0) {
            result.status = McuCheckResult::kDeviceFailure;
            return 0;
        }
        for (int i = 0; i < got; ++i) {
            // Here the type is byte 0 of the message, so the version starts at index 1, unlike the
            // panel payload, where it starts at 0.
            if (parser.Feed(buffer[i], message) && message[0] == kKeyScannerVersion) {
                SetResult(result, Compare(McuId::kKeyScanner, FirmwareVersion{message[1], message[2], message[3]}));
                // Any non-zero flag becomes 1: flags 1 and 0 give 0x0001, and two non-zero flags
                // give 0x0101.
                return static_cast<std::uint16_t>((message[4] != 0 ? 1 : 0) | ((message[5] != 0 ? 1 : 0) << 8));
            }
        }
    }
    result.status = McuCheckResult::kTimeout;
    return 0;
}

// Timeouts and device failures count as well as differing versions. Before any check has run, the
// map is empty and the answer is false.
bool PanelFirmwareVersionChecker::NeedsFlashing() const
{
    for (const auto& [name, result] : mResults) {
        if (result.status != McuCheckResult::kOk)
            return true;
    }
    return false;
}

std::string PanelFirmwareVersionChecker::DescribeResult(const McuCheckResult& result)
{
    switch (result.status) {
    case McuCheckResult::kOk:
        return "OK";
    case McuCheckResult::kVersionReported:
        return "version " + std::to_string(result.version[0]) + "." + std::to_string(result.version[1]) + "." + std::to_string(result.version[2]);
    case McuCheckResult::kTimeout:
        return "Timeout";
    case McuCheckResult::kDeviceFailure:
        return "Dev fail";
    // The status is stored as a plain byte, so it can hold values outside the enum; these are
    // printed as numbers.
    default:
        return "unknown status " + std::to_string(result.status);
    }
}

void PanelFirmwareVersionChecker::PrintResults() const
{
    for (const auto& [name, result] : mResults) {
        std::string line = "Firmware check: " + name + ": " + DescribeResult(result);
        if (result.status == McuCheckResult::kOk)
            line += " (" + std::to_string(result.version[0]) + "." + std::to_string(result.version[1]) + "." + std::to_string(result.version[2]) + ")";
        // The expected version is added only to lines that are not OK, and only if the table has
        // that name.
        const auto found = mExpected.find(name);
        if (result.status != McuCheckResult::kOk && found != mExpected.end())
            line += ", expected " + found->second.ToString();
        std::printf("%s\n", line.c_str());
    }
    // Pushes the lines out at once even when stdout is a pipe or file, where it is normally
    // buffered in blocks.
    std::fflush(stdout);
}

std::unique_ptr<PanelFirmwareVersionChecker> CreateFirmwareVersionChecker(const FirmwareVersionTable& expected, MicroControllers* controllers)
{
    return std::make_unique<PanelFirmwareVersionChecker>(expected, controllers);
}

} // namespace Quorvane::TovikPi
