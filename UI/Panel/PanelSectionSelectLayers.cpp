/*
 * Turns a press in a consecutive run of inputs into a change of the panel's current layer. A press
 * must pass the active, mode and range checks; SelectLayer then stores the index, rebinds the
 * panel, updates the LEDs and publishes the change. A direct call to SelectLayer runs
 * BeforeSelectLayer but not AfterSelectLayer.
 */
#include "UI/Panel/PanelSectionSelectLayers.h"

#include "API/Message/ServerMessages.pb.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectBindingBase.h"
#include "UI/Panel/PanelObjectLed.h"
#include "rpcz/Server/Server.h"

namespace Quorvane {

PanelSectionSelectLayers::PanelSectionSelectLayers(PanelBase* panel, int count, int firstInput, int firstLed, int mode)
    : PanelSectionBase(panel)
    , mCount(count)
    , mFirstInput(firstInput)
    , mFirstLed(firstLed)
    , mMode(mode)
{
}

void PanelSectionSelectLayers::AttachInputs()
{
    for (int i = 0; i < mCount; ++i)
        ListenToInput(mFirstInput + i);
    if (PanelObjectLed* led = GetPanel()->GetLed(mFirstLed))
        led->SetColour(0, LedColour::On());
}

void PanelSectionSelectLayers::HandleLayerSwitch(PanelObjectInput* input, bool pressed)
{
    if (!pressed || !mActive || !PanelObjectBindingBase::ModeIsActive(mMode, GetPanel()->IsShifted()))
        return;
    // With mFirstInput 20 and mCount 4, input 22 gives index 2, while input 24 gives 4 and is
    // dropped.
    const int index = input->GetIndex() - mFirstInput;
    if (index < 0 || index >= mCount || index == mSelected)
        return;
    SelectLayer(index);
    AfterSelectLayer();
}

void PanelSectionSelectLayers::SelectLayer(int index)
{
    if (index == mSelected || index < 0 || index >= mCount)
        return;
    BeforeSelectLayer();
    // Stored before the rebinding, so GetSelected gives the new layer there; BeforeSelectLayer
    // still sees the old one.
    mSelected = index;
    GetPanel()->BindToCurrentLayer();
    if (mActive)
        ShowLayerLeds();
    if (Server* server = GetPanel()->GetServer()) {
        ZarnProtocolMessage::ServerPublishMessage message;
        message.set_object_id(kNotificationObjectId);
        message.mutable_panel_layer_selected()->set_layer_index(index);
        server->PublishMessage(message);
    }
}

void PanelSectionSelectLayers::ShowLayerLeds()
{
    for (int k = 0; k < mCount; ++k) {
        if (PanelObjectLed* led = GetPanel()->GetLed(mFirstLed + k))
            led->SetColour(0, k == mSelected ? LedColour::On() : LedColour::Off());
    }
}

} // namespace Quorvane
