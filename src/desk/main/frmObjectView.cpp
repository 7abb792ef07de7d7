/*
 * Keeps one object shown in a properties panel below the object trees, in a view frame chosen by
 * the object's class and made on first use. ShowObject is where the shown object changes, and it
 * passes the object on to the main window. Notifications arrive in event(): destruction of the
 * shown object empties the panel, and a selection announced elsewhere may bring another tree
 * forward. Column widths are restored once per frame and then watched through a delayed timer that
 * marks the desktop changed. The constructor registers the window as site and listener, and the
 * destructor withdraws both.
 */
#include "desk/main/frmObjectView.h"

#include "core/model/ModelObject.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/MainWindowSite.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/main/ViewFrameClasses.h"
#include "desk/trees/frameHardwareAndPersonnel.h"
#include "desk/trees/frameHardwareViewFiltered.h"
#include "desk/trees/framePersonnelViewFiltered.h"
#include "desk/views/frameViewObject.h"
#include "desk/views/frameViewSet.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

namespace kord {

namespace {

// The sizes stand in logical section order, so dragging a column to another place leaves the list
// equal, while a width changed from 80 to 95 makes it differ. A hidden section counts as 0.
std::vector<int> ColumnWidthsOf(const QHeaderView* header) {
    std::vector<int> widths;
    for (int section = 0; section < header->count(); ++section)
        widths.push_back(header->sectionSize(section));
    return widths;
}

} // namespace

TfrmObjectView::TfrmObjectView(QWidget* parent) : QWidget(parent) {
    setObjectName("frmObjectView");
    setWindowTitle("Object view");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The trees above, the properties below: the window stands in a narrow dock beside the child windows.
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName("Splitter1");
    frameHardwareAndPersonnel1 = new TframeHardwareAndPersonnel(Splitter1);
    pnlProperties = new QWidget(Splitter1);
    pnlProperties->setObjectName("pnlProperties");
    auto* properties = new QVBoxLayout(pnlProperties);
    properties->setContentsMargins(0, 0, 0, 0);
    Splitter1->addWidget(frameHardwareAndPersonnel1);
    Splitter1->addWidget(pnlProperties);
    // The trees with their search panels take three fifths, the object's view the rest; neither
    // disappears.
    Splitter1->setCollapsible(0, false);
    Splitter1->setCollapsible(1, false);
    Splitter1->setStretchFactor(0, 3);
    Splitter1->setStretchFactor(1, 2);
    Splitter1->setSizes({3000, 2000});
    layout->addWidget(Splitter1);
    auto* edit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    edit->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(edit, &QShortcut::activated, this, [this] { EditActiveSelection(); });
    tmColumnsResized = new QTimer(this);
    tmColumnsResized->setObjectName("tmColumnsResized");
    tmColumnsResized->setSingleShot(true);
    tmColumnsResized->setInterval(ColumnResizedDelayMs);
    QObject::connect(tmColumnsResized, &QTimer::timeout, this, [this] { ColumnsResized(); });
    if (auto* dock = qobject_cast<QDockWidget*>(parent)) dock->installEventFilter(this);

    SetObjectViewSite(this);
    frameHardwareAndPersonnel1->ActivateTrees();
    SetFollowSelection(true);
    const TOperatorRights& rights = OperatorRights();
    // One right is enough: a visible reports tree or a single one of the listed permissions leaves
    // the window enabled. An operator with none of them gets it disabled as a whole, trees
    // included.
    bool enabled = rights.GetReportsTreeVisible();
    for (TUserPermission right :
         {upDBA, upHardware, upPersonnel, upAccess, upWorktime, upVisitors, upReports})
        enabled = enabled || rights.HasPermission(right);
    setEnabled(enabled);
}

// Notifications are cut off first, so that none reaches a window being taken down. The frame gives
// up its object and the trees are deactivated while the child widgets still exist, since QWidget
// deletes them after this body. The site is cleared only while it still names this window.
TfrmObjectView::~TfrmObjectView() {
    UnregisterHandle(this);
    if (FCurrentFrame) FCurrentFrame->SetObject(nullptr);
    frameHardwareAndPersonnel1->DeactivateTrees();
    if (ObjectViewSite() == this) SetObjectViewSite(nullptr);
}

// Drops the window's registrations and builds the wanted ones again, so that following selections
// can be switched without losing the watch on the shown object's destruction.
void TfrmObjectView::SetFollowSelection(bool value) {
    FFollowSelection = value;
    UnregisterHandle(this);
    if (FFollowSelection) RegisterHandle(this, NotificationMask(nmShowOrSelect));
    if (FObject) RegisterHandle(this, NotificationMask(nmDestroyed), FObject);
}

TframeViewObject* TfrmObjectView::ProvideFrame(const std::string& frameName) {
    const auto found = FFrames.find(frameName);
    if (found != FFrames.end()) return found->second;
    TframeViewObject* frame = CreateViewFrame(frameName, pnlProperties);
    if (!frame) return nullptr;
    frame->hide();
    pnlProperties->layout()->addWidget(frame);
    FFrames.emplace(frameName, frame);
    WatchColumns(frame);
    return frame;
}

void TfrmObjectView::WatchColumns(TframeViewObject* frame) {
    for (QAbstractItemView* view : frame->findChildren<QAbstractItemView*>()) {
        auto* header = view->findChild<QHeaderView*>();
        if (!header || header->orientation() != Qt::Horizontal) continue;
        // The header reports every step of a drag: the change counts once the drag is over.
        QObject::connect(header, &QHeaderView::sectionResized, this, [this] {
            if (!FRestoringColumns && !DesktopStorage().GetRestoring()) tmColumnsResized->start();
        });
    }
}

void TfrmObjectView::ColumnsResized() {
    // The frames lay their columns out again on each refresh; only widths that differ from those last
    // known mark the desktop.
    bool changed = false;
    // With known widths {120, 80}, a drag to {120, 95} replaces the entry and marks the desktop,
    // while a refresh that ends at {120, 80} does not. The loop goes on after the first difference
    // so that the other headers' entries become current too.
    for (const auto& [name, frame] : FFrames)
        for (QHeaderView* header : frame->findChildren<QHeaderView*>()) {
            if (header->orientation() != Qt::Horizontal) continue;
            std::vector<int> widths = ColumnWidthsOf(header);
            auto& known = FColumnWidths[header];
            if (known != widths) {
                known = std::move(widths);
                changed = true;
            }
        }
    if (changed) DesktopStorage().SetDirty();
}

// An object already in destruction is treated as none, so no frame takes hold of it. On a change
// the destruction watch moves from the old object to the new one. Objects with the same frame
// class share one frame, which then only exchanges its object.
void TfrmObjectView::ShowObject(TOBPersistent* object) {
    if (object && object->GetState() == osDestruction) object = nullptr;
    if (object != FObject) {
        const TViewFrameClassRow* row = FindViewFrameClass(object);
        if (FObject) UnregisterHandle(this, FObject);
        FObject = object;
        if (FObject) RegisterHandle(this, NotificationMask(nmDestroyed), FObject);
        TframeViewObject* frame = row ? ProvideFrame(BuiltViewFrameName(*row)) : nullptr;
        if (frame != FCurrentFrame) {
            if (FCurrentFrame) {
                // The frame being left stays in FFrames for later use, so it must give up an
                // object whose destruction is no longer watched here.
                FCurrentFrame->SetObject(nullptr);
                FCurrentFrame->hide();
            }
            FCurrentFrame = frame;
            if (FCurrentFrame) FCurrentFrame->show();
            // The first time a frame is current, its columns get their stored widths.
            if (FCurrentFrame && FRestoredFrames.insert(FCurrentFrame).second) {
                // Restoring widths makes the headers report resizing as well; the flag keeps those
                // reports from starting the timer. The restored widths are then recorded as the
                // state that the next drag is compared with.
                FRestoringColumns = true;
                DesktopStorage().RestoreViewFrameColumns(this, FCurrentFrame);
                FRestoringColumns = false;
                for (QHeaderView* header : FCurrentFrame->findChildren<QHeaderView*>())
                    if (header->orientation() == Qt::Horizontal)
                        FColumnWidths[header] = ColumnWidthsOf(header);
            }
        }
        if (FCurrentFrame) FCurrentFrame->SetObject(FObject);
    }
    if (MainWindowSite()) MainWindowSite()->SetCurrentObject(dynamic_cast<TModelObject*>(FObject));
}

TframeTreeView* TfrmObjectView::GetActiveTree() const {
    return frameHardwareAndPersonnel1->GetActiveTree();
}

std::vector<TOBPersistent*> TfrmObjectView::CollectSelectedObjects(int32_t classId, bool topMost) const {
    TframeTreeView* tree = GetActiveTree();
    return tree ? tree->CollectSelectedObjects(classId, topMost) : std::vector<TOBPersistent*>{};
}

void TfrmObjectView::EditActiveSelection() {
    if (TframeTreeView* tree = GetActiveTree()) tree->AnnounceSelection(nmShowOrSelect);
    if (!MainWindowSite()) return;
    if (QAction* action = MainWindowSite()->GetAction("acEditObject"); action && action->isEnabled())
        action->trigger();
}

// Changes nothing when the active tree already shows the object. Otherwise the hardware tree is
// asked before the personnel tree, and the first visible one that shows the object comes forward;
// when neither does, the tabs stay as they are.
void TfrmObjectView::SelectionAnnounced(TOBPersistent* object) {
    TframeHardwareAndPersonnel& tabs = *frameHardwareAndPersonnel1;
    const auto shows = [&](TframeTreeView* tree) {
        if (!tabs.IsTreeVisible(tree)) return false;
        if (tree == tabs.frameHardwareViewFiltered1)
            return tabs.frameHardwareViewFiltered1->IsObjectShown(object);
        if (tree == tabs.framePersonnelViewFiltered1)
            return tabs.framePersonnelViewFiltered1->IsObjectShown(object);
        return false;
    };
    if (TframeTreeView* active = GetActiveTree(); active && shows(active)) return;
    for (TframeTreeView* tree : {static_cast<TframeTreeView*>(tabs.frameHardwareViewFiltered1),
                                 static_cast<TframeTreeView*>(tabs.framePersonnelViewFiltered1)})
        if (shows(tree)) {
            tabs.ActivateTree(tree);
            return;
        }
}

void TfrmObjectView::closeEvent(QCloseEvent* event) {
    ShowObject(nullptr);
    event->ignore();
    showMinimized();
}

bool TfrmObjectView::eventFilter(QObject* watched, QEvent* event) {
    auto* dock = qobject_cast<QDockWidget*>(watched);
    if (!dock || event->type() != QEvent::Close) return QWidget::eventFilter(watched, event);
    ShowObject(nullptr);
    // Returning false lets a docked window close by the dock's own rules. For a floating dock the
    // event is ignored and swallowed, because QDockWidget would otherwise hide it.
    if (!dock->isFloating()) return false;
    event->ignore();
    dock->showMinimized();
    return true;
}

bool TfrmObjectView::event(QEvent* event) {
    if (event->type() != TWindowNotificationEvent::EventType()) return QWidget::event(event);
    const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
    auto* object = dynamic_cast<TOBPersistent*>(notification.GetObject());
    switch (notification.GetKind()) {
    case nmDestroyed:
        // The comparison keeps a late notice about an object shown earlier from clearing its
        // successor.
        if (object && object == FObject) ShowObject(nullptr);
        break;
    case nmShowOrSelect:
    case nmGoTo: {
        // What the own trees announce is in front already; by the time a queued announcement of theirs
        // arrives, another tab may be, and following it would switch back.
        const TObject* sender = notification.GetSender();
        const bool ownTree =
            sender &&
            (sender == static_cast<const TObject*>(frameHardwareAndPersonnel1->frameHardwareViewFiltered1) ||
             sender == static_cast<const TObject*>(frameHardwareAndPersonnel1->framePersonnelViewFiltered1));
        if (object && FFollowSelection && !ownTree) SelectionAnnounced(object);
        break;
    }
    default:
        break;
    }
    return true;
}

} // namespace kord
