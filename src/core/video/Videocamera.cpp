/*
 * Models a camera that sits on a recorder's camera port and holds one of its channels. Create
 * refuses a recorder with no free channel, Setup picks the channel, and SetChannelIndex swaps
 * channels so that two cameras do not end up on one. The public setters finish a real change with
 * DoChange and do nothing for an unchanged value. The presets live in a set that DoCreate makes
 * and DoDestroy destroys.
 */
#include "core/video/Videocamera.h"

#include "core/hardware/Port.h"
#include "core/video/Dvr.h"
#include "core/video/VideoReaction.h"
#include "rtl/Exception.h"

#include <cstdio>

namespace kord {

int32_t _Videocamera = -1;
int32_t _Videocamera_ChannelIndex = -1;
int32_t _Videocamera_PtzEnabled = -1;
int32_t _Videocamera_Presets = -1;
int32_t _Videocamera_ExternalId = -1;

// At least two digits, padded with zeros: 1 becomes 01 and 64 stays 64.
const char* const SPresetFmt = "%2.2d";
const char* const SNoFreeDvrChannel = "The DVR has no free channel for another camera";

static TAutoInitMetadata<TVideocamera> VideocameraMetadata;

void TVideocamera::InitMetadata() {
    RegisterModelClass<TVideocamera, TDevice>(_Videocamera, "TVideocamera")
        .Integer(_Videocamera_ChannelIndex, &TVideocamera::FChannelIndex, "FChannelIndex")
        .Boolean(_Videocamera_PtzEnabled, &TVideocamera::FPtzEnabled, "FPtzEnabled")
        .Object<TModelSet>(_Videocamera_Presets, &TVideocamera::FPresets, "FPresets")
        .String(_Videocamera_ExternalId, &TVideocamera::FExternalId, "FExternalId");
}

TVideocamera* TVideocamera::Create(TModelSet* set, const std::string& name, TDvr* dvr) {
    TPort* port = nullptr;
    if (dvr) {
        // Channels count from 1, so 0 means that none is free.
        if (dvr->GetFreeChannelIndex() == 0) throw EAssertionFailed(SNoFreeDvrChannel);
        port = dvr->GetVideoPort();
    }
    // After the name the values stand in Setup's order: no driver, the port, both ids 0, version
    // -1 and nothing driver-specific.
    return CreateDevice<TVideocamera>(set, name, nullptr, port, 0, 0, -1, nullptr);
}

void TVideocamera::DoCreate(TModelSet* set, const std::string& name) {
    TDevice::DoCreate(set, name);
    FPresets = TModelSet::Create(this, _ModelObject, false);
}

void TVideocamera::Setup(std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId,
                         int32_t logicalId, int32_t version, TOBPersistent* driverSpecific) {
    // The channel is chosen before the camera joins the port.
    auto* dvr = port ? dynamic_cast<TDvr*>(port->GetOwnerDevice()) : nullptr;
    // Without a port, or on a port whose owner is not a recorder, the channel is 0.
    const int32_t channel = dvr ? dvr->GetFreeChannelIndex() : 0;
    TDevice::Setup(std::move(driver), port, slavePhysicalId, logicalId, version, driverSpecific);
    FChannelIndex = channel;
}

void TVideocamera::DoDestroy() {
    // Runs from the end because destroying a reaction may shorten the list; those already in
    // destruction are left alone.
    for (int32_t i = VideoReactions ? VideoReactions->GetCount() - 1 : -1; i >= 0; --i)
        if (auto* reaction = VideoReactions->GetItemsAs<TVideoReaction>(i);
            reaction && reaction->GetVideocamera() == this && reaction->GetState() != osDestruction)
            reaction->Destroy();
    if (FPresets && FPresets->GetState() != osDestruction) FPresets->Destroy();
    TDevice::DoDestroy();
}

TDvr* TVideocamera::GetDvr() const {
    return dynamic_cast<TDvr*>(GetParentDevice());
}

void TVideocamera::SetChannelIndex(int32_t channel) {
    if (channel == FChannelIndex) return;
    const int32_t old = FChannelIndex;
    BeforeChange(_Videocamera_ChannelIndex);
    // With this camera on channel 2 and another on 5, a call with 5 moves the other to 2 and then
    // this one to 5.
    if (TDvr* dvr = GetDvr())
        if (TVideocamera* holder = dvr->GetCameras(channel); holder && holder != this) {
            holder->BeforeChange(_Videocamera_ChannelIndex);
            holder->FChannelIndex = old;
            holder->DoChange(nmChanged);
        }
    FChannelIndex = channel;
    DoChange(nmChanged);
}

void TVideocamera::SetPtzEnabled(bool value) {
    if (!SetField(_Videocamera_PtzEnabled, FPtzEnabled, value)) return;
    DoChange(nmChanged);
    // Existing presets survive switching off and on again, since the defaults are made just for an
    // empty set.
    if (!FPtzEnabled || !FPresets || FPresets->GetCount() > 0) return;
    for (int32_t i = 1; i <= DefaultPresetCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, SPresetFmt, i);
        TModelObject::Create(FPresets, name);
    }
}

void TVideocamera::SetExternalId(const std::string& value) {
    if (SetField(_Videocamera_ExternalId, FExternalId, value)) DoChange(nmChanged);
}

} // namespace kord
