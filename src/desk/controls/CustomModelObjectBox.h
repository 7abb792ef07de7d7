#pragma once
// Drop-down lists of model objects shown as one indented tree, a picture before each entry: access
// points, rooms, schedules, and the devices and desktop-reader ports a card can be enrolled on. A form
// designs a plain combo box and, when it is made, puts a model-object box in its place
// (ReplaceComboBox). A box follows the model: when this or another workstation adds, renames or deletes
// an object of the classes it lists, the list is made again and the selected object stays selected (a
// deleted one leaves nothing, or "<None>", selected).
#include "desk/common/MainThreadMailbox.h"

#include <QtCore/QSize>
#include <QtGui/QIcon>
#include <QtWidgets/QComboBox>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kord {

class TModelObject;
class TModelSet;

// Pictures by index, all of one width: what a box draws before its entries.
struct TImageList {
    int32_t Count = 0;
    int ImageWidth = 16;
    std::function<QIcon(int32_t index)> Icon;
};

// The main window's small pictures (every box is given these).
const TImageList* MainSmallImages();

// The indent of each level of the tree, in pixels.
inline constexpr int ModelObjectBoxIndent = 16;

class TCustomModelObjectBox : public QComboBox {
public:
    explicit TCustomModelObjectBox(QWidget* parent = nullptr);
    ~TCustomModelObjectBox() override;
    TCustomModelObjectBox(const TCustomModelObjectBox&) = delete;
    TCustomModelObjectBox& operator=(const TCustomModelObjectBox&) = delete;

    // Takes the design box's place (AssignFromControl), hides it, puts this box in the caller's
    // variable and selects entry 0.
    void ReplaceComboBox(QComboBox*& designBox);
    // Place, size, layout slot, parent, tab order and change handler of the control.
    virtual void AssignFromControl(QWidget* control);

    // Neither refills by itself.
    void SetImages(const TImageList* images) { FImages = images; }
    const TImageList* GetImages() const { return FImages; }
    void SetShowNone(bool value) { FShowNone = value; }
    bool GetShowNone() const { return FShowNone; }
    // Entries inserted in the order of their texts (without regard to case) instead of the tree's.
    void SetSorted(bool value) { FSorted = value; }
    bool GetSorted() const { return FSorted; }

    // Clears the list and fills it from the top; waits until the box's window exists.
    void Refill();
    bool GetRefillPending() const { return FRefillPending; }
    // Lists an object that has appeared in the model (its parents first); its index, -1 when refused.
    int32_t InsertObject(TModelObject* object);
    // Removes the object's entry with its subtree.
    void RemoveObject(TModelObject* object);

    TModelObject* GetItemObject(int32_t index) const;
    int32_t IndexOfObject(const TModelObject* object) const;
    TModelObject* GetSelectedObject() const { return GetItemObject(currentIndex()); }
    // Levels of the tree: 0 for a top object, -1 for none.
    int32_t GetLevel(TModelObject* object);
    // The level of the entry as it was when listed.
    int32_t GetItemLevel(int32_t index) const;
    // The picture of an entry's object (-1: none).
    virtual int32_t GetImageIndex(TModelObject* object);
    // A change that came while the list was dropped down is shown once it closes.
    void hidePopup() override;
    // How often the list has been filled (for tests).
    int64_t GetFillCount() const { return FFillCount; }

protected:
    // The children of the object (none: the top level), in display order.
    virtual std::vector<TModelObject*> GetChildren(TModelObject* parent) = 0;
    virtual TModelObject* GetParentObject(TModelObject* object) = 0;
    // Whether the object and its subtree are listed.
    virtual bool AcceptObject(TModelObject* object);

    // The box follows the objects of the class (and its subclasses) as the model changes.
    void FollowClass(int32_t classId);

    bool event(QEvent* event) override;

private:
    void AddSubtree(TModelObject* object);
    int32_t AddEntry(TModelObject* object);
    void InsertEntry(int32_t index, TModelObject* object);
    // After the model changed: the list made again, the selection kept.
    void ScheduleFollow();
    void Follow();
    void SelectAfterLoss(TModelObject* lost);

    const TImageList* FImages = nullptr;
    bool FRefillPending = false;
    bool FShowNone = false;
    bool FSorted = false;
    bool FFollowPending = false;
    bool FFollowAfterPopup = false;
    // Entry 0 was asked for before the list was filled.
    bool FSelectFirstOnFill = false;
    int64_t FFillCount = 0;
    std::vector<int32_t> FFollowedClasses;
};

// The access points of doors and door groups, each group's point with the same side of its member
// doors below it.
class TCustomAccessPointsBox : public TCustomModelObjectBox {
public:
    explicit TCustomAccessPointsBox(QWidget* parent = nullptr);
    int32_t GetImageIndex(TModelObject* object) override;

protected:
    std::vector<TModelObject*> GetChildren(TModelObject* parent) override;
    TModelObject* GetParentObject(TModelObject* object) override;
};

// Room groups and rooms as they nest.
class TCustomRoomsBox : public TCustomModelObjectBox {
public:
    explicit TCustomRoomsBox(QWidget* parent = nullptr);
    int32_t GetImageIndex(TModelObject* object) override;

protected:
    std::vector<TModelObject*> GetChildren(TModelObject* parent) override;
    TModelObject* GetParentObject(TModelObject* object) override;
};

// The schedules the operator may use.
class TCustomScheduleBox : public TCustomModelObjectBox {
public:
    explicit TCustomScheduleBox(QWidget* parent = nullptr);
    int32_t GetImageIndex(TModelObject* object) override;

protected:
    std::vector<TModelObject*> GetChildren(TModelObject* parent) override;
    TModelObject* GetParentObject(TModelObject* object) override;
};

class TAccessPointsBox : public TCustomAccessPointsBox {
public:
    using TCustomAccessPointsBox::TCustomAccessPointsBox;
};

class TRoomsBox : public TCustomRoomsBox {
public:
    using TCustomRoomsBox::TCustomRoomsBox;
};

class TScheduleBox : public TCustomScheduleBox {
public:
    using TCustomScheduleBox::TCustomScheduleBox;
};

// The picture of a desktop-reader port entry.
inline constexpr int32_t DesktopReaderPortImageIndex = 10;

// Where a card can be enrolled: first the desktop-reader ports of this workstation, then the enabled
// controllers with readers (free-logic slaves left out) and the local readers. The ports of USB-serial
// adapters are asked meanwhile, each on a thread of its own, whether a desktop reader is attached; one
// that answers is captioned "<Desktop reader - USB>" when the answer comes.
class TEnrollingDeviceBox : public TCustomModelObjectBox {
public:
    explicit TEnrollingDeviceBox(QWidget* parent = nullptr);
    // Waits for the probes still asking (half a second at most).
    ~TEnrollingDeviceBox() override;

    // Also takes the design box's "sorted" property.
    void AssignFromControl(QWidget* control) override;
    int32_t GetImageIndex(TModelObject* object) override;

    // The selected device; none for nothing or a port.
    TModelObject* GetDevice() const;
    // The selected port's number; 0 for nothing or a device.
    int32_t GetPort() const;
    // Selects the device's entry (nothing selected when it is not listed); none changes nothing.
    void SetDevice(TModelObject* device);
    // Selects the port's entry; 0 changes nothing.
    void SetPort(int32_t port);
    const std::vector<int32_t>& GetPorts() const { return FPorts; }
    // The caption of the port's entry as shown now.
    std::string GetPortCaption(int32_t port) const;

protected:
    std::vector<TModelObject*> GetChildren(TModelObject* parent) override;
    TModelObject* GetParentObject(TModelObject* object) override;

private:
    // The position of a port's entry object; -1 for any other object.
    int32_t PortEntryIndex(const TModelObject* object) const;

    // A probe's answer, on the main thread: the port's entry takes the caption.
    void SetPortCaption(size_t position, const std::string& caption);

    // One plain object per port, named by its caption; entry i stands for FPorts[i].
    std::vector<TModelObject*> FPortObjects;
    std::vector<int32_t> FPorts;
    // Where the probes leave their answers for the main thread.
    TMainThreadMailbox FCalls;
    std::vector<std::thread> FProbes;
};

// Shows the one object in an icon combo box: its name and picture, selected.
void SetComboBoxExObject(QComboBox* box, TModelObject* object);

} // namespace kord
