#include "Products/Tessal8/Product/Tessal8ProductServiceHost.h"

#include "Bank/Performance.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "Modules/Effects/ParametricEQ/EffectParametricEQ.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Mixer/AudioOutputChannel.h"
#include "SubRate/Mixer/InsertEffectGroup.h"
#include "rpcz/Server/Server.h"

namespace Quorvane::Tessal8 {

Tessal8ProductServiceHost::Tessal8ProductServiceHost(Server& server) : EngineProductServiceHost(server) {}

void Tessal8ProductServiceHost::ReadMasterEQBands(EqBands& bands)
{
    Performance* performance = GetSoundingPerformance();
    if (performance == nullptr)
        return;
    AudioOutputChannel* main = performance->GetAudioOutputs().GetChannel(0);
    if (main == nullptr)
        return;
    ProductBaseWithBonjour* product = ProductBaseWithBonjour::Find(GetServer().GetContext());
    const int index = product != nullptr ? product->GetMasterEQIndex() : 0;
    InsertEffectGroup& inserts = main->GetPreFaderEffects().GetInsertEffects();
    if (index < 0 || index >= inserts.GetSlotCount())
        return;
    DynamicInsertEffect* slot = inserts.GetSlot(index);
    auto* eq = slot != nullptr ? dynamic_cast<EffectParametricEQ*>(slot->GetEffect()) : nullptr;
    if (eq == nullptr)
        return;
    // The output's own blocks compute the inserts without a voice vector.
    const EffectParametricEQ::BandSections sections = eq->ComputeBandCoefficients(nullptr);
    for (std::size_t i = 0; i < sections.size() && i < bands.size(); ++i)
        bands[i] = {sections[i].b0, sections[i].b1, sections[i].b2, sections[i].a1, sections[i].a2};
}

} // namespace Quorvane::Tessal8
