/*
 * Edits a cardholder over several tabs: access, cards, worktime, territory, owned rooms, photo,
 * badge and web account. Access, territory and rooms can be inherited from the parent; a
 * TInheritedPart for each decides whether its frame shows the parent's part, the holder's own or a
 * private copy. SetObject binds the frames, ReadObject fills the pages, and UpdateControls rebinds
 * when an inherit box changes. On apply, BeforeApply checks the accesses, WriteObject stores
 * ownership, photo and badge, WriteDependents stores the frames' contents and the account, and
 * AfterApply drops the copies. Photo and web permissions are held in members until then.
 */
#include "desk/editors/frmEditCardHolder.h"

#include "core/access/Door.h"
#include "core/access/Room.h"
#include "core/drawings/MyDrawing.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/Device.h"
#include "core/model/ModelMirrorSet.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/AccessLoadingCalculator.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTScheme.h"
#include "core/personnel/WorkingTerritory.h"
#include "core/reports/Report.h"
#include "core/settings/Settings.h"
#include "core/settings/WebAccess.h"
#include "core/time/Schedule.h"
#include "desk/common/CardHolderPhoto.h"
#include "desk/common/DisplayStrings.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/OperatorRights.h"
#include "desk/editors/CardHolderWorktimePage.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frameEditAccessSet.h"
#include "desk/editors/frameEditAccessSetSimple.h"
#include "desk/editors/frameEditCardSet.h"
#include "desk/editors/frameEditRoomSet.h"
#include "desk/editors/frameEditWorkingTerritory.h"
#include "desk/editors/frmCardCommandProgress.h"
#include "desk/editors/frmEditModelSet.h"
#include "desk/editors/frmEditUser.h"
#include "desk/editors/frmVideocameraWindow.h"
#include "desk/trees/frameDoorsSelect.h"
#include "desk/trees/frameHardwareSelect.h"
#include "desk/trees/frameModelObjectsSelect.h"
#include "desk/trees/framePersonnelSelect.h"
#include "rtl/Exception.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <unordered_set>

namespace kord {

// The trailing space matters: TInheritedPart::Read appends the owner's name directly to this
// prefix.
const char* const SInheritAccessOf = "Inherit access of ";
const char* const SInheritWorktimeOf = "Inherit worktime of ";
// BeforeApply replaces %1 with the errors, one on each line.
const char* const SAccessContainsErrors = "Access contains errors:\n%1\nWould you like to fix them now?";
const char* const SSaveChangesQuestion = "Would you like to save changes made?";
const char* const SNoCardsToDeactivate = "There are no cards to deactivate.";
const char* const SRotateLeftHint = "Rotate left (counterclockwise)";
const char* const SRotateRightHint = "Rotate right (clockwise)";

namespace {

// The photo drawn centred in its panel, in its proportions, never larger than it is.
class TPhotoView : public QWidget {
public:
    // Keeps a reference and not a copy, so the image passed in must outlive the view and must not
    // be a temporary. The form passes its FPhoto member; assigning a new picture there and calling
    // update() is enough to show it.
    TPhotoView(const QImage& photo, QWidget* parent) : QWidget(parent), FPhoto(photo) {
        setObjectName("imgPhoto");
        setMinimumSize(160, 160);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (FPhoto.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The photo fits when bounding it by the panel changes nothing. A 100x80 photo in a
        // 160x160 panel is drawn as it is at (30, 40); a 300x400 photo in a 200x200 panel shrinks
        // to 150x200 and starts at (25, 0).
        const QSize size = FPhoto.size().boundedTo(this->size()) == FPhoto.size()
                               ? FPhoto.size()
                               : FPhoto.size().scaled(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.drawImage(target, FPhoto);
    }

private:
    const QImage& FPhoto;
};

// Encodes in memory. A failure is thrown and not returned as empty bytes, because WritePhoto uses
// empty bytes for a cleared photo.
std::vector<uint8_t> PngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw Exception("The picture cannot be kept as PNG");
    return {bytes.begin(), bytes.end()};
}

// The classes the permitted-objects dialog offers as wholes.
constexpr std::array<int32_t*, 12> WebAccessClasses = {
    &_Door,     &_Plan,       &_Room,    &_Device,       &_WTSchemeTemplate,
    &_Badge,    &_CardHolder, &_OBField, &_OBFieldGroup, &_VisitorAccessGroup,
    &_Schedule, &_Report};

} // namespace

TInheritedPart::~TInheritedPart() {
    FreeCopy();
}

// The answer comes from the box and not from the holder, so Bind follows a choice that has not
// been applied yet.
bool TInheritedPart::GetInherited() const {
    return FBox->isChecked();
}

// Shows the stored ownership. The caption names the owner of the parent's part, which need not be
// the parent itself: if the parent inherits too, OwnerOf can lead to a holder further up. Without
// a parent there is nothing to inherit, so the box is disabled and the caption ends after the
// prefix.
void TInheritedPart::Read(const TCardHolder& holder) {
    const TCardHolder* parent = holder.GetParent();
    FBox->setEnabled(parent != nullptr);
    FBox->setChecked(!Owns(holder));
    QString caption = QObject::tr(FCaptionPrefix);
    if (parent)
        if (const TCardHolder* owner = OwnerOf(*parent)) caption += QString::fromStdString(owner->GetName());
    FBox->setText(caption);
}

// Chooses what the frame shows. A ticked box with a parent gives the parent's part; otherwise a
// holder that already owns its part shows that; otherwise a private copy stands in until the
// apply. For an inheriting holder, clearing the box copies the part it has now, ticking it again
// shows the parent's, and clearing it once more brings back the same copy with its edits.
void TInheritedPart::Bind(TCardHolder* holder) {
    TOBPersistent* part = nullptr;
    if (holder) {
        const TCardHolder* parent = holder->GetParent();
        if (GetInherited() && parent)
            part = PartOf(*parent);
        else if (Owns(*holder))
            part = PartOf(*holder);
        else {
            // Made once and then reused, since a fresh copy at each toggle would lose what the
            // operator had edited in the first.
            if (!FCopy) FCopy = MakeCopy(PartOf(*holder));
            part = FCopy;
        }
    }
    // Showing the same part again would reload the frame, so an unchanged choice leaves it alone.
    if (part == FShown) return;
    // Must run before FShown and the frame change: KeepInCopy takes the pending edits from the
    // frame, which still shows the copy at this point.
    if (FShown && FShown == FCopy) KeepInCopy();
    FShown = part;
    Show(part);
}

// Discards the copy together with edits not yet written into it; KeepInCopy is not called here.
// The frame is pointed at nothing before the copy is destroyed, so it does not keep a dangling
// pointer.
void TInheritedPart::FreeCopy() {
    if (!FCopy) return;
    // The member is cleared first, so GetCopy no longer hands out the object while the frame is
    // being released.
    TOBPersistent* copy = std::exchange(FCopy, nullptr);
    if (FShown == copy) {
        FShown = nullptr;
        Show(nullptr);
    }
    if (copy->GetState() != osDestruction) copy->Destroy();
}

// The holder's accesses: shown in the access frame in use.
class TfrmEditCardHolder::TAccessPart : public TInheritedPart {
public:
    // The base class takes the box from the form, so the form must have created cbInheritAccess
    // before it makes this part.
    TAccessPart(TfrmEditCardHolder& form)
        : TInheritedPart(form.cbInheritAccess, SInheritAccessOf), FForm(form) {}

protected:
    bool Owns(const TCardHolder& holder) const override { return holder.GetOwnAccess(); }
    TCardHolder* OwnerOf(const TCardHolder& parent) const override { return parent.GetAccessOwner(); }
    void SetOwn(TCardHolder& holder, bool own) override { holder.SetOwnAccess(own); }
    // Null when the holder has no access group; Bind then shows an empty frame, or MakeCopy starts
    // from an empty set.
    TOBPersistent* PartOf(const TCardHolder& holder) const override {
        return holder.GetAccess() ? holder.GetAccess()->GetAccesses() : nullptr;
    }
    TOBPersistent* MakeCopy(TOBPersistent* part) override {
        // Copies of every access, exceptions and all, in no storage.
        TAccessSet* copy = TAccessSet::Create(nullptr);
        if (auto* accesses = dynamic_cast<TAccessSet*>(part)) copy->Clone(accesses, true);
        return copy;
    }
    // Goes through FAccessFrame and not through a fixed frame, so the same part serves both the
    // full and the simple access list.
    void Show(TOBPersistent* part) override { FForm.FAccessFrame->SetObject(part); }
    void KeepInCopy() override {
        // The list's additions and deletions go into the copy (its accesses it edits in place).
        if (auto* mirror = dynamic_cast<TModelMirrorSet*>(FForm.FAccessFrame->GetWorkingCopy());
            mirror && mirror->GetBaseSet() == GetCopy()) {
            mirror->Synchronize();
            return;
        }
        // The simple list writes its check marks into the copy; marks it cannot write yet (no
        // schedule chosen) are dropped with the binding.
        TframeEditObject* frame = FForm.FAccessFrame;
        // From here on only the simple list with pending changes is of interest; otherwise the
        // copy is already up to date.
        if (frame != FForm.frameEditAccessSetSimple1 || !frame->GetModified()) return;
        try {
            frame->Apply();
            frame->FinishApply(true, true);
        } catch (const std::exception&) {
            frame->FinishApply(false, true);
        }
    }

private:
    TfrmEditCardHolder& FForm;
};

// The order of construction counts. The web page comes before the worktime and room pages, which
// are placed relative to its tab, and the access frame in use is set before SetSimpleAccessEditor
// compares with it.
TfrmEditCardHolder::TfrmEditCardHolder(QWidget* parent) : TfrmEditModelObjectWithFields(parent) {
    setObjectName("frmEditCardHolder");
    setWindowTitle(tr("Edit cardholder"));
    // A scratch list, refilled by the two card command buttons with the selected rows.
    FSelectedCards = TCardSet::Create(nullptr, false);

    tsAccess = new QWidget(pcMain);
    tsAccess->setObjectName("tsAccess");
    pcMain->addTab(tsAccess, tr("Access"));
    auto* access = new QVBoxLayout(tsAccess);
    cbInheritAccess = new QCheckBox(tr(SInheritAccessOf), tsAccess);
    cbInheritAccess->setObjectName("cbInheritAccess");
    frameEditAccessSet1 = new TframeEditAccessSet(tsAccess);
    frameEditAccessSet1->SetDirectEdit(false);
    frameEditAccessSetSimple1 = new TframeEditAccessSetSimple(tsAccess);
    // Both access lists share the tab, and SetSimpleAccessEditor shows one of them at a time.
    frameEditAccessSetSimple1->setVisible(false);
    access->addWidget(cbInheritAccess);
    access->addWidget(frameEditAccessSet1, 1);
    access->addWidget(frameEditAccessSetSimple1, 1);

    tsCards = new QWidget(pcMain);
    tsCards->setObjectName("tsCards");
    pcMain->addTab(tsCards, tr("Cards"));
    auto* cards = new QVBoxLayout(tsCards);
    frameEditCardSet1 = new TframeEditCardSet(tsCards);
    frameEditCardSet1->SetDirectEdit(false);
    frameEditCardSet1->SetShowCardHolder(false);
    btnActivate = new QPushButton(tr("Activate..."), tsCards);
    btnActivate->setObjectName("btnActivate");
    btnDeactivate = new QPushButton(tr("Deactivate..."), tsCards);
    btnDeactivate->setObjectName("btnDeactivate");
    auto* commands = new QHBoxLayout();
    commands->addStretch(1);
    commands->addWidget(btnActivate);
    commands->addWidget(btnDeactivate);
    cards->addWidget(frameEditCardSet1, 1);
    cards->addLayout(commands);

    CreatePhotoPage();
    CreateBadgePage();
    CreateWebAccessPage();
    FWorktimePage = std::make_unique<TCardHolderWorktimePage>(pcMain, tsWebAccess);
    QObject::connect(FWorktimePage->cbInheritWorktime, &QCheckBox::toggled, this,
                     [this] { ControlChanged(FWorktimePage->cbInheritWorktime); });
    // Belongs to no stored collection. It holds the permitted classes and objects while they are
    // edited, so the dialog can change them without touching the holder's account before the
    // apply.
    FWebAccessCopy = TModelObject::Create<TWebAccess>(nullptr, std::string());

    FAccessFrame = frameEditAccessSet1;
    FAccessPart = std::make_unique<TAccessPart>(*this);
    CreateRoomPages();
    // One worktime scheme behind the Worktime and Working territory pages: either box inherits it for both.
    QObject::connect(FWorktimePage->cbInheritWorktime, &QCheckBox::toggled, cbInheritWorktime2,
                     &QCheckBox::setChecked);
    // The two links do not chase each other: toggled is emitted only when the state really
    // changes, so the second setChecked finds the box already set and stops. Each box also reports
    // its own change, and that rebinds its own page.
    QObject::connect(cbInheritWorktime2, &QCheckBox::toggled, FWorktimePage->cbInheritWorktime,
                     &QCheckBox::setChecked);
    SetSimpleAccessEditor(Settings && Settings->GetUseSimpleAccessEditor());

    QObject::connect(cbInheritAccess, &QCheckBox::toggled, this, [this] { ControlChanged(cbInheritAccess); });
    // The card list's add goes through this editor first: pending changes are settled before a card
    // wizard runs.
    QObject::disconnect(frameEditCardSet1->btnAdd, &QPushButton::clicked, frameEditCardSet1, nullptr);
    // The frame's own handler was disconnected above, so it runs only when this editor calls
    // btnAddClick on the frame after the pending changes are settled.
    QObject::connect(frameEditCardSet1->btnAdd, &QPushButton::clicked, this,
                     [this] { frameEditCardSet1btnAddClick(); });
    QObject::connect(btnActivate, &QPushButton::clicked, this, [this] { btnActivateClick(); });
    QObject::connect(btnDeactivate, &QPushButton::clicked, this, [this] { btnDeactivateClick(); });
    resize(620, 480);
}

TfrmEditCardHolder::~TfrmEditCardHolder() {
    // The frames let go of the copies before they are freed.
    FAccessPart.reset();
    FWorktimePage.reset();
    FTerritoryPart.reset();
    FOwningRoomsPart.reset();
    // The sets are emptied first, so that destroying them meets none of the stored cards or
    // permitted objects they list.
    FSelectedCards->Clear();
    FSelectedCards->Destroy();
    FWebAccessCopy->GetPermittedObjects()->Clear();
    FWebAccessCopy->Destroy();
}

// Null when nothing is being edited or the object is not a cardholder, so callers test the result.
TCardHolder* TfrmEditCardHolder::Holder() const {
    return dynamic_cast<TCardHolder*>(GetObject());
}

// Null until Bind had to make a copy, and null again after FreeCopy. WriteDependents takes that as
// the sign that the frame wrote straight into the holder's own set.
TAccessSet* TfrmEditCardHolder::GetOwnAccessCopy() const {
    return dynamic_cast<TAccessSet*>(FAccessPart->GetCopy());
}

// Switches between the two access lists. A repeated value is ignored once a frame is in use, which
// makes the call from the constructor harmless with the default list.
void TfrmEditCardHolder::SetSimpleAccessEditor(bool value) {
    if (value == FSimpleAccess && FAccessFrame) return;
    FSimpleAccess = value;
    frameEditAccessSetSimple1->setVisible(value);
    frameEditAccessSet1->setVisible(!value);
    TframeEditObject* shown =
        value ? static_cast<TframeEditObject*>(frameEditAccessSetSimple1) : frameEditAccessSet1;
    if (shown == FAccessFrame) return;
    // The set moves from the old frame to the new one, and the old one lets go first so that two
    // frames do not edit it at once. FAccessPart needs no notice, since the part on show is still
    // the same.
    TOBPersistent* set = FAccessFrame->GetObject();
    FAccessFrame->SetObject(nullptr);
    FAccessFrame = shown;
    FAccessFrame->SetObject(set);
}

// Gives the child frames the new holder's sets before the base class takes the object. Setting the
// same object again skips this, so private copies survive a repeated call.
void TfrmEditCardHolder::SetObject(TOBPersistent* object) {
    auto* holder = dynamic_cast<TCardHolder*>(object);
    if (object != GetObject()) {
        // A holder never shares another holder's private copy.
        FAccessPart->FreeCopy();
        FWorktimePage->SetHolder(holder);
        frameEditCardSet1->SetObject(holder ? holder->GetCards() : nullptr);
        // Makes the part forget what it showed, so that the next Bind counts as a change. The line
        // after it then puts the holder's current accesses into the frame directly, whether they
        // are owned or shared.
        FAccessPart->Bind(nullptr);
        FAccessFrame->SetObject(holder && holder->GetAccess() ? holder->GetAccess()->GetAccesses() : nullptr);
        SetRoomPagesObject(holder);
    }
    TfrmEditModelObjectWithFields::SetObject(object);
}

void TfrmEditCardHolder::BindAccessFrame() {
    FAccessPart->Bind(Holder());
}

// Hides only the tab; the page and its controls stay alive, so reading and writing need not ask
// which pages are visible.
void TfrmEditCardHolder::SetPageVisible(QWidget* page, bool visible) {
    pcMain->setTabVisible(pcMain->indexOf(page), visible);
}

void TfrmEditCardHolder::ReadObject() {
    TfrmEditModelObjectWithFields::ReadObject();
    // A fresh load has no edits in the access list, so BeforeApply has nothing to check until
    // UpdateControls sees a change there.
    FAccessEdited = false;
    TCardHolder* holder = Holder();
    if (!holder) return;
    FAccessPart->Read(*holder);
    ReadRoomPages(*holder);
    ReadPhoto();
    ReadBadge();
    const TOperatorRights& rights = OperatorRights();
    // The visitor permission alone opens the personal pages, but only when the holder is a
    // visitor. An operator who has nothing else sees Access, Cards and Photo for a visitor, and
    // none of these for an employee.
    const bool visitorRights = rights.HasPermission(upVisitors) && dynamic_cast<TVisitor*>(holder);
    const bool trash = dynamic_cast<TPersonnelTrash*>(holder) != nullptr;
    SetPageVisible(tsGeneral, rights.HasPermission(upPersonnel) || visitorRights);
    // The trash is a holder as well, but its access, cards and worktime are not offered whatever
    // the operator's rights are.
    const bool access = (rights.HasPermission(upAccess) || visitorRights) && !trash;
    SetPageVisible(tsAccess, access);
    SetPageVisible(tsCards, access);
    FWorktimePage->ReadHolder(holder, (rights.HasPermission(upWorktime) || visitorRights) && !trash);
    // A person group has no photo or badge at all; the WEB access page is always there.
    const bool personal = rights.HasPermission(upPersonnel) || visitorRights;
    const bool group = dynamic_cast<TPersonGroup*>(holder) != nullptr;
    // ReadPhoto and ReadBadge have already set the visibility of these tabs from the group test
    // alone, so the operator's rights must be applied after them or they would be overruled.
    SetPageVisible(tsPhoto, personal && !group);
    SetPageVisible(tsBadge, personal && !group);
    ReadWebAccess();
}

void TfrmEditCardHolder::UpdateControls(QObject* changed) {
    TfrmEditModelObjectWithFields::UpdateControls(changed);
    // Rebinding comes before the enabling below, which looks at the object the frame shows now.
    if (changed == cbInheritAccess) BindAccessFrame();
    if (FWorktimePage) FWorktimePage->Update(Holder(), changed);
    // An edit counts when it comes from the full access frame or from a widget inside it. This
    // flag is what makes BeforeApply examine the list; the simple list does not set it.
    if (auto* widget = dynamic_cast<QWidget*>(changed);
        widget && !FSimpleAccess && (widget == FAccessFrame || FAccessFrame->isAncestorOf(widget)))
        FAccessEdited = true;
    // An inherited list belongs to another holder, so it is shown but cannot be edited.
    FAccessFrame->setEnabled(FAccessFrame->GetObject() && !cbInheritAccess->isChecked());
    UpdateRoomPages(changed);
    btnActivate->setEnabled(TfrmCardCommandProgress::Available(ccActivate));
    btnDeactivate->setEnabled(TfrmCardCommandProgress::Available(ccDeactivate));
    btnExport->setEnabled(!FPhoto.isNull());
    btnClear->setEnabled(!FPhoto.isNull());
    btnRotateLeft->setEnabled(!FPhoto.isNull());
    btnRotateRight->setEnabled(!FPhoto.isNull());
    // The login, the passwords and the permissions can be used only while the account is enabled.
    const bool web = cbWebAccessEnabled->isChecked();
    for (QWidget* control :
         std::initializer_list<QWidget*>{edWebLogin, edWebPassword, edConfirmWebPassword, cbPersonalOrganizer,
                                         cbQuickReports, cbVisitRegistration, btPermittedReports})
        control->setEnabled(web);
}

// Lets the operator stop an apply whose access list has errors. It acts only when the full list
// was edited, so old errors do not hold up a change on another page. No stores the list as it is;
// Yes and Cancel both abort the apply, and Yes also opens the Access page.
void TfrmEditCardHolder::BeforeApply() {
    if (FSimpleAccess || !FAccessEdited || FAccessFrame != frameEditAccessSet1) return;
    auto* working = frameEditAccessSet1->GetWorkingSet();
    if (!working) return;
    // The list as the operator has it now.
    TAccessSet* accesses = TAccessSet::Create(nullptr);
    for (int32_t i = 0; i < working->GetCount(); ++i)
        accesses->Add(working->GetItems(i));
    std::vector<std::string> errors;
    const bool wrong = TAccessGroup::GetErrorsForAccesses(*accesses, errors);
    // The temporary set only borrowed the accesses from the frame's working set, so it is emptied
    // before it is destroyed.
    accesses->Clear();
    accesses->Destroy();
    if (!wrong) return;
    QStringList lines;
    for (const std::string& line : errors)
        lines << QString::fromStdString(line);
    const auto answer =
        QMessageBox::warning(this, GetProductName(), tr(SAccessContainsErrors).arg(lines.join("\n")),
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::No) return;
    if (answer == QMessageBox::Yes) pcMain->setCurrentWidget(tsAccess);
    // Thrown without a message because the operator has just answered one; ApplyPending catches
    // this type separately and stays silent.
    throw EApplyAborted();
}

// Stores who owns the accesses, the worktime scheme and the rooms. WriteDependents tests these
// flags to decide whether a private copy is to be copied into the holder's part, so they have to
// be in place by then.
void TfrmEditCardHolder::WriteObject() {
    TfrmEditModelObjectWithFields::WriteObject();
    if (TCardHolder* holder = Holder()) {
        FAccessPart->WriteOwn(*holder);
        FWorktimePage->WriteOwn(*holder);
        WriteRoomOwnership(*holder);
    }
    WritePhoto();
    WriteBadge();
}

void TfrmEditCardHolder::WriteDependents() {
    TCardHolder* holder = Holder();
    // The accesses as stored before this apply, to learn which controllers' contents change.
    TAccessSet* snapshot = nullptr;
    if (holder && holder->GetAccess()) {
        // A deep copy taken before the frames write, because afterwards the group holds only the
        // new accesses and there would be nothing to compare with.
        snapshot = TAccessSet::Create(nullptr);
        snapshot->Clone(holder->GetAccess()->GetAccesses(), true);
    }
    // The steps below can throw, for example when SaveWebAccess refuses a login, and the snapshot
    // has to be freed on that path too.
    struct TSnapshotEnd {
        TAccessSet* Set;
        ~TSnapshotEnd() {
            if (Set && Set->GetState() != osDestruction) Set->Destroy();
        }
    } snapshotEnd{snapshot};
    // Every frame: the cards, and the access frame (into the private copy while it shows that).
    TfrmEditModelObjectWithFields::WriteDependents();
    FWorktimePage->WriteCopy(holder);
    if (holder) WriteRoomDependents(*holder);
    SaveWebAccess();
    // A holder that inherits its access stops here: the group it refers to is shared, so neither
    // its accesses nor its loaded elements are touched.
    if (!holder || !holder->GetOwnAccess() || !holder->GetAccess()) return;
    TAccessGroup& group = *holder->GetAccess();
    // The access frame has already written into the private copy; cloning it into the group makes
    // those accesses the holder's own. Without a copy, the frame wrote into the group directly.
    if (TAccessSet* copy = GetOwnAccessCopy()) group.GetAccesses()->Clone(copy, true);
    // Comes after the clone, because it compares the snapshot with the group's final accesses.
    if (snapshot) RefreshLoadedElements(group, *snapshot);
    group.SelectAlreadyLoadedElements();
}

// Releases the copies and binds again. A holder that now owns its part is bound to the stored one,
// so later edits no longer go to a copy.
void TfrmEditCardHolder::AfterApply() {
    // Committed: the frames show what the holder now has, and the copies have done their work.
    FAccessPart->FreeCopy();
    BindAccessFrame();
    FWorktimePage->Applied(Holder());
    AfterRoomPagesApply();
    // Only once stored: a failed apply keeps them for the next one.
    FPhotoChanged = false;
    FWebPasswordChanged = false;
    UpdateControls(nullptr);
}

// --- the Working territory and Room owner pages

namespace {

// What a room list frame holds for a private copy goes into the copy before the frame shows something
// else; the frame and those it holds are clean afterwards.
void KeepRoomFrameEdits(TframeEditObject& frame) {
    // An unmodified frame has nothing to hand over, and the copy stays as it is.
    if (!frame.GetModified()) return;
    // The outer frame writes first, then the nested frames are marked as finished and the outer
    // one last. A nested frame left modified would still count as having changes after the
    // rebinding.
    frame.Apply();
    for (QWidget* widget : frame.findChildren<QWidget*>())
        if (auto* nested = dynamic_cast<TframeEditObject*>(widget)) nested->FinishApply(true, true);
    frame.FinishApply(true, true);
}

} // namespace

// The working territory of the holder's worktime scheme, which the holder owns or shares with the scheme.
class TfrmEditCardHolder::TTerritoryPart : public TInheritedPart {
public:
    // Uses the box on the territory page, which the form keeps in step with the one on the
    // Worktime page.
    TTerritoryPart(TfrmEditCardHolder& form)
        : TInheritedPart(form.cbInheritWorktime2, SInheritWorktimeOf), FForm(form) {}

protected:
    bool Owns(const TCardHolder& holder) const override { return holder.GetOwnWorktimeScheme(); }
    TCardHolder* OwnerOf(const TCardHolder& parent) const override { return parent.GetWorktimeSchemeOwner(); }
    void SetOwn(TCardHolder& holder, bool own) override { holder.SetOwnWorktimeScheme(own); }
    // Null when the holder has no worktime scheme, since the territory is reached only through the
    // scheme.
    TOBPersistent* PartOf(const TCardHolder& holder) const override {
        return holder.GetWorktimeScheme() ? holder.GetWorktimeScheme()->GetTerritory() : nullptr;
    }
    // A territory with an empty name and no owner; with no source to assign from it stays as newly
    // created.
    TOBPersistent* MakeCopy(TOBPersistent* part) override {
        auto* copy = TModelObject::Create<TWorkingTerritory>(nullptr, std::string());
        if (auto* territory = dynamic_cast<TWorkingTerritory*>(part)) copy->Assign(territory);
        return copy;
    }
    void Show(TOBPersistent* part) override { FForm.frameEditWorkingTerritory1->SetObject(part); }
    void KeepInCopy() override { KeepRoomFrameEdits(*FForm.frameEditWorkingTerritory1); }

private:
    TfrmEditCardHolder& FForm;
};

// The rooms the holder owns, or shares with the parent group that owns them.
class TfrmEditCardHolder::TOwningRoomsPart : public TInheritedPart {
public:
    TOwningRoomsPart(TfrmEditCardHolder& form)
        : TInheritedPart(form.cbInheritOwningRooms, SInheritRoomsOf), FForm(form) {}

protected:
    bool Owns(const TCardHolder& holder) const override { return holder.GetIndividualOwningRooms(); }
    TCardHolder* OwnerOf(const TCardHolder& parent) const override { return parent.GetOwningRoomsObject(); }
    void SetOwn(TCardHolder& holder, bool own) override { holder.SetIndividualOwningRooms(own); }
    // Returns whatever room set the holder refers to, so for an inheriting holder Bind copies the
    // shared rooms as the starting point.
    TOBPersistent* PartOf(const TCardHolder& holder) const override { return holder.GetOwningRooms(); }
    // A holder without rooms starts from an empty set.
    TOBPersistent* MakeCopy(TOBPersistent* part) override {
        TRoomSet* copy = TRoomSet::Create(nullptr, false);
        if (auto* rooms = dynamic_cast<TRoomSet*>(part)) copy->AddSet(*rooms);
        return copy;
    }
    void Show(TOBPersistent* part) override { FForm.frameEditOwningRooms->SetObject(part); }
    void KeepInCopy() override { KeepRoomFrameEdits(*FForm.frameEditOwningRooms); }

private:
    TfrmEditCardHolder& FForm;
};

void TfrmEditCardHolder::CreateRoomPages() {
    // Both pages go directly in front of the web page. With that tab at index 6, the territory
    // takes 6, the room owner 7, and the web page moves to 8.
    const int before = pcMain->indexOf(tsWebAccess);
    tsWorkingTerritory = new QWidget(pcMain);
    tsWorkingTerritory->setObjectName("tsWorkingTerritory");
    pcMain->insertTab(before, tsWorkingTerritory, tr("Working territory"));
    auto* territory = new QVBoxLayout(tsWorkingTerritory);
    cbInheritWorktime2 = new QCheckBox(tr(SInheritWorktimeOf), tsWorkingTerritory);
    cbInheritWorktime2->setObjectName("cbInheritWorktime2");
    frameEditWorkingTerritory1 = new TframeEditWorkingTerritory(tsWorkingTerritory);
    frameEditWorkingTerritory1->setObjectName("frameEditWorkingTerritory1");
    territory->addWidget(cbInheritWorktime2);
    territory->addWidget(frameEditWorkingTerritory1, 1);

    tsRoomOwner = new QWidget(pcMain);
    tsRoomOwner->setObjectName("tsRoomOwner");
    pcMain->insertTab(before + 1, tsRoomOwner, tr("Room owner"));
    auto* owner = new QVBoxLayout(tsRoomOwner);
    cbInheritOwningRooms = new QCheckBox(tr(SInheritRoomsOf), tsRoomOwner);
    cbInheritOwningRooms->setObjectName("cbInheritOwningRooms");
    frameEditOwningRooms = new TframeEditRoomSet(tsRoomOwner);
    frameEditOwningRooms->setObjectName("frameEditOwningRooms");
    owner->addWidget(cbInheritOwningRooms);
    owner->addWidget(frameEditOwningRooms, 1);

    // Both parts take their box from the form when they are built, so they can only be made after
    // the boxes above.
    FTerritoryPart = std::make_unique<TTerritoryPart>(*this);
    FOwningRoomsPart = std::make_unique<TOwningRoomsPart>(*this);
    QObject::connect(cbInheritWorktime2, &QCheckBox::toggled, this,
                     [this] { ControlChanged(cbInheritWorktime2); });
    QObject::connect(cbInheritOwningRooms, &QCheckBox::toggled, this,
                     [this] { ControlChanged(cbInheritOwningRooms); });
}

TWorkingTerritory* TfrmEditCardHolder::GetTerritoryCopy() const {
    return dynamic_cast<TWorkingTerritory*>(FTerritoryPart->GetCopy());
}

TRoomSet* TfrmEditCardHolder::GetOwningRoomsCopy() const {
    return dynamic_cast<TRoomSet*>(FOwningRoomsPart->GetCopy());
}

// The same steps as for the accesses in SetObject: drop the copies, make the parts forget what
// they showed, then put the new holder's stored territory and rooms into the frames. A null holder
// empties both frames.
void TfrmEditCardHolder::SetRoomPagesObject(TCardHolder* holder) {
    // A holder never shares another holder's private copies.
    FTerritoryPart->FreeCopy();
    FOwningRoomsPart->FreeCopy();
    FTerritoryPart->Bind(nullptr);
    FOwningRoomsPart->Bind(nullptr);
    TWTScheme* scheme = holder ? holder->GetWorktimeScheme() : nullptr;
    frameEditWorkingTerritory1->SetObject(scheme ? scheme->GetTerritory() : nullptr);
    frameEditOwningRooms->SetObject(holder ? holder->GetOwningRooms() : nullptr);
}

void TfrmEditCardHolder::ReadRoomPages(const TCardHolder& holder) {
    FTerritoryPart->Read(holder);
    FOwningRoomsPart->Read(holder);
    const TOperatorRights& rights = OperatorRights();
    const bool visitor = dynamic_cast<const TVisitor*>(&holder) != nullptr;
    const bool visitorRights = rights.HasPermission(upVisitors) && visitor;
    const bool trash = dynamic_cast<const TPersonnelTrash*>(&holder) != nullptr;
    SetPageVisible(tsWorkingTerritory, (rights.HasPermission(upWorktime) || visitorRights) && !trash);
    // Visitors do not get the Room owner page, even from an operator who has the access
    // permission.
    SetPageVisible(tsRoomOwner, (rights.HasPermission(upAccess) || visitorRights) && !trash && !visitor);
}

void TfrmEditCardHolder::UpdateRoomPages(QObject* changed) {
    // A click on the Worktime page's box arrives here too, because the linked box toggles along
    // with it.
    if (changed == cbInheritWorktime2) FTerritoryPart->Bind(Holder());
    // While the holder has no room set of its own or to share, the list stays as it is.
    if (changed == cbInheritOwningRooms && Holder() && Holder()->GetOwningRooms())
        FOwningRoomsPart->Bind(Holder());
    // Inherited contents can be looked at but not changed, and an empty frame has nothing to edit.
    frameEditWorkingTerritory1->setEnabled(frameEditWorkingTerritory1->GetObject() &&
                                           !cbInheritWorktime2->isChecked());
    frameEditOwningRooms->setEnabled(frameEditOwningRooms->GetObject() && !cbInheritOwningRooms->isChecked());
}

// Scheme ownership is also written through the worktime page. The two boxes are linked, so both
// writes carry the same answer.
void TfrmEditCardHolder::WriteRoomOwnership(TCardHolder& holder) {
    FTerritoryPart->WriteOwn(holder);
    FOwningRoomsPart->WriteOwn(holder);
}

void TfrmEditCardHolder::WriteRoomDependents(TCardHolder& holder) {
    // The frames have written into what they show; a private copy becomes what the holder now owns.
    if (TWorkingTerritory* copy = GetTerritoryCopy(); copy && holder.GetOwnWorktimeScheme())
        if (TWTScheme* scheme = holder.GetWorktimeScheme(); scheme && scheme->GetTerritory())
            scheme->GetTerritory()->Assign(copy);
    // Copies the items into the holder's existing set and keeps that set object, and does so only
    // if the holder owns its rooms; a shared set belongs to the parent group.
    if (TRoomSet* copy = GetOwningRoomsCopy();
        copy && holder.GetIndividualOwningRooms() && holder.GetOwningRooms())
        AssignSetItems(*holder.GetOwningRooms(), *copy);
}

void TfrmEditCardHolder::AfterRoomPagesApply() {
    FTerritoryPart->FreeCopy();
    FOwningRoomsPart->FreeCopy();
    FTerritoryPart->Bind(Holder());
    // The same condition as in UpdateRoomPages: without a room set there is nothing to bind, and
    // the list is left alone.
    if (Holder() && Holder()->GetOwningRooms()) FOwningRoomsPart->Bind(Holder());
}

// Drops the records of what was loaded into controllers that no longer match the accesses. Suppose
// the old accesses reached A and B, the new ones change B, and a record for C is left over: B's
// records go because its access differs, C's go because the old accesses did not reach it, and A's
// stay.
void TfrmEditCardHolder::RefreshLoadedElements(TAccessGroup& group, TAccessSet& snapshot) {
    TOBShortSet* loaded = group.GetLoadedElements();
    if (!loaded) return;
    const TAccessLoadingCalculator before(nullptr, &snapshot);
    const TAccessLoadingCalculator after(nullptr, &group);
    // A set for quick lookup, since the loop over the loaded elements asks about a controller for
    // each of them.
    const std::unordered_set<const TController*> reached(before.GetControllers().begin(),
                                                         before.GetControllers().end());
    for (const TController* controller : before.GetControllers())
        if (!before.IsEqualAccessForController(after, controller))
            TControllerLoadedElement::DeleteElementsForController(controller, *loaded);
    // Runs from the end, because deleting an element moves the later ones down and a forward loop
    // would skip some. Elements of other types are left alone.
    for (int32_t i = loaded->GetCount() - 1; i >= 0; --i)
        if (auto* element = dynamic_cast<TControllerLoadedElement*>(loaded->GetItems(i));
            element && !reached.count(element->GetController()))
            loaded->Delete(i);
}

// True when there was nothing to apply or the apply succeeded. An aborted apply returns false
// without a message, other errors are shown first, and the callers then give up their own command.
bool TfrmEditCardHolder::ApplyPending() {
    if (!GetModified() && !GetStructureModified()) return true;
    try {
        ApplyChanges();
        return true;
    } catch (const EApplyAborted&) {
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    return false;
}

// Yes applies and goes on to the wizard, No reloads the holder and ends there, and Cancel changes
// nothing. A failed apply also ends here, so the wizard does not start over unsaved changes.
void TfrmEditCardHolder::frameEditCardSet1btnAddClick() {
    TCardHolder* holder = Holder();
    if (!holder || !TframeEditCardSet::HasCardWizard()) return;
    if (GetModified() || GetStructureModified()) {
        const auto answer = QMessageBox::question(this, GetProductName(), tr(SSaveChangesQuestion),
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) return;
        if (answer == QMessageBox::No) {
            ReassignObject();
            return;
        }
        if (!ApplyPending()) return;
    }
    // The holder becomes the main window's current object: the wizard gives the card to it.
    WindowNotifier().Notify(nmShowOrSelect, holder);
    frameEditCardSet1->btnAddClick();
}

void TfrmEditCardHolder::btnActivateClick() {
    // The stored cards of the selected rows, taken before the apply loads the list again.
    frameEditCardSet1->CollectSelectedCards(FSelectedCards);
    if (!ApplyPending()) return;
    TfrmCardCommandProgress::Run(ccActivate, FSelectedCards, this);
}

// The selection is collected before the apply, as for activation. A holder without cards gets a
// message and nothing is applied.
void TfrmEditCardHolder::btnDeactivateClick() {
    frameEditCardSet1->CollectSelectedCards(FSelectedCards);
    TCardHolder* holder = Holder();
    if (!holder || !holder->GetCards() || holder->GetCards()->GetCount() == 0) {
        QMessageBox::information(this, GetProductName(), tr(SNoCardsToDeactivate));
        return;
    }
    if (!ApplyPending()) return;
    TfrmCardCommandProgress::Run(ccDeactivate, FSelectedCards, this);
}

// The Photo page --------------------------------------------------------------------------------------

void TfrmEditCardHolder::CreatePhotoPage() {
    tsPhoto = new QWidget(pcMain);
    tsPhoto->setObjectName("tsPhoto");
    pcMain->addTab(tsPhoto, tr("Photo"));
    // The view reads FPhoto by reference, so later pictures need no call to hand them over.
    imgPhoto = new TPhotoView(FPhoto, tsPhoto);
    const auto button = [&](const char* name, const QString& caption) {
        auto* made = new QPushButton(caption, tsPhoto);
        made->setObjectName(name);
        return made;
    };
    btnImport = button("btnImport", tr("Import"));
    btnExport = button("btnExport", tr("Export"));
    btnClear = button("btnClear", tr("Clear"));
    // Scanning is not offered on this platform: the button stays hidden and does nothing.
    btScan = button("btScan", tr("Scan"));
    btScan->setVisible(false);
    btScan->setEnabled(false);
    btnWebCamera = button("btnWebCamera", tr("Web-camera"));
    btnRotateLeft = button("btnRotateLeft", tr(" Left"));
    btnRotateLeft->setToolTip(tr(SRotateLeftHint));
    btnRotateRight = button("btnRotateRight", tr(" Right"));
    btnRotateRight->setToolTip(tr(SRotateRightHint));
    auto* commands = new QVBoxLayout();
    for (QPushButton* command :
         {btnImport, btnExport, btnClear, btScan, btnWebCamera, btnRotateLeft, btnRotateRight})
        commands->addWidget(command);
    commands->addStretch(1);
    auto* layout = new QHBoxLayout(tsPhoto);
    layout->addWidget(imgPhoto, 1);
    layout->addLayout(commands);

    QObject::connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
    QObject::connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
    QObject::connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
    QObject::connect(btnWebCamera, &QPushButton::clicked, this, [this] { btnWebCameraClick(); });
    QObject::connect(btnRotateLeft, &QPushButton::clicked, this, [this] { btnRotateClick(true); });
    QObject::connect(btnRotateRight, &QPushButton::clicked, this, [this] { btnRotateClick(false); });
}

// Loads only the decoded picture. FPhotoData stays empty until a file or the camera supplies
// bytes, which is why a loaded photo is not written back unless it was changed.
void TfrmEditCardHolder::ReadPhoto() {
    TCardHolder* holder = Holder();
    const bool group = dynamic_cast<TPersonGroup*>(holder) != nullptr;
    SetPageVisible(tsPhoto, !group);
    FPhoto = holder && !group ? TCardHolderPhoto::Draw(*holder) : QImage();
    FPhotoData.clear();
    FPhotoChanged = false;
    ShowPhoto();
}

void TfrmEditCardHolder::WritePhoto() {
    // Stored only when changed: storing the decoded picture again would cost quality on every apply.
    TCardHolder* holder = Holder();
    if (!holder || !FPhotoChanged || dynamic_cast<TPersonGroup*>(holder)) return;
    // A cleared photo is stored as empty data; the class passed along with it describes no
    // picture.
    if (FPhoto.isNull()) {
        TCardHolderPhoto::Assign(*holder, gcJPEGImage, {});
        return;
    }
    // There are no original bytes after a rotation or after importing a format that is not kept,
    // so the decoded picture is encoded as PNG. If that fails, the exception ends the write.
    if (FPhotoData.empty()) {
        FPhotoData = PngOf(FPhoto);
        FPhotoClass = gcPNGImage;
    }
    TCardHolderPhoto::Assign(*holder, FPhotoClass, FPhotoData);
}

void TfrmEditCardHolder::ShowPhoto() {
    imgPhoto->update();
}

// The common end of import, clear, rotation and camera: it marks the photo for WritePhoto,
// repaints it and reports the control. The callers must have updated FPhoto and FPhotoData before
// this.
void TfrmEditCardHolder::PhotoChanged(QObject* control) {
    FPhotoChanged = true;
    ShowPhoto();
    ControlChanged(control);
}

// Takes a picture together with its bytes. It is decoded first, so unreadable data throws while
// the previous photo, class and bytes are still untouched.
void TfrmEditCardHolder::SetPhotoFile(TGraphicClassId graphicClass, std::vector<uint8_t> picture) {
    const QByteArray bytes(reinterpret_cast<const char*>(picture.data()),
                           static_cast<qsizetype>(picture.size()));
    QImage image;
    if (!image.loadFromData(bytes)) throw Exception("The picture cannot be read");
    FPhoto = image;
    FPhotoClass = graphicClass;
    FPhotoData = std::move(picture);
    PhotoChanged(btnWebCamera);
}

// Returns false after showing the reason and leaves the current photo as it was; members change
// only once the picture has been decoded.
bool TfrmEditCardHolder::ImportPhoto(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowErrorBox(tr("Cannot open %1: %2").arg(fileName, file.errorString()).toStdString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // The reader works on the bytes and is given no file name, so the format comes from the
    // content. A JPEG renamed to .png is still stored as JPEG.
    const QByteArray format = reader.format().toLower();
    const QImage image = reader.read();
    if (image.isNull()) {
        ShowErrorBox(tr("Cannot read %1: %2").arg(fileName, reader.errorString()).toStdString());
        return false;
    }
    FPhoto = image;
    // A JPEG, PNG or bitmap file is stored from its own bytes; other formats from the decoded picture.
    FPhotoData.assign(bytes.begin(), bytes.end());
    if (format == "jpeg" || format == "jpg")
        FPhotoClass = gcJPEGImage;
    else if (format == "png")
        FPhotoClass = gcPNGImage;
    else if (format == "bmp")
        FPhotoClass = gcBitmap;
    else
        FPhotoData.clear();
    PhotoChanged(btnImport);
    return true;
}

// Writes the decoded picture and not the stored bytes. The writer takes the format from the
// extension of the file name, so the operator chooses it by the name.
bool TfrmEditCardHolder::ExportPhoto(const QString& fileName) {
    QImageWriter writer(fileName);
    if (!writer.write(FPhoto)) {
        ShowErrorBox(tr("Cannot write %1: %2").arg(fileName, writer.errorString()).toStdString());
        return false;
    }
    return true;
}

namespace {

// Builds one dialog filter from the formats: bmp and png give Pictures (*.bmp *.png).
QString PictureFilter(const QList<QByteArray>& formats) {
    QStringList patterns;
    for (const QByteArray& format : formats)
        patterns << "*." + QString::fromLatin1(format);
    return QObject::tr("Pictures (%1)").arg(patterns.join(' '));
}

} // namespace

void TfrmEditCardHolder::btnImportClick() {
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Import"), {}, PictureFilter(QImageReader::supportedImageFormats()));
    if (!fileName.isEmpty()) ImportPhoto(fileName);
}

void TfrmEditCardHolder::btnExportClick() {
    if (FPhoto.isNull()) return;
    // Suggests the extension that matches the kept bytes. A photo loaded from the holder or
    // rotated has none and is offered as photo.png.
    const char* suffix = FPhotoData.empty() || FPhotoClass == gcPNGImage ? "png"
                         : FPhotoClass == gcBitmap                       ? "bmp"
                                                                         : "jpg";
    const QString fileName = QFileDialog::getSaveFileName(
        this, tr("Export"), QString("photo.") + suffix, PictureFilter(QImageWriter::supportedImageFormats()));
    if (!fileName.isEmpty()) ExportPhoto(fileName);
}

// Leaves a null image marked as changed, which WritePhoto stores as no photo.
void TfrmEditCardHolder::btnClearClick() {
    FPhoto = QImage();
    FPhotoData.clear();
    PhotoChanged(btnClear);
}

void TfrmEditCardHolder::btnRotateClick(bool left) {
    if (FPhoto.isNull()) return;
    // Positive angles turn clockwise in Qt, where y points down, so left is -90. A 300x400 photo
    // becomes 400x300.
    FPhoto = FPhoto.transformed(QTransform().rotate(left ? -90 : 90));
    // The kept bytes still show the picture before the turn; without them WritePhoto encodes the
    // turned one.
    FPhotoData.clear();
    PhotoChanged(left ? btnRotateLeft : btnRotateRight);
}

// A cancelled dialog or an empty shot changes nothing. The camera settings are saved only after
// the picture was accepted, because SetPhotoFile throws on data it cannot decode.
void TfrmEditCardHolder::btnWebCameraClick() {
    TfrmVideocameraWindow& camera = TfrmVideocameraWindow::Instance();
    if (camera.exec() != QDialog::Accepted) return;
    const QByteArray photo = camera.GetPhoto();
    if (photo.isEmpty()) return;
    SetPhotoFile(gcJPEGImage, std::vector<uint8_t>(photo.begin(), photo.end()));
    camera.SaveVideocameraSettings();
}

// The Badge page --------------------------------------------------------------------------------------

void TfrmEditCardHolder::CreateBadgePage() {
    tsBadge = new QWidget(pcMain);
    tsBadge->setObjectName("tsBadge");
    pcMain->addTab(tsBadge, tr("Badge"));
    cbBadge = new QComboBox(tsBadge);
    cbBadge->setObjectName("cbBadge");
    auto* layout = new QFormLayout(tsBadge);
    layout->addRow(tr("Badge template"), cbBadge);
    QObject::connect(cbBadge, &QComboBox::currentIndexChanged, this, [this] { cbBadgeChange(); });
}

void TfrmEditCardHolder::ReadBadge() {
    TCardHolder* holder = Holder();
    const bool group = dynamic_cast<TPersonGroup*>(holder) != nullptr;
    SetPageVisible(tsBadge, !group);
    // Clearing and filling the list changes the current index; unblocked, those signals would
    // report a change the operator did not make.
    const QSignalBlocker blocker(cbBadge);
    cbBadge->clear();
    if (!holder || group) return;
    TModelObject* current = holder->GetBadge();
    std::vector<std::pair<QString, TModelObject*>> badges;
    for (int32_t i = 0; Badges && i < Badges->GetCount(); ++i) {
        TBadge* badge = Badges->GetBadge(i);
        // The current badge is listed even if the operator has no permission for it. Otherwise the
        // list would open without a selection and an apply would take the badge away.
        if (badge == current || IsObjectPermitted(badge))
            badges.emplace_back(QString::fromStdString(badge->GetName()), badge);
    }
    std::sort(badges.begin(), badges.end(),
              [](const auto& a, const auto& b) { return QString::localeAwareCompare(a.first, b.first) < 0; });
    for (const auto& [name, badge] : badges)
        cbBadge->addItem(name, QVariant::fromValue(reinterpret_cast<quintptr>(badge)));
    // Needed even for a holder without a badge, because filling an empty combo box selects its
    // first item. A null badge is not found, so the index becomes -1 and nothing is selected.
    cbBadge->setCurrentIndex(cbBadge->findData(QVariant::fromValue(reinterpret_cast<quintptr>(current))));
}

void TfrmEditCardHolder::cbBadgeChange() {
    ControlChanged(cbBadge);
}

void TfrmEditCardHolder::WriteBadge() {
    TCardHolder* holder = Holder();
    if (!holder || dynamic_cast<TPersonGroup*>(holder)) return;
    // No selection means no badge; otherwise the item's data is the object's address as ReadBadge
    // stored it.
    holder->SetBadge(cbBadge->currentIndex() < 0
                         ? nullptr
                         : reinterpret_cast<TModelObject*>(cbBadge->currentData().value<quintptr>()));
}

// The WEB access page ---------------------------------------------------------------------------------

void TfrmEditCardHolder::CreateWebAccessPage() {
    tsWebAccess = new QWidget(pcMain);
    tsWebAccess->setObjectName("tsWebAccess");
    pcMain->addTab(tsWebAccess, tr("WEB access"));
    cbWebAccessEnabled = new QCheckBox(tr("WEB access enabled"), tsWebAccess);
    cbWebAccessEnabled->setObjectName("cbWebAccessEnabled");
    const auto edit = [&](const char* name, bool password) {
        auto* made = new QLineEdit(tsWebAccess);
        made->setObjectName(name);
        if (password) made->setEchoMode(QLineEdit::Password);
        return made;
    };
    edWebLogin = edit("edWebLogin", false);
    edWebPassword = edit("edWebPassword", true);
    edConfirmWebPassword = edit("edConfirmWebPassword", true);
    const auto box = [&](const char* name, const char* caption) {
        auto* made = new QCheckBox(tr(caption), tsWebAccess);
        made->setObjectName(name);
        // Loaded and saved, not offered.
        made->setVisible(false);
        QObject::connect(made, &QCheckBox::toggled, this, [this, made] { ControlChanged(made); });
        return made;
    };
    cbPersonalOrganizer = box("cbPersonalOrganizer", "Personal organizer");
    cbQuickReports = box("cbQuickReports", "Quick reports");
    cbVisitRegistration = box("cbVisitRegistration", "Visit registration");
    btPermittedReports = new QPushButton(tr("Permitted objects..."), tsWebAccess);
    btPermittedReports->setObjectName("btPermittedReports");

    auto* form = new QFormLayout();
    form->addRow(tr("Login"), edWebLogin);
    form->addRow(tr("Password"), edWebPassword);
    form->addRow(tr("Confirm password"), edConfirmWebPassword);
    auto* layout = new QVBoxLayout(tsWebAccess);
    layout->addWidget(cbWebAccessEnabled);
    layout->addLayout(form);
    layout->addWidget(cbPersonalOrganizer);
    layout->addWidget(cbQuickReports);
    layout->addWidget(cbVisitRegistration);
    layout->addWidget(btPermittedReports, 0, Qt::AlignRight);
    layout->addStretch(1);

    QObject::connect(cbWebAccessEnabled, &QCheckBox::toggled, this,
                     [this] { ControlChanged(cbWebAccessEnabled); });
    QObject::connect(edWebLogin, &QLineEdit::textChanged, this, [this] { ControlChanged(edWebLogin); });
    for (QLineEdit* password : {edWebPassword, edConfirmWebPassword})
        QObject::connect(password, &QLineEdit::textChanged, this, [this, password] {
            // Loading puts the mask into both edits, and that must not count as a new password.
            if (GetLoading()) return;
            FWebPasswordChanged = true;
            ControlChanged(password);
        });
    QObject::connect(btPermittedReports, &QPushButton::clicked, this, [this] { btPermittedReportsClick(); });
}

// Used in both directions: from the account into the copy when reading, and back when saving. A
// class flag is set only where the two differ, and the object list is replaced only if its items
// or their order differ, so an unchanged target is not written to.
void TfrmEditCardHolder::CopyWebAccessPermissions(const TWebAccess& source, TWebAccess& target) {
    for (const int32_t* classId : WebAccessClasses)
        if (target.GetClassPermitted(*classId) != source.GetClassPermitted(*classId))
            target.SetClassPermitted(*classId, source.GetClassPermitted(*classId));
    TModelSet* from = source.GetPermittedObjects();
    TModelSet* to = target.GetPermittedObjects();
    if (!from || !to || to->IsEqualWithOrder(*from)) return;
    to->Assign(from);
}

void TfrmEditCardHolder::ReadWebAccess() {
    TCardHolder* holder = Holder();
    TWebAccess* access = holder ? holder->GetWebAccess() : nullptr;
    // Without an account the boxes are clear and the edits empty.
    cbWebAccessEnabled->setChecked(access && access->GetEnabled());
    edWebLogin->setText(access ? QString::fromStdString(access->GetUser()) : QString());
    // The mask tells the operator that a password is stored. It is only placeholder text, which
    // FWebPasswordChanged keeps from being saved.
    const QString mask =
        access && !access->GetPasswordHash().empty() ? QString(SStoredPasswordMask) : QString();
    edWebPassword->setText(mask);
    edConfirmWebPassword->setText(mask);
    // Reset after the edits are filled, so the password counts as unchanged from here on.
    FWebPasswordChanged = false;
    cbPersonalOrganizer->setChecked(access && access->HasPermission(wapPersonalOrganizer));
    cbQuickReports->setChecked(access && access->HasPermission(wapQuickReports));
    cbVisitRegistration->setChecked(access && access->HasPermission(wapVisitRegistration));
    if (access) {
        CopyWebAccessPermissions(*access, *FWebAccessCopy);
        return;
    }
    // A holder without an account starts from a new one's: every class permitted, no objects chosen.
    for (const int32_t* classId : WebAccessClasses)
        if (!FWebAccessCopy->GetClassPermitted(*classId)) FWebAccessCopy->SetClassPermitted(*classId, true);
    // The copy is reused from holder to holder, so objects left from the previous one must go.
    FWebAccessCopy->GetPermittedObjects()->Clear();
}

// Brings the page and the edit into view before throwing. It does not return, so the code after a
// call can rely on the check having passed.
void TfrmEditCardHolder::FailOnWebAccess(QLineEdit* edit, const char* text) {
    pcMain->setCurrentWidget(tsWebAccess);
    edit->setFocus();
    throw Exception(text);
}

// Checks the edits and then stores the account, creating it if needed. An existing account needs a
// login even when it is being disabled, because the empty check comes before the enabled flag is
// looked at.
void TfrmEditCardHolder::SaveWebAccess() {
    TCardHolder* holder = Holder();
    if (!holder) return;
    TWebAccess* access = holder->GetWebAccess();
    const bool enabled = cbWebAccessEnabled->isChecked();
    // An unchecked box with no account stores nothing; with one it keeps it, disabled.
    if (!access && !enabled) return;
    const std::string login = edWebLogin->text().toStdString();
    if (login.empty()) FailOnWebAccess(edWebLogin, SUserNameEmpty);
    try {
        // Receives the present account, or null for a new one, along with the wanted login. A
        // refusal is passed on unchanged after the page has been brought forward.
        WebAccesses->CheckName(access, login);
    } catch (const std::exception&) {
        pcMain->setCurrentWidget(tsWebAccess);
        edWebLogin->setFocus();
        throw;
    }
    if (!access) {
        access = TModelObject::Create<TWebAccess>(WebAccesses, WebAccesses->MakeUniqueName(login));
        holder->SetWebAccess(access);
    }
    // Runs only if one of the password edits was typed in; otherwise the edits hold the mask or
    // nothing, and the stored password is left alone.
    if (FWebPasswordChanged) {
        const QString password = edWebPassword->text();
        if (password != edConfirmWebPassword->text()) FailOnWebAccess(edWebPassword, SPasswordNotConfirmed);
        // Cleared edits would leave the account open to an empty password: refused.
        if (password.isEmpty()) FailOnWebAccess(edWebPassword, SPasswordShouldNotBeEmpty);
        access->SetPassword(password.toStdString());
    }
    access->SetEnabled(enabled);
    access->SetUser(login);
    // Built up from zero, so an unticked box removes its permission. With the organizer and visit
    // boxes ticked, the result holds exactly those two bits.
    TWebAccessPermissions permissions = 0;
    if (cbPersonalOrganizer->isChecked()) permissions |= WebAccessPermissionBit(wapPersonalOrganizer);
    if (cbQuickReports->isChecked()) permissions |= WebAccessPermissionBit(wapQuickReports);
    if (cbVisitRegistration->isChecked()) permissions |= WebAccessPermissionBit(wapVisitRegistration);
    access->SetPermissions(permissions);
    // Only here do the choices from the permitted-objects dialog reach the account.
    CopyWebAccessPermissions(*FWebAccessCopy, *access);
}

// Prepares the dialog on the private copy: the class marks come from its flags and the selected
// objects from its set, which is handed over last, after the trees are configured.
std::unique_ptr<TfrmEditModelSet> TfrmEditCardHolder::CreatePermittedObjectsDialog() {
    auto dialog = std::make_unique<TfrmEditModelSet>(FrameClassOf<TframeModelObjectsSelect>(), false, this);
    auto& frame = static_cast<TframeModelObjectsSelect&>(*dialog->GetSelectFrame());
    frame.SetShowReports(false);
    frame.SetClassMarks([&](int32_t classId) { return FWebAccessCopy->GetClassPermitted(classId); });
    TframePersonnelSelect& personnel = *frame.framePersonnelSelect1;
    // Takes the doors out of the personnel tree and keeps its other kinds; doors are chosen in the
    // separate door tree below.
    personnel.SetObjectKinds(personnel.GetObjectKinds() & static_cast<uint16_t>(~pkDoors));
    TframeDoorsSelect& doors = *frame.frameDoorsSelect1;
    doors.SetCategoryMode(true);
    doors.SetAllDoors(FWebAccessCopy->GetClassPermitted(_Door));
    dialog->SetObject(FWebAccessCopy->GetPermittedObjects());
    return dialog;
}

void TfrmEditCardHolder::btPermittedReportsClick() {
    std::unique_ptr<TfrmEditModelSet> dialog = CreatePermittedObjectsDialog();
    auto& frame = static_cast<TframeModelObjectsSelect&>(*dialog->GetSelectFrame());
    // Declared after the dialog, so it is destroyed before it: the dialog lets go of the copy's
    // object set on both the accepted and the cancelled path.
    struct TIdleAfter {
        TfrmEditModelSet& Form;
        ~TIdleAfter() { Form.SetObject(nullptr); }
    } idleAfter{*dialog};
    if (dialog->exec() != QDialog::Accepted) return;
    const TframeHardwareSelect& hardware = *frame.frameHardwareSelect1;
    const TframePersonnelSelect& personnel = *frame.framePersonnelSelect1;
    // The class marks are taken over only after OK. The reports flag is not among them, since the
    // dialog does not show reports, and it keeps its value.
    FWebAccessCopy->SetClassPermitted(_Plan, hardware.GetAllPlans());
    FWebAccessCopy->SetClassPermitted(_Room, hardware.GetAllRooms());
    FWebAccessCopy->SetClassPermitted(_Device, hardware.GetAllDevices());
    FWebAccessCopy->SetClassPermitted(_WTSchemeTemplate, personnel.GetAllWorktimeTemplates());
    FWebAccessCopy->SetClassPermitted(_Badge, personnel.GetAllBadges());
    FWebAccessCopy->SetClassPermitted(_CardHolder, personnel.GetAllCardHolders());
    FWebAccessCopy->SetClassPermitted(_OBField, personnel.GetAllFields());
    FWebAccessCopy->SetClassPermitted(_OBFieldGroup, personnel.GetAllFieldGroups());
    FWebAccessCopy->SetClassPermitted(_VisitorAccessGroup, personnel.GetAllVisitorAccessGroups());
    FWebAccessCopy->SetClassPermitted(_Schedule, personnel.GetAllSchedules());
    FWebAccessCopy->SetClassPermitted(_Door, frame.frameDoorsSelect1->GetAllDoors());
    // The choices changed only the copy and no control on the page, so the form has to be told
    // that there is something to apply.
    MarkModified(btPermittedReports, true);
}

} // namespace kord
