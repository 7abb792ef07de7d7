/*
 * Keeps an edited object, its working copy and the controls in step, first for a general frame and
 * then for a list of set elements. SetObject copies the object into the working copy, registers
 * for its notifications and loads the controls; edits then go to the working copy and MarkModified
 * carries the flag up through the owners. Apply writes back and leaves a pending mark, which
 * FinishApply settles once the outcome is known. The set frame does its copying with mirror sets:
 * attaching, resetting and synchronizing all go through CopyMirrorSet.
 */
#include "desk/editors/frameEditObject.h"

#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBSet.h"
#include "core/model/ModelMirrorSet.h"
#include "core/model/ModelStrings.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frmEditObject.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QVariant>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <cassert>

namespace kord {

const char* const SConfirmDeletion = "Confirm deletion";
const char* const SAreYouSure = "Are you sure?";

namespace {

// A depth and not a flag, so that guards may nest: with two alive, the end of the inner one takes
// it from 2 to 1 and changes stay ignored.
int EditorChangesIgnoredDepth = 0;

// The nearest frame or form that holds the widget.
template <class T>
T* OwnerOf(const QWidget* widget) {
    // The search ends at the first frame or form, whichever kind was asked for. A frame inside
    // another frame therefore gets null for its form, and reaches it through the outer frame.
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (dynamic_cast<TframeEditObject*>(parent) || dynamic_cast<TfrmEditObject*>(parent))
            return dynamic_cast<T*>(parent);
    }
    return nullptr;
}

} // namespace

TEditorChangesIgnored::TEditorChangesIgnored() {
    ++EditorChangesIgnoredDepth;
}

TEditorChangesIgnored::~TEditorChangesIgnored() {
    --EditorChangesIgnoredDepth;
}

bool TEditorChangesIgnored::Active() {
    return EditorChangesIgnoredDepth > 0;
}

TframeEditObject::TframeEditObject(QWidget* parent) : QWidget(parent) {}

TframeEditObject::~TframeEditObject() {
    if (FObject) UnregisterNotifier();
    UnregisterHandle(this);
    // In direct mode the working copy is the edited object itself, which the frame must not
    // destroy.
    if (!FDirectEdit) FreeWorkingCopy(FWorkingCopy);
}

void TframeEditObject::FreeWorkingCopy(TOBPersistent* copy) {
    if (copy && copy->GetState() != osDestruction) copy->Destroy();
}

void TframeEditObject::SetObject(TOBPersistent* object) {
    if (object == FObject) return;
    if (FObject) UnregisterNotifier();
    FObject = object;
    // The working copy has to be in place before RegisterNotifier and Reload, since the set
    // frame's versions of both read it. A null object skips the loading and leaves the frame
    // disabled.
    if (FDirectEdit) FWorkingCopy = object;
    if (FObject) {
        if (!FDirectEdit) CopyObject(FObject, FWorkingCopy);
        RegisterNotifier();
        Reload();
    }
    setEnabled(FObject != nullptr);
}

void TframeEditObject::Reload() {
    FLoading = true;
    // The flag is dropped by a destructor so that an exception from ReadObject cannot leave the
    // frame loading, a state in which MarkModified ignores each change.
    struct TLoadingEnd {
        bool& Flag;
        ~TLoadingEnd() { Flag = false; }
    } loadingEnd{FLoading};
    ReadObject();
    UpdateControls(nullptr);
}

void TframeEditObject::ReadObject() {
    FModified = false;
}

// Switches between editing the object itself and editing a copy. Entering direct mode frees the
// copy before the pointer is aimed at the object; leaving it merely replaces the pointer, as the
// old value was the object. CreateWorkingCopy is virtual, so a derived class's copy is made only
// when this is called after that class's constructor has begun.
void TframeEditObject::SetDirectEdit(bool value) {
    if (value == FDirectEdit) return;
    FDirectEdit = value;
    if (FDirectEdit) {
        FreeWorkingCopy(FWorkingCopy);
        FWorkingCopy = FObject;
        return;
    }
    FWorkingCopy = CreateWorkingCopy();
    if (FObject) CopyObject(FObject, FWorkingCopy);
}

void TframeEditObject::MarkModified(QObject* control) {
    // Controls filled by Reload may signal changes of their own; these are not the operator's
    // edits.
    if (FLoading) return;
    FModified = true;
    PassChangeToOwner();
    UpdateControls(control);
}

void TframeEditObject::PassChangeToOwner() {
    // One owner is told, the nearest. An owning frame runs its own MarkModified, which passes the
    // change further up until a form or the outermost frame is reached.
    if (auto* frame = OwnerOf<TframeEditObject>(this)) {
        frame->MarkModified(this);
        return;
    }
    if (auto* form = OwnerOf<TfrmEditObject>(this)) form->MarkModified(this, true);
}

void TframeEditObject::Apply() {
    // An unmodified frame writes nothing and gets no pending mark, so a later FinishApply for a
    // committed transaction leaves it as it is.
    if (!FModified) return;
    TWindowNotifierLock notifications;
    WriteObject();
    if (!FDirectEdit) {
        // A copy goes back so that the working copy keeps the edits should the transaction fail.
        TOBPersistent* applied = CreateApplyCopy();
        // Frees the throwaway copy even when the write throws. In that case the pending mark below
        // is not set and FModified stays true.
        struct TApplyCopyEnd {
            TframeEditObject& Frame;
            TOBPersistent* Copy;
            ~TApplyCopyEnd() {
                if (Copy) Frame.FreeWorkingCopy(Copy);
            }
        } applyCopyEnd{*this, applied};
        CopyObject(applied ? applied : FWorkingCopy, FObject);
    }
    FApplyPending = true;
    // Without a form, nothing else will end the apply.
    if (!OwnerOf<TfrmEditObject>(this) && !OwnerOf<TframeEditObject>(this)) FinishApply(true, true);
}

void TframeEditObject::FinishApply(bool committed, bool modifiedBefore) {
    // The mark is cleared whatever the outcome, so one apply is finished once. A failed one puts
    // the earlier modified flag back and touches neither the working copy nor the controls.
    const bool pending = std::exchange(FApplyPending, false);
    if (!committed) {
        FModified = modifiedBefore;
        return;
    }
    if (!pending) return;
    FModified = false;
    // Takes the object's state after the commit into the working copy before the controls load
    // from it; for a set frame this is the Reset case of CopyMirrorSet.
    if (!FDirectEdit && FObject) CopyObject(FObject, FWorkingCopy);
    Reload();
}

void TframeEditObject::RegisterNotifier() {
    RegisterHandle(this, NotificationMask(nmDestroyed) | NotificationMask(nmChanged), FObject);
}

void TframeEditObject::UnregisterNotifier() {
    UnregisterHandle(this, FObject);
}

bool TframeEditObject::event(QEvent* event) {
    if (event->type() != TWindowNotificationEvent::EventType()) return QWidget::event(event);
    const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
    // An announcement may concern another object than the one edited now, such as an element of
    // the set; it counts as handled without a reload.
    if (!FObject || notification.GetObject() != static_cast<TObject*>(FObject)) return true;
    if (notification.GetKind() == nmChanged) {
        if (TEditorChangesIgnored::Active() || FObject->GetState() == osDestruction) return true;
        if (!FDirectEdit) CopyObject(FObject, FWorkingCopy);
        Reload();
    } else if (notification.GetKind() == nmDestroyed) {
        // The object is going away, so the frame lets go of it: the registration ends, the pointer
        // becomes null and the frame is disabled.
        SetObject(nullptr);
    }
    return true;
}

TframeEditObjectSet::TframeEditObjectSet(QWidget* parent) : TframeEditObject(parent) {
    setObjectName("frameEditObjectSet");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvObjects = new QTreeWidget(this);
    lvObjects->setObjectName("lvObjects");
    lvObjects->setRootIsDecorated(false);
    lvObjects->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvObjects->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvObjects->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvObjects->installEventFilter(this);
    layout->addWidget(lvObjects, 1);
    auto* buttons = new QHBoxLayout();
    btnEdit = new QPushButton(tr("&Edit..."), this);
    btnEdit->setObjectName("btnEdit");
    btnAdd = new QPushButton(tr("&Add..."), this);
    btnAdd->setObjectName("btnAdd");
    btnDelete = new QPushButton(tr("&Delete"), this);
    btnDelete->setObjectName("btnDelete");
    buttons->addWidget(btnEdit);
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnDelete);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    QObject::connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
    QObject::connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    QObject::connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    QObject::connect(lvObjects, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    QObject::connect(lvObjects, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
    // Goes through the button, not btnEditClick, so that a double click does nothing while the
    // button is disabled.
    QObject::connect(lvObjects, &QTreeWidget::itemDoubleClicked, this, [this] { btnEdit->click(); });
    UpdateButtons();
}

void TframeEditObjectSet::SetObject(TOBPersistent* object) {
    assert(!object || dynamic_cast<TOBSet*>(object));
    // The assert vanishes in builds with NDEBUG; the exception keeps the rule there.
    if (object && !dynamic_cast<TOBSet*>(object))
        throw std::logic_error("A set frame edits persistent sets only");
    TframeEditObject::SetObject(object);
    // The base does not reload for a null object, so the old rows, which carry element pointers,
    // are removed here.
    if (!object) lvObjects->clear();
}

TOBSet* TframeEditObjectSet::GetWorkingSet() const {
    return dynamic_cast<TOBSet*>(GetWorkingCopy());
}

TOBPersistent* TframeEditObjectSet::ItemElement(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<TOBPersistent*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

std::string TframeEditObjectSet::GetObjectText(const TModelObject* object) {
    return GetModelObjectName(object, ModelString(sNone));
}

QTreeWidgetItem* TframeEditObjectSet::AddListItem(TOBPersistent* element) {
    auto* item = new QTreeWidgetItem(lvObjects);
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(element)));
    FillListItem(item, element);
    return item;
}

void TframeEditObjectSet::SortList() {
    lvObjects->sortItems(0, Qt::AscendingOrder);
}

void TframeEditObjectSet::ReadObject() {
    TframeEditObject::ReadObject();
    // The position is remembered, not the element, because clear deletes the rows. With row 4
    // current and three rows after loading, the clamp to 0..2 makes row 2 current; an empty list
    // gets none.
    const int remembered =
        lvObjects->currentItem() ? lvObjects->indexOfTopLevelItem(lvObjects->currentItem()) : 0;
    lvObjects->setUpdatesEnabled(false);
    lvObjects->clearSelection();
    lvObjects->clear();
    if (TOBSet* set = GetWorkingSet())
        for (int32_t i = 0; i < set->GetCount(); ++i)
            AddListItem(set->GetItems(i));
    SortList();
    lvObjects->setUpdatesEnabled(true);
    const int count = lvObjects->topLevelItemCount();
    if (count > 0) {
        QTreeWidgetItem* current = lvObjects->topLevelItem(std::clamp(remembered, 0, count - 1));
        // NoUpdate makes the row current without selecting it, so after a load Edit is available
        // while Delete waits for a selection.
        lvObjects->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    }
    UpdateButtons();
}

void TframeEditObjectSet::UpdateButtons() {
    const bool enabled = isEnabled();
    btnEdit->setEnabled(enabled && lvObjects->currentItem() != nullptr);
    btnDelete->setEnabled(enabled && !lvObjects->selectedItems().isEmpty());
    btnAdd->setEnabled(enabled);
}

TOBPersistent* TframeEditObjectSet::CreateWorkingCopy() {
    return TModelMirrorSet::Create();
}

void TframeEditObjectSet::CopyObject(TOBPersistent* source, TOBPersistent* destination) {
    CopyMirrorSet(source, destination);
}

// Tells the direction by which side is the other's base. The attached cases come first; a
// destination mirror with some other base, or none yet, is attached to the source. When no case
// fits, nothing is copied.
void CopyMirrorSet(TOBPersistent* source, TOBPersistent* destination) {
    auto* sourceMirror = dynamic_cast<TModelMirrorSet*>(source);
    auto* destinationMirror = dynamic_cast<TModelMirrorSet*>(destination);
    if (sourceMirror && sourceMirror->GetBaseSet() == destination) {
        // The direction of an apply: the mirror's edits go into its base set.
        sourceMirror->Synchronize();
    } else if (destinationMirror && destinationMirror->GetBaseSet() == source) {
        destinationMirror->Reset();
    } else if (destinationMirror) {
        destinationMirror->SetBaseSet(dynamic_cast<TModelSet*>(source));
    }
}

// A second mirror of the same base holding what the working copy holds: the base's own items shared,
// fresh copies of checked-out and new items. Synchronizing it writes the edits and leaves the working
// copy as it is.
TOBPersistent* TframeEditObjectSet::CreateApplyCopy() {
    return CreateMirrorApplyCopy(dynamic_cast<TModelMirrorSet*>(GetWorkingCopy()));
}

TModelMirrorSet* CreateMirrorApplyCopy(TModelMirrorSet* working) {
    // Null makes Apply write the working copy itself.
    if (!working || !working->GetBaseSet()) return nullptr;
    TModelSet* base = working->GetBaseSet();
    TModelMirrorSet* copy = TModelMirrorSet::Create();
    if (working->GetOwnerIsBase())
        copy->SetOwnerIsBase(true);
    else
        copy->SetOwnerSet(working->GetOwnerSet());
    copy->SetBaseSet(base);
    // Emptied once the base is attached, so that the copy ends up with just what the loop adds. An
    // item deleted from the working mirror thus stays out of the copy too.
    copy->Clear();
    for (int32_t i = 0; i < working->GetCount(); ++i) {
        auto* item = working->GetItemsAs<TModelObject>(i);
        if (!item) continue;
        // A base without storage (a private copy) shares its own items with the mirror, which edits
        // them in place: they stay as they are.
        if (item->GetStorage() || base->IndexOf(item) >= 0) {
            copy->Add(item);
            continue;
        }
        // A temporary or default id marks an item the base cannot know, hence -1. For example, an
        // edited item whose id the base has at index 2 gives 2: the base's item is added, checked
        // out and overwritten with the edits. With -1 an object of the same class and name is
        // created and filled instead.
        const int32_t original = item->GetObjectId().IsTemporary() || item->GetObjectId() == TObjectId()
                                     ? -1
                                     : base->IndexById(item->GetObjectId());
        TModelObject* fresh = nullptr;
        if (original >= 0) {
            copy->Add(base->GetItems(original));
            fresh = copy->CheckOut(dynamic_cast<TModelObject*>(base->GetItems(original)));
        } else {
            fresh = TModelObject::CreateOfClass(item->GetClassId(), copy, item->GetName());
        }
        if (fresh) fresh->Assign(item);
    }
    return copy;
}

void TframeEditObjectSet::RegisterNotifier() {
    TframeEditObject::RegisterNotifier();
    // Also listens to the element class, so that event can refresh the row of an element that
    // changed by itself.
    if (TOBSet* set = GetWorkingSet()) RegisterHandle(this, NotificationMask(nmChanged), set->GetItemClass());
}

bool TframeEditObjectSet::ConfirmDelete() {
    return QMessageBox::question(this, tr(SConfirmDeletion), tr(SAreYouSure),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TframeEditObjectSet::EditItem(TOBPersistent* element) {
    return OpenObjectEditor(element, false);
}

void TframeEditObjectSet::btnAddClick() {
    TOBPersistent* element = CreateItem();
    if (element && !GetDirectEdit()) {
        lvObjects->clearSelection();
        // CreateItem may already have made the element inside the working set; the check prevents
        // a second entry.
        if (TOBSet* set = GetWorkingSet(); set && !set->IsContain(element)) set->Add(element);
        QTreeWidgetItem* item = AddListItem(element);
        item->setSelected(true);
        lvObjects->setCurrentItem(item);
        MarkModified(btnAdd);
    }
    UpdateButtons();
    SortList();
}

void TframeEditObjectSet::btnEditClick() {
    QTreeWidgetItem* item = lvObjects->currentItem();
    TOBPersistent* element = ItemElement(item);
    if (!element) return;
    lvObjects->clearSelection();
    item->setSelected(true);
    if (!GetDirectEdit()) {
        // Edits go to a checked-out copy, not to the base's element. The row is pointed at that
        // copy, so a later edit or delete from the same row reaches it; when CheckOut gives none,
        // the element stays as it was.
        if (auto* mirror = dynamic_cast<TModelMirrorSet*>(GetWorkingCopy()))
            if (TModelObject* copy = mirror->CheckOut(dynamic_cast<TModelObject*>(element))) element = copy;
        item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(element)));
    }
    EditItem(element);
    if (!GetDirectEdit()) FillListItem(item, element);
    // Whether or not the element's editor applied anything, the element may differ now.
    MarkModified(btnEdit);
    UpdateButtons();
    SortList();
}

void TframeEditObjectSet::btnDeleteClick() {
    if (lvObjects->selectedItems().isEmpty()) {
        UpdateButtons();
        return;
    }
    if (!ConfirmDelete()) {
        UpdateButtons();
        return;
    }
    // The focus goes to the focused item, or when that goes too, to the next one that stays.
    QTreeWidgetItem* kept = lvObjects->currentItem();
    // With rows 0 to 4, row 1 current and rows 1 and 2 selected, the search starts at 2 and keeps
    // row 3. If all rows below are selected too, none is kept, even when rows above remain.
    if (kept && kept->isSelected()) {
        QTreeWidgetItem* next = nullptr;
        for (int i = lvObjects->indexOfTopLevelItem(kept) + 1; i < lvObjects->topLevelItemCount() && !next;
             ++i)
            if (!lvObjects->topLevelItem(i)->isSelected()) next = lvObjects->topLevelItem(i);
        kept = next;
    }
    TOBSet* set = GetWorkingSet();
    // selectedItems returns a list of its own, so deleting rows inside the loop does not disturb
    // the iteration.
    for (QTreeWidgetItem* item : lvObjects->selectedItems()) {
        TOBPersistent* element = ItemElement(item);
        if (!element) continue;
        if (set) set->Delete(element);
        if (!GetDirectEdit()) delete item;
    }
    lvObjects->clearSelection();
    if (kept) {
        lvObjects->setCurrentItem(kept);
        kept->setSelected(true);
    } else {
        lvObjects->setCurrentItem(nullptr);
    }
    MarkModified(btnDelete);
    UpdateButtons();
}

bool TframeEditObjectSet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvObjects && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Other modifier bits, such as the keypad's, are masked out so that they do not spoil the
        // exact comparisons below.
        const auto modifiers = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        if (modifiers == Qt::ControlModifier && key->key() == Qt::Key_A) {
            lvObjects->selectAll();
            return true;
        }
        if (modifiers == Qt::AltModifier) {
            // A button whose caption carries the letter handles it itself.
            const auto byLetter = [&](QPushButton* button, const char* accelerator) {
                if (button->text().contains(accelerator, Qt::CaseInsensitive)) return false;
                button->click();
                return true;
            };
            // The caption "&Add..." contains "&a" regardless of case, so the key passes on to the
            // button's own shortcut. A translated caption without that mnemonic makes the filter
            // click the button and consume the key.
            if (key->key() == Qt::Key_A) return byLetter(btnAdd, "&a");
            if (key->key() == Qt::Key_D) return byLetter(btnDelete, "&d");
            if (key->key() == Qt::Key_E) return byLetter(btnEdit, "&e");
        }
    }
    return TframeEditObject::eventFilter(watched, event);
}

void TframeEditObjectSet::changeEvent(QEvent* event) {
    TframeEditObject::changeEvent(event);
    // The enabled state can also change through a parent widget, without SetObject, and
    // UpdateButtons depends on it.
    if (event->type() == QEvent::EnabledChange) UpdateButtons();
}

bool TframeEditObjectSet::event(QEvent* event) {
    if (event->type() == TWindowNotificationEvent::EventType()) {
        const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
        // Refreshes the rows carrying the changed element, in place and without a reload. The base
        // then gets the event as well, and reloads only if the edited set itself was announced.
        if (notification.GetKind() == nmChanged &&
            notification.GetObject() != static_cast<TObject*>(GetWorkingCopy()))
            for (int i = 0; i < lvObjects->topLevelItemCount(); ++i) {
                QTreeWidgetItem* item = lvObjects->topLevelItem(i);
                if (static_cast<TObject*>(ItemElement(item)) == notification.GetObject())
                    FillListItem(item, ItemElement(item));
            }
    }
    return TframeEditObject::event(event);
}

} // namespace kord
