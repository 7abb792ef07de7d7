#pragma once
// The view frames of the object view window: one model object (or set) shown read-only and kept
// current through the window notifier. TframeViewObject switches the shown object and follows its
// changes and its deletion; TframeViewObjectListed shows captions and values in two columns, a value
// that names another object drawn in blue and a double click on it going to that object;
// TframeViewObjectWithFields adds the rows of the object's additional fields.
#include "rtl/Object.h"
#include "rtl/WindowNotifier.h"

#include <QtWidgets/QWidget>

#include <string>
#include <vector>

class QSplitter;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kord {

class TOBPersistent;
class TModelObject;

class TframeViewObject : public QWidget, public TObject {
public:
    explicit TframeViewObject(QWidget* parent = nullptr);
    ~TframeViewObject() override;
    TframeViewObject(const TframeViewObject&) = delete;
    TframeViewObject& operator=(const TframeViewObject&) = delete;

    // Rebuilds the display from the shown object.
    virtual void Refresh() = 0;
    // Nothing when the object is shown already; an object being deleted counts as none.
    virtual void SetObject(TOBPersistent* object);
    TOBPersistent* GetObject() const { return FObject; }

    // The object's name, or "<None>".
    static QString GetObjectCaption(const TOBPersistent* object);

protected:
    // Registered while an object is shown: its destruction and changes.
    virtual void RegisterNotifier();
    virtual void UnregisterNotifier();
    // Every notification the frame is registered for, on the main thread.
    virtual void HandleNotification(TNotificationMessage kind, TOBPersistent* object, TObject* sender);

    bool event(QEvent* event) override;

private:
    TOBPersistent* FObject = nullptr;
};

class TframeViewObjectListed : public TframeViewObject {
public:
    explicit TframeViewObjectListed(QWidget* parent = nullptr);

    void Refresh() override;
    QTreeWidget* GetListControl() const { return lvObjectItems; }
    // The object a row names; none for a plain row.
    TModelObject* GetRowObject(const QTreeWidgetItem* row) const;
    // The operator's double click: a row that names an object goes to it.
    void lvObjectItemsDblClick();

protected:
    // The rows of the shown object; the base shows its name.
    virtual void FillItems();
    QTreeWidgetItem* AddRow(const QString& caption, const QString& value);
    // A row whose value is the object's caption and which leads to it (none allowed). Marked, the row
    // is drawn as a link also without an object, where a list of links must look alike.
    QTreeWidgetItem* AddObjectRow(const QString& caption, TModelObject* object, bool marked = false);
    // Puts the part below the rows, a splitter between them.
    QSplitter* AddBottomPart(QWidget* part);

    void UnregisterNotifier() override;
    void HandleNotification(TNotificationMessage kind, TOBPersistent* object, TObject* sender) override;

    QTreeWidget* lvObjectItems = nullptr;

private:
    // The objects the rows lead to: their deletion refreshes the rows, so no row leads to a freed object.
    std::vector<TModelObject*> FLinked;
};

class TframeViewObjectWithFields : public TframeViewObjectListed {
public:
    explicit TframeViewObjectWithFields(QWidget* parent = nullptr);

protected:
    void FillItems() override;
    void RegisterNotifier() override;
    void UnregisterNotifier() override;
    void HandleNotification(TNotificationMessage kind, TOBPersistent* object, TObject* sender) override;
};

// A page control with its tabs at the bottom, as the frames show their lists below their rows.
QTabWidget* NewViewTabs(QWidget* owner, const char* name);
// A tab of such a page control filled by the part.
QWidget* AddViewTab(QTabWidget* tabs, const char* name, const QString& caption, QWidget* part);

} // namespace kord
