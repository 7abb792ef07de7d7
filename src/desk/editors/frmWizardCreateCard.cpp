/*
 * Walks an operator through adding cards, by reading them at a device, ticking unused ones, typing
 * one in or generating a numbered batch, and then stores the result in one database transaction.
 * The pages share a single TCreationData_Card that lives on the stack of Run: BeforeStepStart
 * fills a page from it, AfterStepFinish writes the answers back, and IsStepEnabled uses the chosen
 * method to decide which pages appear. Nothing is created or changed in the card set while the
 * pages are open. After the wizard has finished, CreateCards turns the collected data into cards
 * and gives them their holder and attributes. Access to the model from the pages is made under a
 * TModelReadLock.
 */
#include "desk/editors/frmWizardCreateCard.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Device.h"
#include "core/hardware/Host.h"
#include "core/hardware/Reader.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Visitor.h"
#include "core/settings/Settings.h"
#include "desk/common/CardEnroller.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/LocalRsReader.h"
#include "desk/common/ModelReadLock.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "desk/editors/CreationData.h"
#include "desk/editors/EditorControls.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>

namespace kord {

const char* const SCardWizardCaption = "Card creation wizard";
const char* const SCardWizardWelcomeTitle = "Card Creation Wizard";
const char* const SCardWizardWelcomeText =
    "Card Creation Wizard allows you to create new cards. You can enroll them, choose in the list of unused "
    "cards or create new cards manually.";
const char* const SHostNotRegistered = "Host is not registered. Run controller service to register host.";
const char* const SCardAlreadyEnrolled = "[Error] The card is already enrolled";
const char* const SCardCodeConflict = "[Error] Conflict with existing card code \"%s\"";
const char* const SCardOfAnotherHolder = "[Error] \"%s\" already has this card";
const char* const SCardAlreadyUnused = "[Error] Card is already in unused card list";
const char* const SCardTakenFromUnused = "[Warning] Card is unfiled from Unused cards list";
const char* const SCardCodeTruncated = "[Warning] Card has truncated code. Please use another reader";
const char* const SEnrollingDeviceDisconnected = "Warning: enrolling device is disconnected";

namespace {

const char* const SEnterNonEmptyName = "Please enter non-empty name.";
const char* const SEnterUniqueName = "Card with such name already exists. Please enter unique name.";
const char* const SEnterValidCardCode =
    "Please enter valid card code \r\n(six to ten digits \"0\"-\"9\", \"A\"-\"F\").";
// The code in conflict is put in by QString::replace after translation, so a translated text has
// to keep the literal %s. The same holds for the %d of SEnterBatchCount.
const char* const SEnterUniqueCardCode =
    "Please enter unique card code according to reader bitness \r\n(conflict with existing code %s).";
const char* const SEnterBatchCode =
    "Please enter full decimal card code (0 - 16777215)\r\nor facility code with card "
    "number (000,00000 - 255,65535)";
const char* const SEnterBatchCount = "Please enter valid number of cards in batch (1 - %d)";
const char* const SCardCreationError = "Card creation error";

// The row's flag: the card is made or taken when the wizard finishes.
constexpr int EnrolledAcceptedRole = Qt::UserRole + 1;
// The card a row of the unused cards stands for.
constexpr int UnusedCardRole = Qt::UserRole + 2;

// The hook is a function-local static, so one hook serves all wizards of the program. It starts
// empty, and CreateCards tests it before calling it.
std::function<void()>& CardCreationCommitHook() {
    static std::function<void()> hook;
    return hook;
}

// The cast is unchecked and the pointer is dereferenced at once, so a page may call this only
// while it has data, and only data of this type. Handlers that a timer, a reader or an edit can
// trigger test GetData() first.
TCreationData_Card& CardCreationData(const TFrameWizard& frame) {
    return *static_cast<TCreationData_Card*>(frame.GetData());
}

QString WizardText(const std::string& text) {
    return QString::fromStdString(text);
}

// "%3.3d,%5.5d" and the like: the facility and number of a code.
std::string CardFacilityName(int64_t facility, const std::string& separator, int64_t number) {
    // The facility is padded to three digits and the number to five: facility 5, number 1234 and a
    // comma give "005,01234". An empty separator would run the two together.
    char text[32];
    std::snprintf(text, sizeof text, "%03lld%s%05lld", static_cast<long long>(facility), separator.c_str(),
                  static_cast<long long>(number));
    return text;
}

} // namespace

// ---- method

TframeWizardCreateCard_MethodSelection::TframeWizardCreateCard_MethodSelection(QWidget* parent)
    : TFrameWizard(parent) {
    setObjectName("frameMethodSelection");
    auto* layout = new QVBoxLayout(this);
    // Radio buttons with the same parent exclude each other in Qt, so checking one button is
    // enough to clear the rest and no button group is needed.
    const auto radio = [&](const char* name, const char* caption) {
        auto* button = new QRadioButton(tr(caption), this);
        button->setObjectName(name);
        layout->addWidget(button);
        return button;
    };
    rbEnroll = radio("rbEnroll", "Enroll cards");
    rbChoose = radio("rbChoose", "Choose cards in Unused Cards List");
    rbCreate = radio("rbCreate", "Specify card parameters manually");
    rbCreateBatch = radio("rbCreateBatch", "Add card batch");
    layout->addSpacing(16);
    cbUseDefaultEnrollmentDevice = new QCheckBox(tr("Use default enrollment device"), this);
    cbUseDefaultEnrollmentDevice->setObjectName("cbUseDefaultEnrollmentDevice");
    layout->addWidget(cbUseDefaultEnrollmentDevice);
    cbUseDefaultCardAttributes = new QCheckBox(tr("Use default attributes for cards being enrolled"), this);
    cbUseDefaultCardAttributes->setObjectName("cbUseDefaultCardAttributes");
    layout->addWidget(cbUseDefaultCardAttributes);
    layout->addStretch();
}

QString TframeWizardCreateCard_MethodSelection::GetInstruction() const {
    return tr("Choose the method of card creation");
}
QString TframeWizardCreateCard_MethodSelection::GetTitle() const {
    return tr("How should be the new card added?");
}

// The page is passed over when the wizard was opened directly at the unused cards and that method
// can be used. The list page clears StartAtList on entry, after which this page counts as enabled
// again and the method can still be changed.
bool TframeWizardCreateCard_MethodSelection::IsStepEnabled() const {
    const TCreationData_Card& creation = CardCreationData(*this);
    TModelReadLock model;
    return !(creation.StartAtList && creation.CanUseMethod(ccmChooseUnused));
}

void TframeWizardCreateCard_MethodSelection::BeforeStepStart() {
    TCreationData_Card& creation = CardCreationData(*this);
    TModelReadLock model;
    rbChoose->setEnabled(creation.CanUseMethod(ccmChooseUnused));
    // Without this the page would come up with a disabled button checked, and finishing it would
    // keep a method that cannot be used. Clearing StartAtList also brings back the normal course
    // of the wizard.
    if (!rbChoose->isEnabled() && creation.Method == ccmChooseUnused) {
        creation.Method = ccmEnroll;
        creation.StartAtList = false;
    }
    QRadioButton* const buttons[] = {rbEnroll, rbChoose, rbCreate, rbCreateBatch};
    // The method is used as an index, so the array has to stay in the order of the method's
    // enumerators. A value of 4 or more falls back to the first button, enrolling.
    buttons[creation.Method < 4 ? creation.Method : 0]->setChecked(true);
    TDevice* device = creation.Enroller->GetDevice();
    const int32_t port = creation.Enroller->GetPort();
    // The default source is either a device, which must be enabled, or a local port, where 0 means
    // that none is set. When neither can be used the box is cleared and disabled, and so the page
    // for choosing a device will be shown.
    const bool usable =
        (device && device->GetEnabled()) || (port != 0 && TLocalRsReader::IsPortAvailable(port));
    cbUseDefaultEnrollmentDevice->setEnabled(usable);
    cbUseDefaultEnrollmentDevice->setChecked(usable && creation.UseDefaultEnrollmentDevice);
    // For a visitor the default attributes are forced: the box is checked and locked.
    // AfterStepFinish then stores true, which makes the attributes page disabled.
    const bool visitor = dynamic_cast<TVisitor*>(creation.GetHolder()) != nullptr;
    cbUseDefaultCardAttributes->setEnabled(!visitor);
    cbUseDefaultCardAttributes->setChecked(visitor || creation.UseDefaultCardAttributes);
    SetStepDone(true);
}

// An abandoned step leaves the shared data as it was. Otherwise the method is taken from the
// checked button, with the batch as the remaining case when none of the first three is checked.
void TframeWizardCreateCard_MethodSelection::AfterStepFinish(bool abandoned) {
    if (abandoned) return;
    TCreationData_Card& creation = CardCreationData(*this);
    creation.Method = rbEnroll->isChecked()   ? ccmEnroll
                      : rbChoose->isChecked() ? ccmChooseUnused
                      : rbCreate->isChecked() ? ccmManual
                                              : ccmBatch;
    creation.UseDefaultEnrollmentDevice = cbUseDefaultEnrollmentDevice->isChecked();
    creation.UseDefaultCardAttributes = cbUseDefaultCardAttributes->isChecked();
}

// ---- enrolling device

TFrameWizardCreateCard_EnrollingDeviceSelection::TFrameWizardCreateCard_EnrollingDeviceSelection(
    QWidget* parent)
    : TFrameWizard(parent) {
    setObjectName("frameEnrollingDeviceSelection");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("Enrollment device"), this);
    label->setObjectName("lblDevice");
    layout->addWidget(label);
    auto* design = new QComboBox(this);
    design->setObjectName("cbDevice");
    layout->addWidget(design);
    layout->addStretch();
    cbDevice = new TEnrollingDeviceBox(this);
    cbDevice->ReplaceComboBox(design);
    label->setBuddy(cbDevice);
    QObject::connect(cbDevice, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbDevice); });
}

QString TFrameWizardCreateCard_EnrollingDeviceSelection::GetInstruction() const {
    return tr("Choose the device for card enrollment");
}
QString TFrameWizardCreateCard_EnrollingDeviceSelection::GetTitle() const {
    return tr("What device do you use for enrollment?");
}

// A device is asked for only when cards are to be read and the default source was declined. In the
// other cases the enroller keeps the source that Run loaded with LoadDefaults.
bool TFrameWizardCreateCard_EnrollingDeviceSelection::IsStepEnabled() const {
    const TCreationData_Card& creation = CardCreationData(*this);
    return creation.Method == ccmEnroll && !creation.UseDefaultEnrollmentDevice;
}

bool TFrameWizardCreateCard_EnrollingDeviceSelection::ValidateDone(QObject*) {
    return cbDevice->currentIndex() >= 0;
}

void TFrameWizardCreateCard_EnrollingDeviceSelection::BeforeStepStart() {
    TCreationData_Card& creation = CardCreationData(*this);
    TModelReadLock model;
    cbDevice->SetDevice(creation.Enroller->GetDevice());
    cbDevice->SetPort(creation.Enroller->GetPort());
    // If the remembered device or port is no longer in the list, the first entry is taken, so the
    // operator can go on at once. With an empty list the index stays negative and the step is not
    // done.
    if (cbDevice->currentIndex() < 0 && cbDevice->count() > 0) cbDevice->setCurrentIndex(0);
    SetStepDone(ValidateDone(nullptr));
}

// Port and device are handed over together because the box can stand for either. The cast gives
// null when the selected entry is no TDevice, and the port then names the source.
void TFrameWizardCreateCard_EnrollingDeviceSelection::AfterStepFinish(bool abandoned) {
    if (abandoned) return;
    CardCreationData(*this).Enroller->SetSource(cbDevice->GetPort(),
                                                dynamic_cast<TDevice*>(cbDevice->GetDevice()));
}

// ---- enrolling

TframeWizardCreateCard_Enrolling::TframeWizardCreateCard_Enrolling(QWidget* parent) : TFrameWizard(parent) {
    setObjectName("frameEnrolling");
    auto* layout = new QVBoxLayout(this);
    lvEnrolledCards = new QTreeWidget(this);
    lvEnrolledCards->setObjectName("lvEnrolledCards");
    lvEnrolledCards->setHeaderLabels({tr("Name"), tr("Card code"), tr("Description")});
    lvEnrolledCards->setRootIsDecorated(false);
    // These triggers let the operator reopen the name of a row later. They work only on rows
    // flagged editable, which CardRead sets for accepted cards alone.
    lvEnrolledCards->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::SelectedClicked);
    lvEnrolledCards->header()->resizeSection(0, 150);
    lvEnrolledCards->header()->resizeSection(1, 100);
    layout->addWidget(lvEnrolledCards);
    auto* warning = new QHBoxLayout();
    imgDisconnected = new QLabel(this);
    imgDisconnected->setObjectName("imgDisconnected");
    imgDisconnected->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    lblDisconnected = new QLabel(tr(SEnrollingDeviceDisconnected), this);
    lblDisconnected->setObjectName("lblDisconnected");
    warning->addWidget(imgDisconnected);
    warning->addWidget(lblDisconnected, 1);
    layout->addLayout(warning);
    lblFailure = new QLabel(this);
    lblFailure->setObjectName("lblFailure");
    lblFailure->setWordWrap(true);
    lblFailure->setStyleSheet("color: #b00000");
    layout->addWidget(lblFailure);
    imgDisconnected->hide();
    lblDisconnected->hide();
    lblFailure->hide();
    tmrCheckConnection = new QTimer(this);
    tmrCheckConnection->setObjectName("tmrCheckConnection");
    // The connection is looked at once a second, but only between BeforeStepStart and
    // AfterStepFinish, which start and stop the timer.
    tmrCheckConnection->setInterval(1000);
    QObject::connect(tmrCheckConnection, &QTimer::timeout, this, [this] { CheckConnection(); });
    // Only the rows that will be made may be renamed.
    QObject::connect(lvEnrolledCards, &QTreeWidget::itemChanged, this, [](QTreeWidgetItem* item, int column) {
        // An accepted card may not end up without a name: a name cleared or left as blanks is
        // replaced by the card code from the second column. The setText raises itemChanged once
        // more, and that nested call finds a name that is not blank and ends there.
        if (column == 0 && IsAccepted(item) && StrTrim(item->text(0).toStdString()).empty())
            item->setText(0, item->text(1));
    });
}

QString TframeWizardCreateCard_Enrolling::GetInstruction() const {
    return tr("Pass card(s) to reader. Enrolled cards appear in the window");
}
QString TframeWizardCreateCard_Enrolling::GetTitle() const {
    return tr("Enrolled cards");
}

bool TframeWizardCreateCard_Enrolling::IsStepEnabled() const {
    return CardCreationData(*this).Method == ccmEnroll;
}

bool TframeWizardCreateCard_Enrolling::IsAccepted(const QTreeWidgetItem* item) {
    // A null item or a row without the flag counts as not accepted, since an invalid QVariant
    // converts to false.
    return item && item->data(0, EnrolledAcceptedRole).toBool();
}

// Rows from an earlier visit to this page in the same run are kept, so whether the step is done is
// worked out from them again. The handlers are set before Start, so that a card read immediately
// afterwards is not missed.
void TframeWizardCreateCard_Enrolling::BeforeStepStart() {
    TCreationData_Card& creation = CardCreationData(*this);
    {
        TModelReadLock model;
        // The reader types are taken once per visit and used for all comparisons in CardRead, so
        // the cards read during one visit are judged by the same rule.
        FReaderTypes = TReader::GetAvailableReaderTypes();
        FMinimalType = TCard::GetReaderTypeWithMinimalBits(FReaderTypes);
    }
    bool accepted = false;
    for (int i = 0; i < lvEnrolledCards->topLevelItemCount(); ++i)
        accepted = accepted || IsAccepted(lvEnrolledCards->topLevelItem(i));
    SetStepDone(accepted);
    creation.Enroller->SetOnCardRead(
        [this](const std::string& code, int32_t readerType) { CardRead(code, readerType); });
    creation.Enroller->SetOnFailure([this](const std::string& message) { ShowFailure(WizardText(message)); });
    imgDisconnected->hide();
    lblDisconnected->hide();
    lblFailure->hide();
    try {
        creation.Enroller->Start();
    } catch (const std::exception& e) {
        // The device could not be switched to enrolment: the page says why, and Back lets the
        // operator choose another.
        ShowFailure(WizardText(e.what()));
    }
    tmrCheckConnection->start();
}

// The argument is ignored on purpose of the cleanup: the device has to be stopped and the
// handlers, which capture this page, removed whether the operator goes on or back. Stop comes
// first, so a failure reported while stopping still reaches the page. An exception from Stop is
// traced and shown, and the rest of the cleanup still runs.
void TframeWizardCreateCard_Enrolling::AfterStepFinish(bool) {
    TCreationData_Card& creation = CardCreationData(*this);
    try {
        creation.Enroller->Stop();
    } catch (const std::exception& e) {
        TraceException("Finish Enrolling Card Exception");
        ShowFailure(WizardText(e.what()));
    }
    creation.Enroller->SetOnCardRead(nullptr);
    creation.Enroller->SetOnFailure(nullptr);
    tmrCheckConnection->stop();
    imgDisconnected->hide();
    lblDisconnected->hide();
    // The list is emptied before it is filled from the rows, otherwise leaving the page twice
    // would enter the same cards twice. Rejected rows are left out, and the names are taken as the
    // operator last edited them.
    creation.ClearEnrolled();
    for (int i = 0; i < lvEnrolledCards->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lvEnrolledCards->topLevelItem(i);
        if (IsAccepted(item)) creation.AddEnrolled(item->text(0).toStdString(), item->text(1).toStdString());
    }
}

void TframeWizardCreateCard_Enrolling::ShowFailure(const QString& message) {
    lblFailure->setText(message);
    lblFailure->setVisible(!message.isEmpty());
}

// Only a device has a connection state to show. With a local port as the source GetDevice gives
// null and the warning stays hidden, as BeforeStepStart left it.
void TframeWizardCreateCard_Enrolling::CheckConnection() {
    if (!GetData()) return;
    TModelReadLock model;
    const TDevice* device = CardCreationData(*this).Enroller->GetDevice();
    if (!device) return;
    const bool disconnected = device->GetInquiredState() == isDisconnected;
    imgDisconnected->setVisible(disconnected);
    lblDisconnected->setVisible(disconnected);
}

// Sorts a read card into one of the cases new, already read, conflicting, held by somebody or
// unused, and adds a row for it with the reason. Rejected cards get a row too, so that the
// operator sees what happened to them, but only accepted rows are passed on by AfterStepFinish.
void TframeWizardCreateCard_Enrolling::CardRead(const std::string& code, int32_t readerType) {
    if (!GetData()) return;
    const TCreationData_Card& creation = CardCreationData(*this);
    // Moving the focus away makes Qt's item delegate commit a name that is still being typed in an
    // earlier row, before the rows are compared and their names read below.
    if (isVisible()) setFocus();
    std::string name = code;
    std::string description;
    bool accepted = false;
    QTreeWidgetItem* sameRow = nullptr;
    {
        TModelReadLock model;
        // With this setting the proposed name is built from the last six hexadecimal digits of a
        // ten-digit code. For "00000504D2" the digits "05" give facility 5 and "04D2" gives 1234,
        // so the name is "005,01234". A shorter code keeps itself as the name, because substr
        // would read past the part it needs.
        if (Settings && Settings->GetUseCardNameFormatW26() && code.size() >= CardCodeLength) {
            const int64_t facility = std::stoll(code.substr(4, 2), nullptr, 16);
            const int64_t number = std::stoll(code.substr(6, 4), nullptr, 16);
            name = CardFacilityName(facility, ",", number);
        }
        // Rows are compared in two widths. The short form, cut to the available reader type with
        // the fewest bits, shows whether some reader could confuse two cards; the 42-bit form
        // shows whether they are really the same card.
        const std::string shortForm = TCard::FormatCardCodeForReaderType(code, FMinimalType);
        const std::string longForm = TCard::FormatCardCodeForReaderType(code, rt42Bit);
        QTreeWidgetItem* exactRow = nullptr;
        // The oldest rows are at the bottom.
        for (int i = lvEnrolledCards->topLevelItemCount() - 1; i >= 0; --i) {
            // Going upwards from the oldest row, the first match of each kind is kept. The short
            // form is compared with accepted rows only, since a rejected row will produce no card
            // to conflict with. The exact match may be any row.
            QTreeWidgetItem* row = lvEnrolledCards->topLevelItem(i);
            const std::string rowCode = row->text(1).toStdString();
            if (!sameRow && IsAccepted(row) &&
                TCard::FormatCardCodeForReaderType(rowCode, FMinimalType) == shortForm)
                sameRow = row;
            if (!exactRow && TCard::FormatCardCodeForReaderType(rowCode, rt42Bit) == longForm) exactRow = row;
        }
        TCard* existing = Cards ? Cards->GetCardByCodeEx(code, FReaderTypes) : nullptr;
        // An accepted row matches in the short form and no stored card does. If no row has the
        // same 42-bit form, this is a different card that a narrow reader could not tell apart, so
        // it is a conflict; otherwise the same card was passed twice. Both are refused.
        if (sameRow && !existing) {
            if (!exactRow) {
                description = StrFormat(SCardCodeConflict, {sameRow->text(1).toStdString()});
                name = code;
            } else {
                description = SCardAlreadyEnrolled;
                name = exactRow->text(0).toStdString();
            }
        } else if (!existing) {
            // A card unknown to both the list and the card set is accepted. The name is only a
            // proposal that the operator can edit, which is why CreateCards calls MakeUniqueName
            // again before storing it.
            name = Cards ? Cards->MakeUniqueName(name) : name;
            accepted = true;
        } else if (!TCard::IsEqualCardCodes(existing->GetCardCode(), code, FReaderTypes)) {
            // The lookup found a stored card, but the two codes do not count as equal for the
            // available readers. It is therefore another card that would be mistaken for this one,
            // and the message names the stored code.
            name = code;
            description = StrFormat(SCardCodeConflict, {existing->GetCardCode()});
        } else {
            // This card is already stored. With a holder it is refused, whoever the wizard is
            // working for. Without one it is refused only if the wizard has no holder either,
            // since the card would merely stay unused; when there is a holder it is accepted, with
            // a warning that it leaves the unused list.
            name = existing->GetName();
            if (const TCardHolder* holder = existing->GetCardHolder())
                description = StrFormat(SCardOfAnotherHolder, {holder->GetName()});
            else if (!creation.GetHolder())
                description = SCardAlreadyUnused;
            else {
                description = SCardTakenFromUnused;
                accepted = true;
            }
        }
    }
    if (accepted && description.empty()) {
        // The cast turns a negative reader type into a very large number, so one comparison
        // catches values outside the table at both ends. Such a read is treated as rt42Bit. This
        // part runs only when no message is set yet, so it cannot displace the warning about a
        // card taken from the unused list.
        const size_t read = static_cast<size_t>(readerType) < SignificantCardBitsForReaderType.size()
                                ? static_cast<size_t>(readerType)
                                : static_cast<size_t>(rt42Bit);
        // If any available reader type has more significant bits than the one that read the card,
        // the code may lack bits that the wider reader would deliver. The card stays accepted and
        // the row carries only a warning.
        for (size_t type = 0; type < SignificantCardBitsForReaderType.size(); ++type)
            if (HasReaderType(FReaderTypes, static_cast<TReaderType>(type)) &&
                SignificantCardBitsForReaderType[type] > SignificantCardBitsForReaderType[read])
                description = SCardCodeTruncated;
    }
    if (sameRow) name = sameRow->text(0).toStdString();

    auto* item = new QTreeWidgetItem({WizardText(name), WizardText(code), tr(description.c_str())});
    // The accepted flag and the item flags are set while the row is not yet in the tree, so they
    // raise no itemChanged.
    item->setData(0, EnrolledAcceptedRole, accepted);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (accepted) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    // New rows go to the top, and the search above relies on this when it starts from the bottom
    // to meet the oldest row first.
    lvEnrolledCards->insertTopLevelItem(0, item);
    lvEnrolledCards->scrollToItem(item);
    // A new current row closes the editing of the last one.
    lvEnrolledCards->setCurrentItem(item);
    // A rejected card does not take back a step that an earlier card completed. For an accepted
    // one the name editor opens at once, so the operator can type a name before passing the next
    // card.
    if (accepted) {
        SetStepDone(true);
        lvEnrolledCards->editItem(item, 0);
    }
}

// ---- unused cards

TframeWizardCreateCard_ChooseFromList::TframeWizardCreateCard_ChooseFromList(QWidget* parent)
    : TFrameWizard(parent) {
    setObjectName("frameChooseFromList");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("Card name and code"), this);
    label->setObjectName("lblFilter");
    layout->addWidget(label);
    auto* filter = new QHBoxLayout();
    edFilter = new QLineEdit(this);
    edFilter->setObjectName("edFilter");
    label->setBuddy(edFilter);
    btnLookupVisitor = new QPushButton(tr("Lookup"), this);
    btnLookupVisitor->setObjectName("btnLookupVisitor");
    btnLookupVisitor->setToolTip(tr("Lookup card by name and code"));
    btnLookupVisitor->setAutoDefault(true);
    filter->addWidget(edFilter, 1);
    filter->addWidget(btnLookupVisitor);
    layout->addLayout(filter);
    lvCards = new QTreeWidget(this);
    lvCards->setObjectName("lvCards");
    lvCards->setHeaderLabels({tr("Name"), tr("Code")});
    lvCards->setRootIsDecorated(false);
    lvCards->setSortingEnabled(true);
    lvCards->sortByColumn(0, Qt::AscendingOrder);
    lvCards->header()->resizeSection(0, 200);
    layout->addWidget(lvCards);
    QObject::connect(btnLookupVisitor, &QPushButton::clicked, this, [this] { Fill(); });
    QObject::connect(edFilter, &QLineEdit::returnPressed, this, [this] { Fill(); });
    // The ticks are counted anew on each change of the first column rather than added and
    // subtracted, so the count cannot drift from what the list shows. Fill blocks this signal and
    // sets the count itself.
    QObject::connect(lvCards, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (column != 0) return;
        int checked = 0;
        for (int i = 0; i < lvCards->topLevelItemCount(); ++i)
            if (lvCards->topLevelItem(i)->checkState(0) == Qt::Checked) ++checked;
        FCheckedCount = checked;
        SetStepDone(FCheckedCount > 0);
    });
}

QString TframeWizardCreateCard_ChooseFromList::GetInstruction() const {
    return tr("Select cards in list you want to assign for card holder");
}
QString TframeWizardCreateCard_ChooseFromList::GetTitle() const {
    return tr("What cards do you choose in the List of unused cards?");
}

bool TframeWizardCreateCard_ChooseFromList::IsStepEnabled() const {
    return CardCreationData(*this).Method == ccmChooseUnused;
}

// Rebuilds the list of cards without a holder that match the filter. Earlier ticks are lost, so a
// selection has to be made within one filter result.
void TframeWizardCreateCard_ChooseFromList::Fill() {
    // Ticks set on new rows would otherwise raise itemChanged and count the whole list again for
    // each row.
    const QSignalBlocker blocker(lvCards);
    // With sorting on, a row would be moved as soon as it is inserted. It is switched off for the
    // filling and on again afterwards, which sorts the rows once.
    lvCards->setSortingEnabled(false);
    lvCards->clear();
    const QString filter = edFilter->text();
    {
        TModelReadLock model;
        for (int32_t i = 0; Cards && i < Cards->GetCount(); ++i) {
            TCard* card = Cards->GetCard(i);
            if (card->GetCardHolder()) continue;
            const QString name = WizardText(card->GetName());
            const QString code = WizardText(card->GetCardCode());
            // An empty filter lets all unused cards through. Otherwise the text has to occur
            // somewhere in the name or the code, in either case: "4d2" finds the code
            // "00000504D2".
            if (!filter.isEmpty() && !name.contains(filter, Qt::CaseInsensitive) &&
                !code.contains(filter, Qt::CaseInsensitive))
                continue;
            auto* item = new QTreeWidgetItem(lvCards, {name, code});
            // The row keeps the card's bare address, which neither owns the card nor keeps it
            // alive once the lock is released. AfterStepFinish therefore looks the address up in
            // the card set before it uses the card.
            item->setData(0, UnusedCardRole, QVariant::fromValue(reinterpret_cast<quintptr>(card)));
            item->setCheckState(0, Qt::Unchecked);
        }
    }
    lvCards->setSortingEnabled(true);
    // The signals are still blocked here, so the count and the state of the step have to be reset
    // by hand.
    FCheckedCount = 0;
    SetStepDone(false);
    if (lvCards->topLevelItemCount() > 0) lvCards->setCurrentItem(lvCards->topLevelItem(0));
}

void TframeWizardCreateCard_ChooseFromList::BeforeStepStart() {
    Fill();
    // The request to start at the list is used up once the list is shown. From then on the welcome
    // and method pages count as enabled again.
    CardCreationData(*this).StartAtList = false;
}

void TframeWizardCreateCard_ChooseFromList::AfterStepFinish(bool abandoned) {
    if (abandoned) return;
    TCreationData_Card& creation = CardCreationData(*this);
    TModelReadLock model;
    for (int i = 0; i < lvCards->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lvCards->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked) continue;
        // The pointer is only compared until IndexOf has found it in the card set, and it is not
        // dereferenced before that. The read lock covers the check and AddObject together, for the
        // whole loop.
        auto* card = reinterpret_cast<TCard*>(item->data(0, UnusedCardRole).value<quintptr>());
        // A card another workstation deleted meanwhile is gone from the set.
        if (Cards && Cards->IndexOf(card) >= 0) creation.AddObject(card);
    }
}

// ---- manual

TframeWizardCreateCard_CodeNameSelection::TframeWizardCreateCard_CodeNameSelection(QWidget* parent)
    : TFrameWizard(parent) {
    setObjectName("frameCodeNameSelection");
    auto* layout = new QFormLayout(this);
    edName = new QLineEdit(this);
    edName->setObjectName("edName");
    edCode = new QLineEdit(this);
    edCode->setObjectName("edCode");
    layout->addRow(tr("Specify card name"), edName);
    layout->addRow(tr("Specify card code"), edCode);
    lblPrompt = new QLabel(this);
    lblPrompt->setObjectName("lblPrompt");
    lblPrompt->setWordWrap(true);
    layout->addRow(lblPrompt);
    QObject::connect(edName, &QLineEdit::textChanged, this, [this] { ControlChanged(edName); });
    QObject::connect(edCode, &QLineEdit::textChanged, this, [this] { ControlChanged(edCode); });
}

QString TframeWizardCreateCard_CodeNameSelection::GetInstruction() const {
    return tr("Enter name and code of added card");
}
QString TframeWizardCreateCard_CodeNameSelection::GetTitle() const {
    return tr("What name and code do you choose for added card?");
}

bool TframeWizardCreateCard_CodeNameSelection::IsStepEnabled() const {
    return CardCreationData(*this).Method == ccmManual;
}

// Gives the first objection as the prompt, and the step is done when there is none. The order
// matters: the code is looked up among the stored cards only after its format has been found
// valid.
bool TframeWizardCreateCard_CodeNameSelection::ValidateDone(QObject*) {
    // The edit fields can report a change while the page has no data, and CardCreationData would
    // then dereference null.
    if (!GetData()) return false;
    const TCreationData_Card& creation = CardCreationData(*this);
    const std::string name = edName->text().toStdString();
    const std::string code = edCode->text().toStdString();
    QString prompt;
    {
        TModelReadLock model;
        // The base class check is called by its qualified name to tell an unusable name from one
        // that is already taken. The card's own check comes second and gets the message about
        // uniqueness.
        if (!creation.TCreationData_ModelObject::IsNameValid(name))
            prompt = tr(SEnterNonEmptyName);
        else if (!creation.IsNameValid(name))
            prompt = tr(SEnterUniqueName);
        else if (!TCard::ValidateCardCode(code))
            prompt = tr(SEnterValidCardCode);
        else if (const TCard* card =
                     Cards ? Cards->GetCardByCodeEx(code, TReader::GetAvailableReaderTypes()) : nullptr)
            prompt = tr(SEnterUniqueCardCode).replace("%s", WizardText(card->GetCardCode()));
    }
    lblPrompt->setText(prompt);
    return prompt.isEmpty();
}

void TframeWizardCreateCard_CodeNameSelection::BeforeStepStart() {
    const TCreationData_Card& creation = CardCreationData(*this);
    {
        // Both fields are filled with their signals blocked, so the page is not validated with a
        // new name and an old code. The one ControlChanged afterwards covers both.
        const QSignalBlocker name(edName), code(edCode);
        edName->setText(WizardText(creation.Name));
        edCode->setText(WizardText(creation.Code));
    }
    ControlChanged(edName);
}

void TframeWizardCreateCard_CodeNameSelection::AfterStepFinish(bool abandoned) {
    if (abandoned) return;
    TCreationData_Card& creation = CardCreationData(*this);
    creation.Name = edName->text().toStdString();
    creation.Code = edCode->text().toStdString();
}

// ---- batch

TframeWizardCreateCard_BatchEnrolling::TframeWizardCreateCard_BatchEnrolling(QWidget* parent)
    : TFrameWizard(parent) {
    setObjectName("frameBatchEnrolling");
    auto* layout = new QFormLayout(this);
    edFirstCardCode = new QLineEdit(this);
    edFirstCardCode->setObjectName("edFirstCardCode");
    edCount = new QLineEdit(this);
    edCount->setObjectName("edCount");
    layout->addRow(tr("Full code or facility code with card number"), edFirstCardCode);
    layout->addRow(tr("The number of cards in the batch"), edCount);
    lblPrompt = new QLabel(this);
    lblPrompt->setObjectName("lblPrompt");
    lblPrompt->setWordWrap(true);
    layout->addRow(lblPrompt);
    QObject::connect(edFirstCardCode, &QLineEdit::textChanged, this,
                     [this] { ControlChanged(edFirstCardCode); });
    QObject::connect(edCount, &QLineEdit::textChanged, this, [this] { ControlChanged(edCount); });
}

QString TframeWizardCreateCard_BatchEnrolling::GetInstruction() const {
    return tr("Enter first card full code or facility code with card number, and the number of cards in the "
              "batch");
}
QString TframeWizardCreateCard_BatchEnrolling::GetTitle() const {
    return tr("What card batch would you like to add?");
}

bool TframeWizardCreateCard_BatchEnrolling::IsStepEnabled() const {
    return CardCreationData(*this).Method == ccmBatch;
}

// The count is judged against the first code, so both fields are read on each change, whichever of
// them was edited.
bool TframeWizardCreateCard_BatchEnrolling::ValidateDone(QObject*) {
    lblPrompt->clear();
    // A negative result means the text is no code. Without a first code there is no upper limit
    // for the count either, so the check ends here.
    const int64_t first = TCreationData_Card::ParseBatchCode(edFirstCardCode->text().toStdString());
    if (first < 0) {
        lblPrompt->setText(tr(SEnterBatchCode));
        return false;
    }
    // A batch may not run past card number 65535 into the next facility. For first = 393210, which
    // is facility 5 and number 65530, the remainder is 65530 and at most 6 cards fit; for number 0
    // it is the full 65536.
    const int64_t most = 65536 - first % 65536;
    bool number = false;
    // Empty text, other characters and numbers too large for the type all leave the flag false and
    // get the same prompt as a count out of range.
    const qlonglong count = edCount->text().trimmed().toLongLong(&number);
    if (!number || count < 1 || count > most) {
        lblPrompt->setText(tr(SEnterBatchCount).replace("%d", QString::number(most)));
        return false;
    }
    return true;
}

void TframeWizardCreateCard_BatchEnrolling::BeforeStepStart() {
    const TCreationData_Card& creation = CardCreationData(*this);
    {
        // As on the manual page, both fields are set silently and then checked once, so no prompt
        // is based on a half-filled page.
        const QSignalBlocker code(edFirstCardCode), count(edCount);
        edFirstCardCode->setText(WizardText(creation.BatchFirstCode));
        edCount->setText(QString::number(creation.BatchCount));
    }
    ControlChanged(edFirstCardCode);
}

void TframeWizardCreateCard_BatchEnrolling::AfterStepFinish(bool abandoned) {
    if (abandoned) return;
    TCreationData_Card& creation = CardCreationData(*this);
    // The code is kept as typed and not as a number, because CreateCards takes the separator and
    // the number of digits for the card names from it.
    creation.BatchFirstCode = edFirstCardCode->text().toStdString();
    // ValidateDone limits the count to 65536, so a count it has accepted fits an int.
    creation.BatchCount = edCount->text().trimmed().toInt();
}

// ---- attributes

TframeWizardCreateCard_ParametersSelection::TframeWizardCreateCard_ParametersSelection(QWidget* parent)
    : TFrameWizard(parent) {
    setObjectName("frameParametersSelection");
    auto* layout = new QFormLayout(this);
    auto* pin = new QHBoxLayout();
    edPin = new QLineEdit(this);
    edPin->setObjectName("edPin");
    edPin->setEchoMode(QLineEdit::Password);
    btnShowPin = new QToolButton(this);
    btnShowPin->setObjectName("btnShowPin");
    btnShowPin->setText(tr("Show"));
    btnShowPin->setToolTip(tr("Show the PIN while pressed"));
    pin->addWidget(edPin, 1);
    pin->addWidget(btnShowPin);
    layout->addRow(tr("PIN"), pin);
    // The PIN is readable only while the button is held down; releasing it masks the field again.
    QObject::connect(btnShowPin, &QToolButton::pressed, this,
                     [this] { edPin->setEchoMode(QLineEdit::Normal); });
    QObject::connect(btnShowPin, &QToolButton::released, this,
                     [this] { edPin->setEchoMode(QLineEdit::Password); });
    cbExpired = new QCheckBox(tr("Expired"), this);
    cbExpired->setObjectName("cbExpired");
    dtpExpired = new QDateTimeEdit(this);
    dtpExpired->setObjectName("dtpExpired");
    dtpExpired->setCalendarPopup(true);
    layout->addRow(cbExpired, dtpExpired);
    gbAttributes = new QGroupBox(tr("Attributes"), this);
    gbAttributes->setObjectName("gbAttributes");
    auto* attributes = new QFormLayout(gbAttributes);
    cbType = new QComboBox(gbAttributes);
    cbType->setObjectName("cbType");
    // The index in this box is stored as Status, and CreateCards casts it to TCardType. The
    // strings must therefore stay in the order of that enumeration.
    for (const char* type : CardTypeStrings)
        cbType->addItem(tr(type));
    attributes->addRow(tr("Status"), cbType);
    const auto check = [&](const char* name, const char* caption) {
        auto* box = new QCheckBox(tr(caption), gbAttributes);
        box->setObjectName(name);
        attributes->addRow(box);
        return box;
    };
    cbSecurity = check("cbSecurity", "Security");
    cbDisalarm = check("cbDisalarm", "Disalarm");
    cbVIP = check("cbVIP", "VIP");
    cbAllowDayNightSwitch = check("cbAllowDayNightSwitch", "Allow day/night switch in CLM");
    cbAllowDayNightSwitch->setToolTip(tr("Allow day/night switch in connection lost mode"));
    cbAntipassbackDisabled = check("cbAntipassbackDisabled", "Antipassback disabled");
    // Hidden, it keeps the value of the data; the form closes the gap by itself.
    attributes->setRowVisible(cbAllowDayNightSwitch, false);
    layout->addRow(gbAttributes);
    QObject::connect(cbExpired, &QCheckBox::toggled, this, [this] { ControlChanged(cbExpired); });
}

QString TframeWizardCreateCard_ParametersSelection::GetInstruction() const {
    return tr("Enter additional parameters for added card(s). They will be applied to all cards.");
}
QString TframeWizardCreateCard_ParametersSelection::GetTitle() const {
    return tr("Set additional card parameters.");
}

bool TframeWizardCreateCard_ParametersSelection::IsStepEnabled() const {
    return !CardCreationData(*this).UseDefaultCardAttributes;
}

bool TframeWizardCreateCard_ParametersSelection::ValidateDone(QObject*) {
    // The page has nothing that could be wrong, so the check always succeeds and serves to enable
    // the date only while the expiry is switched on. BeforeStepStart calls it directly for that
    // effect.
    dtpExpired->setEnabled(cbExpired->isChecked());
    return true;
}

void TframeWizardCreateCard_ParametersSelection::BeforeStepStart() {
    const TCreationData_Card& creation = CardCreationData(*this);
    edPin->setText(WizardText(creation.PIN));
    // The mask is set again on each visit, so the PIN does not appear in plain text if the field
    // was left readable.
    edPin->setEchoMode(QLineEdit::Password);
    cbExpired->setChecked(creation.ExpiredUsed);
    // The expiry is stored as a number of days since 30 December 1899, with the time as the
    // fraction. It is multiplied by the 86400000 milliseconds of a day, and 0.5 is added so that
    // the cast rounds to the nearest one: 1.5 becomes 129600000 ms, noon on 31 December 1899.
    dtpExpired->setDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0))
                                .addMSecs(static_cast<qint64>(creation.Expired * 86400000.0 + 0.5)));
    // A status outside the box's entries is shown as ctEnabled, and that is what will be stored if
    // the operator changes nothing.
    cbType->setCurrentIndex(creation.Status >= 0 && creation.Status < cbType->count() ? creation.Status
                                                                                      : ctEnabled);
    cbSecurity->setChecked(creation.Security);
    cbDisalarm->setChecked(creation.Disalarm);
    cbVIP->setChecked(creation.VIP);
    cbAllowDayNightSwitch->setChecked(creation.AllowDayNightSwitch);
    cbAntipassbackDisabled->setChecked(creation.AntipassbackDisabled);
    ValidateDone(nullptr);
    SetStepDone(true);
}

void TframeWizardCreateCard_ParametersSelection::AfterStepFinish(bool abandoned) {
    if (abandoned) return;
    TCreationData_Card& creation = CardCreationData(*this);
    creation.PIN = edPin->text().toStdString();
    creation.ExpiredUsed = cbExpired->isChecked();
    // The reverse of the conversion in BeforeStepStart: milliseconds since the same start, divided
    // by those of a day. The date is stored even when the expiry is off, and ExpiredUsed says
    // whether it counts.
    creation.Expired =
        static_cast<double>(QDateTime(QDate(1899, 12, 30), QTime(0, 0)).msecsTo(dtpExpired->dateTime())) /
        86400000.0;
    creation.Status = cbType->currentIndex();
    creation.Security = cbSecurity->isChecked();
    creation.Disalarm = cbDisalarm->isChecked();
    creation.VIP = cbVIP->isChecked();
    creation.AllowDayNightSwitch = cbAllowDayNightSwitch->isChecked();
    creation.AntipassbackDisabled = cbAntipassbackDisabled->isChecked();
}

// ---- the wizard

TfrmWizardCreateCard::TfrmWizardCreateCard(QWidget* parent) : TfrmWizardCreateModelObject(parent) {
    setObjectName("frmWizardCreateCard");
    setWindowTitle(tr(SCardWizardCaption));
    SetWelcome(tr(SCardWizardWelcomeTitle), tr(SCardWizardWelcomeText));
    // The pages are added in the order of the course: method, device, reading, the three other
    // ways to get cards, then the attributes. StepChanged fetches pages by their step constants,
    // so a page inserted or moved here needs those constants checked as well.
    AddFrame(frameMethod = new TframeWizardCreateCard_MethodSelection(this));
    AddFrame(frameEnrollingDevice = new TFrameWizardCreateCard_EnrollingDeviceSelection(this));
    AddFrame(frameEnrolling = new TframeWizardCreateCard_Enrolling(this));
    AddFrame(frameChooseFromList = new TframeWizardCreateCard_ChooseFromList(this));
    AddFrame(frameCodeName = new TframeWizardCreateCard_CodeNameSelection(this));
    AddFrame(frameBatch = new TframeWizardCreateCard_BatchEnrolling(this));
    AddFrame(frameParameters = new TframeWizardCreateCard_ParametersSelection(this));
    resize(560, 440);
}

// The hook replaces any earlier one for all wizards, and an empty function removes it. It runs
// inside the transaction just before Commit, so an exception from it prevents the cards from being
// committed.
void TfrmWizardCreateCard::SetBeforeCommit(std::function<void()> hook) {
    CardCreationCommitHook() = std::move(hook);
}

// The page is also shown when FData is null, which is the case outside Run.
bool TfrmWizardCreateCard::IsWelcomeStepEnabled() const {
    return !(FData && FData->StartAtList);
}

// Besides marking the current page, the loop takes the mark from the other three, so that a page
// left behind does not stay final.
void TfrmWizardCreateCard::StepChanged() {
    // Finishing is possible from the pages that choose the cards, the attributes then keeping their
    // defaults.
    for (const int step : {stEnrolling, stChooseFromList, stManual, stBatch})
        GetFrame(step)->setFinalPage(currentId() == step);
}

bool TfrmWizardCreateCard::Run(int32_t mode) {
    setOption(QWizard::HaveHelpButton, false);
    SetPanelBackgrounds(this);
    TCardHolder* holder = nullptr;
    {
        TModelReadLock model;
        // Without a registered host the run ends here, before any data or page is prepared.
        if (!Host) throw Exception(SHostNotRegistered);
        // The holder is asked for anew in each run. Without a source, or when it gives null, the
        // new cards are made without a holder and so are unused ones.
        holder = FHolderSource ? FHolderSource() : nullptr;
    }
    TCreationData_Card creation(holder);
    creation.Enroller->LoadDefaults();
    // Mode 1 opens the wizard at the list of unused cards. If that method turns out to be
    // impossible, the method page falls back to enrolling.
    if (mode == 1) {
        creation.StartAtList = true;
        creation.Method = ccmChooseUnused;
    }
    // Rows of an earlier run are gone.
    frameEnrolling->lvEnrolledCards->clear();
    FData = &creation;
    // FData points to a local variable, so it has to be cleared on every way out, including a
    // cancelled run and an exception. The guard is declared after the data and is therefore
    // destroyed before it.
    struct TReset {
        TCreationData_Card*& Data;
        ~TReset() { Data = nullptr; }
    } reset{FData};
    // A cancelled wizard ends here without having touched the card set. If CreateCards throws, the
    // exception goes on to the caller and SetCreatedObjects is not reached.
    if (!Execute(&creation)) return false;
    SetCreatedObjects(CreateCards(creation));
    return true;
}

// Makes or looks up the cards for the chosen method, gives all of them the same holder and
// attributes, and commits everything at once. The pages checked their input earlier, and the card
// set may have changed since, so codes read or generated are looked up again here.
std::vector<TOBPersistent*> TfrmWizardCreateCard::CreateCards(TCreationData_Card& creation) {
    TWaitCursor wait;
    TWindowNotifierLock notifications;
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    try {
        const TReaderTypes types = TReader::GetAvailableReaderTypes();
        TCardHolder* holder = creation.GetHolder();
        if (!Cards) throw Exception(SCardCreationError);
        switch (creation.Method) {
        case ccmEnroll:
            // Codes and names are two lists with a common index, filled in pairs when the reading
            // page is left.
            for (size_t i = 0; i < creation.EnrolledCodes.size(); ++i) {
                const std::string& wanted = creation.EnrolledNames[i];
                // The card may already be stored, for instance one taken from the unused list. It
                // is then reused, and only an unknown code makes a new card.
                TCard* card = Cards->GetCardByCodeEx(creation.EnrolledCodes[i], types);
                const std::string name = Cards->MakeUniqueName(wanted);
                if (card) {
                    // The stored name is compared with the wanted one and not with the unique one.
                    // A card that already has the wanted name would itself count as a clash for
                    // MakeUniqueName, and comparing with that result could rename it needlessly.
                    if (card->GetName() != wanted) card->SetName(name);
                } else {
                    card = TCard::Create(Cards, name, creation.EnrolledCodes[i]);
                }
                creation.AddObject(card);
            }
            break;
        case ccmManual:
            creation.AddObject(TCard::Create(Cards, creation.Name, creation.Code));
            break;
        case ccmBatch: {
            const std::string& typed = creation.BatchFirstCode;
            // The names follow the way the first code was typed: with a comma or a slash they get
            // facility and number around the same sign, without one they are plain decimal
            // numbers.
            const std::string separator = typed.find(',') != std::string::npos   ? ","
                                          : typed.find('/') != std::string::npos ? "/"
                                                                                 : "";
            const int64_t first = TCreationData_Card::ParseBatchCode(typed);
            // The batch page does not accept such a code, so this is a second barrier: a negative
            // start would otherwise be turned into a huge unsigned code below.
            if (first < 0) throw Exception(SCardCreationError);
            // Codes are compared in the narrower 26-bit form as soon as a reader of that type is
            // available, since such a reader could not tell cards apart by the bits beyond it.
            const TReaderType compared = HasReaderType(types, rt26Bit) ? rt26Bit : rt42Bit;
            for (int64_t i = 0; i < creation.BatchCount; ++i) {
                const int64_t value = first + i;
                char code[24];
                // The code is the value as ten hexadecimal digits in capitals: 328914, which is 5
                // * 65536 + 1234, becomes "00000504D2".
                std::snprintf(code, sizeof code, "%010llX", static_cast<unsigned long long>(value));
                std::string name;
                if (!separator.empty()) {
                    name = CardFacilityName(value / 65536, separator, value % 65536);
                } else {
                    // The name takes as many digits as were typed, leading zeros included. If
                    // "0099" was typed, the second card has the value 100, the padded text is
                    // "00000000100", and its last four digits give "0100".
                    const std::string digits = "00000000" + std::to_string(value);
                    name = digits.substr(digits.size() - std::min(digits.size(), typed.size()));
                }
                // A code that is already in use is passed over without a message, so a batch can
                // give fewer cards than were asked for.
                if (Cards->GetCardByCodeEx(TCard::FormatCardCodeForReaderType(code, compared),
                                           ReaderTypeBit(compared)))
                    continue;
                creation.AddObject(TCard::Create(Cards, Cards->MakeUniqueName(name), code));
            }
            break;
        }
        // Chosen unused cards need no making: the list page has already put them among the
        // objects, and they only go through the loop below.
        default:
            break;
        }
        // The attributes go to new and reused cards alike, so a card from the unused list loses
        // its former PIN, type and expiry. If the attributes page was skipped, the values are
        // those the creation data started with.
        for (TOBPersistent* object : creation.GetObjects()) {
            auto* card = dynamic_cast<TCard*>(object);
            // Objects that are no cards, and cards already being destroyed, are left alone.
            if (!card || card->GetState() == osDestruction) continue;
            card->SetCardHolder(holder);
            card->SetPIN(creation.PIN);
            card->SetCardType(static_cast<TCardType>(creation.Status));
            card->SetDisalarm(creation.Disalarm);
            card->SetVIP(creation.VIP);
            card->SetAntipassbackDisabled(creation.AntipassbackDisabled);
            card->SetCanChangeDayNightForCLM(creation.AllowDayNightSwitch);
            card->SetSecurity(creation.Security);
            card->SetExpired(creation.Expired);
            card->SetIsExpiredUsed(creation.ExpiredUsed);
        }
        // The reading source is remembered only when the cards could be made. This and the hook
        // come before Commit, so if either throws, the commit is not reached.
        creation.Enroller->SaveDefaults();
        if (CardCreationCommitHook()) CardCreationCommitHook()();
        transaction.Commit();
    } catch (...) {
        // The failure is traced here and passed on, so that the caller learns that no cards were
        // handed out.
        TraceException(SCardCreationError);
        throw;
    }
    return creation.GetObjects();
}

} // namespace kord
