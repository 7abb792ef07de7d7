/*
 * Lists the periodic registration rules of a set and edits them through the base frame's working
 * set. A new rule is created inside that set before its editor opens and is destroyed again when
 * the editor is not applied. The copy button, also reached by Alt+C, empties the set and refills
 * it from a chosen template. Outside direct edit the copy rebuilds the list rows along with the
 * set, so rows and rules have to change together.
 */
#include "desk/editors/frameEditWorktimeRuleSet.h"

#include "core/access/Room.h"
#include "core/model/ModelMirrorSet.h"
#include "core/model/ModelStrings.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTScheme.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frameEditAccessSet.h"
#include "desk/editors/frmSelectWorktimeTemplate.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

TframeEditWorktimeRuleSet::TframeEditWorktimeRuleSet(QWidget* parent) : TframeEditObjectSet(parent) {
    setObjectName("frameEditWorktimeRuleSet1");
    lvObjects->setHeaderLabels({tr("Room"), tr("Schedule"), tr("Start date"), tr("Tax"), tr("Subject")});
    QHeaderView* header = lvObjects->header();
    header->resizeSection(0, 140);
    header->resizeSection(1, 110);
    header->resizeSection(2, 70);
    header->resizeSection(3, 50);
    btnCopy = new QPushButton(tr("&Copy..."), this);
    btnCopy->setObjectName("btnCopy");
    // After Delete, before the row's stretch.
    auto* buttons = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(1)->layout());
    // The casts above are unchecked: the base frame must keep the button row as the second item of
    // a vertical layout. Index 3 counts from 0, so the button becomes the row's fourth item.
    buttons->insertWidget(3, btnCopy);
    QObject::connect(btnCopy, &QPushButton::clicked, this, [this] { btnCopyClick(); });
}

TOBPersistent* TframeEditWorktimeRuleSet::CreateWorkingCopy() {
    TModelMirrorSet* mirror = TModelMirrorSet::Create();
    mirror->SetOwnerIsBase(true);
    return mirror;
}

TOBPersistent* TframeEditWorktimeRuleSet::CreateItem() {
    auto* set = dynamic_cast<TModelSet*>(GetWorkingSet());
    if (!set) return nullptr;
    auto* rule = TModelObject::Create<TTRRulePeriodic>(set, std::string());
    if (OpenObjectEditor(rule, true)) return rule;
    // A rule already in destruction is left alone, so that Destroy is not called on it twice.
    if (rule->GetState() != osDestruction) rule->Destroy();
    return nullptr;
}

void TframeEditWorktimeRuleSet::FillListItem(QTreeWidgetItem* item, TOBPersistent* element) {
    auto* rule = dynamic_cast<TTRRulePeriodic*>(element);
    if (!rule) return;
    const TSchedule* schedule = rule->GetSchedule();
    item->setText(0, QString::fromStdString(GetObjectText(rule->GetRoom())));
    item->setText(1, QString::fromStdString(GetObjectText(schedule)));
    item->setText(
        2, schedule && schedule->GetIsWeek()
               ? tr(SWeekly)
               : QString::fromStdString(FormatDateTime(ModelString(sDateFormat), rule->GetStartDate())));
    item->setText(3, QString::fromStdString(TimeRegistrationTaxToStr(rule->GetTax())));
    item->setText(4, tr(TimeRegistrationSubjectStrings.at(static_cast<size_t>(rule->GetSubject()))));
}

bool TframeEditWorktimeRuleSet::eventFilter(QObject* watched, QEvent* event) {
    const bool handled = TframeEditObjectSet::eventFilter(watched, event);
    if (watched == lvObjects && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only these three modifiers count, so Alt+Shift+C does not match, while a keypad or Meta
        // flag is ignored.
        const auto modifiers = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        if (modifiers == Qt::AltModifier && key->key() == Qt::Key_C) {
            btnCopy->click();
            return true;
        }
    }
    return handled;
}

void TframeEditWorktimeRuleSet::btnCopyClick() {
    TWTSchemeTemplate* templ = FLastTemplate;
    if (!TfrmSelectWorktimeTemplate::Execute(templ, this)) return;
    FLastTemplate = templ;
    // The choice is remembered even when nothing is copied. A template whose rules are the set
    // being edited is turned away, because the old rules are deleted before the new ones are read.
    if (!templ || !templ->GetTRRules() || templ->GetTRRules() == GetObject()) return;
    auto* set = dynamic_cast<TModelSet*>(GetWorkingSet());
    if (!set) return;
    const bool copy = !GetDirectEdit();
    // Backwards, because deleting a row shifts the ones after it: with rows 0 to 2, removing 2
    // leaves 0 and 1 in place.
    for (int i = lvObjects->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = lvObjects->topLevelItem(i);
        if (TOBPersistent* element = ItemElement(item)) set->Delete(element);
        if (copy) delete item;
    }
    // Every copy ends up selected, the last one current.
    if (copy) lvObjects->clearSelection();
    TTRRuleSet* source = templ->GetTRRules();
    for (int32_t i = 0; i < source->GetCount(); ++i) {
        auto* original = dynamic_cast<TTRRulePeriodic*>(source->GetRule(i));
        if (!original) continue;
        auto* rule = TModelObject::Create<TTRRulePeriodic>(set, std::string());
        rule->Assign(original);
        if (!copy) continue;
        // Create already received the set, so Add runs only if the rule is not in it, which avoids
        // entering it twice.
        if (!set->IsContain(rule)) set->Add(rule);
        QTreeWidgetItem* item = AddListItem(rule);
        item->setSelected(true);
        // Select adds to the selection; a command that clears first would leave only the last copy
        // selected.
        lvObjects->setCurrentItem(item, 0, QItemSelectionModel::Select);
        MarkModified(btnCopy);
    }
    UpdateButtons();
    SortList();
}

} // namespace kord
