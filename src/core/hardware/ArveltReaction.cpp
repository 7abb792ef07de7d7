/*
 * Registers the reaction rule class with the model's metadata, tying each field to a column id and
 * to the name it is stored under. The class declares getters but no setters.
 */
#include "core/hardware/ArveltReaction.h"

#include "core/hardware/Controller.h"

namespace kord {

int32_t _ArveltReaction = -1;
int32_t _ArveltReaction_Controller = -1;
int32_t _ArveltReaction_EventIndex = -1;
int32_t _ArveltReaction_ActionIndex = -1;
int32_t _ArveltReaction_OutputIndex = -1;
int32_t _ArveltReaction_Time = -1;
int32_t _ArveltReaction_Command = -1;

// The ids above are initialised with constants, so they already hold -1 when this static object is
// constructed at load time, and no later initialisation can overwrite ids that registration has
// given out.
static TAutoInitMetadata<TArveltReaction> ArveltReactionMetadata;

// Two of the stored names lack the leading F; the columns are named after them as stored.
void TArveltReaction::InitMetadata() {
    RegisterModelClass<TArveltReaction, TModelObject>(_ArveltReaction, "TArveltReaction")
        .Object<TController>(_ArveltReaction_Controller, &TArveltReaction::FController, "FController")
        .Integer(_ArveltReaction_EventIndex, &TArveltReaction::FEventIndex, "EventIndex")
        .Integer(_ArveltReaction_ActionIndex, &TArveltReaction::FActionIndex, "FActionIndex")
        .Integer(_ArveltReaction_OutputIndex, &TArveltReaction::FOutputIndex, "OutputIndex")
        .Integer(_ArveltReaction_Time, &TArveltReaction::FTime, "FTime")
        .String(_ArveltReaction_Command, &TArveltReaction::FCommand, "FCommand");
}

} // namespace kord
