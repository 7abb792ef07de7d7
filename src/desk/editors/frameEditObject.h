#pragma once
// Reusable pieces of editor dialogs that edit a part of the object (a child set, a group tree). A frame
// edits its object directly or, outside direct mode, a working copy that only its owner's apply writes
// back. A change recorded in a frame marks the frame and its owners (an owning form as a structural
// change). The owning form's apply writes the frame inside its transaction and tells the frame whether
// the transaction committed: only then does the frame count as clean and load again from the object, so
// that a failed apply leaves the frame's edits and flags as they were.
#include <QtWidgets/QWidget>

#include <string>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kord {

class TOBPersistent;
class TOBSet;
class TModelObject;
class TModelMirrorSet;
class TfrmEditObject;

extern const char* const SConfirmDeletion; // "Confirm deletion"
extern const char* const SAreYouSure;      // "Are you sure?"

// While it lives, editors let "changed" announcements of their objects pass without loading again: a
// failed apply drains what its own writes and their rollback announced.
class TEditorChangesIgnored {
public:
    TEditorChangesIgnored();
    ~TEditorChangesIgnored();
    TEditorChangesIgnored(const TEditorChangesIgnored&) = delete;
    TEditorChangesIgnored& operator=(const TEditorChangesIgnored&) = delete;
    static bool Active();
};

class TframeEditObject : public QWidget {
public:
    explicit TframeEditObject(QWidget* parent = nullptr);
    ~TframeEditObject() override;
    TframeEditObject(const TframeEditObject&) = delete;
    TframeEditObject& operator=(const TframeEditObject&) = delete;

    virtual void SetObject(TOBPersistent* object);
    // Writes the frame's changes into its object (inside the owner's transaction).
    void Apply();
    void Reload();
    void SetDirectEdit(bool value);
    void MarkModified(QObject* control);
    void ControlChanged(QObject* control) { MarkModified(control); }

    bool GetModified() const { return FModified; }
    bool GetDirectEdit() const { return FDirectEdit; }
    bool GetLoading() const { return FLoading; }
    TOBPersistent* GetObject() const { return FObject; }
    TOBPersistent* GetWorkingCopy() const { return FWorkingCopy; }

    // The owning form's apply: the flag as it was before, whether this frame wrote in it, and how the
    // transaction ended (committed: the frame is clean and loads again; failed: the flag comes back).
    bool GetApplyPending() const { return FApplyPending; }
    void FinishApply(bool committed, bool modifiedBefore);

protected:
    // Fills the controls from the working copy; the base clears the modified flag.
    virtual void ReadObject();
    virtual void WriteObject() {}
    virtual void UpdateControls(QObject* /*changed*/) {}
    // A new, empty working copy; none in the base.
    virtual TOBPersistent* CreateWorkingCopy() { return nullptr; }
    virtual void CopyObject(TOBPersistent* /*source*/, TOBPersistent* /*destination*/) {}
    // A throwaway copy of the working copy that an apply writes back instead of the working copy itself,
    // which keeps the edits should the transaction fail; none: the working copy is written.
    virtual TOBPersistent* CreateApplyCopy() { return nullptr; }
    virtual void FreeWorkingCopy(TOBPersistent* copy);
    virtual void RegisterNotifier();
    virtual void UnregisterNotifier();

    bool event(QEvent* event) override;

private:
    void PassChangeToOwner();

    bool FModified = false;
    TOBPersistent* FObject = nullptr;
    TOBPersistent* FWorkingCopy = nullptr;
    bool FLoading = false;
    bool FDirectEdit = true;
    bool FApplyPending = false;
};

// What a frame editing a mirror of a model set does: attaches the source set to the destination mirror,
// gives a mirror its base's items again, or writes a mirror into its base (when the destination is it).
void CopyMirrorSet(TOBPersistent* source, TOBPersistent* destination);
// A second mirror holding what the working mirror holds, for an apply to write back; none without a base.
TModelMirrorSet* CreateMirrorApplyCopy(TModelMirrorSet* working);

// A list frame that edits a persistent set, usually through a mirror of it (a working copy).
class TframeEditObjectSet : public TframeEditObject {
public:
    explicit TframeEditObjectSet(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;
    QTreeWidgetItem* AddListItem(TOBPersistent* element);
    virtual void UpdateButtons();
    // The object's name, or "<None>".
    static std::string GetObjectText(const TModelObject* object);
    // The set the list shows: the working copy, or the object in direct mode.
    TOBSet* GetWorkingSet() const;
    // The element a list row carries.
    static TOBPersistent* ItemElement(const QTreeWidgetItem* item);

    QTreeWidget* lvObjects = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;

    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();

protected:
    virtual void FillListItem(QTreeWidgetItem* item, TOBPersistent* element) = 0;
    // Orders the list; the base by the first column's text.
    virtual void SortList();
    // Edits one element; the base opens its editor as an existing object.
    virtual bool EditItem(TOBPersistent* element);
    // A new element, or none.
    virtual TOBPersistent* CreateItem() = 0;
    // Asks before deleting; the base shows the question.
    virtual bool ConfirmDelete();

    void ReadObject() override;
    TOBPersistent* CreateWorkingCopy() override;
    void CopyObject(TOBPersistent* source, TOBPersistent* destination) override;
    TOBPersistent* CreateApplyCopy() override;
    void RegisterNotifier() override;

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace kord
