/*
 * Keeps a read-only view of one object in step with the program's notifications. SetObject drops
 * the old registrations, stores the new object, builds the display through Refresh and registers
 * again. Notifications arrive as Qt events and pass through event to HandleNotification, which
 * ends in Refresh or in SetObject(nullptr). The listed frame rebuilds its rows through FillItems,
 * which derived frames extend, and keeps in FLinked the objects its rows lead to. Overrides of
 * RegisterNotifier and UnregisterNotifier have to mirror each other, or registrations are left
 * behind.
 */
#include "desk/views/frameViewObject.h"

#include "core/fields/ModelObjectWithFields.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBFieldObjectName.h"
#include "core/model/ModelObject.h"
#include "core/model/ModelStrings.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/WindowNotificationEvent.h"

#include <QtGui/QBrush>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kord {

namespace {

// Where a listed row keeps the object it leads to.
constexpr int ViewRowObjectRole = Qt::UserRole + 1;

} // namespace

// --- TframeViewObject

TframeViewObject::TframeViewObject(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

TframeViewObject::~TframeViewObject() {
    // Names only the handle, not an object: derived frames also register for linked objects and
    // for the field class, and their UnregisterNotifier overrides can no longer be reached from a
    // base destructor.
    UnregisterHandle(this);
}

QString TframeViewObject::GetObjectCaption(const TOBPersistent* object) {
    // A null pointer and an object that is no TModelObject both leave the cast as null, so callers
    // can pass an unset link without testing it.
    return QString::fromStdString(
        GetModelObjectName(dynamic_cast<const TModelObject*>(object), ModelString(sNone)));
}

void TframeViewObject::SetObject(TOBPersistent* object) {
    // This comes before the comparison, so handing over the shown object while it is being
    // destroyed counts as a change to none and releases it.
    if (object && object->GetState() == osDestruction) object = nullptr;
    if (object == FObject) return;
    // The old registrations go before FObject changes, because UnregisterNotifier reads FObject to
    // know what to release. With no new object the method stops after storing null, and Refresh is
    // not called.
    if (FObject) UnregisterNotifier();
    FObject = object;
    if (!FObject) return;
    Refresh();
    RegisterNotifier();
}

void TframeViewObject::RegisterNotifier() {
    RegisterHandle(this, NotificationMask(nmDestroyed) | NotificationMask(nmChanged), FObject);
}

void TframeViewObject::UnregisterNotifier() {
    UnregisterHandle(this, FObject);
}

void TframeViewObject::HandleNotification(TNotificationMessage kind, TOBPersistent* object,
                                          TObject* /*sender*/) {
    // A derived frame may be registered for other objects as well; their notifications end here,
    // so only the shown object can refresh or empty the frame.
    if (!object || object != FObject) return;
    if (kind == nmChanged)
        Refresh();
    else if (kind == nmDestroyed)
        SetObject(nullptr);
}

bool TframeViewObject::event(QEvent* event) {
    if (event->type() != TWindowNotificationEvent::EventType()) return QWidget::event(event);
    // The type check above makes the static_cast valid. Returning true tells Qt that the event has
    // been handled.
    const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
    HandleNotification(notification.GetKind(), dynamic_cast<TOBPersistent*>(notification.GetObject()),
                       notification.GetSender());
    return true;
}

// --- TframeViewObjectListed

TframeViewObjectListed::TframeViewObjectListed(QWidget* parent) : TframeViewObject(parent) {
    setObjectName("frameViewObjectListed");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvObjectItems = new QTreeWidget(this);
    lvObjectItems->setObjectName("lvObjectItems");
    lvObjectItems->setColumnCount(2);
    lvObjectItems->setHeaderLabels({"Item", "Value"});
    // Both columns within the object view's default width; the values take what is left.
    lvObjectItems->header()->resizeSection(0, 130);
    lvObjectItems->header()->resizeSection(1, 170);
    lvObjectItems->header()->setStretchLastSection(true);
    lvObjectItems->setRootIsDecorated(false);
    lvObjectItems->setUniformRowHeights(true);
    lvObjectItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvObjectItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvObjectItems->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(lvObjectItems);
    // The clicked item and column are dropped; the handler asks the list for its current row,
    // which lets it be called without arguments.
    QObject::connect(lvObjectItems, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem*, int) { lvObjectItemsDblClick(); });
}

void TframeViewObjectListed::Refresh() {
    // Painting is held back while the rows are replaced, so the list is not drawn half filled.
    lvObjectItems->setUpdatesEnabled(false);
    lvObjectItems->clearSelection();
    lvObjectItems->clear();
    // The shown object is skipped, since its registration belongs to RegisterNotifier and has to
    // outlive a refresh. The list is emptied before FillItems, as AddObjectRow fills it again from
    // the new rows.
    for (TModelObject* linked : FLinked)
        if (static_cast<TOBPersistent*>(linked) != GetObject()) UnregisterHandle(this, linked);
    FLinked.clear();
    // The rows show again also when a getter fails half way.
    struct TEndUpdate {
        // The destructor runs on a normal return and on an exception alike, which a plain call
        // after FillItems would not.
        QTreeWidget* List;
        ~TEndUpdate() { List->setUpdatesEnabled(true); }
    } endUpdate{lvObjectItems};
    if (GetObject()) FillItems();
}

void TframeViewObjectListed::FillItems() {
    // Derived frames call this version first, which puts the name at the top of their rows.
    AddRow("Name", GetObjectCaption(GetObject()));
}

QTreeWidgetItem* TframeViewObjectListed::AddRow(const QString& caption, const QString& value) {
    // Giving the list as parent both appends the row and makes the list its owner.
    auto* row = new QTreeWidgetItem(lvObjectItems, {caption, value});
    return row;
}

QTreeWidgetItem* TframeViewObjectListed::AddObjectRow(const QString& caption, TModelObject* object,
                                                      bool marked) {
    QTreeWidgetItem* row = AddRow(caption, GetObjectCaption(object));
    // An object under destruction gets a row but no link, so nothing new is registered for it. A
    // marked row without an object is drawn blue too, yet carries no pointer.
    const bool linked = object && object->GetState() != osDestruction;
    if (linked || marked)
        for (int column = 0; column < 2; ++column)
            row->setForeground(column, QBrush(Qt::blue));
    if (!linked) return row;
    // The pointer is stored as an integer and read back by GetRowObject. It owns nothing and is
    // only good while the object lives, hence the registration for its destruction.
    row->setData(0, ViewRowObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
    // An object is recorded once however many rows name it: two rows for the same device give two
    // links but a single registration.
    if (std::find(FLinked.begin(), FLinked.end(), object) == FLinked.end()) {
        FLinked.push_back(object);
        // A registration of its own for the shown object would be dropped with the linked one.
        if (static_cast<TOBPersistent*>(object) != GetObject())
            RegisterHandle(this, NotificationMask(nmDestroyed), object);
    }
    return row;
}

QSplitter* TframeViewObjectListed::AddBottomPart(QWidget* part) {
    // The list leaves the frame's layout before the splitter takes it over, and the splitter then
    // fills its place. The layout comes from the constructor of TframeViewObjectListed, so derived
    // constructors can call this.
    layout()->removeWidget(lvObjectItems);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName("Splitter1");
    // The frame asks no more room of the object view than a frame of rows alone: the splitter shrinks.
    splitter->setMinimumSize(1, 1);
    splitter->addWidget(lvObjectItems);
    splitter->addWidget(part);
    // The rows are few: the part below takes most of the room.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    // The starting sizes follow the same one to two ratio as the stretch factors: of 300 pixels
    // the rows get 100 and the part below 200.
    splitter->setSizes({100, 200});
    layout()->addWidget(splitter);
    return splitter;
}

TModelObject* TframeViewObjectListed::GetRowObject(const QTreeWidgetItem* row) const {
    if (!row) return nullptr;
    // A plain row has no data under this role; the empty variant converts to 0 and so to a null
    // pointer.
    return reinterpret_cast<TModelObject*>(row->data(0, ViewRowObjectRole).value<quintptr>());
}

void TframeViewObjectListed::lvObjectItemsDblClick() {
    TModelObject* object = GetRowObject(lvObjectItems->currentItem());
    // The current row can be unselected, and a plain row has no object; neither leads anywhere.
    // The null test comes first, so currentItem() is known to exist when its selection is read.
    if (!object || !lvObjectItems->currentItem()->isSelected()) return;
    WindowNotifier().Notify(nmGoTo, object, this);
}

void TframeViewObjectListed::UnregisterNotifier() {
    // Linked objects are released here and the shown one by the base call, so none is released
    // twice. FLinked keeps its entries until the next Refresh clears them.
    for (TModelObject* linked : FLinked)
        if (static_cast<TOBPersistent*>(linked) != GetObject()) UnregisterHandle(this, linked);
    TframeViewObject::UnregisterNotifier();
}

void TframeViewObjectListed::HandleNotification(TNotificationMessage kind, TOBPersistent* object,
                                                TObject* sender) {
    // Worked out before the base call, which may change the shown object. A linked object is not
    // the shown one, so the base ignores its deletion and the refresh has to be made here.
    const bool linked = kind == nmDestroyed && object != GetObject() &&
                        std::find(FLinked.begin(), FLinked.end(), object) != FLinked.end();
    TframeViewObject::HandleNotification(kind, object, sender);
    // The row of a deleted object says "<None>" now and leads nowhere.
    if (linked && GetObject()) Refresh();
}

// --- TframeViewObjectWithFields

TframeViewObjectWithFields::TframeViewObjectWithFields(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewObjectWithFields");
}

void TframeViewObjectWithFields::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* object = dynamic_cast<TModelObjectWithFields*>(GetObject());
    TOBFieldGroup* group = object ? object->GetFieldGroup() : nullptr;
    TOBFieldSet* definitions = group ? group->GetFields() : nullptr;
    if (!definitions) return;
    // The group's definitions decide which rows appear and in what order; the object's own set
    // only supplies values and may be missing.
    TOBFieldSet* own = object->GetFields();
    for (int32_t i = 0; i < definitions->GetCount(); ++i) {
        TOBField* definition = definitions->GetField(i);
        // The name field is skipped because the base has already added a name row. A definition
        // the operator has no right to see gets no row.
        if (!definition || dynamic_cast<TOBFieldObjectName*>(definition) || !IsObjectPermitted(definition))
            continue;
        // The object's field is looked up by its definition, and the definition's own value stands
        // in when there is none. With a name field and two others, one of them set on the object,
        // two rows result: one with the object's value, one with the definition's.
        const TOBField* value = own ? own->GetFieldByParent(definition) : nullptr;
        AddRow(QString::fromStdString(definition->GetName()),
               QString::fromStdString(value ? value->GetAsString() : definition->GetAsString()));
    }
}

void TframeViewObjectWithFields::RegisterNotifier() {
    TframeViewObjectListed::RegisterNotifier();
    // Registered for the field class as a whole, since a field may be created after the object is
    // shown. HandleNotification then picks out the fields that matter.
    RegisterHandle(this, NotificationMask(nmChanged) | NotificationMask(nmCreated), _OBField);
}

void TframeViewObjectWithFields::UnregisterNotifier() {
    TframeViewObjectListed::UnregisterNotifier();
    UnregisterHandle(this, _OBField);
}

void TframeViewObjectWithFields::HandleNotification(TNotificationMessage kind, TOBPersistent* object,
                                                    TObject* sender) {
    if (auto* field = dynamic_cast<TOBField*>(object); field && (kind == nmCreated || kind == nmChanged)) {
        auto* shown = dynamic_cast<TModelObjectWithFields*>(GetObject());
        // Only fields in the shown object's own set count; those of other objects, and the group's
        // definitions, have another owner and go on to the base class.
        if (shown && shown->GetFields() && field->GetOwner() == shown->GetFields()) {
            Refresh();
            return;
        }
    }
    TframeViewObjectListed::HandleNotification(kind, object, sender);
}

QTabWidget* NewViewTabs(QWidget* owner, const char* name) {
    auto* tabs = new QTabWidget(owner);
    tabs->setObjectName(name);
    tabs->setTabPosition(QTabWidget::South);
    return tabs;
}

QWidget* AddViewTab(QTabWidget* tabs, const char* name, const QString& caption, QWidget* part) {
    auto* page = new QWidget(tabs);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // The part moves to the page, which then owns it, so the caller must not delete it separately.
    part->setParent(page);
    layout->addWidget(part);
    tabs->addTab(page, caption);
    return page;
}

} // namespace kord
