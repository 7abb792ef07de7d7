#pragma once
// The devices that announced themselves on the network lately, for the operator to add: the list
// grows as announces come and loses what fell silent for longer than the timeout; the checked ones are
// created through their drivers, and the found-device records go.
#include "core/model/ModelSet.h"

#include <QtWidgets/QDialog>

#include <map>

class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kord {

class TCheckedDevice;
class TDevice;

extern const char* const SDeviceAutodiscoveryCaption;  // "Device autodiscovery"
extern const char* const SRefreshAutodiscoveredError;  // "Refresh autodiscovered devices error"
extern const char* const SAutodiscoveredAdditionError; // "Autodiscovered devices addition error"
extern const char* const SAutodiscoveryNoEthernetPort;

class TfrmDeviceAutodiscovery : public QDialog {
public:
    explicit TfrmDeviceAutodiscovery(QWidget* parent = nullptr);
    ~TfrmDeviceAutodiscovery() override;

    // Adds the rows of devices announced within the timeout and removes those announced earlier; rows
    // already listed stay as they are.
    void Refresh();
    // Creates the checked devices; false (nothing created, the operator told why) when they cannot be.
    bool AddChecked();
    // The device created last by AddChecked; none before.
    TDevice* GetLastCreated() const { return FLastCreated; }

    // The found device of a row.
    TCheckedDevice* RowDevice(const QTreeWidgetItem* row) const;

    QLabel* lblPrompt = nullptr;
    QTreeWidget* lvDevices = nullptr;
    QPushButton* btnAll = nullptr;
    QPushButton* btnNone = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QSpinBox* seDiscoveryTimeout = nullptr;
    QTimer* tmAutoRefresh = nullptr;

private:
    void CheckAll(bool checked);
    QTreeWidgetItem* FindRow(const TCheckedDevice* device) const;

    // The found devices of the rows, kept while listed.
    std::map<const TCheckedDevice*, TKeepAlive> FListed;
    TDevice* FLastCreated = nullptr;
};

// Shows the dialog modally; the device created last becomes the current object through the callback.
void ShowDeviceAutodiscovery(QWidget* parent, const std::function<void(TDevice*)>& makeCurrent);

} // namespace kord
