#pragma once
// One free-logic reaction rule of an Arvelt slave controller: on a row of its event table, an output
// reacts with an action for a time.
#include "core/model/ModelObject.h"

namespace kord {

class TController;

extern int32_t _ArveltReaction;
extern int32_t _ArveltReaction_Controller;
extern int32_t _ArveltReaction_EventIndex;
extern int32_t _ArveltReaction_ActionIndex;
extern int32_t _ArveltReaction_OutputIndex;
extern int32_t _ArveltReaction_Time;
extern int32_t _ArveltReaction_Command;

class TArveltReaction : public TModelObject {
public:
    static void InitMetadata();

    TController* GetController() const { return FController; }
    int32_t GetEventIndex() const { return FEventIndex; }
    int32_t GetActionIndex() const { return FActionIndex; }
    int32_t GetOutputIndex() const { return FOutputIndex; }
    int32_t GetTime() const { return FTime; }
    const std::string& GetCommand() const { return FCommand; }

private:
    TController* FController = nullptr;
    int32_t FEventIndex = 0;
    int32_t FActionIndex = 0;
    int32_t FOutputIndex = 0;
    int32_t FTime = 0;
    std::string FCommand;
};

} // namespace kord
