#pragma once
// The Control window: the live state of every controller, print-release reader, door and elevator the
// operator may see, and the commands given to them. Door commands go to the ticked doors, controllers
// are synchronised and sent special commands and firmware; each becomes a remote call that the
// controller service carries out (and checks against the posting operator's rights again). Rows follow
// the window notifier; a controller shows ", Busy" while a call on it is unfinished. The window also
// runs this workstation's part of the daily automatic synchronisation. One instance per program run.
#include "desk/monitoring/AutoSynchronization.h"
#include "rtl/Object.h"

#include <QtWidgets/QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QMenu;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kord {

class TDevice;
class TModelObject;

extern const char* const SStateWindowCaption;         // "Control window"
extern const char* const SBusy;                       // "Busy"
extern const char* const SSendingSpecialCommand;      // "Sending special command"
extern const char* const SSpecialCommandFailed;       // "Sending special command failed"
extern const char* const SInvalidFirmwareSize;        // "Invalid firmware file - size to big"
extern const char* const SDoorActionException;        // "Door action exception"
extern const char* const SDeviceSynchronizationError; // "Device synchronization error"

class TfrmStateInformation : public QWidget, public TObject {
public:
    // The largest firmware image a controller takes.
    static constexpr int64_t MaxFirmwareSize = 0x80000;
    static constexpr int AutoSynchronizationInterval = 30000;

    explicit TfrmStateInformation(QWidget* parent = nullptr);
    ~TfrmStateInformation() override;

    // The device whose state decides whether the object is listed: a controller or print reader itself,
    // an elevator's or door's controller, an access point's or input's device; none for the rest.
    static TDevice* GetOwningDevice(TModelObject* object);
    // Listed: its device's root is enabled and on a port, the operator may see the device, and the
    // device is no hub and no elevator slave.
    static bool IsShown(TModelObject* object);
    // The object whose row shows the object's state; none when no row does.
    static TModelObject* GetRowObject(TModelObject* object);
    // Brings the object's row up to date: filled, added or removed as its listing says.
    void RefreshObject(TModelObject* object);

    // Door command 0 to 8 to every ticked door, elevator and floor, in one transaction.
    void DoorCommand(int32_t code);
    // Ticks every door, sends them free pass and shows the doors.
    void FreePassAllDoors();
    // Synchronises the ticked (automatic: all) listed controllers, or the selected one without access
    // data; busy ones are left out.
    void SynchronizeDevices(bool automatic, bool loadAccess);
    // A special command to the selected controller (DBA only); a failure is shown, not raised.
    void SendSpecialCommand(int32_t code);
    // The image read whole from the file; a file above MaxFirmwareSize is refused.
    static std::vector<uint8_t> ReadFirmwareFile(const std::string& path);
    // Sends the image to every ticked, not busy device that takes firmware (DBA only).
    void SendFirmware(const std::vector<uint8_t>& image);
    // The type code and name shared by every ticked device; 0 and empty when they differ or none is.
    std::pair<int32_t, std::string> GetCheckedDeviceType() const;

    // One pass of the automatic synchronisation's timer.
    void AutoSynchronizationPass();
    TAutoSynchronization& AutoSynchronization() { return *FAutoSynchronization; }

    // The state rows and their objects, for the tests and the benchmark.
    QTreeWidgetItem* FindRow(const TModelObject* object) const;
    TModelObject* RowObject(const QTreeWidgetItem* item) const;
    // The sort order of two rows: negative, 0 or positive.
    static int CompareRows(TModelObject* a, const QString& captionA, TModelObject* b,
                           const QString& captionB);
    // Sets the tick of a row as a click on its check box does (an elevator's floors follow).
    void SetRowChecked(QTreeWidgetItem* item, bool checked);
    // What a double click on the row does (alt: with the Alt key held).
    void ToggleGroup(QTreeWidgetItem* item, bool alt);
    // Enables the commands by the operator's rights (as activation does).
    void UpdateCommandStates();
    // Fills the device menu's items for the current selection and ticks (as opening it does).
    void UpdateDeviceMenu();

    // The battery and signal pictures of an SRD slave controller by its readings.
    static int32_t BatteryImage(int32_t level);
    static int32_t SignalImage(int32_t strength);

    QTabWidget* PageControl1 = nullptr;
    QWidget* tsDevices = nullptr;
    QWidget* tsDoors = nullptr;
    QTreeWidget* lvStates = nullptr;
    QTreeWidget* lvDoors = nullptr;
    QToolButton* btnSynchronizeDevice = nullptr;
    QToolButton* btnFreePassAll2 = nullptr;
    QToolButton* btnLetIn = nullptr;
    QToolButton* btnLetOut = nullptr;
    QToolButton* btnDoorBurglary = nullptr;
    QToolButton* btnDoorFire = nullptr;
    QToolButton* btnDoorNormal = nullptr;
    QToolButton* btnFreePassAll = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Reboot1 = nullptr;
    QAction* AntipassbackReset1 = nullptr;
    QAction* Setfactorysettings1 = nullptr;
    QAction* Setconfiguration1 = nullptr;
    QAction* GetEEPROM1 = nullptr;
    QAction* GetLog = nullptr;
    QAction* Updatefirmware1 = nullptr;
    QMenu* ApbMenu1 = nullptr;
    QAction* ApbReset1 = nullptr;
    QAction* ApbStart1 = nullptr;
    QAction* ApbStop1 = nullptr;
    QMenu* pmDoors = nullptr;
    QAction* miFreepassEntrance = nullptr;
    QAction* miFreepassExit = nullptr;
    QAction* miEnableRemoteControl = nullptr;
    QAction* miDisableRemoteControl = nullptr;
    QTimer* tmAutoSynchronization = nullptr;
    // Whether the device menu opens on lvStates (the DBA permission).
    bool GetDeviceMenuAttached() const { return FDeviceMenuAttached; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class TRow;

    void CreateControls();
    void CreateMenus();
    void FillLists();
    void AddRow(TModelObject* object);
    void FillRow(QTreeWidgetItem* item, TModelObject* object);
    void DeleteRow(TModelObject* object);
    void RefreshCheckedControllers();
    void HandleNotification(int kind, TObject* object);
    void Select(TModelObject* object);
    void RowChanged(QTreeWidgetItem* item);
    void UpdateFirmware();
    // Every row of the list, in its order.
    static std::vector<QTreeWidgetItem*> Rows(const QTreeWidget* list);
    bool IsBusy(const TModelObject* object) const;

    std::unordered_map<const TModelObject*, QTreeWidgetItem*> FRows;
    bool FSelecting = false;
    bool FFilling = false;
    bool FDeviceMenuAttached = false;
    Qt::KeyboardModifiers FShift;
    std::unique_ptr<TAutoSynchronization> FAutoSynchronization;
};

} // namespace kord
