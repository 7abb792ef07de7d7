/*
 * Builds the tab and answers the base class's questions about which worktime scheme a holder uses,
 * who owns it and how to copy it. The base keeps the inherit box and the private copy; this class
 * shows a scheme by binding its rules to one frame and its deviations to the other. SetHolder
 * drops the previous holder's copy, ReadHolder sets the box and binds, and Update follows later
 * changes. On an apply, WriteCopy must run while the copy still exists and after the holder has
 * become an owner, and Applied then frees the copy.
 */
#include "desk/editors/CardHolderWorktimePage.h"

#include "core/model/ModelMirrorSet.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTDeviations.h"
#include "core/personnel/WTScheme.h"
#include "core/personnel/WorkingTerritory.h"
#include "core/time/WorkSchedule.h"
#include "desk/common/OperatorRights.h"
#include "desk/editors/frameEditWorktimeDeviations.h"
#include "desk/editors/frameEditWorktimeRuleSet.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

namespace {

const char* const InheritWorktimeOf = "Inherit worktime of ";

// The base constructor needs the box before the page widget exists, so the box starts as a child
// of the tab widget and the constructor body moves it to the page.
QCheckBox* NewInheritBox(QWidget* parent) {
    auto* box = new QCheckBox(QObject::tr(InheritWorktimeOf), parent);
    box->setObjectName("cbInheritWorktime");
    return box;
}

} // namespace

TCardHolderWorktimePage::TCardHolderWorktimePage(QTabWidget* pages, QWidget* before)
    : TInheritedPart(NewInheritBox(pages), InheritWorktimeOf), FPages(pages) {
    tsWorktime = new QWidget(pages);
    tsWorktime->setObjectName("tsWorktime");
    // Both a null neighbour and one that is not a tab give -1, and insertTab appends for -1.
    const int index = before ? pages->indexOf(before) : -1;
    pages->insertTab(index, tsWorktime, QObject::tr("Worktime"));
    auto* layout = new QVBoxLayout(tsWorktime);
    cbInheritWorktime = GetBox();
    cbInheritWorktime->setParent(tsWorktime);
    frameEditWorktimeRuleSet1 = new TframeEditWorktimeRuleSet(tsWorktime);
    frameEditWorktimeRuleSet1->SetDirectEdit(false);
    lblDeviations = new QLabel(QObject::tr("Acceptable deviations"), tsWorktime);
    frameEditWorktimeDeviations1 = new TframeEditWorktimeDeviations(tsWorktime);
    layout->addWidget(cbInheritWorktime);
    // Stretch 1 sends the spare height to the rule list.
    layout->addWidget(frameEditWorktimeRuleSet1, 1);
    layout->addWidget(lblDeviations);
    layout->addWidget(frameEditWorktimeDeviations1);
}

// Show reaches into the frames, which the tab widget owns through the page widget, so this object
// has to be destroyed before the tab widget is.
TCardHolderWorktimePage::~TCardHolderWorktimePage() {
    FreeCopy();
    Show(nullptr);
}

// Null when no copy is held, which KeepInCopy and WriteCopy take as the sign that there is nothing
// to keep or write.
TWTScheme* TCardHolderWorktimePage::GetSchemeCopy() const {
    return dynamic_cast<TWTScheme*>(GetCopy());
}

bool TCardHolderWorktimePage::Owns(const TCardHolder& holder) const {
    return holder.GetOwnWorktimeScheme();
}

TCardHolder* TCardHolderWorktimePage::OwnerOf(const TCardHolder& parent) const {
    return parent.GetWorktimeSchemeOwner();
}

void TCardHolderWorktimePage::SetOwn(TCardHolder& holder, bool own) {
    holder.SetOwnWorktimeScheme(own);
}

TOBPersistent* TCardHolderWorktimePage::PartOf(const TCardHolder& holder) const {
    return holder.GetWorktimeScheme();
}

TOBPersistent* TCardHolderWorktimePage::MakeCopy(TOBPersistent* part) {
    // Copies of the regulations, the tolerances and the territory, in no storage.
    auto* copy = TModelObject::Create<TWTScheme>(nullptr, std::string());
    // A null part, or one of another class, still yields a scheme, just without anything assigned
    // to it.
    if (auto* scheme = dynamic_cast<TWTScheme*>(part)) copy->Assign(scheme);
    return copy;
}

// The cast turns null into null, so Show(nullptr) unbinds both frames. A scheme that lacks one of
// the two parts empties that frame alone.
void TCardHolderWorktimePage::Show(TOBPersistent* part) {
    auto* scheme = dynamic_cast<TWTScheme*>(part);
    frameEditWorktimeRuleSet1->SetObject(scheme ? scheme->GetTRRules() : nullptr);
    frameEditWorktimeDeviations1->SetObject(scheme ? scheme->GetDeviations() : nullptr);
}

// Moves what the frames still hold into the private copy. The rule list is synchronized only if
// its mirror is based on the copy's own rule set; when the frame shows another scheme,
// synchronizing would write into that one instead.
void TCardHolderWorktimePage::KeepInCopy() {
    auto* copy = GetSchemeCopy();
    if (!copy) return;
    // The list's additions and deletions go into the copy (its regulations it edits in place).
    if (auto* mirror = dynamic_cast<TModelMirrorSet*>(frameEditWorktimeRuleSet1->GetWorkingCopy());
        mirror && mirror->GetBaseSet() == copy->GetTRRules())
        mirror->Synchronize();
    // The tolerances as typed; text that is no number is dropped with the binding.
    TframeEditObject* deviations = frameEditWorktimeDeviations1;
    if (!deviations->GetModified()) return;
    // A standard exception from either call ends here, so a value that cannot be applied does not
    // stop the caller.
    try {
        deviations->Apply();
        deviations->FinishApply(true, true);
    } catch (const std::exception&) {
        deviations->FinishApply(false, true);
    }
}

// The old copy goes first, so nothing typed for the previous holder reaches the next. A null
// holder leaves both frames empty.
void TCardHolderWorktimePage::SetHolder(TCardHolder* holder) {
    FreeCopy();
    Bind(nullptr);
    TWTScheme* scheme = holder ? holder->GetWorktimeScheme() : nullptr;
    frameEditWorktimeRuleSet1->SetObject(scheme ? scheme->GetTRRules() : nullptr);
    frameEditWorktimeDeviations1->SetObject(scheme ? scheme->GetDeviations() : nullptr);
}

void TCardHolderWorktimePage::ReadHolder(TCardHolder* holder, bool permitted) {
    if (holder) {
        // The box is read before binding because the frames follow its state.
        Read(*holder);
        Bind(holder);
    }
    // The index is looked up on each call, since tabs inserted or removed before this one shift
    // it. This also runs without a holder.
    FPages->setTabVisible(FPages->indexOf(tsWorktime), permitted);
}

void TCardHolderWorktimePage::Update(TCardHolder* holder, QObject* changed) {
    // Rebinding has to come before the enabling below, which asks each frame for its object. A
    // change in any other control only recomputes the enabling.
    if (changed == cbInheritWorktime) Bind(holder);
    const bool own = !cbInheritWorktime->isChecked();
    // Each frame also needs an object of its own: with the box cleared and a scheme that has rules
    // but no deviations, only the rule frame is enabled.
    frameEditWorktimeRuleSet1->setEnabled(frameEditWorktimeRuleSet1->GetObject() && own);
    frameEditWorktimeDeviations1->setEnabled(frameEditWorktimeDeviations1->GetObject() && own);
}

void TCardHolderWorktimePage::WriteCopy(TCardHolder* holder) {
    TWTScheme* copy = GetSchemeCopy();
    // A holder that still shares is turned away here; its GetWorktimeScheme may be the parent's
    // scheme, and writing the copy there would change it for everyone sharing it.
    if (!copy || !holder || !holder->GetOwnWorktimeScheme()) return;
    TWTScheme* scheme = holder->GetWorktimeScheme();
    if (!scheme) return;
    // Parts are transferred into the scheme's existing objects, and a part missing on either side
    // is skipped.
    if (scheme->GetTRRules() && copy->GetTRRules()) scheme->GetTRRules()->Clone(copy->GetTRRules(), true);
    if (scheme->GetDeviations() && copy->GetDeviations())
        scheme->GetDeviations()->Assign(copy->GetDeviations());
    if (scheme->GetTerritory() && copy->GetTerritory()) scheme->GetTerritory()->Assign(copy->GetTerritory());
    // The scheme the holder leaves keeps its work schedule for the new one, where the operator may see it;
    // else attendance would read the holder's days against no schedule at all.
    if (TWorkSchedule* schedule = copy->GetWorkSchedule(); schedule && IsObjectPermitted(schedule))
        scheme->SetWorkSchedule(schedule);
}

void TCardHolderWorktimePage::Applied(TCardHolder* holder) {
    // The frames are bound again once the copy is gone, so that neither keeps pointing at it.
    FreeCopy();
    Bind(holder);
}

} // namespace kord
