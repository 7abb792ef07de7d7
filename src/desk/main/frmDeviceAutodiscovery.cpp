/*
 * Keeps a list of recently announced devices in step with CheckedDevices and turns the checked
 * rows into database devices. Refresh runs before the dialog is shown, on every timer tick and
 * when the timeout changes; AddChecked runs on OK. A row stores its device as a raw pointer while
 * FListed holds a TKeepAlive for the same device, so a row and its entry have to come and go
 * together. Rows are looked up by that pointer rather than by position, because sorting moves
 * them.
 */
#include "desk/main/frmDeviceAutodiscovery.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/Device.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Comment.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/ObjectImages.h"
#include "link/framework/DeviceDriver.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>

namespace kord {

const char* const SDeviceAutodiscoveryCaption = "Device autodiscovery";
const char* const SRefreshAutodiscoveredError = "Refresh autodiscovered devices error";
const char* const SAutodiscoveredAdditionError = "Autodiscovered devices addition error";
const char* const SAutodiscoveryNoEthernetPort =
    "This computer has no Ethernet port to connect the discovered devices to.";

namespace {

// Column 0 of each row keeps its TCheckedDevice pointer under this role; RowDevice reads it back.
constexpr int CheckedDeviceRole = Qt::UserRole + 1;
// Times here are counted in days, so a timeout in seconds is divided by this before it is
// subtracted: 300 s is about 0.00347 of a day.
constexpr double SecondsPerDay = 86400;

// Takes the first local port of the host that bears the Ethernet name, or null when there is no
// host, no port set or no such port. The caller holds the model's read lock during the walk.
TPort* HostEthernetPort() {
    TPortSet* ports = Host ? Host->GetPorts() : nullptr;
    for (int32_t i = 0; ports && i < ports->GetCount(); ++i)
        if (auto* port = dynamic_cast<TLocalPort*>(ports->GetPorts(i));
            port && port->GetName() == SEthernetPortName)
            return port;
    return nullptr;
}

} // namespace

TfrmDeviceAutodiscovery::TfrmDeviceAutodiscovery(QWidget* parent) : QDialog(parent) {
    setObjectName("frmDeviceAutodiscovery");
    setWindowTitle(tr(SDeviceAutodiscoveryCaption));
    auto* layout = new QVBoxLayout(this);
    lblPrompt = new QLabel(tr("Please check discovered devices to add them to database"), this);
    lvDevices = new QTreeWidget(this);
    lvDevices->setObjectName("lvDevices");
    lvDevices->setRootIsDecorated(false);
    lvDevices->setHeaderLabels(
        {tr("Device name"), tr("Type"), tr("Version"), tr("Serial"), tr("ID"), tr("Master device")});
    for (const auto& [column, width] : {std::pair{0, 150}, {1, 110}, {2, 60}, {3, 120}, {4, 40}})
        lvDevices->setColumnWidth(column, width);
    lvDevices->setSortingEnabled(true);
    lvDevices->sortByColumn(0, Qt::AscendingOrder);
    auto* timeoutRow = new QHBoxLayout();
    timeoutRow->addWidget(new QLabel(tr("Discovery timeout, sec"), this));
    seDiscoveryTimeout = new QSpinBox(this);
    seDiscoveryTimeout->setObjectName("seDiscoveryTimeout");
    seDiscoveryTimeout->setRange(10, 65535);
    // The value is set before valueChanged is connected below, so building the dialog does not
    // start a Refresh.
    seDiscoveryTimeout->setValue(300);
    timeoutRow->addWidget(seDiscoveryTimeout);
    timeoutRow->addStretch();
    auto* buttons = new QHBoxLayout();
    btnAll = new QPushButton(tr("Check all"), this);
    btnNone = new QPushButton(tr("Check none"), this);
    btnOK = new QPushButton(tr("OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(btnAll);
    buttons->addWidget(btnNone);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addWidget(lblPrompt);
    layout->addWidget(lvDevices);
    layout->addLayout(timeoutRow);
    layout->addLayout(buttons);
    tmAutoRefresh = new QTimer(this);
    tmAutoRefresh->setInterval(10000);
    QObject::connect(tmAutoRefresh, &QTimer::timeout, this, [this] { Refresh(); });
    QObject::connect(seDiscoveryTimeout, &QSpinBox::valueChanged, this, [this] { Refresh(); });
    QObject::connect(btnAll, &QPushButton::clicked, this, [this] { CheckAll(true); });
    QObject::connect(btnNone, &QPushButton::clicked, this, [this] { CheckAll(false); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog closes only when AddChecked succeeds; after a failure it stays open with the
    // check marks as they were.
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] {
        if (AddChecked()) accept();
    });
    tmAutoRefresh->start();
    resize(620, 380);
}

// The rows go first, since they point at devices that the entries of FListed keep alive. When the
// client can't be locked, each TKeepAlive is moved to the heap and left there, so its release does
// not run against objects that went with the client.
TfrmDeviceAutodiscovery::~TfrmDeviceAutodiscovery() {
    lvDevices->clear();
    // the found devices are let go under the model's locks
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    if (client.Locked())
        FListed.clear();
    else
        for (auto& entry : FListed)
            (void)new TKeepAlive(std::move(entry.second)); // the client took its objects with it
}

// The pointer must be cast back to exactly the type Refresh cast to void*, because a void* carries
// no base-class adjustment. A null row, or one without the data, gives null.
TCheckedDevice* TfrmDeviceAutodiscovery::RowDevice(const QTreeWidgetItem* row) const {
    return row ? static_cast<TCheckedDevice*>(row->data(0, CheckedDeviceRole).value<void*>()) : nullptr;
}

// Compares addresses only and doesn't touch the device. Null means the device is not listed;
// deleting the returned item also takes it out of the tree.
QTreeWidgetItem* TfrmDeviceAutodiscovery::FindRow(const TCheckedDevice* device) const {
    for (int i = 0; i < lvDevices->topLevelItemCount(); ++i)
        if (RowDevice(lvDevices->topLevelItem(i)) == device) return lvDevices->topLevelItem(i);
    return nullptr;
}

void TfrmDeviceAutodiscovery::CheckAll(bool checked) {
    for (int i = 0; i < lvDevices->topLevelItemCount(); ++i)
        lvDevices->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void TfrmDeviceAutodiscovery::Refresh() {
    // With the default 300 seconds, a device last heard 301 seconds ago falls before this moment
    // and loses its row, while one heard 299 seconds ago stays.
    const double since = NowDateTime() - seDiscoveryTimeout->value() / SecondsPerDay;
    DoInTransaction(
        [&] {
            // Rows of records deleted meanwhile (added elsewhere) go.
            for (auto entry = FListed.begin(); entry != FListed.end();) {
                // The state can still be read after the record was deleted because the entry's
                // TKeepAlive holds the object.
                if (entry->second.Get()->GetState() != osDestruction) {
                    ++entry;
                    continue;
                }
                // The row goes before the entry, whose key is needed to find it. erase answers the
                // next entry, so the loop must not advance by itself here.
                delete FindRow(entry->first);
                entry = FListed.erase(entry);
            }
            for (int32_t i = 0; CheckedDevices && i < CheckedDevices->GetCount(); ++i) {
                TCheckedDevice* device = CheckedDevices->GetCheckedDevices(i);
                QTreeWidgetItem* row = FindRow(device);
                // Only the row and its keep-alive are dropped for a silent device; the record
                // stays in CheckedDevices. If it announces itself again, a later Refresh lists it
                // anew, unchecked.
                if (device->GetLastAnnounceTime() < since) {
                    if (row) {
                        delete row;
                        FListed.erase(device);
                    }
                    continue;
                }
                // A listed row is not rebuilt, so the operator's check mark survives the periodic
                // refresh.
                if (row) continue;
                // The item is filled before it joins the tree, so it is sorted in once with its
                // final texts.
                row = new QTreeWidgetItem();
                row->setData(0, CheckedDeviceRole, QVariant::fromValue(static_cast<void*>(device)));
                // Qt draws a check box only for an item whose check state was set, so this line
                // also makes the row checkable.
                row->setCheckState(0, Qt::Unchecked);
                row->setIcon(0, ImageIcon(GetObjectImageIndex(device)));
                row->setText(0, QString::fromStdString(device->GetName()));
                row->setText(1, QString::fromStdString(device->GetTypeName()));
                char version[24];
                // The second-lowest byte is the major number and the lowest the minor, padded to
                // three digits: 0x0105 becomes "1.005".
                std::snprintf(version, sizeof version, "%d.%.3d", (device->GetVersion() >> 8) & 0xFF,
                              device->GetVersion() & 0xFF);
                row->setText(2, version);
                row->setText(3, QString::fromStdString(device->GetSerial()));
                TPort* port = device->GetPort();
                // A device behind another device gets a master name, and an ID if its type calls
                // for one. When the port belongs to the host, or there is no port or owner, both
                // columns stay empty.
                if (port && port->GetOwnerDevice() && !dynamic_cast<THost*>(port->GetOwnerDevice())) {
                    const auto type = static_cast<uint32_t>(device->GetTypeCode());
                    if (!IsDeviceTypeWithGID(type) || IsDeviceTypeElevatorSlave(type))
                        row->setText(4, QString::number(device->GetSlavePhysicalId()));
                    row->setText(5, QString::fromStdString(port->GetOwnerDevice()->GetName()));
                }
                FListed.emplace(device, TKeepAlive(device));
                lvDevices->addTopLevelItem(row);
            }
        },
        SRefreshAutodiscoveredError, false);
}

bool TfrmDeviceAutodiscovery::AddChecked() {
    TPort* ethernet = nullptr;
    {
        TModelReadLock model;
        ethernet = HostEthernetPort();
    }
    if (!ethernet) {
        // Nothing could be connected: the operator learns why and the list stays for another try.
        Trace(SAutodiscoveryNoEthernetPort, tlError);
        ShowErrorBox(SAutodiscoveryNoEthernetPort);
        return false;
    }
    // The raw pointers stay valid through the transaction because FListed still holds every listed
    // device.
    std::vector<TCheckedDevice*> checked;
    for (int i = 0; i < lvDevices->topLevelItemCount(); ++i)
        if (lvDevices->topLevelItem(i)->checkState(0) == Qt::Checked)
            checked.push_back(RowDevice(lvDevices->topLevelItem(i)));
    // Kept local until the transaction has ended well, so a rollback never leaves FLastCreated
    // pointing at a device that was undone.
    TDevice* last = nullptr;
    try {
        DoInTransaction(
            [&] {
                const TRequestDriverProcedure requestDriver = GetRequestDriverProc();
                for (TCheckedDevice* device : checked) {
                    // The record may have been destroyed since the last Refresh, for instance when
                    // the device was added elsewhere.
                    if (device->GetState() == osDestruction) continue;
                    // The driver is held for the whole loop step because object is obtained from
                    // it and used below.
                    const auto driver = requestDriver ? requestDriver(device->GetTypeCode()) : nullptr;
                    TDeviceDriver* object = driver ? GetDriverObject(driver.get()) : nullptr;
                    // A type without a driver stays discovered.
                    if (!object) continue;
                    // A device found on a known port is created there; one without a port goes to
                    // the host's Ethernet port.
                    TPort* port = device->GetPort() ? device->GetPort() : ethernet;
                    TDevice* created =
                        object->CreateDevice(Devices->MakeUniqueName(device->GetName()), port,
                                             device->GetSlavePhysicalId(), 0, device->GetVersion());
                    if (created) {
                        created->SetSerial(device->GetSerial());
                        object->CreatePorts(created);
                        // Devices are created in the list's current order. Sorted by name with "A"
                        // and "C" checked, "C" ends up as the last one.
                        last = created;
                    }
                    device->Destroy();
                }
            },
            SAutodiscoveredAdditionError, true);
    } catch (const std::exception& e) {
        // Rolled back: nothing was created; the list stays for another try.
        ShowErrorBox(e.what());
        return false;
    }
    FLastCreated = last;
    // True does not promise a new device: with nothing checked, or only types without a driver,
    // FLastCreated is null and ShowDeviceAutodiscovery leaves the current object alone.
    return true;
}

void ShowDeviceAutodiscovery(QWidget* parent, const std::function<void(TDevice*)>& makeCurrent) {
    TfrmDeviceAutodiscovery dialog(parent);
    // Fills the list before it is shown; otherwise it would stay empty until the first timer tick
    // ten seconds later.
    dialog.Refresh();
    if (dialog.exec() == QDialog::Accepted && dialog.GetLastCreated() && makeCurrent)
        makeCurrent(dialog.GetLastCreated());
}

} // namespace kord
