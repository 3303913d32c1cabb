/*
 * Joins two panel controllers and a key scanner into one emulated machine, with a shared UART and
 * GPIO lines in front of them. A host write is passed byte by byte to the controllers, and their
 * answers, like injected key-scanner events, wait in one receive queue for the host to read. GPIO
 * calls drive the reset and boot lines and are logged. One mutex guards the controllers, the log
 * and the conflict count. Options come from the caller or from environment variables and are
 * applied at construction.
 */
#include "platform/Microcontroller/EmulatedMicroControllers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace Quorvane::TovikPi {

namespace {

// Drops white space and lowers the case, so "Panel 1" and "panel1" compare equal.
std::string Squeeze(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

// True when the comma-separated `list` names the controller.
bool ListNames(const std::string& list, McuId id)
{
    const std::string wanted = Squeeze(GetMcuName(id));
    std::size_t start = 0;
    // The last name has no comma after it, so its end is the list's size and the next start lies
    // one past that, which ends the loop. For "KeyScanner,Panel 1" (18 characters) the names start
    // at 0 and 11, then start becomes 19.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        if (Squeeze(list.substr(start, end - start)) == wanted)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// The host's side of the shared UART. What the host writes reaches every
// controller that listens (a boot loader, or the key scanner's firmware);
// what they answer waits in the host's receive queue.
class EmulatedMicroControllers::Uart : public ByteStream {
public:
    explicit Uart(EmulatedMicroControllers& owner)
        : mOwner(owner)
    {
    }

    bool Write(const std::uint8_t* bytes, std::size_t count) override
    {
        std::vector<std::uint8_t> answers;
        {
            std::lock_guard lock(mOwner.mMutex);
            for (std::size_t i = 0; i < count; ++i) {
                // Each byte goes to every controller before the next byte is sent, so answers are
                // collected in the order of the bytes that caused them.
                for (int m = 0; m < kMcuCount; ++m)
                    mOwner.GetMcu(static_cast<McuId>(m)).ReceiveUartByteLocked(bytes[i], answers);
            }
            // Pushing while the mutex is held keeps these answers in order with events that
            // Deliver adds under the same mutex.
            if (!answers.empty())
                mReceive.Push(answers.data(), answers.size());
        }
        return true;
    }
    // Reading does not take the system mutex, so a reader waiting for input does not block writes,
    // GPIO changes or injected events.
    int Read(std::uint8_t* out, std::size_t capacity, int timeoutMs) override { return mReceive.Pop(out, capacity, timeoutMs); }
    void DiscardInput() override { mReceive.Clear(); }

    // From a controller, under the system mutex.
    void Deliver(const std::vector<std::uint8_t>& bytes) { mReceive.Push(bytes.data(), bytes.size()); }
    bool WaitUntilTaken(int timeoutMs) { return mReceive.WaitUntilTaken(timeoutMs); }
    void Close() { mReceive.Close(); }

private:
    EmulatedMicroControllers& mOwner;
    ByteQueue mReceive;
};

class EmulatedMicroControllers::Gpio : public McuGpio {
public:
    explicit Gpio(EmulatedMicroControllers& owner)
        : mOwner(owner)
    {
    }

    bool SetReset(McuId id, bool held) override
    {
        std::lock_guard lock(mOwner.mMutex);
        // Every call is logged, even one that leaves the line as it was.
        mOwner.mGpioLog.push_back(std::string(GetMcuName(id)) + (held ? " reset held" : " reset released"));
        mOwner.GetMcu(id).SetResetLocked(held);
        // The modes are counted after the change, so each reset call, hold or release, that leaves
        // two or more controllers in their boot loaders adds one conflict.
        int bootLoaders = 0;
        for (int m = 0; m < kMcuCount; ++m)
            bootLoaders += mOwner.GetMcu(static_cast<McuId>(m)).GetModeLocked() == EmulatedMcu::Mode::kBootLoader ? 1 : 0;
        if (bootLoaders > 1)
            ++mOwner.mBusConflicts;
        return true;
    }

    bool SetBootLoader(McuId id, bool bootLoader) override
    {
        std::lock_guard lock(mOwner.mMutex);
        mOwner.mGpioLog.push_back(std::string(GetMcuName(id)) + (bootLoader ? " boot loader" : " firmware"));
        // This only sets the line; the controller acts on it when its reset is next released, so
        // the host must set it before that.
        mOwner.GetMcu(id).SetBootLineLocked(bootLoader);
        return true;
    }

private:
    EmulatedMicroControllers& mOwner;
};

EmulatedMicroControllers::Options EmulatedMicroControllers::Options::AllAt(FirmwareVersion version)
{
    Options options;
    for (auto& mcu : options.mcu) {
        mcu.version = version;
        mcu.versionAfterFlash = version;
    }
    return options;
}

EmulatedMicroControllers::Options EmulatedMicroControllers::Options::FromEnvironment(const FirmwareVersionTable& expected,
                                                                                     const std::function<const char*(const char*)>& lookup)
{
    // A variable that is set but empty counts as unset. A given lookup replaces the process
    // environment entirely.
    auto get = [&](const char* name) -> const char* {
        const char* value = lookup ? lookup(name) : std::getenv(name);
        return value != nullptr && value[0] != '\0' ? value : nullptr;
    };
    Options options;
    for (int m = 0; m < kMcuCount; ++m) {
        const auto found = expected.find(GetMcuName(static_cast<McuId>(m)));
        // A controller absent from the table gets a default-constructed version.
        const FirmwareVersion version = found != expected.end() ? found->second : FirmwareVersion{};
        options.mcu[m].version = version;
        options.mcu[m].versionAfterFlash = version;
    }
    if (const char* text = get("TOVIKSYNTH_MCU_VERSION")) {
        if (const auto version = FirmwareVersion::Parse(text)) {
            // Only the starting version is overridden. With 2.1.0 expected and "1.0.0" given, a
            // controller reports 1.0.0 until it is flashed and 2.1.0 afterwards.
            for (auto& mcu : options.mcu)
                mcu.version = *version;
        } else {
            std::fprintf(stderr, "ERROR: TOVIKSYNTH_MCU_VERSION=\"%s\" is not a version such as 2.1.0\n", text);
        }
    }
    const char* silent = get("TOVIKSYNTH_MCU_SILENT");
    const char* missing = get("TOVIKSYNTH_MCU_MISSING");
    for (int m = 0; m < kMcuCount; ++m) {
        options.mcu[m].silent = silent != nullptr && ListNames(silent, static_cast<McuId>(m));
        options.missing[m] = missing != nullptr && ListNames(missing, static_cast<McuId>(m));
    }
    // Text that is not a number reads as 0, and 200 is cut to 127.
    if (const char* mode = get("TOVIKSYNTH_MCU_STARTUP_MODE"))
        options.startupMode = std::clamp(std::atoi(mode), 0, 127);
    // Only the exact text "61" selects the larger keyboard; anything else leaves 37 keys.
    if (const char* keys = get("TOVIKSYNTH_MCU_KEYBOARD"))
        options.keyboard.is61Key = std::string(keys) == "61";
    if (const char* aftertouch = get("TOVIKSYNTH_MCU_AFTERTOUCH"))
        options.keyboard.hasAftertouch = std::string(aftertouch) == "1";
    return options;
}

EmulatedMicroControllers::EmulatedMicroControllers()
    : EmulatedMicroControllers(Options{})
{
}

EmulatedMicroControllers::EmulatedMicroControllers(const Options& options)
    : mFlashBytes(options.flashBytes)
{
    // Emulated controllers need no time to reset or start, so those delays are zero. The timeouts
    // stay above zero but short, so that a silent controller is given up on quickly.
    mTiming.resetPulseMs = 0;
    mTiming.startupMs = 0;
    mTiming.versionTimeoutMs = 100;
    mTiming.bootLoader.ackTimeoutMs = 100;
    mTiming.bootLoader.eraseTimeoutMs = 100;
    for (int m = 0; m < kMcuCount; ++m)
        mMissing[m] = options.missing[m];
    mUart = std::make_unique<Uart>(*this);
    mGpio = std::make_unique<Gpio>(*this);
    // Panel numbers 0 and 1 double as controller ids here, and GetMcu relies on the same numbering
    // to index the panels.
    for (int panel = 0; panel < 2; ++panel) {
        EmulatedMcu::Options mcu = options.mcu[panel];
        // The common flash size replaces any per-controller value, so the boot loaders agree with
        // what GetFlashBytes reports.
        mcu.bootLoader.flashBytes = options.flashBytes;
        mPanels[panel] = std::make_unique<EmulatedPanelMcu>(static_cast<McuId>(panel), mMutex, mcu, options.startupMode);
    }
    EmulatedMcu::Options keyScanner = options.mcu[static_cast<int>(McuId::kKeyScanner)];
    keyScanner.bootLoader.flashBytes = options.flashBytes;
    // The callback looks up mUart when it is called, so the UART must exist before the first key
    // event is injected.
    mKeyScanner = std::make_unique<EmulatedKeyScanner>(mMutex, keyScanner, options.keyboard,
                                                       [this](const std::vector<std::uint8_t>& bytes) { mUart->Deliver(bytes); });
}

EmulatedMicroControllers::~EmulatedMicroControllers()
{
    // Uninstalls only itself, so another installed set stays in place, and does so before the
    // members that callers could reach are destroyed.
    if (MicroControllers::GetInstalled() == this)
        MicroControllers::Install(nullptr);
    mUart->Close();
}

EmulatedMcu& EmulatedMicroControllers::GetMcu(McuId id)
{
    // Takes no lock: the UART and GPIO classes call this with the mutex already held, and locking
    // it twice would deadlock.
    if (id == McuId::kKeyScanner)
        return *mKeyScanner;
    return *mPanels[static_cast<int>(id)];
}

bool EmulatedMicroControllers::WaitUntilKeyScannerEventsTaken(int timeoutMs)
{
    // The system mutex is not held during the wait, so the reader and the controllers can go on
    // using it.
    return mUart->WaitUntilTaken(timeoutMs);
}

SpiTransport* EmulatedMicroControllers::GetPanelTransport(int panel)
{
    // A missing panel looks the same to the caller as a number outside 0 and 1: there is no
    // transport.
    if (panel < 0 || panel > 1 || mMissing[panel])
        return nullptr;
    return mPanels[panel].get();
}

ByteStream* EmulatedMicroControllers::GetUart()
{
    // The UART is shared, so marking the key scanner as missing also takes away the path to the
    // panels' boot loaders.
    return mMissing[static_cast<int>(McuId::kKeyScanner)] ? nullptr : mUart.get();
}

McuGpio* EmulatedMicroControllers::GetGpio()
{
    return mGpio.get();
}

std::vector<std::string> EmulatedMicroControllers::GetGpioLog() const
{
    // Returns a copy made under the mutex, so the caller can examine it while further line changes
    // are logged.
    std::lock_guard lock(mMutex);
    return mGpioLog;
}

void EmulatedMicroControllers::ClearGpioLog()
{
    std::lock_guard lock(mMutex);
    mGpioLog.clear();
}

std::uint64_t EmulatedMicroControllers::GetBusConflictCount() const
{
    std::lock_guard lock(mMutex);
    return mBusConflicts;
}

} // namespace Quorvane::TovikPi
