/*
 * Runs a modal dialog over one persistent object and carries the operator's edits into it. Execute
 * hands the object to SetObject, which subscribes to its notifications and calls Reload; from then
 * on control signals end in MarkModified, which sets one of two flags and refreshes the Apply
 * button. ApplyChanges writes the form's own values if FModified is set, then the frames, and
 * commits. Notifications come back as window events: event() answers a change with Reload and a
 * deletion by closing. FLoading must be set while controls are filled, or loading would count as
 * editing.
 */
#include "desk/editors/frmEditObject.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBTransaction.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/editors/frameEditObject.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <exception>
#include <map>
#include <mutex>

namespace kord {

const char* const SApplyChangesException = "Apply Changes Exception";
const char* const SCannotSaveEditWindowConfiguration = "Cannot save edit window configuration";

namespace {

std::function<void()>& BeforeCommitHook() {
    static std::function<void()> hook;
    return hook;
}

// The hourglass and the notifier's lock for the apply, both given back however it ends: the commit's
// notifications reach the windows only once the whole apply has been written.
class TApplyScope {
public:
    TApplyScope() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TApplyScope() { QApplication::restoreOverrideCursor(); }
    TApplyScope(const TApplyScope&) = delete;
    TApplyScope& operator=(const TApplyScope&) = delete;

private:
    // As a member it is taken before the constructor body sets the cursor and released after the
    // destructor body has restored it.
    TWindowNotifierLock FNotifications;
};

// The frames of the dialog: every editor frame it holds, at any depth. (The frames declare no meta-object
// of their own, so Qt's typed search would answer every widget.)
QList<TframeEditObject*> FramesOf(QWidget* form) {
    QList<TframeEditObject*> frames;
    for (QWidget* widget : form->findChildren<QWidget*>())
        if (auto* frame = dynamic_cast<TframeEditObject*>(widget)) frames.append(frame);
    return frames;
}

} // namespace

void TfrmEditObject::SetBeforeCommit(std::function<void()> hook) {
    BeforeCommitHook() = std::move(hook);
}

TfrmEditObject::TfrmEditObject(QWidget* parent) : QDialog(parent) {
    setObjectName("frmEditObject");
    setWindowTitle(tr("Properties"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    FBody = new QVBoxLayout();
    layout->addLayout(FBody, 1);

    FFooter = new QFrame(this);
    FFooter->setObjectName("pnlFooter");
    auto* footer = new QVBoxLayout(FFooter);
    footer->setContentsMargins(0, 0, 0, 0);
    auto* line = new QFrame(FFooter);
    line->setObjectName("bvlLine");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    footer->addWidget(line);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btnOk = new QPushButton(tr("OK"), FFooter);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), FFooter);
    btnCancel->setObjectName("btnCancel");
    btnApply = new QPushButton(tr("Apply"), FFooter);
    btnApply->setObjectName("btnApply");
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnApply);
    footer->addLayout(buttons);
    layout->addWidget(FFooter);

    QObject::connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(btnApply, &QPushButton::clicked, this, [this] { ApplyFromButton(); });
    UpdateApplyButton();
}

TfrmEditObject::~TfrmEditObject() {
    if (FObject) UnregisterNotifier();
    UnregisterHandle(this);
}

// The flags for a new object are set after SetObject because loading clears FModified. With isNew
// both become true, so Apply is enabled and OK writes the object even if the operator touches
// nothing.
bool TfrmEditObject::Execute(TOBPersistent* object, bool isNew) {
    FIsNew = isNew;
    SetObject(object);
    if (FIsNew) {
        FModified = true;
        FStructureModified = true;
    }
    UpdateApplyButton();
    struct TIdleAfter {
        TfrmEditObject& Form;
        ~TIdleAfter() { Form.SetObject(nullptr); }
    } idleAfter{*this};
    exec();
    return FApplied;
}

// Taking the same object again returns at once. The old subscription is cancelled while FObject
// still names the old object, and the new one is made before Reload, so a change during loading is
// announced too. Null leaves the controls as they were.
void TfrmEditObject::SetObject(TOBPersistent* object) {
    if (object == FObject) return;
    if (FObject) UnregisterNotifier();
    FObject = object;
    if (!FObject) return;
    RegisterNotifier();
    Reload();
    DesktopStorage().RestoreEditWindow(this);
}

void TfrmEditObject::Reload() {
    FLoading = true;
    struct TLoadingEnd {
        bool& Flag;
        ~TLoadingEnd() { Flag = false; }
    } loadingEnd{FLoading};
    {
        // The storage's own thread applies what other workstations commit; the controls read the model
        // under its lock.
        std::unique_lock<TOBStorage> model;
        if (DatabaseClient().GetConnected())
            model = std::unique_lock<TOBStorage>(DatabaseClient().GetStorage());
        ReadObject();
    }
    // The lock is released by now but FLoading is still set, so a control that UpdateControls
    // changes is not taken for an edit.
    UpdateControls(nullptr);
}

void TfrmEditObject::ReadObject() {
    // FStructureModified stays as it is: a reload replaces the form's values, while changes
    // pending in the frames must still be written.
    FModified = false;
}

void TfrmEditObject::WriteObject() {
    FModified = false;
}

void TfrmEditObject::WriteDependents() {
    for (TframeEditObject* frame : FramesOf(this))
        // Nested frames are written by the frame that holds them.
        if (!frame->parentWidget() || !dynamic_cast<TframeEditObject*>(frame->parentWidget())) frame->Apply();
    FStructureModified = false;
}

void TfrmEditObject::UpdateControls(QObject* /*changed*/) {
    UpdateApplyButton();
}

void TfrmEditObject::RegisterNotifier() {
    RegisterHandle(this, NotificationMask(nmDestroyed) | NotificationMask(nmChanged), FObject);
}

void TfrmEditObject::UnregisterNotifier() {
    UnregisterHandle(this, FObject);
}

void TfrmEditObject::MarkModified(QObject* control, bool structural) {
    if (FLoading) return;
    if (structural)
        FStructureModified = true;
    else
        FModified = true;
    UpdateControls(control);
}

void TfrmEditObject::UpdateApplyButton() {
    btnApply->setEnabled(FModified || FStructureModified);
}

void TfrmEditObject::ReassignObject() {
    // SetObject ignores the object it already holds, so the way leads through null. Unsaved edits
    // of the form are replaced by the stored values.
    TOBPersistent* object = FObject;
    SetObject(nullptr);
    SetObject(object);
}

void TfrmEditObject::EnsureComboSelection(QComboBox* combo) {
    if (!combo || combo->currentIndex() >= 0 || combo->count() == 0) return;
    combo->setCurrentIndex(0);
    ControlChanged(combo);
}

void TfrmEditObject::ApplyChanges() {
    if (FModified || FStructureModified) BeforeApply();
    // BeforeApply has run outside the transaction and before this copy: an exception from it
    // leaves with nothing to restore, and a flag it sets is part of the state kept.
    const bool modified = FModified;
    const bool structureModified = FStructureModified;
    // The frames' flags are part of the state a failed apply must give back.
    std::map<TframeEditObject*, bool> frameModified;
    const QList<TframeEditObject*> frames = FramesOf(this);
    for (TframeEditObject* frame : frames)
        frameModified[frame] = frame->GetModified();
    std::exception_ptr failure;
    {
        TApplyScope scope;
        try {
            TOBTransactionScope transaction(DatabaseClient().GetStorage());
            // WriteObject and WriteDependents clear the flags before the commit has succeeded. If
            // WriteObject clears FModified and a frame then fails, this puts it back to true.
            transaction.OnRollback([&] {
                FModified = modified;
                FStructureModified = structureModified;
            });
            if (FModified) WriteObject();
            WriteDependents();
            if (BeforeCommitHook()) BeforeCommitHook()();
            transaction.Commit();
        } catch (...) {
            TraceException(SApplyChangesException);
            // Kept instead of rethrown here, so that the scope ends first and the cursor and the
            // notifier's lock are given back before the failure is handled.
            failure = std::current_exception();
        }
        if (!failure) {
            for (TframeEditObject* frame : frames)
                frame->FinishApply(true, frameModified[frame]);
            UpdateApplyButton();
            if (modified || structureModified) AfterApply();
        }
    }
    if (failure) {
        // What the failed writes and their rollback announced must not load the stored values over
        // the operator's edits.
        {
            TEditorChangesIgnored ignored;
            // Delivers what is queued while event() still drops nmChanged. Left in the queue, it
            // would arrive after the guard has gone and Reload would discard the edits.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents();
        }
        for (TframeEditObject* frame : frames)
            frame->FinishApply(false, frameModified[frame]);
        UpdateApplyButton();
        std::rethrow_exception(failure);
    }
    // Lets the notifications released with the scope reach the windows, this one included, before
    // the dialog is brought to the front again.
    QCoreApplication::processEvents();
    raise();
    FApplied = true;
}

bool TfrmEditObject::ApplyFromButton() {
    try {
        ApplyChanges();
        return true;
    } catch (const EApplyAborted&) {
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    } catch (...) {
        ShowErrorBox(SApplyChangesException);
    }
    return false;
}

// An untouched dialog is applied as well: both flags are false and WriteObject is skipped, yet the
// transaction commits and FApplied becomes true. After a failure the dialog stays open.
void TfrmEditObject::btnOkClick() {
    if (!ApplyFromButton()) return;
    SaveWindowConfiguration();
    accept();
}

// Runs after the edits are committed, so a layout that cannot be saved costs neither them nor the
// closing of the dialog.
void TfrmEditObject::SaveWindowConfiguration() {
    try {
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(DatabaseClient().GetStorage());
        DesktopStorage().SaveEditWindow(this);
        transaction.Commit();
    } catch (...) {
        TraceException(SCannotSaveEditWindowConfiguration);
    }
}

bool TfrmEditObject::event(QEvent* event) {
    if (event->type() != TWindowNotificationEvent::EventType()) return QDialog::event(event);
    const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
    // An event queued for an object the form has since left may still arrive; it is consumed
    // without effect.
    if (!FObject || notification.GetObject() != static_cast<TObject*>(FObject)) return true;
    if (notification.GetKind() == nmChanged) {
        if (TEditorChangesIgnored::Active()) return true;
        // Stored values replace the form's own unsaved edits; the frames keep theirs.
        if (FObject->GetState() != osDestruction) Reload();
    } else if (notification.GetKind() == nmDestroyed) {
        SetObject(nullptr);
        reject();
    }
    return true;
}

} // namespace kord
