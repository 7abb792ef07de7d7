/*
 * Asks what to do with one found device and writes the answer to it. SetCheckedDevice loads the
 * device, filters and sorts the tree's devices into the list and presets the radio buttons from
 * the stored answer; OK runs Save, which turns the buttons and the list entry back into the
 * device's create flag and correspondence. The combo box and FOffered run in parallel: entry i of
 * one is entry i of the other, so they must be filled and cleared together.
 */
#include "desk/editors/frmEditCheckedDevice.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBSet.h"
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/Device.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kord {

const char* const SEditCheckedDeviceCaption = "Select action or correspond device";
const char* const SSaveCheckedDeviceException = "Save checked device exception";

TfrmEditCheckedDevice::TfrmEditCheckedDevice(QWidget* parent) : QDialog(parent) {
    setObjectName("frmEditCheckedDevice");
    setWindowTitle(tr(SEditCheckedDeviceCaption));
    auto* layout = new QVBoxLayout(this);
    lblConnected = new QLabel(tr("Connected device"), this);
    lblDevice = new QLabel(this);
    lblDevice->setObjectName("lblDevice");
    lblDevice->setFrameShape(QFrame::StyledPanel);
    rbAdd = new QRadioButton(tr("Add to database"), this);
    rbAdd->setObjectName("rbAdd");
    rbSkip = new QRadioButton(tr("Skip"), this);
    rbSkip->setObjectName("rbSkip");
    rbSetCorrespondDevice = new QRadioButton(tr("Set correspond device from database"), this);
    rbSetCorrespondDevice->setObjectName("rbSetCorrespondDevice");
    cbCorrespondDevice = new QComboBox(this);
    cbCorrespondDevice->setObjectName("cbCorrespondDevice");
    auto* group = new QButtonGroup(this);
    for (QRadioButton* button : {rbAdd, rbSkip, rbSetCorrespondDevice})
        group->addButton(button);
    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName("btnCancel");
    for (QWidget* widget : std::initializer_list<QWidget*>{
             lblConnected, lblDevice, rbAdd, rbSkip, rbSetCorrespondDevice, cbCorrespondDevice, buttons})
        layout->addWidget(widget);
    // This signal comes from clicks only, not from setChecked, so loading the dialog does not pass
    // through RadioClicked.
    QObject::connect(group, &QButtonGroup::buttonClicked, this, [this] { RadioClicked(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The dialog closes only after Save has returned without raising.
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        try {
            Save();
            accept();
        } catch (const std::exception& e) {
            // The dialog stays open with the choice.
            ShowErrorBox(e.what());
        }
    });
}

void TfrmEditCheckedDevice::SetCheckedDevice(TCheckedDevice* device) {
    TModelReadLock model;
    // With a null device the dialog ends up empty here, and Save then does nothing.
    FDevice.reset();
    if (device) FDevice.emplace(device);
    FOffered.clear();
    cbCorrespondDevice->clear();
    if (!device) return;
    lblDevice->setText(QString::fromStdString(device->GetName() + " (" + device->GetTypeName() + ")"));
    std::vector<TDevice*> offered;
    // Without a device tree the loop does not run and the list stays empty.
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i) {
        TDevice* candidate = Devices->GetDevice(i);
        if (FExclusion && const_cast<TOBSet*>(FExclusion)->IndexOf(candidate) >= 0) continue;
        // The list of found devices decides when there is one, since it can also weigh the other
        // found devices; otherwise the found device judges the candidate alone.
        if (CheckedDevices && !CheckedDevices->ValidateCorrespondDevice(device, candidate)) continue;
        if (!CheckedDevices && !device->ValidateCorrespondDevice(candidate)) continue;
        offered.push_back(candidate);
    }
    // Sorted before either list is filled, so both get the same order. The comparison is by
    // character code: "Zone" comes before "alpha".
    std::sort(offered.begin(), offered.end(),
              [](const TDevice* a, const TDevice* b) { return a->GetName() < b->GetName(); });
    for (TDevice* candidate : offered) {
        FOffered.emplace_back(candidate);
        cbCorrespondDevice->addItem(QString::fromStdString(candidate->GetName()));
    }
    // Preselects the device already chosen. With A, B, C offered and B stored the index is 1; with
    // a stored device that is not offered it is 0; with nothing offered it is -1.
    const auto current = std::find(offered.begin(), offered.end(), device->GetCorrespondDevice());
    cbCorrespondDevice->setCurrentIndex(current != offered.end() ? static_cast<int>(current - offered.begin())
                                        : offered.empty()        ? -1
                                                                 : 0);
    // The create flag is looked at first, so it wins over a stored correspondence.
    if (device->GetShouldCreate())
        rbAdd->setChecked(true);
    else if (device->GetCorrespondDevice())
        rbSetCorrespondDevice->setChecked(true);
    else
        rbSkip->setChecked(true);
    rbSetCorrespondDevice->setEnabled(!offered.empty());
    // Set here because the presets above do not trigger RadioClicked.
    cbCorrespondDevice->setEnabled(!offered.empty() && rbSetCorrespondDevice->isChecked());
}

// Null for an index outside the list, which includes the -1 of a combo box with no selection.
TDevice* TfrmEditCheckedDevice::ListDevice(int index) const {
    if (index < 0 || index >= static_cast<int>(FOffered.size())) return nullptr;
    return static_cast<TDevice*>(FOffered[static_cast<size_t>(index)].Get());
}

// Leaving the correspondence choice empties the combo box, and coming back picks the first entry.
// With the third device selected, a click on Skip gives -1 and a click back gives 0, not 2.
void TfrmEditCheckedDevice::RadioClicked() {
    const bool choose = rbSetCorrespondDevice->isChecked();
    cbCorrespondDevice->setEnabled(choose);
    if (choose && cbCorrespondDevice->currentIndex() < 0 && cbCorrespondDevice->count() > 0)
        cbCorrespondDevice->setCurrentIndex(0);
    else if (!choose)
        cbCorrespondDevice->setCurrentIndex(-1);
}

void TfrmEditCheckedDevice::Save() {
    if (!FDevice) return;
    auto* device = static_cast<TCheckedDevice*>(FDevice->Get());
    TDevice* chosen = ListDevice(cbCorrespondDevice->currentIndex());
    DoInTransaction(
        [&] {
            if (rbAdd->isChecked()) {
                // Each branch writes both the flag and the correspondence, so nothing of an
                // earlier answer stays behind: a device once matched and now added loses its
                // match.
                device->SetShouldCreate(true);
                device->SetCorrespondDevice(nullptr);
            } else if (rbSkip->isChecked()) {
                device->SetShouldCreate(false);
                device->SetCorrespondDevice(nullptr);
            } else {
                device->SetShouldCreate(false);
                // Goes through the list of found devices when there is one, the same choice of
                // route as in the validation of the candidates.
                if (CheckedDevices)
                    CheckedDevices->SetCorrespondDevice(device, chosen);
                else
                    device->SetCorrespondDevice(chosen);
            }
        },
        SSaveCheckedDeviceException, true);
}

} // namespace kord
