#pragma once
// Which camera, with which pan-tilt-zoom command, shows a model object (an access point, a door, a
// camera). Every reaction lives in the root collection VideoReactions.
#include "core/model/ModelSet.h"

#include <string>

namespace kord {

class TVideocamera;

extern int32_t _VideoReaction;
extern int32_t _VideoReaction_Target;
extern int32_t _VideoReaction_Videocamera;
extern int32_t _VideoReaction_PtzCommand;

class TVideoReaction : public TModelObject {
public:
    static void InitMetadata();

    TModelObject* GetTarget() const { return FTarget; }
    void SetTarget(TModelObject* target);
    TVideocamera* GetVideocamera() const { return FVideocamera; }
    void SetVideocamera(TVideocamera* camera);
    // Sent to the camera when the target is shown ("GotoPreset&PresetID=3"); empty for none.
    const std::string& GetPtzCommand() const { return FPtzCommand; }
    void SetPtzCommand(const std::string& command);

    // The first reaction aimed at the object. For a physical access point of a door without one of its
    // own, the reaction aimed at the door's logical access point that it serves.
    static TVideoReaction* GetReaction(TModelObject* target);

private:
    TModelObject* FTarget = nullptr;
    TVideocamera* FVideocamera = nullptr;
    std::string FPtzCommand;
};

// The root collection of every reaction (unique names); none before the root is initialised.
extern TModelSet* VideoReactions;
// Finds or creates VideoReactions. Registered with the root at load time.
void InitializeVideoReactions();

} // namespace kord
