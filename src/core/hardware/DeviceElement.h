#pragma once
// An element of a device (a reader, input, output, fuse or access point of a controller): a handled
// element with its device, its index among the device's elements of its kind and the driver's caption.
// Its state requests reach the driver through the device.
#include "core/hardware/HandledElement.h"

#include <string>

namespace kord {

class TDevice;

// State words of the elements: the mode in the low byte, the flag set above it (only the flags the
// class defines, given by mask, are carried).
inline uint32_t ElementStateMode(int32_t word) {
    return static_cast<uint32_t>(word) & 0xFF;
}
inline uint32_t ElementStateFlags(int32_t word, uint32_t mask) {
    return (static_cast<uint32_t>(word) >> 8) & mask;
}
inline int32_t ElementStateWord(uint32_t mode, uint32_t flags, uint32_t mask) {
    return static_cast<int32_t>((mode & 0xFF) | ((flags & mask) << 8));
}

// The state operations of a handled element class whose word holds a mode and the flags of Mask; Self
// is the class (a THandledElement descendant).
template <class Self, class Mode, uint32_t Mask>
class TStateCoding {
public:
    static Mode DecodeMode(int32_t word) { return static_cast<Mode>(ElementStateMode(word)); }
    static uint32_t DecodeStates(int32_t word) { return ElementStateFlags(word, Mask); }
    static void HardwareStateToState(int32_t word, Mode& mode, uint32_t& states) {
        mode = DecodeMode(word);
        states = DecodeStates(word);
    }
    static int32_t StateToHardwareState(Mode mode, uint32_t states) {
        return ElementStateWord(mode, states, Mask);
    }

    Mode GetMode() const { return DecodeMode(Element().GetHardwareState()); }
    uint32_t GetStates() const { return DecodeStates(Element().GetHardwareState()); }
    // Each keeps the other part of the word.
    void SetMode(Mode mode) { Element().SetHardwareState(StateToHardwareState(mode, GetStates())); }
    void SetStates(uint32_t states) { Element().SetHardwareState(StateToHardwareState(GetMode(), states)); }
    void UpdateState(Mode mode, uint32_t states, TStateUpdateFlag flag) {
        Element().UpdateHardwareState(StateToHardwareState(mode, states), flag);
    }

private:
    Self& Element() { return static_cast<Self&>(*this); }
    const Self& Element() const { return static_cast<const Self&>(*this); }
};

extern int32_t _DeviceElement;
extern int32_t _DeviceElement_Device;
extern int32_t _DeviceElement_DeviceIndex;
extern int32_t _DeviceElement_Caption;

class TDeviceElement : public THandledElement {
public:
    static void InitMetadata();

    // A new element of the class (a registered TDeviceElement descendant) in the set (none: in the
    // device's storage), belonging to the device, with its caption and index.
    static TDeviceElement* CreateElement(TDevice* device, int32_t classId, TModelSet* set,
                                         const std::string& name, const std::string& caption, int32_t index);

    TDevice* GetDevice() const { return FDevice; }
    // -1 until set.
    int32_t GetDeviceIndex() const { return FDeviceIndex; }
    const std::string& GetCaption() const { return FCaption; }

    // Only where the element's device is managed here: an element that no driver drives keeps its
    // requests waiting as remote calls.
    bool GetAcceptManagement() const override;
    void ApplyHardwareStateChanges() override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    TDevice* FDevice = nullptr;
    int32_t FDeviceIndex = -1;
    std::string FCaption;
};

} // namespace kord
