#include "platform/DefaultMixer.h"

#include "Engine/Context/CpuInfo.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineContext.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerCostBudget.h"
#include "SubRate/Mixer/MixerEngineStage.h"

namespace Quorvane {

DefaultMixer::DefaultMixer(EngineContext& context) : mContext(context) {}

DefaultMixer::~DefaultMixer()
{
    Stop();
}

void DefaultMixer::Start()
{
    if (mStage != nullptr)
        return;
    // Each Install adds what it builds on when missing; in this order the
    // components go again in the reverse one, the mixer first.
    EffectAlgorithmManager& algorithms = EffectAlgorithmManager::Install(mContext);
    EffectSlotManager::Install(mContext);
    BusBufferSet::Install(mContext);
    mMixer = &Mixer::Install(mContext);
    mMixer->BuildAudioInputSourceDescriptor();

    // The effect costs count cycles of the same counter the budget is
    // measured in.
    CpuInfo& cpu = CpuInfo::GetInstance();
    if (!cpu.IsMeasured())
        cpu.MeasureCycleBudget();
    mBudget = MixerCostBudget::For(algorithms, cpu.GetCycleBudget()).Apply(mContext.GetSystemCost());

    EngineBlockSchedule& schedule = mContext.GetBlockSchedule();
    mStage = std::make_unique<MixerEngineStage>(*mMixer, schedule.GetVoiceOutputBuses());
    EngineStages stages = schedule.GetStages();
    stages.mixer = mStage.get();
    schedule.SetStages(stages);
}

void DefaultMixer::Stop()
{
    if (mStage == nullptr)
        return;
    EngineBlockSchedule& schedule = mContext.GetBlockSchedule();
    EngineStages stages = schedule.GetStages();
    if (stages.mixer == mStage.get()) {
        stages.mixer = nullptr;
        schedule.SetStages(stages);
    }
    mStage.reset();
}

} // namespace Quorvane
