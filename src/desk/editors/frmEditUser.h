#pragma once
// The editor of an operator account: its name, password, rights and the objects it may see. The rights
// and the visible objects are edited on a private copy of the account and reach it only on apply. The
// stored password is never shown; it changes only when the operator types a new one twice.
#include "desk/editors/frmEditModelObject.h"

#include "core/settings/User.h"

#include <array>
#include <memory>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace kord {

class TfrmEditModelSet;

extern const char* const SUserCaption;              // "User"
extern const char* const SUserNameEmpty;            // "User name should not be empty!"
extern const char* const SPasswordNotConfirmed;     // "Password is not confirmed!"
extern const char* const SPasswordShouldNotBeEmpty; // "Password should not be empty!"
extern const char* const SStoredPasswordMask;       // "********"

// The class rights and the visible objects of source become those of target.
void CopyUserPermissions(const TUser& source, TUser& target);

class TfrmEditUser : public TfrmEditModelObject {
public:
    explicit TfrmEditUser(QWidget* parent = nullptr);
    ~TfrmEditUser() override;

    // The rights' boxes, indexed by TUserPermission.
    QCheckBox* PermissionBox(TUserPermission permission) const { return FBoxes[permission]; }
    TUser* GetUserCopy() const { return FUserCopy; }
    bool GetPasswordChanged() const { return FPasswordChanged; }

    // Edits the copy's visible objects and whole-class rights in the set dialog; nothing while the
    // account is an administrator, who sees everything anyway.
    void btPermittedReportsClick();
    // The set dialog of that command, bound to the copy's visible objects, its pages configured from the
    // copy's class rights; not yet shown.
    std::unique_ptr<TfrmEditModelSet> CreatePermittedObjectsDialog();

    QLabel* lblPassword = nullptr;
    QLineEdit* edPassword = nullptr;
    QLabel* lblConfirmPassword = nullptr;
    QLineEdit* edConfirmPassword = nullptr;
    QGroupBox* gbPermissions = nullptr;
    QCheckBox* cbDBA = nullptr;
    QCheckBox* cbHardwareConfiguration = nullptr;
    QCheckBox* cbPersonnelDataEntering = nullptr;
    QCheckBox* cbPersonnelAccess = nullptr;
    QCheckBox* cbPersonnelWorktime = nullptr;
    QCheckBox* cbMakingReports = nullptr;
    QCheckBox* cbHardwareControl = nullptr;
    QCheckBox* cbGuard = nullptr;
    QCheckBox* cbVisitors = nullptr;
    QPushButton* btPermittedReports = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void AfterApply() override;

private:
    void PermissionChanged(QCheckBox* sender);
    void edPasswordChange(QLineEdit* sender);

    std::array<QCheckBox*, UserPermissionCount> FBoxes{};
    // The other rights' marks as they were before "Administrator" checked them all.
    std::array<bool, UserPermissionCount> FMarks{};
    TUser* FUserCopy = nullptr;
    bool FPasswordChanged = false;
};

} // namespace kord
