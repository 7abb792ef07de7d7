/*
 * Lists cardholders or visitors with columns taken from a row descriptor. Refresh prepares the
 * descriptor, takes its leaf columns into FColumns and builds the header from them, and then lets
 * the base class refresh the list. There is one descriptor for all rows: it is bound to a holder,
 * and the texts of that holder are then read from its columns, so a text must be read before the
 * next holder is bound. FColumns points to columns of the descriptor and matches the header
 * position by position.
 */
#include "desk/views/frameViewCardHolderSet.h"

#include "core/descriptors/CardHolderDescriptor.h"
#include "core/descriptors/DateTimeDescriptor.h"
#include "core/fields/OBField.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Visitor.h"
#include "core/time/DateTime.h"
#include "desk/common/MainWindowSite.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/WindowNotificationEvent.h"

#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeView>

#include <cmath>
#include <map>

namespace kord {

namespace {

// The width in pixels for a column whose caption was not in the header before.
constexpr int NewHolderColumnWidth = 150;
// The room-owner column of a row: nothing a visitor has.
constexpr size_t VisitorRoomOwnerColumn = 8;

// Destroyed is included because a removed field must take its column with it.
constexpr uint32_t HolderFieldKinds =
    NotificationMask(nmCreated) | NotificationMask(nmDestroyed) | NotificationMask(nmChanged);

} // namespace

TframeViewCardHolderSet::TframeViewCardHolderSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewCardHolderSet");
    // A column dragged to nothing stays there.
    lvChildren->header()->setMinimumSectionSize(0);
}

// The set is let go while the descriptor still exists, since FColumns points into it; the
// descriptor is destroyed after that.
TframeViewCardHolderSet::~TframeViewCardHolderSet() {
    SetObject(nullptr);
    if (FDescriptor) FDescriptor->Destroy();
}

TCardHolderDescriptor* TframeViewCardHolderSet::CreateDescriptor() {
    return TDataDescriptor::Create<TCardHolderDescriptor>(nullptr, "Card holder descriptor view", nullptr);
}

// Creation waits for the first use because CreateDescriptor is virtual: called from this class's
// constructor, it would not reach the override of the visitor list.
TCardHolderDescriptor* TframeViewCardHolderSet::GetDescriptor() {
    if (!FDescriptor) FDescriptor = CreateDescriptor();
    return FDescriptor;
}

std::vector<TDataDescriptor*> TframeViewCardHolderSet::GetDescriptorColumns() {
    return GetDescriptor()->GetLeafChildren();
}

// The columns are set up before the base class refreshes, because FillListItem reads the values
// through FColumns. With FKeepColumns set, the descriptor and header stay untouched and only the
// base class's part runs.
void TframeViewCardHolderSet::Refresh() {
    if (!FKeepColumns) {
        GetDescriptor()->Prepare();
        FColumns = GetDescriptorColumns();
        RebuildColumns();
    }
    TframeViewSet::Refresh();
}

// Sort column, direction and widths are read from the old header before SetColumns replaces it.
// They are matched by caption, as positions shift when a field is added or removed. If columns
// share a caption, the last one's width serves for all of them.
void TframeViewCardHolderSet::RebuildColumns() {
    QHeaderView* header = lvChildren->header();
    const QAbstractItemModel* model = lvChildren->model();
    const int sortColumn = header->sortIndicatorSection();
    const int32_t direction =
        header->sortIndicatorOrder() == Qt::DescendingOrder ? sdDescending : sdAscending;
    const QString sortCaption = sortColumn >= 0 && sortColumn < model->columnCount()
                                    ? model->headerData(sortColumn, Qt::Horizontal).toString()
                                    : QString();
    std::map<QString, int> widths;
    for (int i = 0; i < model->columnCount(); ++i)
        widths[model->headerData(i, Qt::Horizontal).toString()] = header->sectionSize(i);
    QStringList captions;
    std::vector<int> newWidths;
    int newSort = -1;
    for (TDataDescriptor* column : FColumns) {
        const QString caption = QString::fromStdString(column->GetCaption());
        // The size before the caption is appended is the position this column will have.
        if (caption == sortCaption && !sortCaption.isEmpty()) newSort = static_cast<int>(captions.size());
        captions << caption;
        const auto found = widths.find(caption);
        // With old widths Name 200 and Code 0, a new column Phone gets 150, Name keeps 200, and
        // Code stays at 0 and is disabled below.
        const int width = found == widths.end() ? NewHolderColumnWidth : found->second;
        // A column dragged to nothing is not read.
        if (width == 0) column->SetEnabled(false);
        newWidths.push_back(width);
    }
    SetColumns(captions, newWidths);
    // If the column sorted by is gone, sorting is cleared; its old number would now point to
    // another column or to none.
    if (newSort >= 0)
        Sort(newSort, direction);
    else
        ClearSort();
}

// Binding is skipped when the descriptor already holds this cardholder, so several texts of one
// row cost one binding. An object that is no cardholder leaves the binding as it was.
void TframeViewCardHolderSet::Bind(TModelObject* holder) {
    auto* cardHolder = dynamic_cast<TCardHolder*>(holder);
    if (cardHolder && GetDescriptor()->GetBoundId() != cardHolder->GetObjectId())
        GetDescriptor()->BindCardHolder(cardHolder);
}

// This binds without the check in Bind, so a row being filled is read again even if its holder was
// the last one bound.
void TframeViewCardHolderSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    if (!dynamic_cast<TCardHolder*>(object)) return;
    GetDescriptor()->BindCardHolder(dynamic_cast<TCardHolder*>(object));
    // The loop starts at 1 because the first column is the item's Caption, left to the base class.
    // A disabled column still adds an empty text, so that later values stay under their captions.
    for (size_t i = 1; i < FColumns.size(); ++i)
        item.SubItems << (FColumns[i]->IsEnabled() ? QString::fromStdString(FColumns[i]->GetBoundText())
                                                   : QString());
}

// Dates get a text of their own because the short form does not sort by time: 2/10/2024 would come
// before 3/1/2023. The value 45000.5 gives "2023-03-15 12:00:00.000". An unset date (0) or an
// unbound one falls through to its usual text.
QString TframeViewCardHolderSet::GetItemText(TModelObject* object, int32_t column) {
    if (column < 0 || static_cast<size_t>(column) >= FColumns.size()) return {};
    Bind(object);
    const TDataDescriptor* descriptor = FColumns[static_cast<size_t>(column)];
    if (const auto* date = dynamic_cast<const TDateTimeDescriptor*>(descriptor);
        date && date->IsBound() && date->GetValue() != 0) {
        // Written so that text order is time order.
        const double milliseconds = std::round(date->GetValue() * 86400000.0);
        return QString::fromStdString(FormatDateTime("yyyy-mm-dd hh:nn:ss", date->GetValue())) +
               QString(".%1").arg(static_cast<qint64>(std::fmod(milliseconds, 1000.0)), 3, 10, QChar('0'));
    }
    return QString::fromStdString(descriptor->GetBoundText());
}

// Visitors are left out here and are the only holders taken by the visitor list, so no holder is
// accepted by both.
bool TframeViewCardHolderSet::AcceptObject(TModelObject* object) {
    return !dynamic_cast<TVisitor*>(object) && IsObjectPermitted(object);
}

// Only a change between zero and some width matters; a drag from 100 to 120 ends at the
// comparison. Hiding a column just disables it, while showing it needs a refresh to fetch the
// values that were not read.
void TframeViewCardHolderSet::ColumnResized(int32_t column) {
    if (column < 0 || static_cast<size_t>(column) >= FColumns.size()) return;
    TDataDescriptor* descriptor = FColumns[static_cast<size_t>(column)];
    const bool visible = lvChildren->header()->sectionSize(column) > 0;
    if (visible == descriptor->IsEnabled()) return;
    descriptor->SetEnabled(visible);
    if (!visible) return;
    // The values of the column are read again; the columns stay as they are.
    FKeepColumns = true;
    // The destructor clears the flag however the function is left, also by an exception; if it
    // stayed set, later refreshes would no longer follow the field definitions.
    struct TKeep {
        bool& Flag;
        ~TKeep() { Flag = false; }
    } keep{FKeepColumns};
    Refresh();
}

// Single fields are watched through their class and the list of fields as an object, which may not
// exist, hence the test. UnregisterNotifier takes back both.
void TframeViewCardHolderSet::RegisterNotifier() {
    TframeViewSet::RegisterNotifier();
    RegisterHandle(this, HolderFieldKinds, _OBField);
    if (Fields) RegisterHandle(this, NotificationMask(nmChanged), Fields);
}

void TframeViewCardHolderSet::UnregisterNotifier() {
    TframeViewSet::UnregisterNotifier();
    UnregisterHandle(this, _OBField);
    if (Fields) UnregisterHandle(this, Fields);
}

// A field counts only if the cardholder field list owns it. Such an event is fully dealt with by
// the refresh and does not reach the base class; all others do, and so do field events while no
// set is shown.
void TframeViewCardHolderSet::HandleNotification(TNotificationMessage kind, TOBPersistent* object,
                                                 TObject* sender) {
    auto* field = dynamic_cast<TOBField*>(object);
    const bool fieldList = object && (object == static_cast<TOBPersistent*>(Fields) ||
                                      (field && field->GetOwner() == static_cast<TOBPersistent*>(Fields)));
    if (GetSet() && fieldList) {
        // The columns follow the field definitions.
        Refresh();
        return;
    }
    TframeViewSet::HandleNotification(kind, object, sender);
}

// --- visitors

TframeViewVisitorSet::TframeViewVisitorSet(QWidget* parent) : TframeViewCardHolderSet(parent) {
    setObjectName("frameViewVisitorSet");
    EditOnDoubleClick = true;
}

// The base class calls this through GetDescriptor, so its column and binding code works on the
// visitor descriptor unchanged.
TCardHolderDescriptor* TframeViewVisitorSet::CreateDescriptor() {
    return TDataDescriptor::Create<TVisitorDescriptor>(nullptr, "Visitor descriptor view", nullptr);
}

// The column is removed before the list reaches FColumns, so header, values and sorting all count
// without it. The size test keeps a descriptor with eight columns or fewer as it is.
std::vector<TDataDescriptor*> TframeViewVisitorSet::GetDescriptorColumns() {
    std::vector<TDataDescriptor*> columns = TframeViewCardHolderSet::GetDescriptorColumns();
    if (columns.size() > VisitorRoomOwnerColumn)
        columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(VisitorRoomOwnerColumn));
    return columns;
}

// The action is placed before the first entry; in an empty menu insertAction with null appends it.
// No menu from the base class means none here, and without the action the menu stays as it was.
QMenu* TframeViewVisitorSet::PopupMenu1Popup() {
    QMenu* menu = TframeViewCardHolderSet::PopupMenu1Popup();
    if (!menu) return nullptr;
    if (QAction* deactivation = MainWindowSite()->GetAction("acCardDeactivation")) {
        const QList<QAction*> items = menu->actions();
        menu->insertAction(items.isEmpty() ? nullptr : items.first(), deactivation);
    }
    return menu;
}

// The cast also rejects null, so the permission check gets only a visitor.
bool TframeViewVisitorSet::AcceptObject(TModelObject* object) {
    return dynamic_cast<TVisitor*>(object) && IsObjectPermitted(object);
}

} // namespace kord
