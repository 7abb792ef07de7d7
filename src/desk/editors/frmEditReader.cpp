/*
 * Edits a reader's access point and type, offering only choices that fit its device and the stored
 * cards. ReadObject decides whether the access point row applies and fills both lists; WriteObject
 * saves the access point only if that row was shown. The button for new devices works apart from
 * this: it saves the selected type to the settings in a transaction of its own. UpdateControls
 * enables it only while the selected type differs from the stored default.
 */
#include "desk/editors/frmEditReader.h"

#include "core/database/OBClient.h"
#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/Reader.h"
#include "core/personnel/Card.h"
#include "core/settings/Settings.h"
#include "desk/common/DisplayStrings.h"
#include "desk/common/GUIUtilities.h"
#include "desk/editors/EditorControls.h"
#include "rtl/DeviceTypes.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <exception>

namespace kord {

const char* const SSavingDefaultReaderTypeError = "Saving default reader type error";

namespace {

// The order matters: a type accepted earlier is part of the set against which the later ones are
// tested, so it can shut them out.
constexpr TReaderType OfferedOrder[] = {rt42Bit, rt26Bit, rtAutomatic};

} // namespace

TfrmEditReader::TfrmEditReader(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditReader");
    setWindowTitle(tr("Edit reader"));
    QGridLayout* grid = GetGeneralLayout();
    lblAccessPoint = new QLabel(tr("Access point"), tsGeneral);
    lblAccessPoint->setObjectName("lblAccessPoint");
    cbAccessPoint = new QComboBox(tsGeneral);
    cbAccessPoint->setObjectName("cbAccessPoint");
    lblReaderType = new QLabel(tr("Reader Type"), tsGeneral);
    lblReaderType->setObjectName("lblReaderType");
    auto* typeLine = new QWidget(tsGeneral);
    auto* typeLayout = new QHBoxLayout(typeLine);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    cbReaderType = new QComboBox(typeLine);
    cbReaderType->setObjectName("cbReaderType");
    btnSetDefault = new QPushButton(tr("Use for new devices"), typeLine);
    btnSetDefault->setObjectName("btnSetDefault");
    typeLayout->addWidget(cbReaderType, 1);
    typeLayout->addWidget(btnSetDefault);
    // The reader-type row moves up when the access-point row is hidden: the grid skips hidden rows.
    grid->addWidget(lblAccessPoint, 3, 0);
    grid->addWidget(cbAccessPoint, 3, 1);
    grid->addWidget(lblReaderType, 4, 0);
    grid->addWidget(typeLine, 4, 1);
    grid->setRowStretch(5, 1);
    QObject::connect(cbAccessPoint, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbAccessPoint); });
    QObject::connect(cbReaderType, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbReaderType); });
    QObject::connect(btnSetDefault, &QPushButton::clicked, this, [this] {
        // A failed save was traced and rolled back; the operator sees its message and the dialog stays.
        try {
            // Qt does not support exceptions that leave a slot, so they have to end in this
            // handler.
            btnSetDefaultClick();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
}

TReader* TfrmEditReader::Reader() const {
    return dynamic_cast<TReader*>(GetObject());
}

// Without the index test an empty selection would convert to 0 and could pass for a reader type.
int TfrmEditReader::SelectedType() const {
    return cbReaderType->currentIndex() < 0 ? -1 : cbReaderType->currentData().toInt();
}

void TfrmEditReader::ReadObject() {
    TfrmEditModelObject::ReadObject();
    TReader* reader = Reader();
    if (!reader) return;
    auto* controller = dynamic_cast<TController*>(reader->GetDevice());
    // The row is shown only if the device is a controller, is no elevator master and has at least
    // one access point that the reader accepts; the last is settled once the list is filled.
    // WriteObject relies on the same flag.
    FAccessPointShown =
        controller && !IsDeviceTypeElevatorMaster(static_cast<uint32_t>(controller->GetTypeCode()));
    if (FAccessPointShown) {
        std::vector<TModelObject*> points;
        for (int32_t i = 0; i < controller->GetAccessPointsCount(); ++i)
            if (TPhysicalAccessPoint* point = controller->GetAccessPoints(i);
                point && reader->ValidateAccessPoint(point))
                points.push_back(point);
        FillObjectList(cbAccessPoint, points, QString(), false);
        SelectListObject(cbAccessPoint, reader->GetAccessPoint());
        FAccessPointShown = cbAccessPoint->count() > 0;
    }
    lblAccessPoint->setVisible(FAccessPointShown);
    cbAccessPoint->setVisible(FAccessPointShown);
    FillReaderTypes(*reader);
}

// Two kinds of device allow a single fixed type and skip the card check. For the others each type
// in OfferedOrder is tested against the stored cards.
void TfrmEditReader::FillReaderTypes(const TReader& reader) {
    const QSignalBlocker blocker(cbReaderType);
    cbReaderType->clear();
    const TDevice* device = reader.GetDevice();
    const auto typeCode = static_cast<uint32_t>(device ? device->GetTypeCode() : 0);
    const auto add = [this](TReaderType type) {
        cbReaderType->addItem(DisplayText(ReaderTypeStrings[type]), static_cast<int>(type));
    };
    if (IsDeviceTypeArveltSlave(typeCode)) {
        add(rt26Bit);
    } else if (IsDeviceTypeReader42bitOnly(typeCode)) {
        add(rt42Bit);
    } else {
        // Each offered type joins the types in use before the next is tried: together they must still
        // tell every stored card apart.
        TReaderTypes types = TReader::GetAvailableReaderTypes();
        // Suppose only 26 bit is in use. First 42 bit is tested as the step from {26} to {26, 42}.
        // If accepted, automatic is later tested on top of both; if refused, the set stays {26}
        // and 26 bit is tried next. Without a card list all three types are offered.
        for (TReaderType type : OfferedOrder) {
            const TReaderTypes with = types | ReaderTypeBit(type);
            if (Cards && !Cards->IsReaderTypeChangeAcceptable(types, with)) continue;
            add(type);
            types = with;
        }
    }
    // The reader's own type may not be offered, in which case nothing is selected. The list is
    // then enabled even with one entry, so that it can be chosen; one entry that is already
    // selected leaves no choice, and the list is disabled.
    const int own = cbReaderType->findData(static_cast<int>(reader.GetReaderType()));
    cbReaderType->setCurrentIndex(own);
    cbReaderType->setEnabled(cbReaderType->count() > 1 || own < 0);
}

void TfrmEditReader::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    const int type = SelectedType();
    // The test for -1 comes before the cast, since no selection is not a reader type.
    btnSetDefault->setEnabled(type >= 0 && Settings &&
                              static_cast<TReaderType>(type) != Settings->GetDefaultReaderType());
}

// Saves at once, without waiting for the editor's own apply, and leaves the reader itself
// unchanged. A failure passes to the click handler, which shows it.
void TfrmEditReader::btnSetDefaultClick() {
    const int type = SelectedType();
    if (type < 0 || !Settings) return;
    {
        TWaitCursor hourglass;
        DoInTransaction([&] { Settings->SetDefaultReaderType(static_cast<TReaderType>(type)); },
                        SSavingDefaultReaderTypeError, true);
    }
    // The selected type is now the default, so this refresh disables the button.
    UpdateControls(btnSetDefault);
}

void TfrmEditReader::WriteObject() {
    TfrmEditModelObject::WriteObject();
    TReader* reader = Reader();
    if (!reader) return;
    // A hidden row leaves the reader's access point untouched, and so does a list with nothing
    // selected.
    if (FAccessPointShown)
        if (auto* point = dynamic_cast<TPhysicalAccessPoint*>(SelectedListObject(cbAccessPoint)))
            reader->SetAccessPoint(point);
    // A type that was not offered shows as no selection (-1); skipping it keeps the reader's
    // stored type.
    if (const int type = SelectedType(); type >= 0) reader->SetReaderType(static_cast<TReaderType>(type));
}

} // namespace kord
