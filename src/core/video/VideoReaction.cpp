#include "core/video/VideoReaction.h"

#include "core/access/AccessPoint.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/Root.h"
#include "core/video/Videocamera.h"

namespace kord {

int32_t _VideoReaction = -1;
int32_t _VideoReaction_Target = -1;
int32_t _VideoReaction_Videocamera = -1;
int32_t _VideoReaction_PtzCommand = -1;

TModelSet* VideoReactions = nullptr;

static TAutoInitMetadata<TVideoReaction> VideoReactionMetadata;
static TRootInitialization VideoReactionsInitialization(InitializeVideoReactions,
                                                        [] { VideoReactions = nullptr; });

void TVideoReaction::InitMetadata() {
    RegisterModelClass<TVideoReaction, TModelObject>(_VideoReaction, "TVideoReaction")
        .Object<TModelObject>(_VideoReaction_Target, &TVideoReaction::FTarget, "FTarget")
        .Object<TVideocamera>(_VideoReaction_Videocamera, &TVideoReaction::FVideocamera, "FVideocamera")
        .String(_VideoReaction_PtzCommand, &TVideoReaction::FPtzCommand, "FPtzCommand");
}

// A reaction is filled in while it is new; should a stored one be changed, the change is recorded
// like any other so that it is not lost.
void TVideoReaction::SetTarget(TModelObject* target) {
    if (SetField(_VideoReaction_Target, FTarget, target)) DoChange(nmChanged);
}

void TVideoReaction::SetVideocamera(TVideocamera* camera) {
    if (SetField(_VideoReaction_Videocamera, FVideocamera, camera)) DoChange(nmChanged);
}

void TVideoReaction::SetPtzCommand(const std::string& command) {
    if (SetField(_VideoReaction_PtzCommand, FPtzCommand, command)) DoChange(nmChanged);
}

TVideoReaction* TVideoReaction::GetReaction(TModelObject* target) {
    if (!target) return nullptr;
    for (int32_t i = 0; VideoReactions && i < VideoReactions->GetCount(); ++i)
        if (auto* reaction = VideoReactions->GetItemsAs<TVideoReaction>(i);
            reaction && reaction->FTarget == target)
            return reaction;
    // A physical access point shows what the door's logical point that it serves shows.
    if (auto* point = dynamic_cast<TPhysicalAccessPoint*>(target))
        if (TPhysicalDoor* door = point->GetPhysicalDoor())
            if (TAccessPoint* logical = door->GetCorrespondAccessPoint(point)) return GetReaction(logical);
    return nullptr;
}

void InitializeVideoReactions() {
    VideoReactions = ProvideRootCollection<TModelSet>(_VideoReaction, [] {
        TVideoReaction::InitMetadata();
        return TModelSet::Create(nullptr, _VideoReaction, true);
    });
}

} // namespace kord
