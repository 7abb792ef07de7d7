/*
 * Counts the cards by holder, flag and status and shows the figures in a modal dialog. The
 * constructor builds one row per caption and records it in FRows; each show then takes a fresh
 * count and writes the figures into those rows by position. The figures are a snapshot: they do
 * not follow changes made while the dialog is open.
 */
#include "desk/editors/frmCardsStatistics.h"

#include "core/personnel/Card.h"
#include "core/personnel/Visitor.h"
#include "desk/common/ModelReadLock.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kord {

TCardsStatistics TCardsStatistics::Count() {
    TCardsStatistics s;
    // Held until the function returns, so the whole walk, holder lookups included, runs under one
    // lock.
    TModelReadLock model;
    for (int32_t i = 0; Cards && i < Cards->GetCount(); ++i) {
        const TCard* card = Cards->GetCard(i);
        if (!card) continue;
        const TCardHolder* holder = card->GetCardHolder();
        // A card falls into exactly one of these three groups, which is why Total() can add them
        // up: 5 employees' cards, 2 visitors' and 3 unused give 10. A holder that is not a
        // TVisitor counts as an employee.
        ++(!holder ? s.Unused : dynamic_cast<const TVisitor*>(holder) ? s.Visitors : s.Employees);
        s.Vip += card->GetVIP();
        s.Disalarm += card->GetDisalarm();
        s.Security += card->GetSecurity();
        switch (card->GetCardType()) {
        case ctDisabled:
            ++s.Disabled;
            break;
        case ctBlocked:
            ++s.Blocked;
            break;
        case ctLost:
            ++s.Lost;
            break;
        case ctDefective:
            ++s.Defective;
            break;
        // Other card types add to no status, so the four status counts need not sum to Total().
        default:
            break;
        }
    }
    return s;
}

TfrmCardsStatistics::TfrmCardsStatistics(QWidget* parent) : QDialog(parent) {
    setObjectName("frmCardsStatistics");
    setWindowTitle(tr("Cards statistics"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    grid->setColumnMinimumWidth(1, 60);
    int row = 0;
    const auto add = [&](const char* caption) {
        auto* label = new QLabel(tr(caption), this);
        auto* count = new QLabel(this);
        count->setFrameShape(QFrame::StyledPanel);
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, row, 0);
        grid->addWidget(count, row, 1);
        ++row;
        // The stored caption is the translated one, so GetCount finds a row only by its translated
        // text.
        FRows.emplace_back(tr(caption), count);
    };
    const auto separator = [&] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        grid->addWidget(line, row++, 0, 1, 2);
    };
    for (const char* caption : {"Employees cards", "Visitors cards", "Unused cards", "Total"})
        add(caption);
    separator();
    for (const char* caption : {"VIP", "Disalarm", "Security"})
        add(caption);
    separator();
    for (const char* caption : {"Disabled", "Blocked", "Lost", "Defective"})
        add(caption);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void TfrmCardsStatistics::showEvent(QShowEvent* event) {
    Fill();
    QDialog::showEvent(event);
}

void TfrmCardsStatistics::Fill() {
    const TCardsStatistics s = TCardsStatistics::Count();
    const int32_t values[] = {s.Employees, s.Visitors, s.Unused,  s.Total(), s.Vip,      s.Disalarm,
                              s.Security,  s.Disabled, s.Blocked, s.Lost,    s.Defective};
    // FRows holds 4 + 3 + 4 = 11 captions and the array has 11 values in the same order. A caption
    // added without its value would make this loop read past the array.
    for (size_t i = 0; i < FRows.size(); ++i)
        FRows[i].second->setText(QString::number(values[i]));
}

QString TfrmCardsStatistics::GetCount(const QString& label) const {
    for (const auto& [caption, count] : FRows)
        if (caption == label) return count->text();
    return {};
}

void ShowCardsStatistics(QWidget* parent) {
    TfrmCardsStatistics form(parent);
    form.exec();
}

} // namespace kord
