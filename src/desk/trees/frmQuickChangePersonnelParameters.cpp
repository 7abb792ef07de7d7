/*
 * Shows a modal dialog that makes the same changes to a set of selected card holders, notification
 * recipients and access groups in one go. Execute builds the form, hands it the selection and
 * fills the controls before showing it; OK asks for confirmation and then writes the changes
 * inside one DoInTransaction call. Sections work independently: a ticked header unfolds its
 * controls and is also what tells the apply methods to write that part. Changes to a group of
 * persons run down through its children. The form keeps object ids and looks the objects up again
 * when applying, while the choices made are held in a static record that the next dialog starts
 * from.
 */
#include "desk/trees/frmQuickChangePersonnelParameters.h"

#include "core/access/AccessPoint.h"
#include "core/access/AccessPointGroup.h"
#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/database/OBClient.h"
#include "core/drawings/MyDrawing.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBFieldObjectName.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/Comment.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/PersonGroup.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <QtCore/QDate>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <functional>

namespace kord {

const char* const SQuickChangePersonnelParameters = "Quick Change Personnel Parameters";
const char* const SQuickChangePersonnelParametersError = "Quick change personnel parameters error";
const char* const SConfirmChangingOfPersonnelParameters = "Confirm changing of personnel parameters";
const char* const SNoRightToChangePersonnelParameters = "You have no right to change personnel parameters";
const char* const SQuickChangeNoAccessPoint = "Select an access point";

namespace {

const char* const QuickChangeDoNotChange = "Do not change";
// QComboBox::addItem stores its user data under Qt::UserRole, so searching and reading the ids
// must use this same role.
constexpr int QuickChangeIdRole = Qt::UserRole;

// The choices of the last confirmed OK, offered again for the rest of the program run. Objects are
// remembered by id, so that a deleted one is simply no longer offered.
struct TQuickChangeChoices {
    // Holds only checked or unchecked: RememberChoices turns a grayed box into unchecked, because
    // grayed describes one particular selection of cards.
    Qt::CheckState Expired = Qt::Unchecked;
    double ExpiredDate = 0; // zero: none chosen yet
    TObjectId Badge;
    TObjectId EmailTemplate;
    TObjectId SmsTemplate;
    TObjectId FieldGroup;
    TObjectId Field;
    QString FieldValue;
    TObjectId AccessPoint;
    TObjectId NewAccessPoint;
    // Index into the access case list; zero is its first entry, "Inherit parent access".
    int AccessCase = 0;
    TObjectId Schedule;
    // Zero until the first confirmed OK; Prepare then proposes today.
    double StartDate = 0;
};

// The record is a function-local static, so it is built on first use and outlives the individual
// dialogs that read and write it.
TQuickChangeChoices& QuickChangeChoices() {
    static TQuickChangeChoices choices;
    return choices;
}

// Gives the start of the day as a date number, so dates taken from the pickers carry no time of
// day.
double QuickChangeDate(const QDate& date) {
    return EncodeDate(date.year(), date.month(), date.day());
}

// Reverse of QuickChangeDate. A time of day in the moment is dropped, which lets Prepare pass the
// current date and time directly.
QDate QuickChangeQDate(double moment) {
    int32_t year = 0, month = 0, day = 0;
    DecodeDate(moment, year, month, day);
    return QDate(year, month, day);
}

// Resolves an id to a live object. A zero id stands for no choice and gives null, as does a closed
// database connection, so callers have to test the result.
TOBPersistent* QuickChangeFind(TObjectId id) {
    if (id.Value == 0 || !DatabaseClient().GetConnected()) return nullptr;
    return DatabaseClient().GetStorage().FindObject(id);
}

// The item carries the object id as its data rather than a pointer. Each level indents the name by
// four spaces, so level 2 puts eight in front of it.
void QuickChangeAdd(QComboBox* list, const TModelObject* object, int level = 0) {
    list->addItem(ImageIcon(GetObjectImageIndex(object)),
                  QString(level * 4, QChar(' ')) + QString::fromStdString(object->GetName()),
                  QVariant::fromValue<qlonglong>(object->GetObjectId().Value));
}

// The objects of a collection that the operator may use, in the collection's order.
void QuickChangeFill(QComboBox* list, const TOBSet* set,
                     const std::function<bool(TModelObject*)>& accept = {}) {
    list->clear();
    // A null collection leaves the list empty. Items that are not model objects, that the operator
    // has no permission for, or that the optional filter refuses are passed over.
    for (int32_t i = 0; set && i < set->GetCount(); ++i)
        if (auto* object = dynamic_cast<TModelObject*>(set->GetItems(i));
            object && IsObjectPermitted(object) && (!accept || accept(object)))
            QuickChangeAdd(list, object);
}

// Filling a combo box makes its first item current by itself, so a zero id must clear the
// selection explicitly. An id that is not in the list has the same result, since findData then
// returns -1.
void QuickChangeSelect(QComboBox* list, TObjectId id) {
    list->setCurrentIndex(
        id.Value == 0 ? -1 : list->findData(QVariant::fromValue<qlonglong>(id.Value), QuickChangeIdRole));
}

TObjectId QuickChangeChosenId(const QComboBox* list) {
    return list->currentIndex() < 0 ? TObjectId()
                                    : TObjectId(list->currentData(QuickChangeIdRole).toLongLong());
}

// A model-object box lists its objects once its window exists; the dialog's boxes are filled at once,
// so that the remembered choices can be selected before the dialog shows.
template <class TBox>
class TQuickChangeBox : public TBox {
public:
    using TBox::TBox;
    // Create makes the native window without showing the box, which is the condition for listing
    // objects; Refill then loads them. The order matters for the reason given above.
    void FillNow() {
        this->create();
        this->Refill();
    }
};

// Valid only for boxes constructed as TQuickChangeBox<TBox>: the static_cast is not checked at run
// time. The three object boxes of this form are created that way in the constructor.
template <class TBox>
void QuickChangeFill(TBox* box) {
    static_cast<TQuickChangeBox<TBox>*>(box)->FillNow();
}

// Overload for the object boxes, picked by the static type of the pointer. They are searched by
// object and not by item data, so the id is resolved first.
void QuickChangeSelect(TCustomModelObjectBox* box, TObjectId id) {
    box->setCurrentIndex(box->IndexOfObject(dynamic_cast<TModelObject*>(QuickChangeFind(id))));
}

TObjectId QuickChangeChosenId(const TCustomModelObjectBox* box) {
    const TModelObject* object = box->GetSelectedObject();
    return object ? object->GetObjectId() : TObjectId();
}

} // namespace

// Both rights are required, whichever sections end up being used. Apply repeats this test before
// it writes.
bool TfrmQuickChangePersonnelParameters::IsPermitted() {
    return OperatorRights().HasPermission(upPersonnel) && OperatorRights().HasPermission(upAccess);
}

// Returns true only after the changes were applied without an exception; Cancel and closing the
// dialog give false.
bool TfrmQuickChangePersonnelParameters::Execute(const std::vector<TCardHolder*>& holders,
                                                 const std::vector<TNotificationRecipient*>& recipients,
                                                 const std::vector<TAccessGroup*>& accessGroups,
                                                 QWidget* parent) {
    TfrmQuickChangePersonnelParameters form(parent);
    // The selection must be set before Prepare, which reads the cards of the stored holders to
    // work out the starting state of the status and flag boxes.
    form.SetObjects(holders, recipients, accessGroups);
    form.Prepare();
    return form.exec() == QDialog::Accepted;
}

TfrmQuickChangePersonnelParameters::TfrmQuickChangePersonnelParameters(QWidget* parent) : QDialog(parent) {
    setObjectName("frmQuickChangePersonnelParameters");
    setWindowTitle(SQuickChangePersonnelParameters);
    auto* layout = new QVBoxLayout(this);
    // The layout keeps the dialog at its size hint, so it grows and shrinks with the unfolded
    // sections and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Labels of one width, so that the controls of every section line up.
    const auto row = [](QFormLayout* form, const char* caption, QWidget* control) {
        auto* label = new QLabel(caption);
        label->setMinimumWidth(100);
        form->addRow(label, control);
        return label;
    };
    const auto list = [this](const char* name) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->setMinimumWidth(260);
        return box;
    };
    const auto objectBox = [](auto* box, const char* name) {
        box->setObjectName(name);
        box->setMinimumWidth(260);
        box->SetImages(MainSmallImages());
        return box;
    };
    const auto datePicker = [this](const char* name) {
        auto* picker = new QDateEdit(this);
        picker->setObjectName(name);
        picker->setCalendarPopup(true);
        picker->setDisplayFormat("dd.MM.yyyy");
        return picker;
    };
    // Each label and control pair as one widget, so that visibility follows the pair.
    const auto pair = [](const char* caption, QWidget* control) {
        // Has no parent until the caller adds it to a section layout, which reparents it and
        // thereby takes over ownership.
        auto* holder = new QWidget;
        auto* form = new QFormLayout(holder);
        form->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(caption);
        label->setMinimumWidth(100);
        form->addRow(label, control);
        return holder;
    };

    // Access.
    QWidget* panel = AddSection(cbChangeAccess, "cbChangeAccess", "Change access");
    auto* access = new QVBoxLayout(panel);
    cbChangeAccessCase = list("cbChangeAccessCase");
    // The index of an entry is compared directly with the ac constants and is also remembered
    // between dialogs, so the order here must match their values.
    cbChangeAccessCase->addItems(
        {"Inherit parent access", "Change access point", "Add or change schedule", "Delete access"});
    access->addWidget(cbChangeAccessCase);
    cbAccessPoint = objectBox(new TQuickChangeBox<TAccessPointsBox>(this), "cbAccessPoint");
    pnlAccessPoint = pair("Access point", cbAccessPoint);
    access->addWidget(pnlAccessPoint);
    cbNewAccessPoint = objectBox(new TQuickChangeBox<TAccessPointsBox>(this), "cbNewAccessPoint");
    pnlNewAccessPoint = pair("Change to", cbNewAccessPoint);
    access->addWidget(pnlNewAccessPoint);
    cbSchedule = objectBox(new TQuickChangeBox<TScheduleBox>(this), "cbSchedule");
    pnlSchedule = pair("Schedule", cbSchedule);
    access->addWidget(pnlSchedule);
    dtpStartDate = datePicker("dtpStartDate");
    pnlStartDate = pair("Start date", dtpStartDate);
    access->addWidget(pnlStartDate);
    // Connected only now because the handlers use the four panels and the schedule box, and adding
    // the first entries above already changes the current index.
    connect(cbChangeAccessCase, &QComboBox::currentIndexChanged, this,
            [this] { ApplyAccessCaseVisibility(); });
    connect(cbSchedule, &QComboBox::currentIndexChanged, this, [this] { ApplyScheduleVisibility(); });

    // Card parameters.
    panel = AddSection(cbChangeCardParameters, "cbChangeCardParameters", "Change card parameters");
    auto* cards = new QFormLayout(panel);
    cbCardType = list("cbCardType");
    // This extra first entry shifts the states by one: state value 0 sits at index 1 until Prepare
    // removes the entry. CardTypeStrings must list its texts in the order of the TCardType values.
    cbCardType->addItem(QuickChangeDoNotChange);
    for (const char* state : CardTypeStrings)
        cbCardType->addItem(state);
    row(cards, "Status", cbCardType);
    auto* expiry = new QHBoxLayout;
    cbExpired = new QCheckBox("Expiration", panel);
    cbExpired->setObjectName("cbExpired");
    dtpExpired = datePicker("dtpExpired");
    expiry->addWidget(cbExpired);
    expiry->addWidget(dtpExpired);
    cards->addRow(expiry);
    // The clicked signal comes from the user only, not from setCheckState. Code that sets this box
    // therefore has to update the date picker itself, as Prepare and ApplyCardTypeRule do.
    connect(cbExpired, &QCheckBox::clicked, this,
            [this] { dtpExpired->setEnabled(cbExpired->checkState() == Qt::Checked); });
    const auto flag = [&](QCheckBox*& box, const char* name, const char* caption) {
        box = new QCheckBox(caption, panel);
        box->setObjectName(name);
        box->setTristate(true);
        cards->addRow(box);
    };
    flag(cbDisalarm, "cbDisalarm", "Alarm unsetting");
    flag(cbSecurity, "cbSecurity", "Security");
    flag(cbVIP, "cbVIP", "VIP");
    flag(cbAntipassbackDisabled, "cbAntipassbackDisabled", "Antipassback disabled");
    // FoldCard addresses these entries by position, 0 for the expiry up to 4 for antipassback, so
    // both places must change together.
    FFlags = {{cbExpired}, {cbDisalarm}, {cbSecurity}, {cbVIP}, {cbAntipassbackDisabled}};
    // Comes after FFlags is filled, as the rule walks that list, and after the states were added,
    // which would otherwise trigger it early.
    connect(cbCardType, &QComboBox::currentIndexChanged, this, [this] { ApplyCardTypeRule(); });

    // Badge, field group and field.
    panel = AddSection(cbChangeBadge, "cbChangeBadge", "Change badge template");
    cbBadge = list("cbBadge");
    row(new QFormLayout(panel), "Badge template", cbBadge);
    panel = AddSection(cbChangeFieldGroup, "cbChangeFieldGroup", "Change field group");
    cbFieldGroup = list("cbFieldGroup");
    row(new QFormLayout(panel), "Field group", cbFieldGroup);
    panel = AddSection(cbChangeField, "cbChangeField", "Change field");
    auto* field = new QFormLayout(panel);
    cbField = list("cbField");
    row(field, "Field", cbField);
    edFieldValue = new QLineEdit(panel);
    edFieldValue->setObjectName("edFieldValue");
    row(field, "Value", edFieldValue);

    // Notification templates.
    panel = AddSection(cbChangeEmailNotificationTemplate, "cbChangeEmailNotificationTemplate",
                       "Change email notification template");
    cbEmailNotificationTemplate = list("cbEmailNotificationTemplate");
    row(new QFormLayout(panel), "Email template", cbEmailNotificationTemplate);
    panel = AddSection(cbChangeSmsNotificationTemplate, "cbChangeSmsNotificationTemplate",
                       "Change SMS notification template");
    cbSmsNotificationTemplate = list("cbSmsNotificationTemplate");
    row(new QFormLayout(panel), "SMS template", cbSmsNotificationTemplate);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addStretch();
    layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The case list already stands at its first entry and no signal will follow for it, so the
    // rows are brought in line by hand.
    ApplyAccessCaseVisibility();
}

TfrmQuickChangePersonnelParameters::~TfrmQuickChangePersonnelParameters() = default;

// Builds one foldable section: a framed check box as header and, below it, an initially hidden
// panel that the caller fills. The main layout must already be the QVBoxLayout set in the
// constructor, because the casts rely on it.
QWidget* TfrmQuickChangePersonnelParameters::AddSection(QCheckBox*& header, const char* name,
                                                        const char* caption) {
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(6, 2, 6, 2);
    header = new QCheckBox(caption, frame);
    header->setObjectName(name);
    frameLayout->addWidget(header);
    auto* panel = new QWidget(this);
    // The two-letter prefix is swapped, so "cbChangeAccess" gives a panel named "pnlChangeAccess".
    panel->setObjectName(QString(name).replace(0, 2, "pnl"));
    panel->hide();
    static_cast<QVBoxLayout*>(layout())->addWidget(frame);
    static_cast<QVBoxLayout*>(layout())->addWidget(panel);
    FSections.push_back({header, panel});
    // Unticking a header hides its panel through this handler also when the code does it, which
    // SetObjects relies on.
    connect(header, &QCheckBox::toggled, this, [this, panel](bool on) {
        panel->setVisible(on);
        UpdateSize();
    });
    return panel;
}

void TfrmQuickChangePersonnelParameters::UpdateSize() {
    adjustSize();
}

// Stores the selection as ids and hides the sections that have nothing to act on. The dialog runs
// an event loop while open, so an object may disappear meanwhile; with ids it is passed over when
// applying instead of being reached through a stale pointer.
void TfrmQuickChangePersonnelParameters::SetObjects(const std::vector<TCardHolder*>& holders,
                                                    const std::vector<TNotificationRecipient*>& recipients,
                                                    const std::vector<TAccessGroup*>& accessGroups) {
    const auto ids = [](const auto& objects) {
        std::vector<TObjectId> result;
        for (const auto* object : objects)
            if (object) result.push_back(object->GetObjectId());
        return result;
    };
    FHolders = ids(holders);
    FRecipients = ids(recipients);
    FAccessGroups = ids(accessGroups);
    const auto showSection = [](QCheckBox* header, bool shown) {
        // The parent of a header is its frame, so the whole header line goes, not just the check
        // box.
        header->parentWidget()->setVisible(shown);
        // The apply methods look only at the check state, so a hidden section has to be unticked
        // as well.
        if (!shown) header->setChecked(false);
    };
    for (QCheckBox* header : {cbChangeFieldGroup, cbChangeField, cbChangeCardParameters, cbChangeBadge})
        showSection(header, !FHolders.empty());
    for (QCheckBox* header : {cbChangeEmailNotificationTemplate, cbChangeSmsNotificationTemplate})
        showSection(header, !FRecipients.empty());
    // Access applies to both kinds: holders with access of their own and access groups selected
    // directly.
    showSection(cbChangeAccess, !FHolders.empty() || !FAccessGroups.empty());
    UpdateSize();
}

void TfrmQuickChangePersonnelParameters::Prepare() {
    TQuickChangeChoices& choices = QuickChangeChoices();
    // 1. The expiry: first use in a run proposes the end of the current month.
    if (choices.ExpiredDate == 0) {
        const QDate today = QDate::currentDate();
        // The last day follows the length of the month, so a dialog opened on 12 April proposes 30
        // April. The proposal goes straight into the shared record and thus stays for the run even
        // if this dialog is cancelled.
        choices.ExpiredDate = QuickChangeDate(QDate(today.year(), today.month(), today.daysInMonth()));
    }
    // Two states at first; FoldFlag brings the grayed state back when a card disagrees with the
    // remembered choice.
    cbExpired->setTristate(false);
    cbExpired->setCheckState(choices.Expired);
    dtpExpired->setDate(QuickChangeQDate(choices.ExpiredDate));
    dtpExpired->setEnabled(cbExpired->checkState() == Qt::Checked);

    // 2. The lists, with the remembered choices.
    QuickChangeFill(cbBadge, Badges);
    QuickChangeFill(cbEmailNotificationTemplate, NotificationTemplates);
    QuickChangeFill(cbSmsNotificationTemplate, NotificationTemplates);
    QuickChangeFill(cbFieldGroup, FieldGroups);
    QuickChangeFill(cbField, Fields,
                    [](TModelObject* object) { return !dynamic_cast<TOBFieldObjectName*>(object); });
    QuickChangeFill(cbAccessPoint);
    QuickChangeFill(cbNewAccessPoint);
    QuickChangeFill(cbSchedule);
    QuickChangeSelect(cbBadge, choices.Badge);
    QuickChangeSelect(cbEmailNotificationTemplate, choices.EmailTemplate);
    QuickChangeSelect(cbSmsNotificationTemplate, choices.SmsTemplate);
    QuickChangeSelect(cbFieldGroup, choices.FieldGroup);
    QuickChangeSelect(cbField, choices.Field);
    edFieldValue->setText(choices.FieldValue);
    QuickChangeSelect(cbAccessPoint, choices.AccessPoint);
    QuickChangeSelect(cbNewAccessPoint, choices.NewAccessPoint);
    cbChangeAccessCase->setCurrentIndex(choices.AccessCase);
    // Called directly because setCurrentIndex emits nothing when the remembered case is already
    // the current one.
    ApplyAccessCaseVisibility();
    QuickChangeSelect(cbSchedule, choices.Schedule);
    // Whether a start date is asked for depends on the schedule just selected, and reselecting the
    // same index sends no signal.
    ApplyScheduleVisibility();
    dtpStartDate->setDate(QuickChangeQDate(choices.StartDate != 0 ? choices.StartDate : NowDateTime()));

    // 3. The cards the chosen holders hold themselves, combined into the status and the flag boxes.
    {
        // An empty selection marks that no card was seen yet. Without the blocker
        // ApplyCardTypeRule would take it for a state other than enabled, and uncheck and disable
        // the flag boxes before folding.
        const QSignalBlocker blocker(cbCardType);
        cbCardType->setCurrentIndex(-1);
    }
    for (TFlagBox& flagBox : FFlags) {
        flagBox.Mixed = false;
        // The expiry box keeps its remembered state, so the first card is compared with that. If
        // unchecked was remembered and the card uses an expiry, the box turns grayed; the other
        // boxes start grayed and take over the value of the first card.
        if (flagBox.Box != cbExpired) {
            flagBox.Box->setTristate(true);
            flagBox.Box->setCheckState(Qt::PartiallyChecked);
        }
    }
    // Matches the boxes as they now stand, enabled and holding real values, so that
    // ApplyCardTypeRule below sees a change only if the common status calls for disabling them.
    FEnabledFlags = true;
    for (TObjectId id : FHolders) {
        auto* holder = dynamic_cast<TCardHolder*>(QuickChangeFind(id));
        TCardSet* cardSet = holder ? holder->GetCards() : nullptr;
        for (int32_t i = 0; cardSet && i < cardSet->GetCount(); ++i)
            if (TCard* card = cardSet->GetCard(i)) FoldCard(*card);
    }
    // 4. One state shared by every card stands alone. Without any card nothing would be chosen, which
    // would read as the first state and disable every card below a chosen group: "Do not change" then.
    const QSignalBlocker blocker(cbCardType);
    // An index above zero means the cards agree. With state value 2 the current index is 3; once
    // the extra entry is removed the same text sits at index 2, so from here on index and state
    // value are equal.
    if (cbCardType->currentIndex() > 0) {
        const int state = cbCardType->currentIndex() - 1;
        cbCardType->removeItem(0);
        FDoNotChangePresent = false;
        cbCardType->setCurrentIndex(state);
    } else {
        cbCardType->setCurrentIndex(0);
    }
    // The blocker is still in force, so the rule has to be run explicitly for the final index.
    ApplyCardTypeRule();
    // The rule returns early when nothing changes, yet folding may have grayed the expiry box, so
    // the picker is brought in line here in either case.
    dtpExpired->setEnabled(cbExpired->isEnabled() && cbExpired->checkState() == Qt::Checked);
    UpdateSize();
}

// Merges one card into what the boxes show for the cards before it. Prepare calls it once per
// card, after resetting the boxes.
void TfrmQuickChangePersonnelParameters::FoldCard(const TCard& card) {
    const int item = static_cast<int>(card.GetCardType()) + 1;
    if (cbCardType->currentIndex() != item) {
        const QSignalBlocker blocker(cbCardType);
        // Index -1 takes the state of the first card, and a different state later falls back to 0,
        // "Do not change". State values 1, 1, 2 move the index from -1 to 2, keep it, then set 0,
        // where it stays because item is at least 1 for a real state.
        cbCardType->setCurrentIndex(cbCardType->currentIndex() < 0 ? item : 0);
    }
    FoldFlag(FFlags[0], card.GetIsExpiredUsed());
    FoldFlag(FFlags[1], card.GetDisalarm());
    FoldFlag(FFlags[2], card.GetSecurity());
    FoldFlag(FFlags[3], card.GetVIP());
    FoldFlag(FFlags[4], card.GetAntipassbackDisabled());
}

// A box that already disagrees with a card stays mixed; one that disagrees now turns grayed; otherwise
// it takes the flag and no longer offers the grayed state.
void TfrmQuickChangePersonnelParameters::FoldFlag(TFlagBox& flag, bool value) {
    if (flag.Mixed) return;
    // For a box that starts grayed, the card values true, true, false give checked, still checked,
    // then grayed with Mixed set; a fourth card no longer has an effect. Grayed without Mixed
    // means only that no card was folded yet.
    const Qt::CheckState state = flag.Box->checkState();
    if ((state == Qt::Unchecked && value) || (state == Qt::Checked && !value)) {
        flag.Box->setTristate(true);
        flag.Box->setCheckState(Qt::PartiallyChecked);
        flag.Mixed = true;
        return;
    }
    flag.Box->setCheckState(value ? Qt::Checked : Qt::Unchecked);
    flag.Box->setTristate(false);
}

// Translates the list index into a state value, allowing for the extra first entry. With that
// entry selected the result is -1, which is no state, so callers must rule that case out first. No
// selection counts as disabled.
int TfrmQuickChangePersonnelParameters::SelectedCardType() const {
    const int index = cbCardType->currentIndex();
    if (index < 0) return ctDisabled;
    return FDoNotChangePresent ? index - 1 : index;
}

// The flags mean something only for an enabled card: a box is offered while the status stays as it is
// or becomes "Enabled", and otherwise shows unchecked, keeping its state for later.
void TfrmQuickChangePersonnelParameters::ApplyCardTypeRule() {
    const int index = cbCardType->currentIndex();
    const bool enable =
        (FDoNotChangePresent && index == 0) || (index >= 0 && SelectedCardType() == ctEnabled);
    // Besides saving work this protects Kept: going from one non-enabled state to another would
    // otherwise store the forced unchecked state over the one the user had set.
    if (enable == FEnabledFlags) return;
    FEnabledFlags = enable;
    for (TFlagBox& flag : FFlags) {
        if (enable) {
            flag.Box->setCheckState(flag.Kept);
        } else {
            // Saved before the box is cleared, so that returning to "Enabled" or "Do not change"
            // brings back the earlier state, grayed included.
            flag.Kept = flag.Box->checkState();
            flag.Box->setCheckState(Qt::Unchecked);
        }
        flag.Box->setEnabled(enable);
    }
    dtpExpired->setEnabled(enable && cbExpired->checkState() == Qt::Checked);
}

// Shows only the rows that the chosen case uses. The start date also depends on the schedule and
// is left to ApplyScheduleVisibility, which adjusts the dialog size at the end too.
void TfrmQuickChangePersonnelParameters::ApplyAccessCaseVisibility() {
    const int accessCase = cbChangeAccessCase->currentIndex();
    pnlAccessPoint->setVisible(accessCase != acInheritParentAccess);
    pnlNewAccessPoint->setVisible(accessCase == acChangeAccessPoint);
    pnlSchedule->setVisible(accessCase == acAddOrChangeSchedule);
    ApplyScheduleVisibility();
}

void TfrmQuickChangePersonnelParameters::ApplyScheduleVisibility() {
    bool shown = cbChangeAccessCase->currentIndex() == acAddOrChangeSchedule;
    if (shown && cbSchedule->currentIndex() >= 0) {
        const auto* schedule = Chosen<TSchedule>(cbSchedule);
        // A start date is asked for only with a schedule that repeats over two or more periods and
        // is not weekly: a period of 3 shows the row when GetIsWeek is false, while a period of 1
        // hides it. ApplyToAccessGroup uses a matching test before it stores the date.
        shown = schedule && schedule->GetPeriod() >= 2 && !schedule->GetIsWeek();
    }
    pnlStartDate->setVisible(shown);
    UpdateSize();
}

// Reads the current choice from either kind of list: an object box gives its object directly, a
// plain list gives an id that is looked up again. Null means nothing is chosen, the object is not
// found, or it is not a T.
template <class T>
T* TfrmQuickChangePersonnelParameters::Chosen(const QComboBox* list) const {
    if (const auto* box = dynamic_cast<const TCustomModelObjectBox*>(list))
        return dynamic_cast<T*>(box->GetSelectedObject());
    return dynamic_cast<T*>(QuickChangeFind(QuickChangeChosenId(list)));
}

// Names just the kinds of objects present in the selection. The first sentence mentions
// subordinates because ApplyToCardHolder descends into groups.
QString TfrmQuickChangePersonnelParameters::ConfirmationText() const {
    QString text;
    if (!FHolders.empty())
        text += "Parameters of all selected and subordered employees and groups will be changed.\n";
    if (!FRecipients.empty()) text += "Parameters of all selected recipients will be changed.\n";
    if (!FAccessGroups.empty()) text += "Parameters of all selected access groups will be changed.\n";
    return text + "Are you sure?";
}

void TfrmQuickChangePersonnelParameters::btnOkClick() {
    if (QMessageBox::question(this, SConfirmChangingOfPersonnelParameters, ConfirmationText(),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    try {
        // An exception leaves the dialog open with its entries intact, so the user can correct
        // them and press OK again; accept is reached only on success.
        Apply();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QString(), QString::fromStdString(e.what()));
        return;
    }
    accept();
}

void TfrmQuickChangePersonnelParameters::RememberChoices() const {
    TQuickChangeChoices& choices = QuickChangeChoices();
    // While disabled, the box is unchecked by ApplyCardTypeRule and not by the user, so the
    // earlier remembered choice is kept.
    if (cbExpired->isEnabled())
        choices.Expired = cbExpired->checkState() == Qt::Checked ? Qt::Checked : Qt::Unchecked;
    choices.ExpiredDate = QuickChangeDate(dtpExpired->date());
    choices.Badge = QuickChangeChosenId(cbBadge);
    choices.EmailTemplate = QuickChangeChosenId(cbEmailNotificationTemplate);
    choices.SmsTemplate = QuickChangeChosenId(cbSmsNotificationTemplate);
    choices.FieldGroup = QuickChangeChosenId(cbFieldGroup);
    choices.Field = QuickChangeChosenId(cbField);
    choices.FieldValue = edFieldValue->text();
    choices.AccessPoint = QuickChangeChosenId(cbAccessPoint);
    choices.NewAccessPoint = QuickChangeChosenId(cbNewAccessPoint);
    // No selection gives -1, which is stored as the first case.
    choices.AccessCase = std::max(0, cbChangeAccessCase->currentIndex());
    choices.Schedule = QuickChangeChosenId(cbSchedule);
    choices.StartDate = QuickChangeDate(dtpStartDate->date());
}

void TfrmQuickChangePersonnelParameters::Apply() {
    // The rights may have changed since the command was offered.
    if (!IsPermitted()) throw Exception(SNoRightToChangePersonnelParameters);
    // Done before the checks below, so the entries are remembered even if applying fails.
    RememberChoices();
    // Tested before the transaction starts, so a missing access point stops the operation with
    // nothing written. Inheriting needs no point; changing the point needs both the old and the
    // new one.
    if (cbChangeAccess->isChecked() && cbChangeAccessCase->currentIndex() != acInheritParentAccess &&
        (!Chosen<TAccessPoint>(cbAccessPoint) || (cbChangeAccessCase->currentIndex() == acChangeAccessPoint &&
                                                  !Chosen<TAccessPoint>(cbNewAccessPoint))))
        throw Exception(SQuickChangeNoAccessPoint);
    DoInTransaction(
        [&] {
            // Ids that no longer lead to an object of the expected class are skipped without an
            // error.
            for (TObjectId id : FHolders)
                if (auto* holder = dynamic_cast<TCardHolder*>(QuickChangeFind(id)))
                    ApplyToCardHolder(*holder);
            for (TObjectId id : FRecipients)
                if (auto* recipient = dynamic_cast<TNotificationRecipient*>(QuickChangeFind(id)))
                    ApplyToRecipient(*recipient);
            // Inheriting concerns a holder and its parent, so directly selected access groups are
            // left alone in that case.
            if (cbChangeAccess->isChecked() && cbChangeAccessCase->currentIndex() != acInheritParentAccess)
                for (TObjectId id : FAccessGroups)
                    if (auto* group = dynamic_cast<TAccessGroup*>(QuickChangeFind(id)))
                        ApplyToAccessGroup(*group);
        },
        SQuickChangePersonnelParametersError, true);
}

bool TfrmQuickChangePersonnelParameters::InHolderSet(const TCardHolder* holder) const {
    return std::find(FHolders.begin(), FHolders.end(), holder->GetObjectId()) != FHolders.end();
}

// Writes the ticked sections to one holder and then to its children. A child that was itself
// selected is left to the loop in Apply, so it is not processed twice.
void TfrmQuickChangePersonnelParameters::ApplyToCardHolder(TCardHolder& holder) {
    // Goes before the field change, because the test below asks the group of the holder, which may
    // be the one just assigned, whether a missing field may be created.
    if (cbChangeFieldGroup->isChecked()) holder.SetFieldGroup(Chosen<TOBFieldGroup>(cbFieldGroup));
    if (cbChangeField->isChecked())
        if (auto* definition = Chosen<TOBField>(cbField); definition && holder.GetFields()) {
            TOBField* field = holder.GetFields()->GetFieldByParent(definition);
            TOBFieldGroup* group = holder.GetFieldGroup();
            // A holder may lack its own copy of a field that its group defines. It is then created
            // from the definition with the same class and name; when the group does not contain
            // the definition, the value is not written for this holder.
            if (!field && group && group->GetFields() && group->GetFields()->IsContain(definition))
                field = dynamic_cast<TOBField*>(TModelObject::CreateOfClass(
                    definition->GetClassId(), holder.GetFields(), definition->GetName()));
            if (field) field->SetAsString(edFieldValue->text().toStdString());
        }
    if (cbChangeAccess->isChecked()) {
        if (cbChangeAccessCase->currentIndex() == acInheritParentAccess) {
            // A holder at the root has nobody to share with.
            if (holder.GetParent()) holder.SetOwnAccess(false);
        } else if (holder.GetOwnAccess() && holder.GetAccess()) {
            ApplyToAccessGroup(*holder.GetAccess());
        }
    }
    if (cbChangeCardParameters->isChecked())
        if (TCardSet* cards = holder.GetCards())
            for (int32_t i = 0; i < cards->GetCount(); ++i)
                if (TCard* card = cards->GetCard(i)) ApplyToCard(*card);
    if (cbChangeBadge->isChecked()) holder.SetBadge(Chosen<TModelObject>(cbBadge));
    // The recursion passes through unselected levels: with a group and its grandchild selected,
    // the child between them is handled here and the grandchild by its own turn in Apply. Only
    // children are tested against the selection.
    if (auto* group = dynamic_cast<TPersonGroup*>(&holder); group && group->GetChildren())
        for (int32_t i = 0; i < group->GetChildren()->GetCount(); ++i)
            if (TCardHolder* child = group->GetChildren()->GetCardHolder(i); child && !InHolderSet(child))
                ApplyToCardHolder(*child);
}

// Writes expiry, status and flags to one card. A grayed box means the cards differ and leaves the
// stored value of an enabled card alone.
void TfrmQuickChangePersonnelParameters::ApplyToCard(TCard& card) {
    // A disabled expiry box shows unchecked only because the chosen state makes the flags meaningless:
    // it says nothing about the expiry, which stays as stored.
    if (FEnabledFlags && cbExpired->checkState() != Qt::PartiallyChecked) {
        card.SetIsExpiredUsed(cbExpired->checkState() == Qt::Checked);
        // The date is written only together with a checked box; switching the expiry off keeps the
        // stored date.
        if (cbExpired->checkState() == Qt::Checked) card.SetExpired(QuickChangeDate(dtpExpired->date()));
    }
    // Once the extra entry is gone, index 0 is a real state and has to be written; while it is
    // present, index 0 leaves the status as stored.
    if (!FDoNotChangePresent || cbCardType->currentIndex() != 0)
        card.SetCardType(static_cast<TCardType>(SelectedCardType()));
    const std::pair<QCheckBox*, void (TCard::*)(bool)> flags[] = {
        {cbDisalarm, &TCard::SetDisalarm},
        {cbVIP, &TCard::SetVIP},
        {cbSecurity, &TCard::SetSecurity},
        {cbAntipassbackDisabled, &TCard::SetAntipassbackDisabled}};
    for (const auto& [box, set] : flags) {
        // Reads the status of the card after the assignment above, so the order matters. A card
        // that is not enabled, whether just changed or already so, loses these four flags even
        // where the box is grayed.
        if (card.GetCardType() != ctEnabled)
            (card.*set)(false);
        else if (box->checkState() != Qt::PartiallyChecked)
            (card.*set)(box->checkState() == Qt::Checked);
    }
}

// Applies the chosen access case to the entry for the selected access point. Callers keep the
// inherit case away, and a group without an access collection is left as it is.
void TfrmQuickChangePersonnelParameters::ApplyToAccessGroup(TAccessGroup& group) {
    TAccessSet* accesses = group.GetAccesses();
    auto* point = Chosen<TAccessPoint>(cbAccessPoint);
    if (!accesses || !point) return;
    TAccess* access = accesses->GetAccessByPoint(point);
    switch (cbChangeAccessCase->currentIndex()) {
    case acAddOrChangeSchedule: {
        // A group without an entry for this point gets a new one, whereas changing the point or
        // deleting access has an effect only where an entry exists.
        if (!access) {
            access = TModelObject::Create<TAccess>(accesses, std::string());
            access->SetAccessPoint(point);
        }
        auto* schedule = Chosen<TSchedule>(cbSchedule);
        access->SetSchedule(schedule);
        if (schedule && schedule->GetPeriod() > 1 && !schedule->GetIsWeek())
            access->SetStartDate(QuickChangeDate(dtpStartDate->date()));
        break;
    }
    case acChangeAccessPoint:
        if (access) access->SetAccessPoint(Chosen<TAccessPoint>(cbNewAccessPoint));
        break;
    case acDeleteAccess:
        if (access) accesses->RemoveAccessPoint(point);
        break;
    default:
        break;
    }
}

// The two templates are independent: each is written only if its own section is ticked.
void TfrmQuickChangePersonnelParameters::ApplyToRecipient(TNotificationRecipient& recipient) {
    if (cbChangeEmailNotificationTemplate->isChecked())
        recipient.SetEmailTemplate(Chosen<TNotificationTemplate>(cbEmailNotificationTemplate));
    if (cbChangeSmsNotificationTemplate->isChecked())
        recipient.SetSmsTemplate(Chosen<TNotificationTemplate>(cbSmsNotificationTemplate));
}

} // namespace kord
