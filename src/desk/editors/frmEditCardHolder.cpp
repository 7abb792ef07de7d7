#include "desk/editors/frmEditCardHolder.h"

#include "core/hardware/ControllerLoadedElement.h"
#include "core/model/ModelMirrorSet.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/AccessLoadingCalculator.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "core/settings/Settings.h"
#include "desk/common/DisplayStrings.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/OperatorRights.h"
#include "desk/editors/frameEditAccessSet.h"
#include "desk/editors/frameEditAccessSetSimple.h"
#include "desk/editors/frameEditCardSet.h"
#include "desk/editors/frmCardCommandProgress.h"
#include "rtl/WindowNotifier.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <unordered_set>

namespace kord {

const char* const SInheritAccessOf = "Inherit access of ";
const char* const SAccessContainsErrors = "Access contains errors:\n%1\nWould you like to fix them now?";
const char* const SSaveChangesQuestion = "Would you like to save changes made?";
const char* const SNoCardsToDeactivate = "There are no cards to deactivate.";

TInheritedPart::~TInheritedPart() {
    FreeCopy();
}

bool TInheritedPart::GetInherited() const {
    return FBox->isChecked();
}

void TInheritedPart::Read(const TCardHolder& holder) {
    const TCardHolder* parent = holder.GetParent();
    FBox->setEnabled(parent != nullptr);
    FBox->setChecked(!Owns(holder));
    QString caption = QObject::tr(FCaptionPrefix);
    if (parent)
        if (const TCardHolder* owner = OwnerOf(*parent)) caption += QString::fromStdString(owner->GetName());
    FBox->setText(caption);
}

void TInheritedPart::Bind(TCardHolder* holder) {
    TOBPersistent* part = nullptr;
    if (holder) {
        const TCardHolder* parent = holder->GetParent();
        if (GetInherited() && parent)
            part = PartOf(*parent);
        else if (Owns(*holder))
            part = PartOf(*holder);
        else {
            if (!FCopy) FCopy = MakeCopy(PartOf(*holder));
            part = FCopy;
        }
    }
    if (part == FShown) return;
    if (FShown && FShown == FCopy) KeepInCopy();
    FShown = part;
    Show(part);
}

void TInheritedPart::FreeCopy() {
    if (!FCopy) return;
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
    TAccessPart(TfrmEditCardHolder& form)
        : TInheritedPart(form.cbInheritAccess, SInheritAccessOf), FForm(form) {}

protected:
    bool Owns(const TCardHolder& holder) const override { return holder.GetOwnAccess(); }
    TCardHolder* OwnerOf(const TCardHolder& parent) const override { return parent.GetAccessOwner(); }
    void SetOwn(TCardHolder& holder, bool own) override { holder.SetOwnAccess(own); }
    TOBPersistent* PartOf(const TCardHolder& holder) const override {
        return holder.GetAccess() ? holder.GetAccess()->GetAccesses() : nullptr;
    }
    TOBPersistent* MakeCopy(TOBPersistent* part) override {
        // Copies of every access, exceptions and all, in no storage.
        TAccessSet* copy = TAccessSet::Create(nullptr);
        if (auto* accesses = dynamic_cast<TAccessSet*>(part)) copy->Clone(accesses, true);
        return copy;
    }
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

TfrmEditCardHolder::TfrmEditCardHolder(QWidget* parent) : TfrmEditModelObjectWithFields(parent) {
    setObjectName("frmEditCardHolder");
    setWindowTitle(tr("Edit cardholder"));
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

    FAccessFrame = frameEditAccessSet1;
    FAccessPart = std::make_unique<TAccessPart>(*this);
    SetSimpleAccessEditor(Settings && Settings->GetUseSimpleAccessEditor());

    QObject::connect(cbInheritAccess, &QCheckBox::toggled, this, [this] { ControlChanged(cbInheritAccess); });
    // The card list's add goes through this editor first: pending changes are settled before a card
    // wizard runs.
    QObject::disconnect(frameEditCardSet1->btnAdd, &QPushButton::clicked, frameEditCardSet1, nullptr);
    QObject::connect(frameEditCardSet1->btnAdd, &QPushButton::clicked, this,
                     [this] { frameEditCardSet1btnAddClick(); });
    QObject::connect(btnActivate, &QPushButton::clicked, this, [this] { btnActivateClick(); });
    QObject::connect(btnDeactivate, &QPushButton::clicked, this, [this] { btnDeactivateClick(); });
    resize(620, 480);
}

TfrmEditCardHolder::~TfrmEditCardHolder() {
    // The frames let go of the copies before they are freed.
    FAccessPart.reset();
    FSelectedCards->Clear();
    FSelectedCards->Destroy();
}

TCardHolder* TfrmEditCardHolder::Holder() const {
    return dynamic_cast<TCardHolder*>(GetObject());
}

TAccessSet* TfrmEditCardHolder::GetOwnAccessCopy() const {
    return dynamic_cast<TAccessSet*>(FAccessPart->GetCopy());
}

void TfrmEditCardHolder::SetSimpleAccessEditor(bool value) {
    if (value == FSimpleAccess && FAccessFrame) return;
    FSimpleAccess = value;
    frameEditAccessSetSimple1->setVisible(value);
    frameEditAccessSet1->setVisible(!value);
    TframeEditObject* shown =
        value ? static_cast<TframeEditObject*>(frameEditAccessSetSimple1) : frameEditAccessSet1;
    if (shown == FAccessFrame) return;
    TOBPersistent* set = FAccessFrame->GetObject();
    FAccessFrame->SetObject(nullptr);
    FAccessFrame = shown;
    FAccessFrame->SetObject(set);
}

void TfrmEditCardHolder::SetObject(TOBPersistent* object) {
    auto* holder = dynamic_cast<TCardHolder*>(object);
    if (object != GetObject()) {
        // A holder never shares another holder's private copy.
        FAccessPart->FreeCopy();
        frameEditCardSet1->SetObject(holder ? holder->GetCards() : nullptr);
        FAccessPart->Bind(nullptr);
        FAccessFrame->SetObject(holder && holder->GetAccess() ? holder->GetAccess()->GetAccesses() : nullptr);
    }
    TfrmEditModelObjectWithFields::SetObject(object);
}

void TfrmEditCardHolder::BindAccessFrame() {
    FAccessPart->Bind(Holder());
}

void TfrmEditCardHolder::SetPageVisible(QWidget* page, bool visible) {
    pcMain->setTabVisible(pcMain->indexOf(page), visible);
}

void TfrmEditCardHolder::ReadObject() {
    TfrmEditModelObjectWithFields::ReadObject();
    FAccessEdited = false;
    TCardHolder* holder = Holder();
    if (!holder) return;
    FAccessPart->Read(*holder);
    const TOperatorRights& rights = OperatorRights();
    const bool visitorRights = rights.HasPermission(upVisitors) && dynamic_cast<TVisitor*>(holder);
    const bool trash = dynamic_cast<TPersonnelTrash*>(holder) != nullptr;
    SetPageVisible(tsGeneral, rights.HasPermission(upPersonnel) || visitorRights);
    const bool access = (rights.HasPermission(upAccess) || visitorRights) && !trash;
    SetPageVisible(tsAccess, access);
    SetPageVisible(tsCards, access);
}

void TfrmEditCardHolder::UpdateControls(QObject* changed) {
    TfrmEditModelObjectWithFields::UpdateControls(changed);
    if (changed == cbInheritAccess) BindAccessFrame();
    if (auto* widget = dynamic_cast<QWidget*>(changed);
        widget && !FSimpleAccess && (widget == FAccessFrame || FAccessFrame->isAncestorOf(widget)))
        FAccessEdited = true;
    FAccessFrame->setEnabled(FAccessFrame->GetObject() && !cbInheritAccess->isChecked());
    btnActivate->setEnabled(TfrmCardCommandProgress::Available(ccActivate));
    btnDeactivate->setEnabled(TfrmCardCommandProgress::Available(ccDeactivate));
}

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
    throw EApplyAborted();
}

void TfrmEditCardHolder::WriteObject() {
    TfrmEditModelObjectWithFields::WriteObject();
    if (TCardHolder* holder = Holder()) FAccessPart->WriteOwn(*holder);
}

void TfrmEditCardHolder::WriteDependents() {
    TCardHolder* holder = Holder();
    // The accesses as stored before this apply, to learn which controllers' contents change.
    TAccessSet* snapshot = nullptr;
    if (holder && holder->GetAccess()) {
        snapshot = TAccessSet::Create(nullptr);
        snapshot->Clone(holder->GetAccess()->GetAccesses(), true);
    }
    struct TSnapshotEnd {
        TAccessSet* Set;
        ~TSnapshotEnd() {
            if (Set && Set->GetState() != osDestruction) Set->Destroy();
        }
    } snapshotEnd{snapshot};
    // Every frame: the cards, and the access frame (into the private copy while it shows that).
    TfrmEditModelObjectWithFields::WriteDependents();
    if (!holder || !holder->GetOwnAccess() || !holder->GetAccess()) return;
    TAccessGroup& group = *holder->GetAccess();
    if (TAccessSet* copy = GetOwnAccessCopy()) group.GetAccesses()->Clone(copy, true);
    if (snapshot) RefreshLoadedElements(group, *snapshot);
    group.SelectAlreadyLoadedElements();
}

void TfrmEditCardHolder::AfterApply() {
    // Committed: the frames show what the holder now has, and the copies have done their work.
    FAccessPart->FreeCopy();
    BindAccessFrame();
    UpdateControls(nullptr);
}

void TfrmEditCardHolder::RefreshLoadedElements(TAccessGroup& group, TAccessSet& snapshot) {
    TOBShortSet* loaded = group.GetLoadedElements();
    if (!loaded) return;
    const TAccessLoadingCalculator before(nullptr, &snapshot);
    const TAccessLoadingCalculator after(nullptr, &group);
    const std::unordered_set<const TController*> reached(before.GetControllers().begin(),
                                                         before.GetControllers().end());
    for (const TController* controller : before.GetControllers())
        if (!before.IsEqualAccessForController(after, controller))
            TControllerLoadedElement::DeleteElementsForController(controller, *loaded);
    for (int32_t i = loaded->GetCount() - 1; i >= 0; --i)
        if (auto* element = dynamic_cast<TControllerLoadedElement*>(loaded->GetItems(i));
            element && !reached.count(element->GetController()))
            loaded->Delete(i);
}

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

} // namespace kord
