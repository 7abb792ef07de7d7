#pragma once
// What becomes of one found device of a device search: added to the database, skipped, or taken for a
// device of the tree. Only devices that may stand for it are offered: those of its type that no other
// found device stands for and that the run has not given away already.
#include "core/model/ModelSet.h"

#include <QtWidgets/QDialog>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kord {

class TCheckedDevice;
class TDevice;
class TOBSet;

extern const char* const SEditCheckedDeviceCaption;   // "Select action or correspond device"
extern const char* const SSaveCheckedDeviceException; // "Save checked device exception"

class TfrmEditCheckedDevice : public QDialog {
public:
    explicit TfrmEditCheckedDevice(QWidget* parent = nullptr);

    // The devices not to offer (the run's matched devices); none: every device may be offered.
    void SetExclusion(const TOBSet* devices) { FExclusion = devices; }
    // Loads the dialog for the found device.
    void SetCheckedDevice(TCheckedDevice* device);
    // The choice, in one transaction; a failure is traced, rolled back and raised.
    void Save();

    // The device of the list's entry.
    TDevice* ListDevice(int index) const;

    QLabel* lblConnected = nullptr;
    QLabel* lblDevice = nullptr;
    QRadioButton* rbAdd = nullptr;
    QRadioButton* rbSkip = nullptr;
    QRadioButton* rbSetCorrespondDevice = nullptr;
    QComboBox* cbCorrespondDevice = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void RadioClicked();

    const TOBSet* FExclusion = nullptr;
    std::optional<TKeepAlive> FDevice;
    std::vector<TKeepAlive> FOffered;
};

} // namespace kord
