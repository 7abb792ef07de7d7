/*
 * Lets the operator pick a visitor by part of a name, or create one, and opens the matching
 * editor. The lookup refills one visitor set made with a null storage, and the list frame displays
 * that set, so the frame must let go of it before the set is destroyed. Creation has two stages: a
 * transaction that stores the visitor with its expiry and field group, then the editor. A failure
 * in the first stage keeps the dialog open; after the commit it closes whatever happens.
 */
#include "desk/main/frmChooseVisitor.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Visitor.h"
#include "core/time/DateTime.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/MainWindowSite.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/views/frameViewCardHolderSet.h"
#include "rtl/WindowNotifier.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kord {

const char* const SNewVisitor = "New visitor";

namespace {

// Moments are counted in days, so a moment times this gives milliseconds: 0.5 becomes 43200000.
constexpr double VisitorMillisecondsPerDay = 86400000.0;

// The moment with its milliseconds dropped.
double VisitorWholeSeconds(double moment) {
    // Rounding must come before the remainder is dropped. A whole second can be held as slightly
    // less, say 43200999.9999 ms; rounding makes it 43201000 and it stays, while plain truncation
    // would lose the full second and give 43200000.
    auto milliseconds = static_cast<int64_t>(std::llround(moment * VisitorMillisecondsPerDay));
    milliseconds -= milliseconds % 1000;
    return static_cast<double>(milliseconds) / VisitorMillisecondsPerDay;
}

} // namespace

double DefaultVisitorExpiry(TDefaultVisitorPeriod period, double validFrom, double specified) {
    switch (period) {
    case dvpEndOfDay:
        return VisitorWholeSeconds(EndOfTheDay(validFrom));
    case dvpSpecifiedDateTime:
        return VisitorWholeSeconds(specified);
    case dvp24Hours:
        break;
    }
    // One day in the unit of moments: 45000.25 becomes 45001.25. A period outside the three cases
    // ends up here too.
    return validFrom + 1;
}

TfrmChooseVisitor::TfrmChooseVisitor(QWidget* parent) : QDialog(parent) {
    setObjectName("frmChooseVisitor");
    setWindowTitle(tr("Choose visitor"));
    edVisitorName = new QLineEdit(this);
    edVisitorName->setObjectName("edVisitorName");
    btnLookupVisitor = new QPushButton(tr("Lookup"), this);
    btnLookupVisitor->setObjectName("btnLookupVisitor");
    btnLookupVisitor->setToolTip(tr("Lookup visitor by name"));
    // Enter in the name field starts the lookup. Buttons in a QDialog are auto-default unless told
    // otherwise, so the other two have that switched off below; with the focus on them they would
    // take Enter over.
    btnLookupVisitor->setDefault(true);
    btnNew = new QPushButton(tr("New visitor..."), this);
    btnNew->setObjectName("btnNew");
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    for (QPushButton* button : {btnNew, btnCancel})
        button->setAutoDefault(false);

    FVisitors = TVisitorSet::Create(nullptr, false);
    frameViewVisitorSet1 = new TframeViewVisitorSet(this);
    frameViewVisitorSet1->SetObject(FVisitors);
    // A double click opens the visitor here, whatever the list does elsewhere.
    QTreeView* list = frameViewVisitorSet1->GetListControl();
    // Removes the connections from this signal to the frame, so that a double click does not also
    // run the frame's own handler beside the one connected next.
    QObject::disconnect(list, &QAbstractItemView::doubleClicked, frameViewVisitorSet1, nullptr);
    QObject::connect(list, &QAbstractItemView::doubleClicked, this,
                     [this] { frameViewVisitorSet1lvChildrenDblClick(); });

    auto* search = new QHBoxLayout();
    search->addWidget(new QLabel(tr("Visitor name"), this));
    search->addWidget(edVisitorName, 1);
    search->addWidget(btnLookupVisitor);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btnNew);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(frameViewVisitorSet1, 1);
    layout->addLayout(buttons);

    QObject::connect(btnLookupVisitor, &QPushButton::clicked, this, [this] { btnLookupVisitorClick(); });
    QObject::connect(btnNew, &QPushButton::clicked, this, [this] { btnNewClick(); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 360);
}

// The child widgets are deleted by the base class after this body has run, so the frame is still
// alive here and has to drop the set before the set goes.
TfrmChooseVisitor::~TfrmChooseVisitor() {
    frameViewVisitorSet1->SetObject(nullptr);
    FVisitors->Clear();
    FVisitors->Destroy();
}

void TfrmChooseVisitor::btnLookupVisitorClick() {
    const QString text = edVisitorName->text().trimmed().toUpper();
    {
        // The lock lasts to the end of the block, so it is released before the frame is refreshed
        // from the finished set.
        TNotificationLock<TModelSet> hold(*FVisitors);
        FVisitors->Clear();
        // The empty text is tested in the loop condition because contains() is true for an empty
        // string and every visitor would match.
        for (int32_t i = 0; !text.isEmpty() && Personnel && i < Personnel->GetCount(); ++i)
            if (auto* visitor = dynamic_cast<TVisitor*>(Personnel->GetItems(i));
                visitor && QString::fromStdString(visitor->GetName()).toUpper().contains(text))
                FVisitors->Add(visitor);
    }
    frameViewVisitorSet1->Refresh();
    if (frameViewVisitorSet1->GetRowCount() == 0) return;
    frameViewVisitorSet1->SelectObject(frameViewVisitorSet1->GetRowObject(0));
    frameViewVisitorSet1->GetListControl()->setFocus();
}

void TfrmChooseVisitor::frameViewVisitorSet1lvChildrenDblClick() {
    const std::vector<TModelObject*> selected = frameViewVisitorSet1->GetSelectedObjects();
    if (selected.empty()) return;
    // The dialog stays open for another choice when the editor reports no change.
    if (OpenObjectEditor(selected.front(), false)) accept();
}

void TfrmChooseVisitor::btnNewClick() {
    IMainWindowSite* site = MainWindowSite();
    TVisitor* visitor = nullptr;
    try {
        // Declared before the transaction and so destroyed after it: the notification lock still
        // holds while the transaction ends, committed or not.
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(DatabaseClient().GetStorage());
        const QString typed = edVisitorName->text();
        const std::string name = typed.trimmed().isEmpty() ? std::string(SNewVisitor) : typed.toStdString();
        visitor = TCardHolder::Create<TVisitor>(Personnel, Personnel->MakeUniqueName(name), nullptr);
        // The period counts from the start moment the new visitor already has. Without Settings
        // the expiry stays as creation left it.
        if (Settings)
            visitor->SetExpires(DefaultVisitorExpiry(Settings->GetDefaultVisitorPeriod(),
                                                     visitor->GetValidFrom(),
                                                     Settings->GetDefaultVisitorEndDateTime()));
        if (site) visitor->SetFieldGroup(site->GetDefaultFieldGroup(visitor));
        transaction.Commit();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
        return;
    }
    // A separate try, because the visitor is committed by now: a failure to show it is reported
    // but does not return, unlike the one above.
    try {
        if (site) site->ShowNewObject(visitor, true);
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    // The dialog closes whatever the editor did: the new visitor is kept or, cancelled, deleted.
    accept();
}

} // namespace kord
