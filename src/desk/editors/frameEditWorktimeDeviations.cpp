/*
 * Edits five whole-number worktime deviations as text fields. ReadObject fills the fields from the
 * working copy, and WriteObject checks all of them before it stores the first, so a bad entry
 * leaves the stored values as they were. A failed check puts the cursor in the faulty field,
 * selects the text from the first wrong character and throws, which ends the write.
 */
#include "desk/editors/frameEditWorktimeDeviations.h"

#include "core/personnel/WTDeviations.h"
#include "rtl/Exception.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <initializer_list>

namespace kord {

const char* const SPleaseEnterIntegerValue = "Please, enter integer value";

namespace {

// Where a whole number's text goes wrong: -1 when it is one (an optional sign, then digits only).
int FirstWrongCharacter(const QString& text) {
    int i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // Reached with nothing after the optional sign. Empty text gives 0, and a lone "-" gives the
    // sign's own index, also 0, so a field left blank is refused as well.
    if (i == text.size()) return text.isEmpty() ? 0 : i - 1;
    for (; i < text.size(); ++i)
        if (!text[i].isDigit()) return i;
    // Digits alone do not make a valid value: "99999999999" passes the loop but does not fit an
    // int, so toInt fails and 0 marks the whole text as wrong.
    bool ok = false;
    text.toInt(&ok);
    return ok ? -1 : 0;
}

} // namespace

TframeEditWorktimeDeviations::TframeEditWorktimeDeviations(QWidget* parent) : TframeEditObject(parent) {
    setObjectName("frameEditWorktimeDeviations1");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    leEarlyComing = AddEdit("leEarlyComing", "Early coming", 0);
    leLateComing = AddEdit("leLateComing", "Late coming", 1);
    leLateLeaving = AddEdit("leLateLeaving", "Late leaving", 2);
    leEarlyLeaving = AddEdit("leEarlyLeaving", "Early leaving", 3);
    leAbsence = AddEdit("leAbsence", "Absence", 4);
    grid->setColumnStretch(2, 1);
}

QLineEdit* TframeEditWorktimeDeviations::AddEdit(const char* objectName, const char* caption, int row) {
    auto* label = new QLabel(tr(caption), this);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    edit->setMaximumWidth(80);
    label->setBuddy(edit);
    // The cast relies on the constructor having installed the grid on this widget before its first
    // AddEdit call.
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    QObject::connect(edit, &QLineEdit::textChanged, this, [this, edit] { ControlChanged(edit); });
    return edit;
}

void TframeEditWorktimeDeviations::ReadObject() {
    TframeEditObject::ReadObject();
    auto* deviations = dynamic_cast<TWTDeviations*>(GetWorkingCopy());
    // The fields are cleared first, so without a deviations object they stay blank instead of
    // showing the values of the previous one.
    for (QLineEdit* edit : {leEarlyComing, leLateComing, leLateLeaving, leEarlyLeaving, leAbsence})
        edit->clear();
    if (!deviations) return;
    leEarlyComing->setText(QString::number(deviations->GetEarlyComing()));
    leLateComing->setText(QString::number(deviations->GetLateComing()));
    leLateLeaving->setText(QString::number(deviations->GetLateLeaving()));
    leEarlyLeaving->setText(QString::number(deviations->GetEarlyLeaving()));
    leAbsence->setText(QString::number(deviations->GetAbsence()));
}

void TframeEditWorktimeDeviations::CheckValues(QLineEdit* edit) {
    // Null means all fields, checked in the order they are listed. The first wrong one throws, so
    // later ones are not looked at.
    if (!edit) {
        for (QLineEdit* each : {leEarlyComing, leLateComing, leLateLeaving, leEarlyLeaving, leAbsence})
            CheckValues(each);
        return;
    }
    const QString text = edit->text().trimmed();
    const int wrong = FirstWrongCharacter(text);
    if (wrong < 0) return;
    // The trimmed text is put back because the index was counted in it. For " 12a4" the index is
    // 2, and the selection covers the two characters "a4".
    edit->setText(text);
    edit->setFocus();
    edit->setSelection(wrong, static_cast<int>(text.size()) - wrong);
    throw Exception(tr(SPleaseEnterIntegerValue).toStdString());
}

void TframeEditWorktimeDeviations::WriteObject() {
    TframeEditObject::WriteObject();
    auto* deviations = dynamic_cast<TWTDeviations*>(GetWorkingCopy());
    if (!deviations) return;
    // Every value is checked before any is stored.
    CheckValues();
    // The check ran on trimmed text, so the same trimming is repeated here, and toInt cannot fail
    // on what has passed.
    deviations->SetEarlyComing(leEarlyComing->text().trimmed().toInt());
    deviations->SetLateComing(leLateComing->text().trimmed().toInt());
    deviations->SetLateLeaving(leLateLeaving->text().trimmed().toInt());
    deviations->SetEarlyLeaving(leEarlyLeaving->text().trimmed().toInt());
    deviations->SetAbsence(leAbsence->text().trimmed().toInt());
}

} // namespace kord
