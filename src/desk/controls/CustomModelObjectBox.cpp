/*
 * Shows a tree of model objects as a flat combo box: an entry carries its object's pointer and its
 * level, and the delegate draws the level as an indent. The base class fills the list by walking
 * GetChildren from a null root; the subclasses supply children, parents and pictures for access
 * points, rooms, schedules and enrolling devices. Notifications of the followed classes arrive in
 * event(), which drops a destroyed object's entry at once and leaves the rest to a later refill
 * from the event loop. Filling waits until the widget's window exists. Entries hold raw pointers,
 * and of these the box owns just the port objects of TEnrollingDeviceBox.
 */
#include "desk/controls/CustomModelObjectBox.h"

#include "core/access/AccessPoint.h"
#include "core/access/AccessPointGroup.h"
#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/hardware/Device.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/ReaderDevice.h"
#include "core/model/ModelSet.h"
#include "core/model/ModelStrings.h"
#include "core/time/Schedule.h"
#include "desk/common/LocalRsReader.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/WindowNotificationEvent.h"
#include "rtl/DeviceTypes.h"

#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QStyledItemDelegate>

#include <algorithm>
#include <utility>

namespace kord {

namespace {

// The controller type whose doors' exits are never offered: its second reader is no passage of its own.
constexpr int32_t SingleAccessPointControllerType = 586;

// The object's pointer as a void pointer, null for the none entry. InsertEntry writes the same
// pointer under Qt::UserRole, the default role of itemData, so code that swaps an entry's object
// has to change both.
constexpr int ObjectRole = Qt::UserRole + 1;
// The entry's level, taken when it is listed: a deleted object's parents may be gone by the time its
// entry is removed.
constexpr int LevelRole = Qt::UserRole + 2;

// Draws an entry as the tree shows it: indented by its level, the picture, the text centred upright.
class TModelObjectBoxDelegate : public QStyledItemDelegate {
public:
    // A combo box does not take ownership of its delegate, so making the box its parent is what
    // frees it.
    explicit TModelObjectBoxDelegate(TCustomModelObjectBox& box) : QStyledItemDelegate(&box), FBox(box) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The entry's background: the selection's colour for the selected entry, the list's otherwise.
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());

        auto* object = static_cast<TModelObject*>(index.data(ObjectRole).value<void*>());
        QRect rect = option.rect;
        // "<None>" stands at the top level with the objects there.
        rect.setLeft(rect.left() + ModelObjectBoxIndent * std::max(0, index.data(LevelRole).toInt()));
        // A null object, the none entry, gets no picture lookup. The index is checked against
        // Count before Icon is called, and -1 means no picture.
        if (const TImageList* images = FBox.GetImages()) {
            const int32_t image = object ? FBox.GetImageIndex(object) : -1;
            if (image >= 0 && image < images->Count && images->Icon) {
                const QSize size(images->ImageWidth, images->ImageWidth);
                images->Icon(image).paint(painter, QRect(rect.topLeft(), size));
            }
            // The picture's width is skipped even when none was drawn, so the texts of one level
            // line up.
            rect.setLeft(rect.left() + images->ImageWidth);
        }
        painter->save();
        painter->setFont(option.font);
        painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
        const int textHeight = option.fontMetrics.height();
        // Centred by hand: a text 14 high in a row 20 high starts 3 pixels down. The width is kept
        // from going negative when the indent uses up a narrow row.
        const QRect text(rect.left() + 2, rect.top() + (rect.height() - textHeight) / 2,
                         std::max(0, rect.width() - 2), textHeight);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The base class knows nothing of the indent that paint adds, so deep entries would be
        // measured too narrow. The height grows to the picture's size where the text is lower.
        size.rwidth() += ModelObjectBoxIndent * std::max(0, index.data(LevelRole).toInt());
        if (const TImageList* images = FBox.GetImages())
            size.setHeight(std::max(size.height(), images->ImageWidth));
        return size;
    }

private:
    TCustomModelObjectBox& FBox;
};

// Null counts as not live, so the result of a cast can be passed straight in.
bool BoxObjectIsLive(const TOBPersistent* object) {
    return object && object->GetState() != osDestruction;
}

template <class T>
T* BoxObjectAs(TModelObject* object) {
    return dynamic_cast<T*>(object);
}

} // namespace

const TImageList* MainSmallImages() {
    // Built on the first call and kept until the program ends, so a box may hold on to the
    // returned pointer.
    static const TImageList images = [] {
        TImageList list;
        const std::vector<int32_t> indexes = AllImageIndexes();
        // Count is a bound for the index, not a number of pictures: indexes 0, 2 and 7 give 8.
        // This takes the last element to be the highest.
        list.Count = indexes.empty() ? 0 : indexes.back() + 1;
        list.ImageWidth = 16;
        list.Icon = [](int32_t index) { return ImageIcon(index); };
        return list;
    }();
    return &images;
}

// ---- TCustomModelObjectBox ------------------------------------------------------------------------

TCustomModelObjectBox::TCustomModelObjectBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setItemDelegate(new TModelObjectBoxDelegate(*this));
    // Does no more than mark the list as pending, because a widget under construction has no
    // window yet. A real fill could not work here: virtual calls from this constructor do not
    // reach the subclass's GetChildren.
    Refill();
}

TCustomModelObjectBox::~TCustomModelObjectBox() {
    // Deletes the window's handle while the box is still whole, and with it the announcements
    // still posted to that handle.
    UnregisterHandle(this);
}

// A negative id or one already followed is ignored, so repeated calls are harmless. The
// registration covers subclasses of the class too.
void TCustomModelObjectBox::FollowClass(int32_t classId) {
    if (classId < 0 ||
        std::find(FFollowedClasses.begin(), FFollowedClasses.end(), classId) != FFollowedClasses.end())
        return;
    FFollowedClasses.push_back(classId);
    RegisterHandle(this,
                   NotificationMask(nmCreated) | NotificationMask(nmDestroyed) | NotificationMask(nmChanged),
                   classId);
}

// Puts this box in the place of one designed on a form. The design box is hidden rather than
// deleted, because handlers connected to it are still served through its signal; the form's
// pointer is redirected here.
void TCustomModelObjectBox::ReplaceComboBox(QComboBox*& designBox) {
    QComboBox* design = designBox;
    AssignFromControl(design);
    // Hidden after the assignment, which copies the design box's visibility and would otherwise
    // hide this box as well.
    if (design) design->hide();
    designBox = this;
    setCurrentIndex(0);
    // Selecting index 0 does nothing while the list is still empty, so the wish is kept for the
    // Refill that is still to come.
    FSelectFirstOnFill = FRefillPending;
}

void TCustomModelObjectBox::AssignFromControl(QWidget* control) {
    if (!control) return;
    QWidget* parent = control->parentWidget();
    // setParent also hides the widget, which is why the visibility is set again at the end.
    setParent(parent);
    setGeometry(control->geometry());
    setSizePolicy(control->sizePolicy());
    setMinimumSize(control->minimumSize());
    setMaximumSize(control->maximumSize());
    // The design box's slot in its layout is this box's now.
    if (parent && parent->layout()) {
        // replaceWidget hands over the layout item that held the old control, and the caller has
        // to delete it. It is null when the layout does not contain the control.
        if (QLayoutItem* old = parent->layout()->replaceWidget(control, this, Qt::FindChildrenRecursively))
            delete old;
    }
    setTabOrder(control, this);
    setFocusPolicy(control->focusPolicy());
    setToolTip(control->toolTip());
    setEnabled(control->isEnabled());
    // The handlers connected to the design box hear of this box's changes.
    if (auto* design = qobject_cast<QComboBox*>(control)) {
        // Passes the index on by emitting the design box's own signal; the design box's current
        // entry does not move. With the design box as context, the connection ends when either box
        // goes.
        QObject::connect(this, &QComboBox::currentIndexChanged, design,
                         [design](int index) { emit design->currentIndexChanged(index); });
        setMaxVisibleItems(design->maxVisibleItems());
    }
    // A control made on a form that is showing already is shown with it, as the design box was.
    setVisible(!control->isHidden());
}

void TCustomModelObjectBox::Refill() {
    FRefillPending = true;
    // The window comes with the first show; the list is filled then.
    if (!testAttribute(Qt::WA_WState_Created)) return;
    // Turns updates back on and clears the pending flag on every way out, an exception included.
    struct TFilled {
        TCustomModelObjectBox& Box;
        ~TFilled() {
            Box.setUpdatesEnabled(true);
            Box.FRefillPending = false;
        }
    } filled{*this};
    // Held for the whole walk, so that the sets stay as they are between reading a count and
    // reading an item.
    TModelReadLock model;
    setUpdatesEnabled(false);
    clear();
    ++FFillCount;
    // Null stands for the root of the tree, above the top-level objects.
    AddSubtree(nullptr);
    // The flag is read and cleared in one step, so it acts on a single fill and later refills
    // leave the selection to Follow.
    if (std::exchange(FSelectFirstOnFill, false) && count() > 0) setCurrentIndex(0);
}

// Besides the notifications, this catches the first show, which starts a refill that was waiting
// for the window. The base class handles the show before that.
bool TCustomModelObjectBox::event(QEvent* event) {
    if (event->type() == TWindowNotificationEvent::EventType()) {
        const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
        auto* object = dynamic_cast<TModelObject*>(notification.GetObject());
        if (notification.GetKind() == nmDestroyed && object && IndexOfObject(object) >= 0) {
            // Its entry goes at once: the object is freed once this notification is handled.
            TModelObject* selected = GetSelectedObject();
            {
                // Removing the current entry makes the combo box move to a neighbour; listeners
                // must not take that for a choice.
                const QSignalBlocker blocker(this);
                RemoveObject(object);
            }
            // The selection can be lost without being the destroyed object itself, since
            // RemoveObject also takes the entries below it.
            if (selected && IndexOfObject(selected) < 0) SelectAfterLoss(selected);
        }
        // Also needed after a direct removal: entries that went along with the object but are
        // still in the model are listed again by the refill.
        ScheduleFollow();
        return true;
    }
    const bool handled = QComboBox::event(event);
    // The window exists once the box shows: a refill that waited for it runs now.
    if (event->type() == QEvent::Show && FRefillPending) Refill();
    return handled;
}

void TCustomModelObjectBox::ScheduleFollow() {
    // One timer at a time. Follow clears the flag before it works, so a change that arrives during
    // a refill schedules another one.
    if (FFollowPending) return;
    FFollowPending = true;
    // A burst of changes (a whole transaction of another workstation) makes the list once.
    QTimer::singleShot(0, this, [this] { Follow(); });
}

// The popup is closed first, since Follow puts the refill off while the list is visible. The
// refill is scheduled rather than run here, so it does not happen in the middle of the combo box's
// handling of a choice.
void TCustomModelObjectBox::hidePopup() {
    QComboBox::hidePopup();
    if (std::exchange(FFollowAfterPopup, false)) ScheduleFollow();
}

// Refills the list and puts the selection back. Listeners hear of it just when the selected object
// is no longer listed.
void TCustomModelObjectBox::Follow() {
    FFollowPending = false;
    if (!testAttribute(Qt::WA_WState_Created)) return;
    // The operator is choosing: the entries do not move under the pointer.
    if (view()->isVisible()) {
        FFollowAfterPopup = true;
        return;
    }
    const int32_t index = currentIndex();
    TModelObject* selected = GetItemObject(index);
    {
        // Clearing and refilling moves the current index several times, and none of these moves is
        // a choice.
        const QSignalBlocker blocker(this);
        Refill();
        // An object is found again by its pointer, as its index may have changed. Without an
        // object, the old index is kept if it still holds the none entry; otherwise nothing is
        // selected.
        if (selected)
            setCurrentIndex(IndexOfObject(selected));
        else
            setCurrentIndex(index >= 0 && index < count() && !GetItemObject(index) ? index : -1);
    }
    if (selected && IndexOfObject(selected) < 0) SelectAfterLoss(selected);
}

// Falls back to the none entry if it stands first, else to no selection. Both callers run this
// after their signal blocker has ended, so listeners learn of the loss.
void TCustomModelObjectBox::SelectAfterLoss(TModelObject* /*lost*/) {
    // No other object is chosen in the operator's place.
    setCurrentIndex(FShowNone && count() > 0 && !GetItemObject(0) ? 0 : -1);
}

// Walks depth first, so in an unsorted list an entry is followed by its descendants. InsertObject
// and RemoveObject find the end of a subtree by that order.
void TCustomModelObjectBox::AddSubtree(TModelObject* object) {
    if (!object) {
        if (FShowNone) AddEntry(nullptr);
    } else {
        // An object that is refused here takes its whole subtree with it, while a missing
        // permission leaves out just the object's own entry.
        if (!BoxObjectIsLive(object) || !AcceptObject(object)) return;
        if (IsObjectPermitted(object)) AddEntry(object);
    }
    // The children of an object the operator may not use are still visited.
    for (TModelObject* child : GetChildren(object))
        AddSubtree(child);
}

// In a sorted list the entry goes behind the none entry and behind names that are smaller or
// equal, ignoring case, so equal names keep the order in which they came. Adding beta to none,
// Alpha, Gamma gives index 2. The scan counts on the entries being in order already.
int32_t TCustomModelObjectBox::AddEntry(TModelObject* object) {
    int32_t index = count();
    if (FSorted && object) {
        const QString name = QString::fromStdString(object->GetName());
        index = 0;
        while (index < count() &&
               (!GetItemObject(index) || QString::compare(itemText(index), name, Qt::CaseInsensitive) <= 0))
            ++index;
    }
    InsertEntry(index, object);
    return index;
}

void TCustomModelObjectBox::InsertEntry(int32_t index, TModelObject* object) {
    const QString text =
        object ? QString::fromStdString(object->GetName()) : QString::fromUtf8(ModelString(sNone));
    insertItem(index, text, QVariant::fromValue(static_cast<void*>(object)));
    setItemData(index, QVariant::fromValue(static_cast<void*>(object)), ObjectRole);
    // The none entry gets level -1, which the delegate raises to 0 for drawing.
    setItemData(index, GetLevel(object), LevelRole);
    // The closed combo box does not paint through the delegate but shows the entry's own icon, so
    // the picture is set here as well.
    if (FImages && object && FImages->Icon) {
        const int32_t image = GetImageIndex(object);
        if (image >= 0 && image < FImages->Count) setItemIcon(index, FImages->Icon(image));
    }
}

// Null means either the none entry or an index outside the list; a caller that needs the
// difference checks the index itself, as Follow does.
TModelObject* TCustomModelObjectBox::GetItemObject(int32_t index) const {
    if (index < 0 || index >= count()) return nullptr;
    return static_cast<TModelObject*>(itemData(index, ObjectRole).value<void*>());
}

// Null gives -1 even when the none entry is listed, so that entry cannot be found this way.
int32_t TCustomModelObjectBox::IndexOfObject(const TModelObject* object) const {
    if (!object) return -1;
    for (int32_t i = 0; i < count(); ++i)
        if (GetItemObject(i) == object) return i;
    return -1;
}

int32_t TCustomModelObjectBox::GetItemLevel(int32_t index) const {
    if (index < 0 || index >= count()) return -1;
    return itemData(index, LevelRole).toInt();
}

// Counts the steps to the top: an object without a parent is on level 0, its child on 1, and null
// gives -1. Parents without an entry of their own count too, so the indent shows the place in the
// model.
int32_t TCustomModelObjectBox::GetLevel(TModelObject* object) {
    int32_t level = -1;
    for (TModelObject* current = object; current; current = GetParentObject(current))
        ++level;
    return level;
}

// By default there is no picture; -1 fails the range checks in InsertEntry and in the delegate.
int32_t TCustomModelObjectBox::GetImageIndex(TModelObject* /*object*/) {
    return -1;
}

bool TCustomModelObjectBox::AcceptObject(TModelObject* /*object*/) {
    return true;
}

// Makes sure the object's ancestors are listed before the object itself, by recursion through
// GetParentObject. An object that is null or not accepted gives -1.
int32_t TCustomModelObjectBox::InsertObject(TModelObject* object) {
    if (!object || !AcceptObject(object)) return -1;
    // An object already listed stays where it is. This also ends the recursion at the nearest
    // ancestor that has an entry.
    if (const int32_t existing = IndexOfObject(object); existing >= 0) return existing;
    TModelObject* parent = GetParentObject(object);
    const int32_t parentIndex = parent ? InsertObject(parent) : -1;
    int32_t position = parentIndex >= 0 ? parentIndex : count();
    if (parentIndex >= 0) {
        // Past the parent and its subtree.
        const int32_t parentLevel = GetItemLevel(parentIndex);
        // With the parent at index 3 on level 1 and the levels 2, 3, 1 behind it, the loop stops
        // at 6, in front of the next entry on the parent's level.
        ++position;
        while (position < count() && GetItemLevel(position) > parentLevel)
            ++position;
    }
    if (IsObjectPermitted(object)) InsertEntry(position, object);
    return position;
}

// Removes the entry and the run of deeper levels directly behind it, which is its subtree. An
// object that is not listed is ignored.
void TCustomModelObjectBox::RemoveObject(TModelObject* object) {
    const int32_t first = IndexOfObject(object);
    if (first < 0) return;
    const int32_t level = GetItemLevel(first);
    int32_t end = first + 1;
    while (end < count() && GetItemLevel(end) > level)
        ++end;
    setUpdatesEnabled(false);
    // Goes backwards, so the indexes still to be removed stay valid.
    for (int32_t i = end - 1; i >= first; --i)
        removeItem(i);
    setUpdatesEnabled(true);
}

// ---- access points --------------------------------------------------------------------------------

TCustomAccessPointsBox::TCustomAccessPointsBox(QWidget* parent) : TCustomModelObjectBox(parent) {
    // The points are reached through their doors, so changes of doors have to refresh the list as
    // well as changes of the points.
    FollowClass(_Door);
    FollowClass(_AccessPoint);
}

int32_t TCustomAccessPointsBox::GetImageIndex(TModelObject* object) {
    return GetObjectImageIndex(object);
}

// At the root come the points of doors and door groups that belong to no group; below a group's
// point come its members' points of the same side. Points without a group come in from two sets,
// hence the sorting at the end.
std::vector<TModelObject*> TCustomAccessPointsBox::GetChildren(TModelObject* parent) {
    std::vector<TModelObject*> children;
    const auto addPointsOf = [&](TDoor* door) {
        if (!BoxObjectIsLive(door)) return;
        for (int32_t side = 0; side < door->GetAccessPointCount(); ++side)
            if (TAccessPoint* point = door->GetAccessPoint(side)) children.push_back(point);
    };
    if (!parent) {
        // Either set may be null, which the loop condition checks. Doors inside a group are
        // skipped, since they appear below it.
        for (TModelSet* set : {static_cast<TModelSet*>(DoorGroups), static_cast<TModelSet*>(Doors)}) {
            for (int32_t i = 0; set && i < set->GetCount(); ++i)
                if (auto* door = dynamic_cast<TDoor*>(set->GetItems(i)); door && !door->GetParentGroup())
                    addPointsOf(door);
        }
    } else if (auto* point = BoxObjectAs<TAccessPoint>(parent)) {
        auto* group = dynamic_cast<TDoorGroup*>(point->GetDoor());
        // The points of a controller's door group get no children.
        if (group && !dynamic_cast<TControllerDoorGroup*>(group) && group->GetChildren()) {
            const int32_t side = point->GetDoorIndex();
            TDoorSet* members = group->GetChildren();
            for (int32_t i = 0; i < members->GetCount(); ++i) {
                TDoor* member = members->GetDoor(i);
                // A member without that side has no counterpart here: for side 1, a door with one
                // point fails 1 > 1 and is passed over.
                if (BoxObjectIsLive(member) && member->GetAccessPointCount() > side)
                    if (TAccessPoint* memberPoint = member->GetAccessPoint(side))
                        children.push_back(memberPoint);
            }
        }
    }
    // Group points first, then door points, each by name; the exit of a door on a controller that
    // has only one passage per door is left out.
    std::vector<std::pair<QString, TModelObject*>> keyed;
    keyed.reserve(children.size());
    for (TModelObject* child : children) {
        // The static cast holds because the code above adds nothing but access points.
        auto* point = static_cast<TAccessPoint*>(child);
        if (point->GetDoorIndex() == 1)
            if (auto* door = dynamic_cast<TPhysicalDoor*>(point->GetDoor());
                door && door->GetController() &&
                door->GetController()->GetTypeCode() == SingleAccessPointControllerType)
                continue;
        // The digit comes before the name in the key, so a group's point named Z still precedes a
        // door's point named A.
        const QString prefix = dynamic_cast<TAccessPointGroup*>(point) ? "0" : "1";
        keyed.emplace_back(prefix + QString::fromStdString(point->GetName()), point);
    }
    // Stable, so points with equal keys keep the order in which the sets gave them.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    children.clear();
    for (const auto& [key, point] : keyed)
        children.push_back(point);
    return children;
}

TModelObject* TCustomAccessPointsBox::GetParentObject(TModelObject* object) {
    auto* point = BoxObjectAs<TAccessPoint>(object);
    TDoor* door = point ? point->GetDoor() : nullptr;
    TDoorGroup* group = door ? door->GetParentGroup() : nullptr;
    // The parent is the group's point with the same index, so the exit of a member door belongs
    // under the exit of its group. The test keeps the index inside the group's range; without such
    // a point there is no parent.
    if (!group || point->GetDoorIndex() >= group->GetAccessPointCount()) return nullptr;
    return group->GetAccessPoint(point->GetDoorIndex());
}

// ---- rooms ----------------------------------------------------------------------------------------

TCustomRoomsBox::TCustomRoomsBox(QWidget* parent) : TCustomModelObjectBox(parent) {
    FollowClass(_Room);
}

int32_t TCustomRoomsBox::GetImageIndex(TModelObject* object) {
    return GetObjectImageIndex(object);
}

// Groups come before single rooms, in the order of their sets. At the root, rooms with a parent
// group are left out, as they would otherwise be listed twice.
std::vector<TModelObject*> TCustomRoomsBox::GetChildren(TModelObject* parent) {
    std::vector<TModelObject*> children;
    if (!parent) {
        for (TModelSet* set : {static_cast<TModelSet*>(RoomGroups), static_cast<TModelSet*>(Rooms)})
            for (int32_t i = 0; set && i < set->GetCount(); ++i)
                if (auto* room = dynamic_cast<TRoom*>(set->GetItems(i)); room && !room->GetParentGroup())
                    children.push_back(room);
    } else if (auto* group = BoxObjectAs<TRoomGroup>(parent); group && group->GetChildren()) {
        TRoomSet* members = group->GetChildren();
        for (int32_t i = 0; i < members->GetCount(); ++i)
            if (auto* room = dynamic_cast<TRoom*>(members->GetItems(i))) children.push_back(room);
    }
    return children;
}

TModelObject* TCustomRoomsBox::GetParentObject(TModelObject* object) {
    auto* room = BoxObjectAs<TRoom>(object);
    return room ? room->GetParentGroup() : nullptr;
}

// ---- schedules ------------------------------------------------------------------------------------

TCustomScheduleBox::TCustomScheduleBox(QWidget* parent) : TCustomModelObjectBox(parent) {
    FollowClass(_Schedule);
}

int32_t TCustomScheduleBox::GetImageIndex(TModelObject* object) {
    return GetObjectImageIndex(object);
}

std::vector<TModelObject*> TCustomScheduleBox::GetChildren(TModelObject* parent) {
    std::vector<TModelObject*> children;
    // The list is flat: nothing has children but the root, so the walk ends after one level.
    if (parent || !Schedules) return children;
    // Schedules the operator may not use drop out here already; with no levels below them, nothing
    // else is lost.
    for (int32_t i = 0; i < Schedules->GetCount(); ++i)
        if (auto* schedule = dynamic_cast<TModelObject*>(Schedules->GetItems(i));
            schedule && IsObjectPermitted(schedule))
            children.push_back(schedule);
    return children;
}

TModelObject* TCustomScheduleBox::GetParentObject(TModelObject* /*object*/) {
    return nullptr;
}

// ---- enrolling devices ----------------------------------------------------------------------------

TEnrollingDeviceBox::TEnrollingDeviceBox(QWidget* parent) : TCustomModelObjectBox(parent) {
    // FPorts and FPortObjects run in parallel: the same position means the same port.
    // SetPortCaption replaces an object in its place and so keeps this.
    FPorts = TLocalRsReader::GetAvailablePorts();
    // The port entries are objects of no storage: nothing of them reaches the database.
    for (int32_t port : FPorts)
        FPortObjects.push_back(
            TModelObject::Create<TModelObject>(nullptr, TLocalRsReader::GetPortCaption(port)));
    // The USB ports are asked for their second caption on threads of their own, so the box need
    // not wait for the answers. A thread does not touch the widget but hands the result to FCalls,
    // since widgets belong to the GUI thread. The port objects are all in place before the first
    // thread starts.
    for (size_t i = 0; i < FPorts.size(); ++i)
        if (TLocalRsReader::IsUsbSerialPort(FPorts[i]))
            FProbes.emplace_back([this, i, port = FPorts[i]] {
                const std::string caption = TLocalRsReader::GetPortCaption(port, true);
                // The box outlives this thread: its destructor joins it before the box goes.
                FCalls.Post([this, i, caption] { SetPortCaption(i, caption); });
            });
    FollowClass(_Device);
}

// The order matters: the threads use this box and are joined first, then the entries are cleared,
// and last the port objects they pointed to are freed.
TEnrollingDeviceBox::~TEnrollingDeviceBox() {
    for (std::thread& probe : FProbes)
        probe.join();
    clear();
    for (TModelObject* entry : FPortObjects)
        TOBPersistent::FreeDetached(entry);
}

// Tells a port entry from a device by comparing pointers; -1 means the object is not one of the
// ports.
int32_t TEnrollingDeviceBox::PortEntryIndex(const TModelObject* object) const {
    const auto found = std::find(FPortObjects.begin(), FPortObjects.end(), object);
    return found == FPortObjects.end() ? -1 : static_cast<int32_t>(found - FPortObjects.begin());
}

std::string TEnrollingDeviceBox::GetPortCaption(int32_t port) const {
    for (size_t i = 0; i < FPorts.size() && i < FPortObjects.size(); ++i)
        if (FPorts[i] == port) return FPortObjects[i]->GetName();
    return {};
}

// Gives a port a new caption by replacing its object with a new one. A caption that is unchanged
// keeps the old object.
void TEnrollingDeviceBox::SetPortCaption(size_t position, const std::string& caption) {
    if (position >= FPortObjects.size() || FPortObjects[position]->GetName() == caption) return;
    TModelObject* old = FPortObjects[position];
    auto* entry = TModelObject::Create<TModelObject>(nullptr, caption);
    FPortObjects[position] = entry;
    // If the list is not filled yet there is no entry to change, and the next fill takes the new
    // object from FPortObjects. In a sorted list the entry keeps its position until then.
    if (const int32_t index = IndexOfObject(old); index >= 0) {
        setItemData(index, QVariant::fromValue(static_cast<void*>(entry)), Qt::UserRole);
        setItemData(index, QVariant::fromValue(static_cast<void*>(entry)), ObjectRole);
        setItemText(index, QString::fromStdString(caption));
    }
    // Freed last, once neither FPortObjects nor the entry points to it.
    TOBPersistent::FreeDetached(old);
}

void TEnrollingDeviceBox::AssignFromControl(QWidget* control) {
    TCustomModelObjectBox::AssignFromControl(control);
    // A control without a property of that name gives an invalid value, which reads as false and
    // so as unsorted.
    if (control) SetSorted(control->property("sorted").toBool());
}

int32_t TEnrollingDeviceBox::GetImageIndex(TModelObject* object) {
    if (PortEntryIndex(object) >= 0) return DesktopReaderPortImageIndex;
    return GetObjectImageIndex(object);
}

// The ports come first, then the live and enabled devices that can enroll; there are no further
// levels.
std::vector<TModelObject*> TEnrollingDeviceBox::GetChildren(TModelObject* parent) {
    std::vector<TModelObject*> children;
    if (parent) return children;
    children = FPortObjects;
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i) {
        auto* device = dynamic_cast<TDevice*>(Devices->GetItems(i));
        if (!BoxObjectIsLive(device) || !device->GetEnabled()) continue;
        auto* controller = dynamic_cast<TController*>(device);
        // A device qualifies as a controller with at least one reader, unless
        // IsDeviceTypeArveltSlave claims its type, or as a local reader.
        const bool enrolls = (controller && controller->GetReadersCount() > 0 &&
                              !IsDeviceTypeArveltSlave(static_cast<uint32_t>(controller->GetTypeCode()))) ||
                             dynamic_cast<TLocalReader*>(device);
        if (enrolls) children.push_back(device);
    }
    return children;
}

TModelObject* TEnrollingDeviceBox::GetParentObject(TModelObject* /*object*/) {
    return nullptr;
}

// A port entry is also a TModelObject, so it has to be ruled out here. At most one of GetDevice
// and GetPort gives a result for a selection.
TModelObject* TEnrollingDeviceBox::GetDevice() const {
    TModelObject* object = GetSelectedObject();
    if (!object || PortEntryIndex(object) >= 0) return nullptr;
    return object;
}

// The answer 0 stands for no port, be it that a device is selected or nothing; SetPort ignores 0
// in turn.
int32_t TEnrollingDeviceBox::GetPort() const {
    TModelObject* object = GetSelectedObject();
    const int32_t position = PortEntryIndex(object);
    if (position < 0 || static_cast<size_t>(position) >= FPorts.size()) return 0;
    return FPorts[static_cast<size_t>(position)];
}

// Null leaves the selection alone, but a device that is not listed clears it, because its index is
// -1.
void TEnrollingDeviceBox::SetDevice(TModelObject* device) {
    if (!device) return;
    setCurrentIndex(IndexOfObject(device));
}

// A port the box does not know leaves the selection as it is.
void TEnrollingDeviceBox::SetPort(int32_t port) {
    if (port == 0) return;
    for (size_t i = 0; i < FPorts.size() && i < FPortObjects.size(); ++i)
        if (FPorts[i] == port) setCurrentIndex(IndexOfObject(FPortObjects[i]));
}

// Makes a plain combo box show this one object in place of its former entries. The pointer is
// stored under the default data role, where currentData finds it; the box does not own the object.
void SetComboBoxExObject(QComboBox* box, TModelObject* object) {
    if (!box) return;
    box->clear();
    box->addItem(ImageIcon(GetObjectImageIndex(object)),
                 QString::fromStdString(GetModelObjectName(object, ModelString(sNone))),
                 QVariant::fromValue(static_cast<void*>(object)));
    box->setCurrentIndex(0);
}

} // namespace kord
