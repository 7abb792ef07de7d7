/*
 * Edits the reader, door times and alarm switches of one access point. SetObject only picks the
 * point and shows or hides the pane; Load then fits the controls to the point's device and fills
 * them, and Write stores them, so Load has to come between. Changes by the operator go out through
 * OnChange, which stays silent while Load is running. Write needs the ranges that Load set in
 * order to tell an untouched time from a changed one.
 */
#include "desk/editors/framePhysicalAccessPointParameters.h"

#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "desk/editors/EditorControls.h"
#include "rtl/DeviceTypes.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>

#include <algorithm>

namespace kord {

namespace {

// The passage counter has no door times of its own.
constexpr int32_t PassageCounterControllerType = 586;

} // namespace

TframePhysicalAccessPointParameters::TframePhysicalAccessPointParameters(QWidget* parent) : QWidget(parent) {
    setObjectName("framePhysicalAccessPointParameters1");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    lblReader = new QLabel(tr("Reader"), this);
    lblReader->setObjectName("lblReader");
    cbReader = new QComboBox(this);
    cbReader->setObjectName("cbReader");
    cbControllOpenType = new QCheckBox(tr("Door time, sec"), this);
    cbControllOpenType->setObjectName("cbControllOpenType");
    seOpenTime = new QSpinBox(this);
    seOpenTime->setObjectName("seOpenTime");
    seOpenTime->setRange(1, 254);
    cbTooLongAlarmDisabled = new QCheckBox(tr("Disable alarm when door is opened too long"), this);
    cbTooLongAlarmDisabled->setObjectName("cbTooLongAlarmDisabled");
    seClosingTime = new QSpinBox(this);
    seClosingTime->setObjectName("seClosingTime");
    seClosingTime->setRange(1, 254);
    seClosingTime->setVisible(false);
    cbForcedOpenAlarmDisabled = new QCheckBox(tr("Disable alarm when door is forced opened"), this);
    cbForcedOpenAlarmDisabled->setObjectName("cbForcedOpenAlarmDisabled");
    grid->addWidget(lblReader, 0, 0);
    grid->addWidget(cbReader, 0, 1);
    grid->addWidget(cbControllOpenType, 1, 0);
    grid->addWidget(seOpenTime, 1, 1);
    grid->addWidget(cbTooLongAlarmDisabled, 2, 0);
    grid->addWidget(seClosingTime, 2, 1);
    grid->addWidget(cbForcedOpenAlarmDisabled, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    QObject::connect(cbReader, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbReader); });
    for (QCheckBox* check : {cbControllOpenType, cbTooLongAlarmDisabled, cbForcedOpenAlarmDisabled})
        QObject::connect(check, &QCheckBox::toggled, this, [this, check] { ControlChanged(check); });
    for (QSpinBox* spin : {seOpenTime, seClosingTime})
        QObject::connect(spin, &QSpinBox::valueChanged, this, [this, spin] { ControlChanged(spin); });
    setVisible(false);
}

void TframePhysicalAccessPointParameters::SetObject(TPhysicalAccessPoint* point) {
    FPoint = point;
    setVisible(point != nullptr);
}

void TframePhysicalAccessPointParameters::Load() {
    if (!FPoint) return;
    // Setting the controls fires their signals; the flag keeps those from reaching OnChange.
    FLoading = true;
    const TDevice* device = FPoint->GetDevice();
    const auto typeCode = static_cast<uint32_t>(device ? device->GetTypeCode() : 0);
    const bool arvelt = IsDeviceTypeArveltSlave(typeCode);
    // Arvelt slaves count in tenths of a second, so 255 means 25.5 s; elsewhere 254 means 254 s.
    // The number is stored as shown, without conversion. The range must be set before the values,
    // or a stored 255 would be cut to the old limit.
    const int maximum = arvelt ? 255 : 254;
    seOpenTime->setRange(1, maximum);
    seClosingTime->setRange(1, maximum);
    cbControllOpenType->setText(arvelt ? tr("Door time, x0.1 sec") : tr("Door time, sec"));
    // One check box serves two purposes over the same stored flag: on an Arvelt slave it switches
    // the closing time on, elsewhere it disables the alarm.
    cbTooLongAlarmDisabled->setText(arvelt ? tr("Door closing time, x0.1 sec")
                                           : tr("Disable alarm when door is opened too long"));
    // On the passage counter the reader is the only setting left visible.
    const bool times = typeCode != static_cast<uint32_t>(PassageCounterControllerType);
    cbControllOpenType->setVisible(times);
    seOpenTime->setVisible(times);
    cbTooLongAlarmDisabled->setVisible(times);
    seClosingTime->setVisible(times && arvelt);
    cbForcedOpenAlarmDisabled->setVisible(times && !arvelt);

    cbControllOpenType->setChecked(FPoint->GetIsControlOpenTime());
    cbTooLongAlarmDisabled->setChecked(FPoint->GetTooLongAlarmDisabled());
    cbForcedOpenAlarmDisabled->setChecked(FPoint->GetForcedOpenedAlarmDisabled());
    seOpenTime->setValue(FPoint->GetOpenTime());
    std::vector<TModelObject*> readers;
    const TPhysicalDoor* door = FPoint->GetPhysicalDoor();
    // The door's controller is preferred; without one, the device itself is used if it is a
    // controller. With neither, the loop below ends at once and the list gets no readers.
    const TController* controller =
        door && door->GetController() ? door->GetController() : dynamic_cast<const TController*>(device);
    for (int32_t i = 0; controller && i < controller->GetReadersCount(); ++i)
        if (TReader* reader = controller->GetReaders(i); reader && reader->ValidateAccessPoint(FPoint))
            readers.push_back(reader);
    FillObjectList(cbReader, readers, QString(), false);
    SelectListObject(cbReader, FPoint->GetReader());
    seClosingTime->setValue(FPoint->GetClosingTime());
    // Needed even though the signals call it: a control whose value did not change sends none.
    UpdateEnabled();
    FLoading = false;
}

void TframePhysicalAccessPointParameters::ControlChanged(QObject* control) {
    UpdateEnabled();
    if (!FLoading && OnChange) OnChange(control);
}

void TframePhysicalAccessPointParameters::UpdateEnabled() {
    seOpenTime->setEnabled(cbControllOpenType->isChecked());
    seClosingTime->setEnabled(cbTooLongAlarmDisabled->isChecked());
}

void TframePhysicalAccessPointParameters::Write() {
    if (!FPoint) return;
    // Hidden controls are written too; they still hold what Load put there.
    FPoint->SetIsControlOpenTime(cbControllOpenType->isChecked());
    FPoint->SetTooLongAlarmDisabled(cbTooLongAlarmDisabled->isChecked());
    FPoint->SetForcedOpenedAlarmDisabled(cbForcedOpenAlarmDisabled->isChecked());
    // A stored time outside the boxes' range (0 from older records) stays unless the operator sets one.
    const auto shown = [](const QSpinBox* spin, int32_t stored) {
        // Gives what the box showed for the stored time, since setValue clamps to the range in the
        // same way.
        return std::clamp(stored, spin->minimum(), spin->maximum());
    };
    // A stored 0 was shown as 1, so a box still at 1 leaves the 0 alone, while 5 is stored as 5.
    if (seOpenTime->value() != shown(seOpenTime, FPoint->GetOpenTime()))
        FPoint->SetOpenTime(seOpenTime->value());
    if (seClosingTime->value() != shown(seClosingTime, FPoint->GetClosingTime()))
        FPoint->SetClosingTime(seClosingTime->value());
    // With no reader chosen the assignment stays as it is, and a reader already on this point is
    // not set again.
    if (auto* reader = dynamic_cast<TReader*>(SelectedListObject(cbReader));
        reader && reader->GetAccessPoint() != FPoint)
        reader->SetAccessPoint(FPoint);
}

} // namespace kord
