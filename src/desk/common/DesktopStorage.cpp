/*
 * Keeps the places, states and list column widths of the desktop's windows in the model and puts
 * them back later. Save goes through the known windows, finds or makes a configuration for them
 * and writes it, in one transaction; Restore goes the other way, from the stored configurations to
 * windows. FConfigurationOf holds the pairing that both use. A watcher on the paired windows marks
 * the desktop changed, and AutoSave saves it once enough time has passed. Save and Restore do
 * nothing unless the storage is enabled and DesktopConfiguration exists.
 */
#include "desk/common/DesktopStorage.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/descriptors/TableDescriptor.h"
#include "core/reports/DesktopConfiguration.h"
#include "core/reports/EventWindowConfiguration.h"
#include "core/reports/HardwareEventFilter.h"
#include "desk/common/DesktopEventWindow.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/MainWindowSite.h"
#include "desk/common/ObjectViewSite.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QVariant>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTreeView>

namespace kord {

const char* const SDesktopSavingError = "Desktop saving error";
const char* const SCannotSaveWindowsPosition = "Cannot save windows position";

namespace {

// The bounds a window had when it was last neither minimised nor maximised.
const char* const NormalGeometryProperty = "kordNormalGeometry";

// Full screen counts as not normal too, so its bounds do not replace the remembered ones.
bool IsNormalState(const QWidget* window) {
    return !(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// The frame's position (what a move sets) with the client size (what a resize sets).
QRect PlacementOf(const QWidget* window) {
    return QRect(window->pos(), window->size());
}

// A maximised window that was 800 by 600 before gives 800 by 600, taken from the property the
// watcher keeps. The present geometry is the fallback for a window that has no such property.
QRect NormalGeometry(const QWidget* window) {
    if (IsNormalState(window)) return PlacementOf(window);
    const QVariant stored = window->property(NormalGeometryProperty);
    return stored.isValid() ? stored.toRect() : window->geometry();
}

// Minimised is tested first, so it wins when a window carries both flags. A full-screen window is
// stored as normal, with its remembered bounds.
int32_t StoredState(const QWidget* window) {
    if (window->isMinimized()) return wsMinimized;
    if (window->isMaximized()) return wsMaximized;
    return wsNormal;
}

// The form name of a window: a child window is known by the window it frames.
QString DesktopFormName(const QWidget* window) {
    // The window's own name wins; the framed widget's name is the fallback for child windows. An
    // empty result means that the window cannot be found again by name.
    if (!window->objectName().isEmpty()) return window->objectName();
    if (auto* child = qobject_cast<const QMdiSubWindow*>(window); child && child->widget())
        return child->widget()->objectName();
    return {};
}

// The lists of the object view window belong to a configuration of its own, not to the main window's
// that holds its dock.
bool InObjectView(const QWidget* view) {
    return ObjectViewWidget() && ObjectViewWidget()->isAncestorOf(view);
}

// The window that holds the object view: the main window's dock, or the view itself.
QWidget* ObjectViewHost() {
    // Needs an existing object view; the callers get here after comparing their window with it.
    // The dock is recognised by its class name, and without one the view stands for itself.
    QWidget* parent = ObjectViewWidget()->parentWidget();
    return parent && parent->inherits("QDockWidget") ? parent : ObjectViewWidget();
}

// The event window a child window frames; none for other windows.
IDesktopEventWindow* EventWindowOf(QWidget* window) {
    // The interface is not a QWidget, so the cast goes across to another base of the framed
    // widget. An empty child window gives null.
    auto* child = qobject_cast<QMdiSubWindow*>(window);
    return child ? dynamic_cast<IDesktopEventWindow*>(child->widget()) : nullptr;
}

void DestroyPart(TOBPersistent* part) {
    // The state test keeps an object that is already being destroyed, perhaps through its owner,
    // from being destroyed again.
    if (part && part->GetState() != osDestruction) part->Destroy();
}

// The header of a list that has columns; none for other views.
QHeaderView* DesktopListHeader(QAbstractItemView* view) {
    // Covers tree and table views along with the classes derived from them; a plain list view has
    // no header and gives null.
    if (auto* tree = qobject_cast<QTreeView*>(view)) return tree->header();
    if (auto* table = qobject_cast<QTableView*>(view)) return table->horizontalHeader();
    return nullptr;
}

// The caption is the key under which a column's width is stored and found again. It is empty for a
// header without a model.
QString ColumnCaption(QHeaderView* header, int section) {
    return header->model() ? header->model()->headerData(section, Qt::Horizontal).toString() : QString();
}

} // namespace

// Marks the desktop changed whenever a watched window moves, changes size or state, and remembers its
// normal bounds meanwhile.
class TDesktopStorage::TWatcher : public QObject {
public:
    explicit TWatcher(TDesktopStorage& storage) : FStorage(storage) {}

protected:
    // Returns false on every path, so the window still gets its event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::WindowStateChange) return false;
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window) return false;
        if (IsNormalState(window)) window->setProperty(NormalGeometryProperty, PlacementOf(window));
        // Bounds are remembered during a restore as well, but moves made by the restore itself do
        // not count as changes by the operator.
        if (!FStorage.GetRestoring()) FStorage.SetDirty();
        return false;
    }

private:
    TDesktopStorage& FStorage;
};

namespace {

// Every list with columns below the window, under its component path.
// The lists of a window, but for those of the object view window docked in it (it keeps its own).
QList<QAbstractItemView*> ListsOutsideObjectView(QWidget* window) {
    // The object view stores its lists in its own configuration; without this filter the main
    // window, which may hold its dock, would store them a second time.
    QList<QAbstractItemView*> views;
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>())
        if (!InObjectView(view)) views.push_back(view);
    return views;
}

// Finds each list's entry by component path, adds it when it is missing, and replaces its columns
// with the present captions and widths. Entries of lists that are not in the views stay as they
// are.
void WriteListColumns(const QList<QAbstractItemView*>& views, TWindowConfiguration& configuration) {
    TListViewConfigurationSet* lists = configuration.GetListViewConfigurations();
    for (QAbstractItemView* view : views) {
        QHeaderView* header = DesktopListHeader(view);
        const std::string path = GetComponentPath(view);
        // Without a path there would be no key to find the list by on restoring.
        if (!header || path.empty()) continue;
        auto* list = static_cast<TListViewConfiguration*>(lists->GetItemByName(path));
        if (!list) list = lists->AddListViewConfiguration(path);
        TListColumns columns;
        for (int section = 0; section < header->count(); ++section)
            columns.emplace_back(ColumnCaption(header, section).toStdString(), header->sectionSize(section));
        // The view's tag is stored with the columns, and RestoreColumns sets it again. A view
        // without the property gives 0.
        list->SaveColumns(view->property("tag").toInt(), columns);
    }
}

} // namespace

// Editors are kept by form name and not paired in FConfigurationOf, so editors with the same
// object name share one configuration and the last one saved wins. No transaction is opened here.
void TDesktopStorage::SaveEditWindow(QWidget* editor) {
    if (!FEnabled || !DesktopConfiguration || !editor || editor->objectName().isEmpty()) return;
    TWindowConfigurationSet* set = DesktopConfiguration->GetWindowConfigurations();
    const std::string name = editor->objectName().toStdString();
    TWindowConfiguration* configuration = set->ConfigurationByFormName(name);
    if (!configuration) {
        configuration = TModelObject::Create<TWindowConfiguration>(set, name);
        // Later lookups go by the form name, so a new configuration needs it besides its object
        // name.
        configuration->SetFormName(name);
    }
    // The position includes the frame while the size does not, which is what move and resize take
    // in RestoreEditWindow.
    configuration->SetLeft(editor->x());
    configuration->SetTop(editor->y());
    configuration->SetWidth(editor->width());
    configuration->SetHeight(editor->height());
    WriteListColumns(ListsOutsideObjectView(editor), *configuration);
}

void TDesktopStorage::RestoreEditWindow(QWidget* editor) {
    if (!FEnabled || !DesktopConfiguration || !editor || editor->objectName().isEmpty()) return;
    TWindowConfiguration* configuration =
        DesktopConfiguration->GetWindowConfigurations()->ConfigurationByFormName(
            editor->objectName().toStdString());
    if (!configuration) return;
    const QRect bounds(configuration->GetLeft(), configuration->GetTop(), configuration->GetWidth(),
                       configuration->GetHeight());
    // A configuration with width or height 0 makes an invalid rectangle, and the editor then keeps
    // the place and size it opened with.
    if (bounds.isValid()) {
        editor->resize(bounds.size());
        editor->move(bounds.topLeft());
    }
    const QList<QAbstractItemView*> views = ListsOutsideObjectView(editor);
    RestoreColumns({views.begin(), views.end()}, *configuration);
}

// The clock is a replaceable function, read by Save, AutoSave and Restore. It is steady, so
// setting the system time does not disturb the saving interval.
TDesktopStorage::TDesktopStorage()
    : FClock([] { return std::chrono::steady_clock::now(); }), FWatcher(std::make_unique<TWatcher>(*this)) {}

// Defaulted here, where TWatcher is a complete type, as destroying it through its unique pointer
// requires.
TDesktopStorage::~TDesktopStorage() = default;

TDesktopStorage& DesktopStorage() {
    static TDesktopStorage storage;
    return storage;
}

void TDesktopStorage::SetDirty() {
    FDirty = true;
}

void TDesktopStorage::SetStateWindow(QWidget* window) {
    // The former state window loses its pairing, so that the new one can take over the stored
    // configuration.
    if (FStateWindow && FStateWindow != window) FConfigurationOf.erase(FStateWindow);
    FStateWindow = window;
    if (window) Watch(window);
}

void TDesktopStorage::Watch(QWidget* window) {
    // Makes repeated calls harmless: Bind calls this each time, and a second pass would connect
    // the handler below twice.
    if (!window || FLiveWindows.count(window)) return;
    FLiveWindows[window] = window;
    // Gives the window a starting value, since it may be minimised or maximised before its first
    // move or resize.
    window->setProperty(NormalGeometryProperty, PlacementOf(window));
    window->installEventFilter(FWatcher.get());
    // The window is already being destroyed when this runs, so the pointer serves just as a key.
    // With the watcher as context, the connection ends when the watcher does.
    QObject::connect(window, &QObject::destroyed, FWatcher.get(), [this, window] {
        FConfigurationOf.erase(window);
        FLiveWindows.erase(window);
    });
}

// Lists what Save has to write, and nothing at all without a main window. Child windows without a
// form name are left out.
std::vector<QWidget*> TDesktopStorage::KnownWindows() const {
    std::vector<QWidget*> windows;
    if (!MainWindowSite()) return windows;
    windows.push_back(MainWindowWidget());
    if (ObjectViewWidget()) windows.push_back(ObjectViewWidget());
    if (FStateWindow) windows.push_back(FStateWindow);
    for (QMdiSubWindow* child : MainWindowSite()->GetMdiArea()->subWindowList())
        if (!DesktopFormName(child).isEmpty()) windows.push_back(child);
    return windows;
}

// Keeps the pairing one to one: whichever window had this configuration before loses it, and the
// given window's earlier pairing is overwritten.
void TDesktopStorage::Bind(QWidget* window, TWindowConfiguration* configuration) {
    for (auto it = FConfigurationOf.begin(); it != FConfigurationOf.end();)
        it = it->second == configuration ? FConfigurationOf.erase(it) : std::next(it);
    FConfigurationOf[window] = configuration;
    Watch(window);
}

// Returns the paired configuration, or finds or makes one of the type that fits the window and
// pairs it. Null means that the window is of no kind that is kept, or that DesktopConfiguration is
// absent.
TWindowConfiguration* TDesktopStorage::GetWindowConfiguration(QWidget* window) {
    if (const auto found = FConfigurationOf.find(window); found != FConfigurationOf.end())
        return found->second;
    if (!DesktopConfiguration) return nullptr;
    TWindowConfigurationSet* set = DesktopConfiguration->GetWindowConfigurations();
    // Comparing the count afterwards tells a configuration made here from one that was found. If
    // the set grows from 4 to 5 during a save, the window is noted for undoing.
    const int32_t countBefore = set->GetCount();
    TWindowConfiguration* configuration = nullptr;
    // Special kinds are tested before the general child window. An event window is a child window
    // as well and would otherwise get a plain configuration without filter and columns.
    if (window == MainWindowWidget())
        configuration =
            TModelObject::Create<TMainWindowConfiguration>(set, window->windowTitle().toStdString());
    else if (window == ObjectViewWidget()) {
        // A window made again (another operator's logon) takes over the configuration of the one before.
        configuration = dynamic_cast<TObjectViewConfiguration*>(
            set->ConfigurationByFormName(DesktopFormName(window).toStdString()));
        if (!configuration)
            configuration =
                TModelObject::Create<TObjectViewConfiguration>(set, window->windowTitle().toStdString());
    } else if (window == FStateWindow) {
        configuration = dynamic_cast<TStateWindowConfiguration*>(
            set->ConfigurationByFormName(DesktopFormName(window).toStdString()));
        if (!configuration)
            configuration =
                TModelObject::Create<TStateWindowConfiguration>(set, window->windowTitle().toStdString());
    } else if (IDesktopEventWindow* events = EventWindowOf(window)) {
        // From now on the filter and the columns are the configuration's: they outlive the window.
        auto* stored = TModelObject::Create<TEventWindowConfiguration>(set, events->GetFilter()->GetName());
        stored->Initialize(events->GetFilter(), events->GetTableDescriptor());
        events->SetStored(true);
        configuration = stored;
    } else if (qobject_cast<QMdiSubWindow*>(window))
        configuration =
            TModelObject::Create<TWindowConfiguration>(set, DesktopFormName(window).toStdString());
    if (!configuration) return nullptr;
    // A failed save's rollback frees what it made: the binding must not outlive it.
    if (FSaving && set->GetCount() > countBefore) FMadeThisSave.push_back(window);
    // Set for found and new configurations alike, since FindForm and the lookups above search by
    // it.
    configuration->SetFormName(DesktopFormName(window).toStdString());
    Bind(window, configuration);
    return configuration;
}

// Copies the window's present state into its configuration; Save calls it inside its transaction.
void TDesktopStorage::WriteConfiguration(QWidget* window, TWindowConfiguration& configuration) {
    if (window == ObjectViewWidget()) {
        // Shown or closed, as the dock that holds it is.
        const QWidget* host = ObjectViewHost();
        configuration.SetVisible(host->isVisible());
        configuration.SetWindowState(StoredState(host));
    } else {
        // A minimised or maximised window is stored with its normal bounds and its state apart, so
        // that it can later return to its former size.
        const QRect bounds = NormalGeometry(window);
        configuration.SetLeft(bounds.left());
        configuration.SetTop(bounds.top());
        configuration.SetWidth(bounds.width());
        configuration.SetHeight(bounds.height());
        configuration.SetVisible(window->isVisible());
        configuration.SetWindowState(StoredState(window));
    }
    if (IDesktopEventWindow* events = EventWindowOf(window)) {
        // Its columns live in its own descriptor, which the restore hands back to it.
        events->SaveColumnWidths();
        // The configuration took its name from the filter when it was made, so a renamed filter
        // has to be followed here.
        if (const std::string& name = events->GetFilter()->GetName(); configuration.GetName() != name)
            configuration.SetName(name);
        return;
    }
    // The object view window keeps the lists of its view frames; it stands in the main window's dock,
    // whose place is the main window's.
    WriteListColumns(window == ObjectViewWidget()
                         ? ObjectViewSite()->GetPropertiesPanel()->findChildren<QAbstractItemView*>()
                         : ListsOutsideObjectView(window),
                     configuration);
}

// Writes everything in one transaction, so the stored desktop is either wholly the new one or
// wholly the old one. Failures are traced and give false; nothing is raised from the writing
// itself.
bool TDesktopStorage::Save() {
    if (!FEnabled || FRestoring || !DesktopConfiguration) return false;
    bool saved = false;
    FMadeThisSave.clear();
    // While this is set, GetWindowConfiguration notes in FMadeThisSave the windows it makes
    // configurations for.
    FSaving = true;
    try {
        // Declared before the transaction and therefore destroyed after it, so the lock still
        // holds when an uncommitted transaction is rolled back.
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(DatabaseClient().GetStorage());
        for (QWidget* window : KnownWindows())
            if (TWindowConfiguration* configuration = GetWindowConfiguration(window))
                WriteConfiguration(window, *configuration);
        // What this handler writes joins the same transaction, and an exception from it takes back
        // the whole save.
        if (FBeforeCommit) FBeforeCommit();
        transaction.Commit();
        saved = true;
    } catch (...) {
        TraceException(SDesktopSavingError);
        // The configurations this save made are gone with the rollback, and with them what bound the
        // windows to them; event windows own their filters again.
        for (QWidget* window : FMadeThisSave) {
            // The pairing goes first, then the window is checked for being alive, because
            // SetStored has to be called on a real event window.
            FConfigurationOf.erase(window);
            if (IDesktopEventWindow* events =
                    FLiveWindows.count(window) && FLiveWindows.at(window) ? EventWindowOf(window) : nullptr)
                events->SetStored(false);
        }
        // Any other configuration the rollback took back.
        for (auto it = FConfigurationOf.begin(); it != FConfigurationOf.end();)
            it = it->second->GetState() == osDestruction || !it->second->GetStorage()
                     ? FConfigurationOf.erase(it)
                     : std::next(it);
    }
    FSaving = false;
    FMadeThisSave.clear();
    // A failed save leaves the desktop marked as changed. The time moves on in both cases, so
    // AutoSave waits a full interval before it tries again.
    FDirty = !saved;
    FLastSave = FClock();
    return saved;
}

// Meant to be called often: it does nothing until something changed and more than the interval has
// passed since the last save or restore. Exceptions end here in the trace.
void TDesktopStorage::AutoSave() {
    if (!FDirty || FClock() - FLastSave <= AutoSaveInterval) return;
    try {
        if (!Save()) Trace(SCannotSaveWindowsPosition, tlError);
    } catch (...) {
        TraceException(SCannotSaveWindowsPosition);
    }
}

// Finds the window for a stored configuration and pairs the two. A live window that is already
// paired comes first, so restoring twice does not open a second event window. Null means that
// there is no window for it now.
QWidget* TDesktopStorage::FindForm(TWindowConfiguration& configuration) {
    for (const auto& [window, bound] : FConfigurationOf)
        if (bound == &configuration && FLiveWindows.count(window) && FLiveWindows.at(window)) return window;
    QWidget* window = nullptr;
    if (dynamic_cast<TMainWindowConfiguration*>(&configuration)) {
        window = MainWindowWidget();
    } else if (dynamic_cast<TObjectViewConfiguration*>(&configuration)) {
        window = ObjectViewWidget();
    } else if (dynamic_cast<TStateWindowConfiguration*>(&configuration)) {
        window = FStateWindow;
    } else if (auto* events = dynamic_cast<TEventWindowConfiguration*>(&configuration)) {
        // A window of its own, made again over the stored filter and columns.
        if (MainWindowSite() && events->GetHardwareEventFilter() && events->GetTableDescriptor())
            window = MainWindowSite()->OpenStoredEventWindow(events->GetTableDescriptor(),
                                                             events->GetHardwareEventFilter());
    } else if (MainWindowSite()) {
        const QString formName = QString::fromStdString(configuration.GetFormName());
        // Children that are already paired are skipped, so two windows with the same form name go
        // to two configurations. The loop runs on after a match: of two free children A and B, the
        // first configuration gets B and the next one A.
        for (QMdiSubWindow* child : MainWindowSite()->GetMdiArea()->subWindowList())
            if (DesktopFormName(child) == formName && !FConfigurationOf.count(child)) window = child;
    }
    if (window) Bind(window, &configuration);
    return window;
}

// Puts a window back in a fixed order: normal state, bounds, font, then visibility and state, and
// the columns at the end.
void TDesktopStorage::ApplyConfiguration(QWidget* window, TWindowConfiguration& configuration) {
    if (window == ObjectViewWidget()) {
        QWidget* host = ObjectViewHost();
        // The object view has no bounds to apply; just its host is hidden, minimised or shown. A
        // host that is already visible is left alone.
        if (!configuration.GetVisible())
            host->hide();
        else if (configuration.GetWindowState() == wsMinimized)
            host->showMinimized();
        else if (!host->isVisible())
            host->show();
        // Only the columns of the frames made so far; the others get theirs when first shown.
        const QList<QAbstractItemView*> views =
            ObjectViewSite()->GetPropertiesPanel()->findChildren<QAbstractItemView*>();
        RestoreColumns({views.begin(), views.end()}, configuration);
        return;
    }
    const QRect bounds(configuration.GetLeft(), configuration.GetTop(), configuration.GetWidth(),
                       configuration.GetHeight());
    // The stored bounds are those of the normal state, so the window has to leave the minimised or
    // maximised state before they are set.
    if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) window->showNormal();
    if (bounds.isValid()) {
        window->resize(bounds.size());
        window->move(bounds.topLeft());
    }
    // Written here directly because Qt holds back the move and resize events of a hidden window,
    // which may be shown maximised next.
    window->setProperty(NormalGeometryProperty, PlacementOf(window));
    // An empty name or a size of 0 means that none is stored, and the window keeps its own. Name
    // and size apply independently of each other.
    if (!configuration.GetFontName().empty()) {
        QFont font = window->font();
        font.setFamily(QString::fromStdString(configuration.GetFontName()));
        window->setFont(font);
    }
    if (configuration.GetFontSize() > 0) {
        QFont font = window->font();
        font.setPointSize(configuration.GetFontSize());
        window->setFont(font);
    }
    // The main window is always shown; a child window only when it was.
    const bool visible = window == MainWindowWidget() || configuration.GetVisible();
    if (!visible) {
        window->hide();
    } else if (configuration.GetWindowState() == wsMinimized) {
        // Shown at its normal bounds first: a child window minimised while hidden forgets them.
        window->show();
        window->showMinimized();
    } else if (configuration.GetWindowState() == wsMaximized) {
        window->showMaximized();
    } else {
        window->show();
    }
    const QList<QAbstractItemView*> views = ListsOutsideObjectView(window);
    RestoreColumns({views.begin(), views.end()}, configuration);
}

void TDesktopStorage::RestoreColumns(const std::vector<QAbstractItemView*>& views,
                                     TWindowConfiguration& configuration) {
    TListViewConfigurationSet* lists = configuration.GetListViewConfigurations();
    if (!lists) return;
    for (QAbstractItemView* view : views) {
        QHeaderView* header = DesktopListHeader(view);
        auto* list = header
                         ? static_cast<TListViewConfiguration*>(lists->GetItemByName(GetComponentPath(view)))
                         : nullptr;
        // Views without a header and lists without a stored entry keep their widths.
        if (!list) continue;
        view->setProperty("tag", list->GetTag());
        // Columns are matched by caption, not by position, so a width follows its column when the
        // order changes. A negative width leaves the section as it is.
        for (int section = 0; section < header->count(); ++section)
            if (const int32_t width = list->StoredWidth(ColumnCaption(header, section).toStdString());
                width >= 0)
                header->resizeSection(section, width);
    }
}

// Serves a frame of the object view that is made after the restore, when ApplyConfiguration could
// not reach its lists. The configuration is looked up by the view's object name, so the view need
// not be paired yet.
void TDesktopStorage::RestoreViewFrameColumns(QWidget* objectView, QWidget* frame) {
    if (!objectView || !frame || !DesktopConfiguration) return;
    TWindowConfiguration* configuration =
        DesktopConfiguration->GetWindowConfigurations()->ConfigurationByFormName(
            objectView->objectName().toStdString());
    if (!configuration) return;
    const QList<QAbstractItemView*> views = frame->findChildren<QAbstractItemView*>();
    RestoreColumns({views.begin(), views.end()}, *configuration);
}

// Goes through the stored configurations in their order and applies those for which FindForm gives
// a window.
void TDesktopStorage::Restore() {
    if (!FEnabled || FRestoring || !DesktopConfiguration) return;
    FRestoring = true;
    // Clears the flag on every way out, exceptions included; if it stayed set, Save and Restore
    // would refuse to run from then on.
    struct TRestoringEnd {
        bool& Flag;
        ~TRestoringEnd() { Flag = false; }
    } restoringEnd{FRestoring};
    TWindowConfigurationSet* set = DesktopConfiguration->GetWindowConfigurations();
    for (int32_t i = 0; i < set->GetCount(); ++i) {
        TWindowConfiguration* configuration = set->GetWindowConfiguration(i);
        // A configuration whose window is not there stays stored as it is.
        QWidget* window = configuration ? FindForm(*configuration) : nullptr;
        if (!window) continue;
        IDesktopEventWindow* events = EventWindowOf(window);
        // Has to be read before ApplyConfiguration, which may show the window. A hidden event
        // window counts as newly made and gets its settings and events below; a visible one keeps
        // what it has.
        const bool made = events && !window->isVisible();
        ApplyConfiguration(window, *configuration);
        if (auto* stored = dynamic_cast<TEventWindowConfiguration*>(configuration); stored && made) {
            events->SetStored(true);
            events->SetPhotoVerificationEnabled(stored->GetPhotoVerificationEnabled());
            events->SetVideoVerificationEnabled(stored->GetVideoVerificationEnabled());
            // Comes after the verification settings, so the events are loaded with these in place.
            events->ReloadEvents();
        }
    }
    // The moves and resizes of the restore itself arrive while it still counts as restoring.
    QCoreApplication::sendPostedEvents();
    // The windows now match what is stored, so there is nothing to save, and the interval for
    // AutoSave starts afresh.
    FDirty = false;
    FLastSave = FClock();
}

// Drops a window's stored configuration for good, so that the next restore does not bring it back.
// A window without a pairing is ignored.
void TDesktopStorage::ForgetForm(QWidget* window) {
    if (!FEnabled) return;
    const auto found = FConfigurationOf.find(window);
    if (found == FConfigurationOf.end()) return;
    TWindowConfiguration* configuration = found->second;
    // Removed before the configuration is destroyed, so that the map does not hold a pointer to a
    // destroyed object.
    FConfigurationOf.erase(found);
    configuration->Destroy();
}

// Destroys the stored event windows that use the filter, along with their columns and the filter
// itself. The result is false, and the filter remains, when no stored window uses it.
bool TDesktopStorage::ForgetEventWindow(THardwareEventFilter* filter) {
    if (!DesktopConfiguration || !filter) return false;
    TWindowConfigurationSet* set = DesktopConfiguration->GetWindowConfigurations();
    // Collected first and destroyed afterwards, because destroying while counting through the set
    // could shift its indexes and skip an entry.
    std::vector<TEventWindowConfiguration*> stored;
    for (int32_t i = 0; i < set->GetCount(); ++i)
        if (auto* events = dynamic_cast<TEventWindowConfiguration*>(set->GetWindowConfiguration(i));
            events && events->GetHardwareEventFilter() == filter)
            stored.push_back(events);
    for (TEventWindowConfiguration* events : stored) {
        for (auto it = FConfigurationOf.begin(); it != FConfigurationOf.end();)
            it = it->second == events ? FConfigurationOf.erase(it) : std::next(it);
        // Fetched before the configuration is destroyed, since it cannot be asked afterwards; the
        // row descriptor is taken from the table for the same reason.
        TTableDescriptor* table = events->GetTableDescriptor();
        DestroyPart(events);
        if (table) {
            TOBPersistent* row = table->GetRowDescriptor();
            DestroyPart(table);
            DestroyPart(row);
        }
    }
    // The filter goes last, after the configurations that refer to it.
    if (!stored.empty()) DestroyPart(filter);
    return !stored.empty();
}

// Forgets the pairings and watched windows without destroying any configuration, so what is stored
// remains. Save and Restore do nothing afterwards until the storage is enabled again.
void TDesktopStorage::Reset() {
    FConfigurationOf.clear();
    // The filter is taken off before the map is emptied, since the map is what tells which windows
    // carry it.
    for (auto& [window, live] : FLiveWindows)
        if (live) live->removeEventFilter(FWatcher.get());
    FLiveWindows.clear();
    FDirty = false;
    FRestoring = false;
    FEnabled = false;
    FBeforeCommit = nullptr;
    FClock = [] { return std::chrono::steady_clock::now(); };
}

} // namespace kord
