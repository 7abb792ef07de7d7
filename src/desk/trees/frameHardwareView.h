#pragma once
// The tree of the installation: computers, their ports and the devices behind them, each controller
// with its readers, inputs, outputs, fuses, doors and groups, elevators with their floors, and folders of
// rooms, plans, loops, loop indication types and scheduled management. Dropping moves a device to
// another port, a door or an elevator to another controller, a room into another group.
#include "desk/trees/frameFolderTreeView.h"

#include <functional>
#include <vector>

class QMenu;

namespace kord {

class TDevice;
class TPort;
class TRoom;

// DisplayedElements bits: the folders a hardware tree shows, and the external territory room.
inline constexpr uint8_t deUnpluggedUnits = 1;
inline constexpr uint8_t deRooms = 2;
inline constexpr uint8_t dePlans = 4;
inline constexpr uint8_t deLoops = 8;
inline constexpr uint8_t deLoopIndicationTypes = 16;
inline constexpr uint8_t deScheduledManagement = 32;
inline constexpr uint8_t deExternalTerritory = 64;
inline constexpr uint8_t DefaultDisplayedElements = 0x3F;

extern const char* const SUnpluggedUnits;            // "Unplugged units"
extern const char* const SRoomsFolder;               // "Rooms"
extern const char* const SPlansFolder;               // "Plans"
extern const char* const SLoopsFolder;               // "Loops"
extern const char* const SLoopIndicationTypesFolder; // "Loop indication types"
extern const char* const SScheduledManagementFolder; // "Scheduled management"

class TframeHardwareView : public TframeFolderTreeView {
public:
    explicit TframeHardwareView(QWidget* parent = nullptr);
    ~TframeHardwareView() override;

    void Activate() override;
    void Rebuild() override;

    uint8_t GetDisplayedElements() const { return FDisplayedElements; }
    void SetDisplayedElements(uint8_t elements) { FDisplayedElements = elements; }
    // Whether the object (or the collection a folder stands for) has a node here.
    bool IsObjectShown(const TOBPersistent* object) const;

    // May veto an object that the tree would show.
    std::function<void(TframeHardwareView& sender, TOBPersistent* object, bool& accept)> OnAcceptObject;

    TOBPersistent* GetNodeObject(QTreeWidgetItem* node) const override;
    QTreeWidgetItem* FindNode(const TOBPersistent* object) const override;

    QMenu* CreatePopupMenu() override;

protected:
    bool AcceptObject(TOBPersistent* object) override;
    void AddByClass(TOBPersistent* object, int flags) override;
    std::vector<QTreeWidgetItem**> FolderNodes() override;

    void UpdateObject(TOBPersistent* object) override;
    void Fill() override;
    void CreateRootNodes() override;
    void RegisterNotifications() override;
    bool DropObject(TModelObject* object, TOBPersistent* target, bool perform) override;
    bool CanRemoveEmptyParent(QTreeWidgetItem* node) override;

private:
    void AddDevice(TDevice* device, int flags);
    void AddPort(TPort* port, int flags);
    void AddElement(TModelObject* element, int flags);
    void AddDoor(TModelObject* door, int flags);
    void AddAccessPoint(TModelObject* point, int flags);
    void AddElevator(TModelObject* elevator, int flags);
    void AddRoom(TRoom* room, int flags);
    void AddInFolder(TModelObject* object, QTreeWidgetItem*& folder, uint8_t bit, int flags);
    QTreeWidgetItem* UnpluggedUnitsFolder();
    QTreeWidgetItem* RoomsFolder();
    bool PortShown(const TPort* port) const;

    uint8_t FDisplayedElements = DefaultDisplayedElements;
    QTreeWidgetItem* FUnpluggedUnitsNode = nullptr;
    QTreeWidgetItem* FRoomsNode = nullptr;
    QTreeWidgetItem* FPlansNode = nullptr;
    QTreeWidgetItem* FLoopsNode = nullptr;
    QTreeWidgetItem* FLoopIndicationTypesNode = nullptr;
    QTreeWidgetItem* FScheduledManagementNode = nullptr;
    bool FSerialDeviceEnabled = false;
};

} // namespace kord
