#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Bank/Loading/PreloadProductHooks.h"
#include "Database/SoundLibraryServices.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "Products/Common/MainLib/FrontPanelInterface.h"
#include "rpcz/Server/ServerProduct.h"
#include "rpcz/service.h"

namespace Quorvane {
class EngineBlockSchedule;
class EngineContext;
class ProgramProduct;
class SystemPreferences;
}

namespace Quorvane::CommonProduct {

class DataTypeTable;
class EngineProductServiceHost;
class MainOutput;
class MidiRouter;
class ProductProgramHooks;
class Randomizer;

// The product family's product object: the operations every instrument of
// the family shares (key count, storage space, identity reply, damper
// carry-over, collection membership, the server's answers, the start-up
// performance) and the objects the product makes and keeps for the engine:
// the front panel, the root object, the MIDI router, the main output and
// the randomizer. Abstract: the instrument's product supplies what only it
// knows.
//
// The product learns its engine context in Initialize (the engine's start
// runs with the context installed) and its system preferences from the
// engine's services; from then on it is also the sound library's product
// (the name code written with every record, the time-stamp rule) until
// Destroy.
//
// Threads: see ProductBaseWithBonjour. The object accessors may be called
// from any thread once the engine has started; the objects they answer live
// until Destroy.
class Product : public ProductBaseWithBonjour,
                public ServerProduct,
                public SoundLibraryProduct,
                public PreloadProductHooks {
public:
    // The free space kept back from user content.
    static constexpr std::uint64_t kStorageReserveBytes = 100ull << 20;  // 104857600
    // The MIDI manufacturer id in byte 4 of the identity reply: the maker's
    // one-byte id.
    static constexpr std::uint8_t kMidiManufacturerId = 0x42;
    // The key counts and their note ranges.
    static constexpr int kKeyCount61 = 61;
    static constexpr int kKeyCount37 = 37;

    Product();
    // Deletes the randomizer, then (base) releases the held objects.
    ~Product() override;

    // --- Keyboard (written by the start-up code before the context) ---
    // The key scanner's 16-bit word: low byte is61Key, high byte
    // hasAftertouch.
    void SetKeyScannerWord(std::uint16_t word) override;
    std::uint16_t GetKeyScannerWord() const;
    bool Is61Key() const { return mIs61Key == 1; }
    int GetKeyCount() override { return Is61Key() ? kKeyCount61 : kKeyCount37; }
    bool HasAftertouch() override { return (mHasAftertouch & 1) != 0; }

    // --- The engine's start and stop ---
    // Learns the context and the preferences (AttachContext), creates the
    // randomizer (replacing one made before) and names the server. Products
    // override it and call it last.
    void Initialize() override;
    // The installed context becomes the product's and the product becomes
    // the context's; the preferences come from the engine's services unless
    // set before. Safe to call again.
    void AttachContext();
    // The main output the instrument makes (MakeMainOutput), prepared and
    // added under `serverRoot`.
    void CreateMainOutput(ServerObject& serverRoot) override;
    // The family's MIDI router (CommonProduct::MidiRouter).
    void CreateMidiRouter() override;
    // The instrument's panel (MakeFrontPanel), handed to the MIDI router;
    // the engine gets the panel's MIDI input device.
    MidiInputDevice* CreateFrontPanel(int startMode) override;
    // Takes the product out of the block schedule; deletes the randomizer
    // and the MIDI router, releases and deletes the main output, takes the
    // root object out of the tree and deletes the panel.
    void Destroy() override;

    // --- MIDI ---
    // System exclusive for the MIDI router first (MIDI input threads).
    bool HandleSysEx(const MidiMessage& message) override;
    // The master volume for the main output (MIDI input threads).
    void HandleMainOutputSysEx(const MidiMessage& message) override;
    // The sub-rate pass, after the sounding tracks handled the message: the
    // router's favourites selection.
    void HandleProgramChange(const MidiMessageContext& context, const MidiMessage& message) override;

    // --- Identity and server (ServerProduct) ---
    bool AllowClient(const std::string& clientName, const std::string& clientVersion,
                     std::string& rejectionReason) override
    {
        return AcceptClient(clientName, clientVersion, rejectionReason);
    }
    std::string GetProductName() override = 0;
    std::string GetProductNameCode() override { return ProductBaseWithBonjour::GetProductNameCode(); }
    std::string GetProductVersion() override = 0;
    // --- The sound-data preload (PreloadProductHooks) ---
    PreloadProductHooks* GetPreloadHooks() override { return this; }
    bool HasWaveMotionData() override { return PreloadsWaveMotionData(); }
    std::int64_t GetExtraPreloadAmount() override { return GetExtraLoadSteps(); }
    // The step after the sample data: the performance pool's limit
    // (ConfigurePerformancePool).
    void FurtherLoadingStep(ProgressItem& progress) override { ConfigurePerformancePool(&progress); }

    // The sound library's time-stamp rule (RecordsTimeStamps).
    bool IsDateAndTimeValid() override { return RecordsTimeStamps(); }
    // The product service for `server` (ProductServiceImpl over
    // MakeProductServiceHost).
    std::unique_ptr<rpcz::service> CreateProductService(Server& server) override;
    // The engine side the product service works through.
    virtual std::unique_ptr<EngineProductServiceHost> MakeProductServiceHost(Server& server);
    // The 13 bytes between F0 and F7 of the identity reply.
    bool GetIdentityReply(std::uint8_t reply[13]) override;
    // The identity reply's bytes 9 to 11.
    virtual void GetSoftwareVersion(int& major, int& minor, int& patch) const = 0;

    // --- Family-wide answers ---
    std::uint64_t GetAvailableUserStorageSpace() override;
    // The free space of "Internal" as the file system reports it; false when
    // it is not a folder (a seam for tests).
    virtual bool GetInternalFreeSpace(std::uint64_t& bytes);
    void UpdateServerName() override;
    void CarryOverControllerState(Performance* oldPerformance, Performance& newPerformance) override;
    // Sets the server's "Current Performance" selector to
    // ChooseStartupPerformance under the object-tree write lock, then
    // AfterStartupPerformance ("Engine BG Task").
    void SelectStartupPerformance() override;
    // The row id SelectStartupPerformance loads; the family's rule is the
    // last selected performance of the preferences (0: none).
    virtual std::int64_t ChooseStartupPerformance();
    // `rowId` when the sound database holds a record of it whose product is
    // this product's code; else this product's first performance by name
    // (0 when there is none or no database).
    std::int64_t ResolveStartupCandidate(std::int64_t rowId);
    // The fallback query: "SELECT ID FROM <table> WHERE DataType = 5 AND
    // Product = '<code>' ORDER BY Name LIMIT 1" (the code quoted).
    static std::string MakeFirstPerformanceQuery(const std::string& tableName, const std::string& productNameCode);
    // After the start-up performance was selected.
    virtual void AfterStartupPerformance() {}

    // The global MIDI channel of the preferences (0 without them).
    int GetGlobalMidiChannel() const;
    // The damper status byte for the global channel: 0xB0 + channel, clamped
    // to 0xB0 .. 0xBF.
    static std::uint8_t DamperStatusForChannel(int channel);

    // --- The product's objects (null until made, and after Destroy) ---
    EngineContext* GetEngineContext() const { return mContext; }
    SystemPreferences* GetSystemPreferences() const { return mPreferences; }
    void SetSystemPreferences(SystemPreferences* preferences) { mPreferences = preferences; }
    FrontPanelInterface* GetFrontPanel() const { return mFrontPanel.get(); }
    ServerObject* GetRootObject() const { return mRootObject; }
    Randomizer* GetRandomizer() const { return mRandomizer.get(); }
    MainOutput* GetMainOutput() const { return mMainOutput.get(); }
    MidiRouter* GetMidiRouter() const { return mMidiRouter.get(); }
    // The answers to the programs and performances (made on first use, from
    // the product's constants; the main application installs them).
    ProgramProduct* GetProgramHooks();
    // The data types and sound categories of the product's sounds.
    virtual const DataTypeTable& GetDataTypeTable();
    // Makes the product's randomizer (null: none).
    virtual std::unique_ptr<Randomizer> CreateRandomizer();

protected:
    // The instrument's main output (null: none).
    virtual std::unique_ptr<MainOutput> MakeMainOutput();
    // The instrument's panel for a start-up mode (null: none).
    virtual std::unique_ptr<FrontPanelInterface> MakeFrontPanel(int startMode) { return nullptr; }
    // The root object the instrument made and added under the server root;
    // Destroy takes it out of the tree (the instrument deletes it).
    void SetRootObject(ServerObject* root) { mRootObject = root; }
    void SetEngineContext(EngineContext* context) { mContext = context; }

private:
    std::uint8_t mIs61Key = 0;
    std::uint8_t mHasAftertouch = 0;
    EngineContext* mContext = nullptr;
    SystemPreferences* mPreferences = nullptr;
    std::unique_ptr<FrontPanelInterface> mFrontPanel;
    std::unique_ptr<MainOutput> mMainOutput;
    std::unique_ptr<MidiRouter> mMidiRouter;
    // The block schedule the product is a stage of (null: none).
    EngineBlockSchedule* mSchedule = nullptr;
    ServerObject* mRootObject = nullptr;
    std::unique_ptr<Randomizer> mRandomizer;
    std::unique_ptr<ProductProgramHooks> mProgramHooks;
};

} // namespace Quorvane::CommonProduct
