#pragma once
// The base of every dialog that changes one model object. It loads the object into its controls, records
// the operator's changes (never those made while loading), writes all of them with every embedded editor
// frame in one transaction on Apply or OK, reloads when the object is changed elsewhere and closes when it
// is deleted elsewhere. A failed apply leaves the dialog as it was before it: the edits, the flags of the
// form and of its frames, and Apply enabled.
#include "rtl/Exception.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <string>

class QComboBox;
class QFrame;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kord {

class TOBPersistent;
class TframeEditObject;

extern const char* const SApplyChangesException;             // "Apply Changes Exception"
extern const char* const SCannotSaveEditWindowConfiguration; // "Cannot save edit window configuration"

// Raised by an editor's own checks before an apply when the operator has answered them already (a
// question he declined): the apply stops and no further message is shown.
class EApplyAborted : public Exception {
public:
    EApplyAborted() : Exception("Apply aborted") {}
};

class TfrmEditObject : public QDialog {
public:
    explicit TfrmEditObject(QWidget* parent = nullptr);
    ~TfrmEditObject() override;
    TfrmEditObject(const TfrmEditObject&) = delete;
    TfrmEditObject& operator=(const TfrmEditObject&) = delete;

    // Runs the editor modally on the object; answers whether any apply succeeded meanwhile.
    bool Execute(TOBPersistent* object, bool isNew);
    // Writes every pending change in one transaction; raises on failure with nothing changed.
    void ApplyChanges();
    void Reload();
    // Records a change unless the controls are being loaded.
    void MarkModified(QObject* control, bool structural);
    void UpdateApplyButton();
    // The placement and list columns of the dialog, in a transaction of its own; a failure is traced.
    void SaveWindowConfiguration();
    // Drops the object and takes it again: registers anew and reloads.
    void ReassignObject();
    // A drop-down list without selection gets its first item, as a change.
    void EnsureComboSelection(QComboBox* combo);
    void ControlChanged(QObject* control) { MarkModified(control, false); }
    // Switches the edited object (none: idle).
    virtual void SetObject(TOBPersistent* object);

    TOBPersistent* GetObject() const { return FObject; }
    bool GetModified() const { return FModified; }
    bool GetStructureModified() const { return FStructureModified; }
    bool GetIsNew() const { return FIsNew; }
    bool GetApplied() const { return FApplied; }
    bool GetLoading() const { return FLoading; }

    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnApply = nullptr;

    // Runs inside every apply's transaction before it commits; tests make applies fail with it.
    static void SetBeforeCommit(std::function<void()> hook);

protected:
    virtual void BeforeApply() {}
    virtual void AfterApply() {}
    // Fills the controls from the object; the base clears the modified flag.
    virtual void ReadObject();
    // Stores the controls into the object; the base clears the modified flag.
    virtual void WriteObject();
    // Writes the embedded frames (each frame's Apply); the base clears the structure flag.
    virtual void WriteDependents();
    virtual void UpdateControls(QObject* changed);
    virtual void RegisterNotifier();
    virtual void UnregisterNotifier();

    bool event(QEvent* event) override;
    // Where descendants put their controls, above the button row.
    QVBoxLayout* GetBodyLayout() const { return FBody; }

private:
    // The apply from a button: an error is shown once and the dialog stays open.
    bool ApplyFromButton();
    void btnOkClick();

    TOBPersistent* FObject = nullptr;
    bool FModified = false;
    bool FLoading = false;
    bool FStructureModified = false;
    bool FIsNew = false;
    bool FApplied = false;
    QVBoxLayout* FBody = nullptr;
    QFrame* FFooter = nullptr;
};

} // namespace kord
