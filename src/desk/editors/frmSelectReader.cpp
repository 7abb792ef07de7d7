/*
 * Wires a hardware tree and two buttons into a picker that keeps no choice of its own:
 * SelectedReader asks the tree afresh each time. The tree is activated at the end of construction
 * and deactivated in the destructor. Double clicks reach the dialog through an event filter on the
 * tree's viewport and are turned into a click on OK.
 */
#include "desk/editors/frmSelectReader.h"

#include "core/hardware/Reader.h"
#include "desk/trees/frameHardwareView.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

TfrmSelectReader::TfrmSelectReader(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSelectReader");
    setWindowTitle(tr("Select reader"));
    auto* layout = new QVBoxLayout(this);
    frameHardwareView1 = new TframeHardwareView(this);
    frameHardwareView1->setObjectName("frameHardwareView1");
    frameHardwareView1->SetNotifyOptions(0);
    frameHardwareView1->SetDisplayedElements(0);
    layout->addWidget(frameHardwareView1, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btnOk = new QPushButton(tr("OK"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    QObject::connect(btnOk, &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    frameHardwareView1->GetTreeControl()->viewport()->installEventFilter(this);
    frameHardwareView1->Activate();
    resize(360, 420);
}

// The tree frame is a child widget, which Qt deletes only after this body has run, so it still
// exists here to be deactivated.
TfrmSelectReader::~TfrmSelectReader() {
    frameHardwareView1->Deactivate();
}

// A selected node of another kind, or no selection, fails the cast and gives null, so OK can close
// the dialog without a reader.
TReader* TfrmSelectReader::SelectedReader() const {
    return dynamic_cast<TReader*>(frameHardwareView1->GetSelectedObject());
}

bool TfrmSelectReader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        QTreeWidget* tree = frameHardwareView1->GetTreeControl();
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a double click on a node counts; one on empty space goes on to the base class.
        // Returning true keeps the event from the tree, which would otherwise also handle it.
        if (watched == tree->viewport() && tree->itemAt(mouse->position().toPoint())) {
            btnOk->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kord
