#pragma once
// The full list of an access group's accesses, edited on a working copy: one row per access, and below
// it the exceptions of the selected access, also on a working copy. The selected access is taken out
// of the working copy as a private copy, so that its exceptions are written with the list itself.
#include "desk/editors/frameEditObject.h"

class QLabel;

namespace kord {

class TAccess;

extern const char* const SExceptionsForSelectedAccessPoint; // "Exceptions for selected access point:"
extern const char* const SDoNotControl;                     // "Do not control"
extern const char* const SWeekly;                           // "Weekly"
extern const char* const SApplyChangesQuestion;             // "Do you want to apply changes was being made?"
extern const char* const SAccessGroupItemSelectionError;    // "Access group item selection error"

class TframeEditAccessExceptionSet : public TframeEditObjectSet {
public:
    explicit TframeEditAccessExceptionSet(QWidget* parent = nullptr);

protected:
    void FillListItem(QTreeWidgetItem* item, TOBPersistent* element) override;
    TOBPersistent* CreateItem() override;
    TOBPersistent* CreateWorkingCopy() override;
};

class TframeEditAccessSet : public TframeEditObjectSet {
public:
    explicit TframeEditAccessSet(QWidget* parent = nullptr);
    ~TframeEditAccessSet() override;

    void SetObject(TOBPersistent* object) override;
    // The list can only be looked at: no add, edit or delete buttons here nor in the exceptions.
    void HideButtons();
    // The access of the current row; none without one.
    TAccess* CurrentAccess() const;

    QLabel* lblExceptions = nullptr;
    TframeEditAccessExceptionSet* frameEditAccessExceptionSet1 = nullptr;

protected:
    void FillListItem(QTreeWidgetItem* item, TOBPersistent* element) override;
    TOBPersistent* CreateItem() override;
    TOBPersistent* CreateWorkingCopy() override;
    // Loading the working copy again frees the private copies: the exceptions let go of theirs first.
    void CopyObject(TOBPersistent* source, TOBPersistent* destination) override;
    void WriteObject() override;

private:
    void lvObjectsSelectItem();
    // The exceptions of the row's access, its private copy taken first.
    void BindExceptions(QTreeWidgetItem* item);
};

} // namespace kord
