#pragma once
// A command addressed to one element of a controller (a door command), posted where the hardware is not
// managed and carried out by the controller service through the controller's driver.
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/PhysicalDoorCommand.h"

namespace kord {

extern int32_t _ElementRemoteCall;
// The failure of a stored number that is no door command; the number follows.
extern const char* const SUnknownDoorCommand;
extern int32_t _ElementRemoteCall_Element;
extern int32_t _ElementRemoteCall_Command;

class TElementRemoteCall : public TOMRemoteCall {
public:
    static void InitMetadata();

    TModelObject* GetElement() const { return FElement; }
    void SetElement(TModelObject* element);
    int32_t GetCommand() const { return FCommand; }
    void SetCommand(int32_t command);

    // For a physical door with a controller: the controller's element command with the door, then
    // completed, or executing until the controller answered where its driver settles the call; a number
    // that is no door command fails the call. Anything else leaves the call pending and changes nothing.
    void Execute() override;

private:
    TModelObject* FElement = nullptr;
    int32_t FCommand = pdcNormal;
};

// Before the element (a door) is deleted, in the deleting transaction: the stored commands aimed at it go.
void DeleteElementCalls(const TModelObject& element);

} // namespace kord
