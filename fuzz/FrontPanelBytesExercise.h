#pragma once

// Feeds one byte string to the tessaloom's front panel where outside bytes
// reach it: the first byte picks the way in, the rest are the bytes.
//   0: panel-state bytes, as a stored performance or a client gives them,
//      set on the current performance and restored (RestorePanelState);
//   1: a calibration message, parsed as a whole as the product does before
//      the panel sees it, then applied (SetCalibration) and read back;
//   2: bytes from the key-scanner controller, through the key-scanner
//      link's parser to the instrument's key-scanner input, whose aftertouch
//      goes to the panel.
// The panel is the front panels' test rig's (a four-layer performance on a
// real object tree), made once. Shared by the libFuzzer target and the
// corpus replay test: whatever the bytes, nothing may crash, and every
// selection the panel ends with lies in its section's range (a selection out
// of range traps).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Products/Tessal8/MainLib/Panel/Tessal8PanelCalibration.pb.h"
#include "platform/KeyScannerInput.h"
#include "platform/Microcontroller/ByteStream.h"
#include "platform/Microcontroller/KeyScannerLink.h"
#include "tests/Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"

namespace Quorvane::Fuzzing {

// The rig's panel outside a test: built and started once.
class FrontPanelBytesRig final : public Testing::FrontPanelTesting::StartedTessal8PanelRig {
public:
    void RestoreState(const std::string& bytes)
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        performance->SetPanelState(bytes);
        panel->RestorePanelState();
        Check();
    }

    void Calibrate(const std::string& bytes)
    {
        ZarnProtocolMessage::Tessal8::FrontPanelCalibration calibration;
        if (!calibration.ParseFromString(bytes))
            return;
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        panel->SetCalibration(calibration);
        ZarnProtocolMessage::Tessal8::FrontPanelCalibration back;
        panel->GetCalibration(back);
        // Every input still reads into 0..1 through its range.
        for (const int input : {52, 53, 54, 91, 92}) {
            for (const float raw : {0.0f, 0.5f, 1.0f})
                panel->HandleAnalogInput(Input(input), true, raw);
        }
        Service(4);
    }

    void Aftertouch(float pressure)
    {
        mAftertouch.store(pressure, std::memory_order_relaxed);
    }

    // The aftertouch the key-scanner input last passed on.
    void ApplyAftertouch()
    {
        const float pressure = mAftertouch.exchange(-1.0f, std::memory_order_relaxed);
        if (pressure < 0.0f)
            return;
        if (!(pressure >= 0.0f && pressure <= 1.0f))
            std::abort();
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        panel->HandleAnalogInput(Input(54), false, pressure);
    }

private:
    void Check()
    {
        const int layer = panel->GetLayersSection()->GetSelected();
        const int lane = panel->GetWaveSequenceSection().GetSelected();
        const int envelope = panel->GetTessal8Envelope().GetSelected();
        const int lfo = panel->GetTessal8Lfo().GetSelected();
        const int effect = panel->GetTessal8Effects().GetSelected();
        if (layer < 0 || layer >= kLayers || lane < -1 || lane >= 7 || envelope < -1 || envelope >= 4 || lfo < -1 ||
            lfo >= 4 || effect < -1 || effect >= 4)
            std::abort();
    }

    std::atomic<float> mAftertouch{-1.0f};
};

// The key scanner's line: the bytes once, then nothing.
class OnceByteStream final : public TovikPi::ByteStream {
public:
    explicit OnceByteStream(std::string bytes) : mBytes(std::move(bytes)) {}
    bool Write(const std::uint8_t*, std::size_t) override { return true; }
    int Read(std::uint8_t* out, std::size_t capacity, int timeoutMs) override
    {
        const std::size_t left = mBytes.size() - mAt;
        if (left == 0) {
            mDrained.store(true, std::memory_order_release);
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs > 1 ? 1 : timeoutMs));
            return 0;
        }
        const std::size_t count = left < capacity ? left : capacity;
        std::copy(mBytes.begin() + static_cast<std::ptrdiff_t>(mAt),
                  mBytes.begin() + static_cast<std::ptrdiff_t>(mAt + count), out);
        mAt += count;
        return static_cast<int>(count);
    }
    void DiscardInput() override {}
    bool IsDrained() const { return mDrained.load(std::memory_order_acquire); }

private:
    const std::string mBytes;
    std::size_t mAt = 0;
    std::atomic<bool> mDrained{false};
};

inline FrontPanelBytesRig& GetFrontPanelBytesRig()
{
    static FrontPanelBytesRig* rig = new FrontPanelBytesRig();  // lives for the process
    return *rig;
}

inline int ExerciseFrontPanelBytes(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    FrontPanelBytesRig& rig = GetFrontPanelBytesRig();
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        rig.RestoreState(bytes);
        return 0;
    case 1:
        rig.Calibrate(bytes);
        return 1;
    default: {
        TovikPi::KeyScannerInput keyboard([] { return 0; }, [&rig](float pressure) { rig.Aftertouch(pressure); });
        OnceByteStream line(bytes);
        TovikPi::KeyScannerLink link(&line);
        keyboard.Install();
        if (link.Open()) {
            while (!line.IsDrained())
                std::this_thread::yield();
            link.Close();
        }
        keyboard.Remove();
        rig.ApplyAftertouch();
        return 2;
    }
    }
}

} // namespace Quorvane::Fuzzing
