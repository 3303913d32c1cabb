#pragma once

#include <memory>
#include <string>

#include "Products/Common/MainLib/CommonProduct.h"
#include "System/InstalledVersion.h"

namespace ZarnProtocolMessage::Tessal8 {
class FrontPanelCalibration;
}

namespace Quorvane {
class DefaultVoiceProduct;
}

namespace Quorvane::Tessal8 {
class RootObject;
class Tessal8Conformance;
}

namespace Quorvane::Tessal8 {

// The tessaloom: its identity ("tessaloom", code "m52730", version 2.1.0),
// its keyboard, 64 voices, the product's voice model, the effect algorithms,
// the root object with the set list, the randomizer and the calibration file
// of the front panel's controllers. Without the hardware (ProductHardware)
// it has no panel, writes no USB identity and flashes nothing.
class Product : public CommonProduct::Product {
public:
    static constexpr const char* kProductName = "tessaloom";
    static constexpr const char* kProductNameCode = "m52730";
    static constexpr const char* kProductVersion = "2.1.0";
    static constexpr int kVersionMajor = 2;
    static constexpr int kVersionMinor = 1;
    static constexpr int kVersionPatch = 0;
    static constexpr const char* kRetiredClientName = "tessaloom Sound Librarian";
    static constexpr const char* kRetiredClientReason =
        "The original Sound Librarian is no longer supported. Please use the Editor/Librarian instead.";
    static constexpr const char* kDeviceNamePrefix = "Zarn tessaloom ";
    static constexpr const char* kNetworkInterfaceName = "usb0";
    static constexpr const char* kCalibrationFileName = "tessaloom.calibration";
    static constexpr const char* kBootKernelLine = "kernel=\"kernel.img\"";
    static constexpr const char* kBootInitramfsLine = "initramfs scriptexecute.img";
    static constexpr int kVoiceCount = 64;
    static constexpr int kMidiFamilyCode = 219;
    static constexpr int kMidiMemberCode61 = 13;
    static constexpr int kMidiMemberCode37 = 5;
    static constexpr int kUserSampleBankMemory = 64 << 20;  // 67108864
    static constexpr int kPerformancePoolLimit = 96;
    static constexpr int kMasterEQIndex = 1;
    static constexpr const char* kSettingsFileSuffix = ".settings";

    Product();
    ~Product() override;

    // --- The engine's start and stop ---
    // The effect algorithms, the voice model, then (common) the randomizer
    // and the server name.
    void Initialize() override;
    void CreateRootObject(ServerObject& serverRoot) override;
    void RestoreProductSettings(const std::string& settingsFolder) override;
    bool WriteProductSettings(const std::string& settingsFolder) override;
    void OnServerStarted() override;
    void AllocateEngineStorage(VoicePool& voices) override;
    void Destroy() override;
    MidiInputDevice* CreateFrontPanel(int startMode) override;

    // --- Identity ---
    std::string GetProductName() override { return kProductName; }
    std::string GetProductNameCode() override { return kProductNameCode; }
    // The built-in version, or on a development machine the installed one
    // (InstalledVersion).
    std::string GetProductVersion() override { return InstalledVersion::Get(kProductVersion); }
    void GetSoftwareVersion(int& major, int& minor, int& patch) const override;
    bool AcceptClient(const std::string& clientName, const std::string& clientVersion, std::string& reason) override;
    int GetMidiFamilyCode() override { return kMidiFamilyCode; }
    int GetMidiMemberCode() override { return GetKeyCount() == kKeyCount61 ? kMidiMemberCode61 : kMidiMemberCode37; }

    // --- Features ---
    bool HasVectorEnvelope() override { return true; }
    bool HasGryzePhysics() override { return false; }
    int GetVoiceCount() override { return kVoiceCount; }
    void ConfigurePerformancePool(ProgressItem* progress) override;
    bool RecordsTimeStamps() override;
    void ConformRecalledPerformance(Performance& performance) override;
    void ConformRecalledProgram(Program& program) override;

    // --- Device, network, storage, boot ---
    std::string GetDeviceName() override;
    std::string GetNetworkInterfaceName() override { return kNetworkInterfaceName; }
    int GetUserSampleBankMemory() override { return kUserSampleBankMemory; }
    std::string GetBootKernelLine() override { return kBootKernelLine; }
    std::string GetBootInitramfsLine() override { return kBootInitramfsLine; }
    int GetMasterEQIndex() override { return kMasterEQIndex; }

    // --- Start-up performance ---
    // Set-list item 0 when "Select Set List A1 At Power On", the last
    // selected performance when "Set List Slot" is below 0, else the slot's
    // item; a row id of no record or of another product falls back to this
    // product's first performance by name (0: none).
    std::int64_t ChooseStartupPerformance() override;
    void AfterStartupPerformance() override;

    // --- Calibration file ---
    void LoadCalibration() override;
    bool SaveCalibration() override;
    bool GetCalibrationData(std::string& bytes) override;
    bool SetCalibrationData(const std::string& bytes) override;
    std::string GetCalibrationFileName() override { return kCalibrationFileName; }
    // The file-system root / "Internal" / the calibration file name.
    std::string GetCalibrationFilePath() const;
    // The root object's settings file in `settingsFolder` (the folder the
    // engine last used when empty).
    std::string GetProductSettingsFilePath(const std::string& settingsFolder) const;

    const CommonProduct::DataTypeTable& GetDataTypeTable() override;
    // The main output with the product's "Volume".
    std::unique_ptr<CommonProduct::MainOutput> MakeMainOutput() override;
    // The instrument's randomizer.
    std::unique_ptr<CommonProduct::Randomizer> CreateRandomizer() override;

    RootObject* GetTessal8RootObject() const { return mRoot.get(); }
    // The effect algorithms registered by the last Initialize (0 when the
    // registry refused them: a second Initialize).
    int GetRegisteredEffectCount() const { return mRegisteredEffects; }

private:
    // The calibration file read into `calibration`; false when it does not
    // read as a whole.
    bool ReadCalibrationFile(ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration) const;
    bool WriteCalibrationFile(const ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration) const;
    // Connects the file system's calibration and storage requests to the
    // product (null disconnects them).
    void ConnectFileSystem(bool connect);

    int mRegisteredEffects = 0;
    std::string mSettingsFolder;
    std::atomic<bool> mStartupFromFirstSlot{false};
    std::unique_ptr<DefaultVoiceProduct> mVoices;
    std::unique_ptr<Tessal8Conformance> mConformance;
    std::unique_ptr<RootObject> mRoot;
};

} // namespace Quorvane::Tessal8
