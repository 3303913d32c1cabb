#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Product/ProductBase.h"

namespace ZarnProtocolMessage::SoundDatabase {
class Record;
}

namespace Quorvane {

class Context;
class Performance;
class ProgressItem;
class Program;
class ServerObject;

// The product object as the engine and the other core subsystems see it: one
// per process, made by the main application before the engine context
// exists, installed into that context (Install) and from then on reached from
// any thread through it (Find, GetCurrent). Every operation has a neutral
// default here; the product classes above override what their instrument
// does.
//
// Threads: start-up and shutdown on the main thread; the read-only answers
// (names, flags, counts) from any thread; SetDeviceNumber from the
// preferences' change handling.
class ProductBaseWithBonjour : public ProductBase {
public:
    // The device number a product starts with.
    static constexpr std::uint32_t kDefaultDeviceNumber = 1;

    ProductBaseWithBonjour() = default;
    ~ProductBaseWithBonjour() override = default;

    // The context's product (null removes it). The product must outlive the
    // context's use of it.
    static void Install(Context& context, ProductBaseWithBonjour* product);
    static ProductBaseWithBonjour* Find(Context& context);
    // The product of the calling thread's installed context (null: none).
    static ProductBaseWithBonjour* GetCurrent();

    // --- Identity ---
    virtual std::string GetProductName() { return {}; }
    // The code stored as ObjectInfo.product and searched in the "Product"
    // column; the product name unless the product has its own.
    virtual std::string GetProductNameCode() { return GetProductName(); }
    virtual std::string GetProductVersion() { return {}; }
    // Whether a client may join; when not, `reason` says why.
    virtual bool AcceptClient(const std::string& clientName, const std::string& clientVersion, std::string& reason)
    {
        return true;
    }

    // --- Keyboard and features ---
    // The key scanner's 16-bit word, stored by the start-up code before the
    // engine context is built.
    virtual void SetKeyScannerWord(std::uint16_t word) {}
    virtual int GetKeyCount() { return 61; }
    virtual bool HasVectorEnvelope() { return false; }
    virtual bool HasGryzePhysics() { return false; }
    virtual bool HasFilterMacroModifiers() { return false; }
    virtual bool HasAmpEGMacroModifiers() { return false; }
    virtual bool HasPitchLfoMacroModifiers() { return false; }
    virtual int GetFixedMacroModifierCount() { return 0; }
    virtual int GetVoiceCount() { return 0; }
    virtual bool WantsWaveTableGenerator() { return false; }

    // --- Sound data and the sound library ---
    virtual bool PreloadsWaveMotionData() { return false; }
    // Whether objects written to the sound database get their time stamps.
    virtual bool RecordsTimeStamps() { return false; }
    // After the wave-motion data step of the sound-data load.
    virtual void ConfigurePerformancePool(ProgressItem* progress) {}
    virtual int GetExtraLoadSteps() { return 0; }
    virtual std::string GetExtraReportText() { return {}; }
    // Marks each record as member `i` of `collectionName`.
    virtual void SetCollectionMembership(const std::string& collectionName,
                                         std::vector<ZarnProtocolMessage::SoundDatabase::Record>& records);
    virtual void OnStepSequencerRecordInCollection(std::int64_t rowId) {}

    // --- Performances and programs ---
    // The sounding performance changes from `oldPerformance` to
    // `newPerformance` (sub-rate side).
    virtual void CarryOverControllerState(Performance* oldPerformance, Performance& newPerformance) {}
    virtual void PerformanceStartedSounding(Performance& performance) {}
    // End of every performance recall and of a program recall into an
    // instrument track.
    virtual void ConformRecalledPerformance(Performance& performance) {}
    virtual void ConformRecalledProgram(Program& program) {}
    virtual void BeforeProgramReload(Program& program) {}
    virtual void AfterProgramReload(Program& program) {}

    // --- Calibration of the front panel's controllers ---
    // Stores the front panel's calibration; true when it was written (false
    // without a panel, or when the write failed).
    virtual bool SaveCalibration() { return false; }
    // The calibration as a plain message's bytes; false for none.
    virtual bool GetCalibrationData(std::string& bytes) { return false; }
    // Applies bytes of GetCalibrationData's form; false (nothing applied)
    // when they do not parse as a whole.
    virtual bool SetCalibrationData(const std::string& bytes) { return false; }
    virtual std::string GetCalibrationFileName() { return {}; }

    // --- MIDI identity ---
    virtual int GetMidiFamilyCode() { return 0; }
    virtual int GetMidiMemberCode() { return 0; }

    // --- Device, network, storage, boot ---
    virtual std::string GetDeviceName() { return {}; }
    virtual std::string GetNetworkInterfaceName() { return "eth0"; }
    std::uint32_t GetDeviceNumber() const { return mDeviceNumber; }
    // Stores the number, then renames the server (UpdateServerName).
    virtual void SetDeviceNumber(std::uint32_t number);
    // Sets the preferences' "Server Name" to GetDeviceName; nothing when
    // there is no "Server Name".
    virtual void UpdateServerName() {}
    virtual void WriteUsbGadgetIdentity() {}
    virtual bool FlashMicroControllerFirmware() { return false; }
    // Free bytes for user content; 0 means full.
    virtual std::uint64_t GetAvailableUserStorageSpace() { return 0; }
    virtual int GetUserSampleBankMemory() { return 0; }
    virtual std::string GetBootKernelLine() { return {}; }
    virtual std::string GetBootInitramfsLine() { return {}; }
    virtual int GetMasterEQIndex() { return 0; }

private:
    std::uint32_t mDeviceNumber = kDefaultDeviceNumber;
};

} // namespace Quorvane
