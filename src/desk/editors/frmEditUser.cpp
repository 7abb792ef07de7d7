/*
 * Shows one operator account in controls and writes it back when the operator applies. ReadObject
 * fills the password edits and the rights' boxes and refreshes FUserCopy, a private account that
 * holds the class rights and visible objects while they are edited. The permitted objects dialog
 * works on that copy alone, and WriteObject carries it to the real account through
 * CopyUserPermissions, the same routine that filled it. Two pieces of state link the handlers:
 * FMarks remembers the rights hidden behind "Administrator", and FPasswordChanged tells whether
 * the text in the edits is a new password or only the mask.
 */
#include "desk/editors/frmEditUser.h"

#include "core/access/Door.h"
#include "core/access/Room.h"
#include "core/drawings/MyDrawing.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/hardware/Device.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/WTScheme.h"
#include "core/reports/Report.h"
#include "core/time/Schedule.h"
#include "desk/editors/frmEditModelSet.h"
#include "desk/trees/frameHardwareSelect.h"
#include "desk/trees/frameModelObjectsSelect.h"
#include "desk/trees/framePersonnelSelect.h"
#include "desk/trees/frameReportsSelect.h"
#include "rtl/Exception.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kord {

const char* const SUserCaption = "User";
const char* const SUserNameEmpty = "User name should not be empty!";
const char* const SPasswordNotConfirmed = "Password is not confirmed!";
const char* const SPasswordShouldNotBeEmpty = "Password should not be empty!";
// The same text whatever the password's length. ReadObject puts it into both edits, so an
// untouched pair still compares equal in WriteObject.
const char* const SStoredPasswordMask = "********";

namespace {

struct TPermissionBox {
    TUserPermission Permission;
    const char* Name;
    const char* Caption;
};

// The order of the rows is the order on screen, while Permission is the index into FBoxes. A new
// right needs its row here: ReadObject and PermissionChanged walk FBoxes by number and use each
// pointer unchecked.
constexpr std::array<TPermissionBox, UserPermissionCount> PermissionBoxes = {{
    {upDBA, "cbDBA", "Administrator"},
    {upHardware, "cbHardwareConfiguration", "Hardware configuration"},
    {upPersonnel, "cbPersonnelDataEntering", "Personnel data entering"},
    {upAccess, "cbPersonnelAccess", "Personnel access"},
    {upWorktime, "cbPersonnelWorktime", "Personnel worktime"},
    {upReports, "cbMakingReports", "Report creation"},
    {upControl, "cbHardwareControl", "Hardware control"},
    {upGuard, "cbGuard", "Guard"},
    {upVisitors, "cbVisitors", "Visitors enrollment and activation"},
}};

// The classes an account can see wholly or not at all.
std::array<int32_t, 12> PermittedClasses() {
    // CopyUserPermissions carries just these classes, in both directions. A class that the
    // dialog's command sets on the copy but that is absent here would never reach the account. The
    // array's size must follow the list, as too few entries would compile and leave zeros at the
    // end.
    return {_Door,     _Plan,       _Room,    _Device,       _WTSchemeTemplate,
            _Badge,    _CardHolder, _OBField, _OBFieldGroup, _VisitorAccessGroup,
            _Schedule, _Report};
}

} // namespace

// Flags are written only where they differ, so equal accounts see no setter called. The flags are
// handled first and are copied even when one of the object lists is null.
void CopyUserPermissions(const TUser& source, TUser& target) {
    for (int32_t classId : PermittedClasses())
        if (target.GetClassPermitted(classId) != source.GetClassPermitted(classId))
            target.SetClassPermitted(classId, source.GetClassPermitted(classId));
    TModelSet* from = source.GetPermittedObjects();
    TModelSet* to = target.GetPermittedObjects();
    if (!from || !to || to->IsEqualWithOrder(*from)) return;
    // The list is rebuilt whole, since order counts in the comparison above: A, B against B, A is
    // cleared and filled again. Null items of the source are skipped.
    to->Clear();
    for (int32_t i = 0; i < from->GetCount(); ++i)
        if (TOBPersistent* object = from->GetItems(i)) to->Add(object);
}

TfrmEditUser::TfrmEditUser(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditUser");
    setWindowTitle(SUserCaption);
    QGridLayout* grid = GetGeneralLayout();
    const auto passwordRow = [&](int row, const char* labelName, const char* caption, const char* editName,
                                 QLabel*& label, QLineEdit*& edit) {
        label = new QLabel(tr(caption), tsGeneral);
        label->setObjectName(labelName);
        edit = new QLineEdit(tsGeneral);
        edit->setObjectName(editName);
        edit->setEchoMode(QLineEdit::Password);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        // Both edits share one handler, so each connection keeps the pointer of its own edit to
        // pass on as the sender.
        QLineEdit* sender = edit;
        QObject::connect(edit, &QLineEdit::textChanged, this, [this, sender] { edPasswordChange(sender); });
    };
    passwordRow(3, "lblPassword", "Password", "edPassword", lblPassword, edPassword);
    passwordRow(4, "lblConfirmPassword", "Confirm password", "edConfirmPassword", lblConfirmPassword,
                edConfirmPassword);

    gbPermissions = new QGroupBox(tr("Permissions"), tsGeneral);
    gbPermissions->setObjectName("gbPermissions");
    auto* boxes = new QVBoxLayout(gbPermissions);
    for (const TPermissionBox& entry : PermissionBoxes) {
        auto* box = new QCheckBox(tr(entry.Caption), gbPermissions);
        box->setObjectName(entry.Name);
        boxes->addWidget(box);
        // Stored by the right's number and not by the row's position, so rows may be reordered
        // without touching the loops over FBoxes.
        FBoxes[entry.Permission] = box;
        QObject::connect(box, &QCheckBox::toggled, this, [this, box] { PermissionChanged(box); });
    }
    cbDBA = FBoxes[upDBA];
    cbHardwareConfiguration = FBoxes[upHardware];
    cbPersonnelDataEntering = FBoxes[upPersonnel];
    cbPersonnelAccess = FBoxes[upAccess];
    cbPersonnelWorktime = FBoxes[upWorktime];
    cbMakingReports = FBoxes[upReports];
    cbHardwareControl = FBoxes[upControl];
    cbGuard = FBoxes[upGuard];
    cbVisitors = FBoxes[upVisitors];
    grid->addWidget(gbPermissions, 5, 0, 1, 2);

    btPermittedReports = new QPushButton(tr("Permitted objects..."), tsGeneral);
    btPermittedReports->setObjectName("btPermittedReports");
    grid->addWidget(btPermittedReports, 6, 1, Qt::AlignRight);
    QObject::connect(btPermittedReports, &QPushButton::clicked, this, [this] { btPermittedReportsClick(); });

    // One copy serves the form for its whole life; ReadObject overwrites its contents for each
    // account shown.
    FUserCopy = TModelObject::Create<TUser>(nullptr, std::string());
    resize(440, 520);
}

// The form owns the copy. Its list is emptied first, so that it refers to no visible objects by
// the time it is destroyed.
TfrmEditUser::~TfrmEditUser() {
    FUserCopy->GetPermittedObjects()->Clear();
    FUserCopy->Destroy();
}

void TfrmEditUser::ReadObject() {
    TfrmEditModelObject::ReadObject();
    auto* user = dynamic_cast<TUser*>(GetObject());
    if (!user) return;
    const QString mask = user->GetPasswordHash().empty() ? QString() : QString(SStoredPasswordMask);
    edPassword->setText(mask);
    edConfirmPassword->setText(mask);
    const bool administrator = user->HasPermission(upDBA);
    // The toggle runs the box's handler as a click would: the other rights follow it.
    cbDBA->setChecked(administrator);
    // The marks are loaded together with the boxes. If the toggle above has just run, it saved the
    // boxes of the account shown before, and those must not come back when "Administrator" is
    // cleared on this one.
    for (int32_t permission = upHardware; permission < UserPermissionCount; ++permission) {
        const bool held = user->HasPermission(static_cast<TUserPermission>(permission));
        FBoxes[static_cast<size_t>(permission)]->setChecked(held);
        FMarks[static_cast<size_t>(permission)] = held;
    }
    // Set explicitly because toggled is not emitted when cbDBA already had the wanted state, for
    // instance when two administrators are read one after the other.
    for (int32_t permission = upHardware; permission < UserPermissionCount; ++permission)
        FBoxes[static_cast<size_t>(permission)]->setEnabled(!administrator);
    btPermittedReports->setEnabled(!administrator);
    // The last administrator cannot lose the right.
    cbDBA->setEnabled(!(administrator && Users && Users->GetAdministratorCount() <= 1));
    // Also discards whatever was chosen in the dialog for an account but not applied.
    CopyUserPermissions(*user, *FUserCopy);
    FPasswordChanged = false;
}

// Every rights box reports its change here, but only "Administrator" acts on the others. Say
// hardware is checked and reports is not: checking "Administrator" saves true and false in FMarks,
// then checks and locks both; clearing it brings back checked and unchecked and unlocks them.
void TfrmEditUser::PermissionChanged(QCheckBox* sender) {
    ControlChanged(sender);
    if (sender != cbDBA) return;
    const bool administrator = cbDBA->isChecked();
    for (int32_t permission = upHardware; permission < UserPermissionCount; ++permission) {
        QCheckBox* box = FBoxes[static_cast<size_t>(permission)];
        // Without the blocker each box set below would call this method again and report a change
        // of its own; the one report for cbDBA is enough.
        const QSignalBlocker blocker(box);
        if (administrator) {
            FMarks[static_cast<size_t>(permission)] = box->isChecked();
            box->setChecked(true);
        } else {
            box->setChecked(FMarks[static_cast<size_t>(permission)]);
        }
        box->setEnabled(!administrator);
    }
    btPermittedReports->setEnabled(!administrator);
}

void TfrmEditUser::edPasswordChange(QLineEdit* sender) {
    // Filling the edits during loading raises textChanged too, and the mask must not pass for a
    // typed password.
    if (GetLoading()) return;
    FPasswordChanged = true;
    ControlChanged(sender);
}

// The empty name is refused before the base class writes anything. Both password checks come
// before the first setter called here, so a refusal leaves password, rights and visible objects as
// they were.
void TfrmEditUser::WriteObject() {
    auto* user = dynamic_cast<TUser*>(GetObject());
    if (user && edName->text().isEmpty()) throw Exception(SUserNameEmpty);
    TfrmEditModelObject::WriteObject();
    if (!user) return;
    const QString password = edPassword->text();
    // Compared even when nothing was typed: two masks or two blanks are equal and pass. Changing
    // just one edit fails here.
    if (password != edConfirmPassword->text()) throw Exception(SPasswordNotConfirmed);
    TUserPermissions permissions = 0;
    for (const TPermissionBox& entry : PermissionBoxes)
        if (FBoxes[entry.Permission]->isChecked()) permissions |= UserPermissionBit(entry.Permission);
    if (FPasswordChanged) {
        // Cleared edits would leave the account without a password: refused, nothing changes.
        if (password.isEmpty()) throw Exception(SPasswordShouldNotBeEmpty);
        user->SetPassword(password.toStdString());
    }
    // From the copy to the account, the reverse of the call in ReadObject.
    CopyUserPermissions(*FUserCopy, *user);
    user->SetPermissions(permissions);
    user->Save();
}

void TfrmEditUser::AfterApply() {
    TfrmEditModelObject::AfterApply();
    // Only once the password is stored: a failed apply keeps it for the next one.
    FPasswordChanged = false;
}

std::unique_ptr<TfrmEditModelSet> TfrmEditUser::CreatePermittedObjectsDialog() {
    auto dialog = std::make_unique<TfrmEditModelSet>(FrameClassOf<TframeModelObjectsSelect>(), false, this);
    auto& frame = static_cast<TframeModelObjectsSelect&>(*dialog->GetSelectFrame());
    frame.SetShowDoors(false);
    // Called with a class id to learn whether the copy holds that class as a whole. It reaches the
    // copy through the form and uses no local of this method, so it remains usable after the
    // return.
    frame.SetClassMarks([&](int32_t classId) { return FUserCopy->GetClassPermitted(classId); });
    frame.framePersonnelSelect1->SetAllPersonnelDoors(FUserCopy->GetClassPermitted(_Door));
    TframeReportsSelect& reports = *frame.frameReportsSelect1;
    reports.SetCategoryMode(true);
    reports.SetAllReports(FUserCopy->GetClassPermitted(_Report));
    dialog->SetObject(FUserCopy->GetPermittedObjects());
    return dialog;
}

void TfrmEditUser::btPermittedReportsClick() {
    if (cbDBA->isChecked()) return;
    std::unique_ptr<TfrmEditModelSet> dialog = CreatePermittedObjectsDialog();
    auto& frame = static_cast<TframeModelObjectsSelect&>(*dialog->GetSelectFrame());
    // Unbinds the dialog from the copy's list on every way out: accepted, cancelled or thrown.
    // Being declared after the dialog, it is destroyed before it, while the form still exists.
    struct TIdleAfter {
        TfrmEditModelSet& Form;
        ~TIdleAfter() { Form.SetObject(nullptr); }
    } idleAfter{*dialog};
    if (dialog->exec() != QDialog::Accepted) return;
    const TframeHardwareSelect& hardware = *frame.frameHardwareSelect1;
    const TframePersonnelSelect& personnel = *frame.framePersonnelSelect1;
    const TframeReportsSelect& reports = *frame.frameReportsSelect1;
    // The "all" choices are read while the dialog is still bound and go to the copy only. With all
    // reports chosen, the copy's _Report flag becomes true, and the account gets it in
    // WriteObject. These calls cover the same classes as PermittedClasses, and the two must stay
    // in step.
    FUserCopy->SetClassPermitted(_Plan, hardware.GetAllPlans());
    FUserCopy->SetClassPermitted(_Room, hardware.GetAllRooms());
    FUserCopy->SetClassPermitted(_Device, hardware.GetAllDevices());
    FUserCopy->SetClassPermitted(_WTSchemeTemplate, personnel.GetAllWorktimeTemplates());
    FUserCopy->SetClassPermitted(_OBField, personnel.GetAllFields());
    FUserCopy->SetClassPermitted(_Badge, personnel.GetAllBadges());
    FUserCopy->SetClassPermitted(_CardHolder, personnel.GetAllCardHolders());
    FUserCopy->SetClassPermitted(_OBFieldGroup, personnel.GetAllFieldGroups());
    FUserCopy->SetClassPermitted(_VisitorAccessGroup, personnel.GetAllVisitorAccessGroups());
    FUserCopy->SetClassPermitted(_Schedule, personnel.GetAllSchedules());
    FUserCopy->SetClassPermitted(_Door, personnel.GetAllPersonnelDoors());
    FUserCopy->SetClassPermitted(_Report, reports.GetAllReports());
    MarkModified(btPermittedReports, false);
}

} // namespace kord
