#include "platform/MainApp.h"

#include "Bank/Loading/ProgressItem.h"
#include "Bank/Loading/ProgressList.h"
#include "Bank/Loading/SoundDataPreloader.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/ProgramChangeLibraryRecords.h"
#include "Bank/ProgramProduct.h"
#include "Bank/SstManager.h"
#include "Engine/AudioBlock.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Engine.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineContext.h"
#include "Engine/EngineDriver.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "Bank/PerformanceSelect.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Engine/SystemPreferencesSeam.h"
#include "MIDI/MidiDeviceManager.h"
#include "MIDI/MidiPortSelection.h"
#include "System/DeletedAtShutdown.h"
#include "System/RealtimeScheduling.h"
#include "System/SystemUtil.h"
#include "System/Thread.h"
#include "platform/Audio/AudioDriver.h"
#include "platform/Audio/AudioDriverFactory.h"
#include "platform/CommandLine.h"
#include "platform/ContextObjectPools.h"
#include "platform/DefaultMixer.h"
#include "platform/DefaultPerformanceStart.h"
#include "platform/DefaultScaleSettings.h"
#include "platform/DefaultVoiceProduct.h"
#include "platform/EngineComponents.h"
#include "platform/InstanceLock.h"
#include "platform/KeyScannerInput.h"
#include "platform/MainAppPanel.h"
#include "platform/StartupSelfTests.h"
#include "System/FileSystem.h"
#include "platform/Microcontroller/EmulatedMicroControllers.h"
#include "platform/Microcontroller/PanelScript.h"
#include "platform/Microcontroller/PanelScriptRunner.h"
#include "platform/Microcontroller/PanelScriptSocket.h"
#include "platform/Microcontroller/FirmwareUpdate.h"
#include "platform/Microcontroller/KeyScannerLink.h"
#include "platform/ServerNoticeRelay.h"
#include "platform/SignalHandling.h"
#include "platform/TovikProgramProduct.h"
#include "platform/StartupReset.h"
#include "rpcz/Server/AvahiServiceAnnouncer.h"
#include "rpcz/Server/QRBServer.h"
#include "rpcz/Server/ServerProduct.h"
#include "rpcz/service.h"

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace Quorvane::TovikPi {

std::atomic<bool> MainApp::sPowerOffRequested{false};

namespace {

static_assert(AudioBlock::kSamples == AudioFormat::kSamplesPerPeriod, "the engine's block is the driver's period");

// The engine's view of the platform audio driver.
class AudioDriverBlockDevice : public AudioBlockDevice {
public:
    explicit AudioDriverBlockDevice(AudioDriver& driver) : mDriver(driver) {}
    bool WaitForPeriod() override { return mDriver.WaitForPeriod(); }
    bool WriteBlock(const float* interleaved) override { return mDriver.WriteBlock(interleaved); }

private:
    AudioDriver& mDriver;
};

// The picture of the screen at exit, when TOVIKSYNTH_PANEL_EXIT_PICTURE names
// one (as a `save` step would): in the control socket's picture folder,
// with "<name>.leds" beside it, one line per LED: its name, a tab and what
// a script's `led` step answers (what its controller last received).
constexpr const char* kExitPictureVariable = "TOVIKSYNTH_PANEL_EXIT_PICTURE";
constexpr int kPanelFlushTimeoutMs = 2000;

void SaveExitPicture(MicroControllers* controllers, const PanelScriptSocket* socket, MainAppPanel& panel)
{
    const char* name = std::getenv(kExitPictureVariable);
    auto* emulated = dynamic_cast<EmulatedMicroControllers*>(controllers);
    if (name == nullptr || name[0] == '\0' || emulated == nullptr)
        return;
    std::optional<PanelScriptStep> step;
    std::string error;
    if (!ParsePanelScriptLine(std::string("save ") + name, step, error) || !step) {
        std::fprintf(stderr, "ERROR: %s: %s\n", kExitPictureVariable, error.c_str());
        return;
    }
    const std::string folder = socket != nullptr ? socket->GetScreenFolder() : std::string(".");
    if (!emulated->GetPanel(McuProtocol::kDisplayMcu).SaveScreen(folder, step->fileName, error)) {
        std::fprintf(stderr, "ERROR: %s: %s\n", kExitPictureVariable, error.c_str());
        return;
    }
    std::printf("Panel picture at exit: %s/%s.png\n", folder.c_str(), step->fileName.c_str());
    PanelScriptHost* host = panel.GetScriptHost();
    if (host == nullptr)
        return;
    PanelScriptRunner runner(*emulated, *host, {folder, kPanelFlushTimeoutMs});
    std::string record;
    for (const std::string& led : panel.GetLedNames()) {
        std::string quoted = "\"";
        for (const char c : led) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        const PanelScriptRunner::LineResult answer = runner.RunLine("led " + quoted + "\"", 1);
        record += led + "\t" + (answer.ok ? answer.output : answer.error) + "\n";
    }
    const std::string path = folder + "/" + step->fileName + ".leds";
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr || std::fwrite(record.data(), 1, record.size(), file) != record.size())
        std::fprintf(stderr, "ERROR: %s: %s cannot be written\n", kExitPictureVariable, path.c_str());
    if (file != nullptr)
        std::fclose(file);
}

std::string ProgramName(int argc, char** argv)
{
    if (argc > 0 && argv[0] && argv[0][0])
        return argv[0];
    return "TovikSynth";
}

// Shows the start-up preload of sound data while it runs: its progress item
// in "|Progress", polled every kLoadingPollMs, printed at every tenth. A quit
// request cancels the preload.
void ShowSoundDataLoading(EngineContext& context)
{
    std::printf("%s\n", SoundDataPreloader::kProgressName);
    std::fflush(stdout);
    SoundDataPreloader* preloader = context.GetComponent<SoundDataPreloader>();
    ProgressList* list = context.GetComponent<ProgressList>();
    if (!preloader || !list)
        return;
    int shownTenth = 0;
    while (preloader->IsLoading()) {
        const QRBServer* server = context.GetComponent<QRBServer>();
        if (SignalHandling::IsQuitRequested() || MainApp::IsPowerOffRequested() ||
            (server && server->IsQuitRequested())) {
            preloader->CancelLoading();
            break;
        }
        int percent = -1;
        {
            ObjectTreeLock::ReadGuard tree(context.GetObjectTreeLock());
            for (int i = 0; i < list->GetNumChildren(); ++i) {
                auto* item = dynamic_cast<ProgressItem*>(list->GetChildObject(i));
                if (item && std::strcmp(item->GetName(), SoundDataPreloader::kProgressName) == 0)
                    percent = item->GetPercent();
            }
        }
        if (percent / 10 > shownTenth) {
            shownTenth = percent / 10;
            std::printf("%s %d%%\n", SoundDataPreloader::kProgressName, shownTenth * 10);
            std::fflush(stdout);
        }
        SignalHandling::WaitForQuit(MainApp::kLoadingPollMs);
    }
    if (preloader->IsCancelLoading()) {
        std::printf("Loading Sound Data cancelled\n");
    } else {
        std::printf("Success: sound data loaded (%d PCM files open)\n",
                    SampleBankManager::GetInstance()->GetTotalPcmFileCount());
    }
    std::fflush(stdout);
}

} // namespace

MainApp::~MainApp() = default;

std::unique_ptr<EngineProduct> MainApp::CreateProduct()
{
    return std::make_unique<DefaultVoiceProduct>();
}

std::unique_ptr<PanelFirmwareVersionChecker> MainApp::CreateFirmwareVersionChecker(const FirmwareVersionTable& expected)
{
    return TovikPi::CreateFirmwareVersionChecker(expected);
}

void MainApp::RequestPowerOff()
{
    sPowerOffRequested.store(true, std::memory_order_release);
}

bool MainApp::IsPowerOffRequested()
{
    return sPowerOffRequested.load(std::memory_order_acquire);
}

std::uint16_t MainApp::CheckAndFlashFirmware(const CommandLineOptions& options, int& startMode,
                                             EngineProduct* product)
{
    const FirmwareVersionTable expected = GetExpectedFirmwareVersions();
    std::unique_ptr<PanelFirmwareVersionChecker> checker = CreateFirmwareVersionChecker(expected);
    if (!checker)
        return 0;

    startMode = checker->CheckPanels();
    std::uint16_t keyScannerWord = checker->CheckKeyScanner();
    checker->PrintResults();
    mMcuResults = checker->GetResults();

    const bool flash = !options.neverFlashFirmware && (options.forceFlashFirmware || checker->NeedsFlashing());
    if (!flash) {
        if (checker->NeedsFlashing())
            std::printf("Firmware check: flashing suppressed by --no-flash-firmware\n");
        return keyScannerWord;
    }

    std::printf("Flashing micro-controller firmware%s\n", options.forceFlashFirmware ? " (forced)" : "");
    std::fflush(stdout);
    bool written = false;
    if (auto* productInterface = dynamic_cast<ProductBaseWithBonjour*>(product)) {
        written = productInterface->FlashMicroControllerFirmware();
    } else {
        FirmwareUpdate update;
        if (BeginFirmwareUpdate(update))
            written = FlashMicroControllers(update, GetFirmwarePrefix());
        EndFirmwareUpdate(update);
    }
    if (written)
        std::printf("Success: micro-controller firmware flashed\n");
    else
        std::fprintf(stderr, "ERROR: micro-controller firmware not fully flashed\n");

    // The controllers run their (new) firmware now; what they report counts.
    startMode = checker->CheckPanels();
    keyScannerWord = checker->CheckKeyScanner();
    checker->PrintResults();
    mMcuResults = checker->GetResults();
    return keyScannerWord;
}

int MainApp::Main(int argc, char** argv)
{
    const std::string programName = ProgramName(argc, argv);

    // 1. The command line.
    const CommandLineOptions options = ParseCommandLine(argc, argv);
    if (options.showHelp) {
        std::fputs(FormatUsage(programName).c_str(), stdout);
        return 0;
    }
    if (options.showVersion) {
        std::printf("TovikSynth version %s\n", GetVersionText().c_str());
        return 0;
    }
    if (!options.IsValid()) {
        std::fprintf(stderr, "ERROR: %s\n", options.error.c_str());
        std::fputs(FormatUsage(programName).c_str(), stderr);
        return 1;
    }

    // 2. One instance at a time.
    InstanceLock lock;
    std::string lockMessage;
    if (!lock.Acquire(std::string(), lockMessage)) {
        std::fprintf(stderr, "ERROR: %s\n", lockMessage.c_str());
        return 1;
    }

    // 3. Every thread the program starts gets this stack unless it asks otherwise.
    Thread::SetDefaultStackSize(Thread::kDefaultStackSize);
    // The sink, and with it whether the threads may take real-time
    // scheduling: known before the first thread starts.
    const AudioDriverSettings audioSettings = AudioDriverSettings::FromEnvironment();
    RealtimeScheduling::SetRealtimeAllowed(audioSettings.realtime);

    // The controllers the links, resets and firmware update use.
    std::unique_ptr<MicroControllers> controllers;
    if (HasMicroControllers()) {
        controllers = CreateMicroControllers(GetExpectedFirmwareVersions());
        MicroControllers::Install(controllers.get());
    }

    // 4. The reset rule.
    if (controllers && !options.noResetMicroControllers)
        ResetMicroControllers(StartupReset::ModeForUptime(StartupReset::ReadUptimeSeconds()));

    // 5. Signals.
    SignalHandling::Install();

    // 6. The product and the firmware.
    std::unique_ptr<EngineProduct> product = CreateProduct();
    auto* productInterface = dynamic_cast<ProductBaseWithBonjour*>(product.get());
    int startMode = 0;
    std::uint16_t keyScannerWord = 0;
    if (controllers)
        keyScannerWord = CheckAndFlashFirmware(options, startMode, product.get());
    // The keyboard is known before the engine context is built.
    if (productInterface)
        productInterface->SetKeyScannerWord(keyScannerWord);
    if (productInterface && startMode == 1)
        productInterface->WriteUsbGadgetIdentity();
    std::fflush(stdout);

    // 7. The engine context and the engine. Parameters make real
    // modulations, and the modulators and zones their models, from here on.
    EngineComponents::RegisterMakers();
    // This instrument's answers to its programs; made before the context so
    // that it outlives every program.
    auto programProduct = std::make_unique<TovikProgramProduct>();
    ProgramProduct* productPrograms = GetProgramProduct(product.get());
    // The sound library's records for program changes from the database;
    // made before the context so that it outlives every loader.
    auto programRecords = std::make_unique<ProgramChangeLibraryRecords>();
    // The server's multicast DNS announcements go through the Avahi daemon;
    // made before the context so that it outlives the server.
    auto announcer = std::make_unique<AvahiServiceAnnouncer>();
    EngineContext::Options contextOptions;
    if (productInterface && productInterface->GetVoiceCount() > 0)
        contextOptions.voiceCount = productInterface->GetVoiceCount();
    if (GetPcmHeapMegabytes() > 0)
        contextOptions.pcmHeapMegabytes = GetPcmHeapMegabytes();
    auto context = std::make_unique<EngineContext>(contextOptions);
    // The main thread works on the object tree for as long as the context lives.
    Context::sContext = context.get();
    ProgramProduct::Install(*context, productPrograms ? productPrograms : programProduct.get());
    if (productInterface)
        ProductBaseWithBonjour::Install(*context, productInterface);
    Engine& engine = context->GetEngine();
    // The layers' components: the arpeggiator events, the wave sequencer's
    // per-note records, the vector envelopes, "Programs" and "Performances";
    // then the records program changes from the database read.
    EngineComponents::InstallPools(*context);
    ProgramChangeServices::Install(*context, programRecords.get());
    // The mixer's components after the engine's own, its budget, its stage
    // in the block schedule.
    auto mixer = std::make_unique<DefaultMixer>(*context);
    mixer->Start();
    // The sounding-track manager, after the pools and the mixer it reaches:
    // the sounding performances' stage in the block schedule, the voice
    // pool's steal handler and the fixed-cost budgets' cost freer.
    SstManager& soundingTracks = SstManager::Install(*context);
    soundingTracks.SetVoicePool(&context->GetVoicePool());
    {
        EngineStages stages = context->GetBlockSchedule().GetStages();
        stages.soundingTracks = &soundingTracks;
        context->GetBlockSchedule().SetStages(stages);
    }
    // The scale table over the sound library's scale records (the context
    // has opened the database: they load now, and again whenever the
    // library opens it anew) and the global scale settings' refreshes.
    auto scales = std::make_unique<DefaultScaleSettings>(*context);
    // "|System Preferences", read from its file when the engine starts.
    SystemPreferences::Options preferencesOptions;
    preferencesOptions.hasAftertouch = product ? product->HasAftertouch() : true;
    preferencesOptions.versionText = GetVersionText();
    preferencesOptions.refreshScaleSettings = scales->GetRefreshFunction();
    preferencesOptions.resetChannelValues = [&soundingTracks] { soundingTracks.ResetChannelValues(); };
    if (productInterface) {
        // One rule names the server: the product's device name.
        preferencesOptions.setDeviceNumber = [productInterface](int number) {
            productInterface->SetDeviceNumber(static_cast<std::uint32_t>(number));
        };
        preferencesOptions.networkInterface = productInterface->GetNetworkInterfaceName();
    }
    auto preferences = std::make_unique<SystemPreferences>(std::move(preferencesOptions));
    scales->Connect(*preferences);
    soundingTracks.SetSystemPreferences(preferences.get());
    SystemPreferencesSeam preferencesSeam(*preferences);
    preferencesSeam.ConnectMidiSync(engine, context->GetMidiSyncManager());
    // The RPC server: a component of the context, so it goes before the
    // context's own members; the engine starts and stops it.
    // The object service finds the context's pools through a component made
    // before the server, so that it outlives the server's workers.
    ContextObjectPools& objectPools = context->GetComponents().Emplace<ContextObjectPools>(*context);
    QRBServer& server = context->GetComponents().Emplace<QRBServer>(*context);
    server.SetObjectPoolFinder(&objectPools);
    // The performances' notices (mixer feedback, synth running) go out
    // through the server's notification socket.
    context->GetComponents().Adopt<ServerNoticePublisher>(std::make_unique<ServerNoticeRelay>(server));
    server.SetServiceAnnouncer(announcer.get());
    preferences->SetServicePublisher(&server);
    server.SetProduct(dynamic_cast<ServerProduct*>(product.get()));
    EngineServices services = engine.GetServices();
    services.product = product.get();
    services.preferences = &preferencesSeam;
    services.server = &server;
    services.soundingTracks = &soundingTracks;
    engine.SetServices(services);
    Engine::StartOptions startOptions;
    startOptions.apiPort = options.apiPort;
    startOptions.startMode = startMode;
    // A product chooses its start-up performance when the sound data has
    // loaded; the engine is held until the selector is in place.
    if (productInterface)
        engine.SetHold(true);
    if (!engine.Start(startOptions))
        std::fprintf(stderr, "ERROR: the engine did not start completely\n");
    if (productInterface) {
        PerformanceSelect::Install(*context, context->GetServerRoot());
        engine.SetHold(false);
    } else {
        // The start-up performance, once the preload the start queued is done.
        DefaultPerformanceStart::Start(*context);
    }
    // The front panel, once the engine has started and the current
    // performance's selector is there; the emulated panel's control socket.
    MainAppPanel* panel = GetPanel(product.get());
    if (panel != nullptr && startMode != 0) {
        // The test modes' start-up checks, for the factory test page.
        StartupSelfTests::HeapMemory memory;
        StartupSelfTests::DeviceStorage storage;
        const StartupSelfTests::Results checks = StartupSelfTests::Run(
            startMode, GetPcmHeapMegabytes() > 0 ? static_cast<std::size_t>(GetPcmHeapMegabytes()) << 20 : 0, memory,
            FileSystem::GetInstance()->GetRootPath(), storage);
        if (StartupSelfTests::RunsInStartMode(startMode)) {
            std::printf("%s\n", StartupSelfTests::Summary(checks).c_str());
            if (!checks.ramPassed)
                std::fprintf(stderr, "ERROR: RAM check: %s\n", checks.ramError.c_str());
            if (!checks.storagePassed)
                std::fprintf(stderr, "ERROR: storage check: %s\n", checks.storageError.c_str());
        }
        panel->SetStartupResults(checks.ramPassed, checks.storagePassed, mMcuResults);
    }
    if (panel != nullptr)
        panel->Start();
    std::unique_ptr<PanelScriptSocket> panelSocket;
    if (panel != nullptr && controllers && panel->GetScriptHost() != nullptr)
        panelSocket = PanelScriptSocket::FromEnvironment(*controllers, *panel->GetScriptHost());

    // 8. MIDI ports, audio, the key-scanner link, "Main Audio".
    auto midi = std::make_unique<MidiDeviceManager>(engine.GetExternalMidi(), MidiPortSelection(options.midiPort));
    Context* contextForThreads = context.get();
    midi->SetThreadHooks([contextForThreads] { Context::sContext = contextForThreads; },
                         [] { Context::sContext = nullptr; });
    midi->AddSystemSources();
    if (!midi->Start())
        std::fprintf(stderr, "ERROR: MIDI input did not start\n");

    std::unique_ptr<AudioDriver> audio = OpenAudioDriver(audioSettings);
    std::printf("Audio output: %s\n", audio->GetName());
    auto audioDevice = std::make_unique<AudioDriverBlockDevice>(*audio);

    std::unique_ptr<KeyScannerLink> keyScanner;
    SystemPreferences* preferencesForKeys = preferences.get();
    KeyScannerInput keyboard([preferencesForKeys] { return preferencesForKeys->GetGlobalMidiChannel(); },
                             [panel](float pressure) {
                                 if (panel != nullptr)
                                     panel->HandleAftertouch(pressure);
                             });
    if (controllers && controllers->GetUart()) {
        keyScanner = std::make_unique<KeyScannerLink>(controllers->GetUart());
        if (!keyScanner->Open()) {
            std::fprintf(stderr, "ERROR: the key-scanner link did not open\n");
            keyScanner.reset();
        }
    }
    if (keyScanner) {
        engine.ListenTo(keyboard.GetDevice());
        keyboard.Install();
    }

    auto audioLoop = std::make_unique<RealtimeEngineDriver>(context->GetBlockSchedule(), *audioDevice);
    if (!audioLoop->Start())
        std::fprintf(stderr, "ERROR: the audio loop did not start\n");

    // 9. The sound data, shown from its progress item, then the loop.
    ShowSoundDataLoading(*context);
    // A client's Quit shuts down as SIGTERM does.
    while (!SignalHandling::IsQuitRequested() && !IsPowerOffRequested() && !server.IsQuitRequested() &&
           !(panel != nullptr && panel->IsPowerOffDue()))
        SignalHandling::WaitForQuit(kMainLoopSleepMs);
    // The panel's automatic power-off, or a page's: the machine powers off as
    // for a request.
    if (panel != nullptr && panel->IsPowerOffDue())
        RequestPowerOff();

    // 10. The teardown, in order.
    std::printf("Shutting down ...\n");
    std::fflush(stdout);
    if (panel != nullptr) {
        panel->Stop();
        panel->ShowShutdownScreen(!IsPowerOffRequested());
        panel->Flush(kPanelFlushTimeoutMs);
        SaveExitPicture(controllers.get(), panelSocket.get(), *panel);
    }
    if (panelSocket) {
        panelSocket->Close();
        panelSocket.reset();
    }
    // The performances let go while audio still runs, so their last blocks
    // fade out rather than stop.
    {
        ObjectTreeLock::WriteGuard treeLock(context->GetObjectTreeLock());
        soundingTracks.ShutdownPerformances();
    }
    soundingTracks.DeactivateAllPerformances();
    std::this_thread::sleep_for(std::chrono::milliseconds(SstManager::kShutdownPauseMs));
    audioLoop->Stop();
    audioLoop.reset();
    if (keyScanner) {
        keyboard.Remove();
        engine.StopListeningTo(keyboard.GetDevice());
        keyScanner->Close();
        keyScanner.reset();
    }
    audio->Close();
    audioDevice.reset();
    audio.reset();
    midi->Stop();
    midi.reset();
    engine.Stop();
    soundingTracks.SetSystemPreferences(nullptr);
    {
        EngineStages stages = context->GetBlockSchedule().GetStages();
        stages.soundingTracks = nullptr;
        context->GetBlockSchedule().SetStages(stages);
    }
    preferencesSeam.DisconnectMidiSync();
    preferences->SetServicePublisher(nullptr);
    scales->Disconnect();
    // Makes a pending write, then leaves the tree before the context goes.
    preferences.reset();
    scales.reset();
    mixer->Stop();
    mixer.reset();
    context.reset();
    Context::sContext = nullptr;
    product.reset();
    MicroControllers::Install(nullptr);
    controllers.reset();
    DeletedAtShutdown::DeleteAll();

    if (IsPowerOffRequested())
        SystemUtil::PowerOff();
    lock.Release();
    std::fflush(stdout);
    std::fflush(stderr);
    return 0;
}

} // namespace Quorvane::TovikPi
