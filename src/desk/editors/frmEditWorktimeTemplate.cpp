/*
 * Shows a worktime template's regulations in an embedded frame below the base editor's own fields.
 * SetObject must hand the frame the rules of each new object, and the destructor takes them away
 * again.
 */
#include "desk/editors/frmEditWorktimeTemplate.h"

#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTScheme.h"
#include "desk/editors/frameEditWorktimeRuleSet.h"

#include <QtWidgets/QGridLayout>

namespace kord {

TfrmEditWorktimeTemplate::TfrmEditWorktimeTemplate(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditWorktimeTemplate");
    setWindowTitle(tr("Edit Worktime Template"));
    frameEditWorktimeRuleSet1 = new TframeEditWorktimeRuleSet(tsGeneral);
    frameEditWorktimeRuleSet1->SetDirectEdit(false);
    GetGeneralLayout()->addWidget(frameEditWorktimeRuleSet1, 3, 0, 1, 2);
    GetGeneralLayout()->setRowStretch(3, 1);
    resize(560, 420);
}

TfrmEditWorktimeTemplate::~TfrmEditWorktimeTemplate() {
    // The frame is a child widget, deleted only in the QWidget base destructor, after the derived
    // ones have run, so it lets go of the rules first.
    frameEditWorktimeRuleSet1->SetObject(nullptr);
}

void TfrmEditWorktimeTemplate::SetObject(TOBPersistent* object) {
    TfrmEditModelObject::SetObject(object);
    auto* templ = dynamic_cast<TWTSchemeTemplate*>(object);
    // Null, or an object of another class, fails the cast and leaves the frame without rules.
    frameEditWorktimeRuleSet1->SetObject(templ ? templ->GetTRRules() : nullptr);
}

} // namespace kord
