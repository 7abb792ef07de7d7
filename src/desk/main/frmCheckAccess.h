#pragma once
// The access check: every access owner whose access group has errors, with the texts of the errors,
// and the owner's editor a button away; a group checked again after its owner was edited leaves the
// list once it is clean or no longer the owner's.
#include "core/database/base/ObjectId.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace kord {

class TAccessGroup;
class TModelObject;
class TOBPersistent;

extern const char* const SCheckAccess;                        // "Check Access"
extern const char* const SErrorsWasNotFound;                  // "Errors was not found"
extern const char* const SIncompatibleWithSimpleAccessEditor; // "Different schedules or start date ..."

class TfrmCheckAccess : public QDialog {
public:
    // Checks every access group; shows the findings modally, or only the message "Errors was not
    // found" when there are none.
    static void Execute(QWidget* parent = nullptr);

    // The errors of a group: parts of a door group granted beside the group, and, with the simple
    // access editor switched on, accesses whose schedules or start dates that editor cannot show.
    static std::vector<std::string> CollectErrors(const TAccessGroup& group);

    explicit TfrmCheckAccess(QWidget* parent = nullptr);

    // Fills the list with the owners of the groups that have errors.
    void Check();
    int GetRowCount() const;
    QString GetOwnerName(int row) const;
    QStringList GetErrors(int row) const;
    void SelectRow(int row);
    // Opens the selected owner's editor, then checks its group again.
    void btEditClick();

    // How an owner's editor is opened: the object's own editor unless replaced.
    std::function<void(TOBPersistent*)> EditorOpener;

    QTreeWidget* lvObjects = nullptr;
    QTreeWidget* lvErrors = nullptr;
    QPushButton* btEdit = nullptr;
    QPushButton* btClose = nullptr;

private:
    void AddRow(TModelObject* owner, const std::vector<std::string>& errors);
    void SetRowErrors(int row, const std::vector<std::string>& errors);
    void ShowSelected();
};

} // namespace kord
