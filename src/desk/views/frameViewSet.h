#pragma once
// The view frame of a model set: its members in a list, one row each. The list is a Qt model over the
// member store: only the rows on screen are filled, the order is built again only when it is next
// needed after a change, and an object's row is found through the store's map. A change of one member
// reorders the list once the change burst is over; it never fills the list again. Double click goes
// to the member (or opens its editor where a frame says so); the popup offers the main window's delete
// and properties commands for the selected rows.
#include "desk/views/ListItemObjectSet.h"
#include "desk/views/frameViewObject.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

class QMenu;
class QTimer;
class QTreeView;

namespace kord {

class TModelSet;

// One row as a frame fills it.
struct TViewListItem {
    TModelObject* Data = nullptr;
    int32_t ImageIndex = -1;
    QString Caption;
    QStringList SubItems;
    // The colour of the first column's text; the list's own when invalid.
    QColor CaptionColor;
};

// The delay after the last width change of a column before the frame hears of it: the header reports
// every step of a drag.
inline constexpr int ColumnResizedDelayMs = 300;

class TframeViewSet : public TframeViewObject {
public:
    explicit TframeViewSet(QWidget* parent = nullptr);
    ~TframeViewSet() override;

    void Refresh() override;
    void SetObject(TOBPersistent* object) override;
    TModelSet* GetSet() const;

    // Makes the object's row selected, current and visible; nothing when it is not listed.
    void SelectObject(const TModelObject* object);
    // The set emptied, sharing its objects, then the selected members in list order.
    void GetSelectedObjects(TModelSet& set);
    std::vector<TModelObject*> GetSelectedObjects();
    // Orders the rows by the column (-1: the set's own order) and direction (sdAscending,
    // sdDescending), as a click on a column's header does.
    void Sort(int32_t column, int32_t direction);
    // Back to the set's own order, no column marked.
    void ClearSort();
    // The first row from start on (wrapping to the top when allowed) whose member's name begins with
    // the text in any letter case; -1 when none does.
    int32_t FindRowByName(const QString& text, int32_t start, bool wrap);

    bool EditOnDoubleClick = false;

    QTreeView* GetListControl() const { return lvChildren; }
    const TListItemObjectSet& GetStore() const { return FStore; }
    // The member of a row in the order shown; none outside the rows.
    TModelObject* GetRowObject(int32_t row) const;
    int32_t GetRowCount() const;
    // How many rows have been filled (for measurements and tests: only rows on screen are).
    int64_t GetFilledRowCount() const { return FFilledRows; }

    // The operator's actions on the list.
    void lvChildrenDblClick();
    void lvChildrenChange();
    // The popup of the selected rows; the caller owns it. None without a main window.
    virtual QMenu* PopupMenu1Popup();

protected:
    virtual void FillListItem(TViewListItem& item, TModelObject* object);
    virtual int32_t GetImageIndex(TModelObject* object);
    virtual bool AcceptObject(TModelObject* object);
    // The text by which rows are ordered in a column; the base: the name in every column.
    virtual QString GetItemText(TModelObject* object, int32_t column);
    // After the operator has changed a column's width.
    virtual void ColumnResized(int32_t column);

    void AddItem(TModelObject* object);
    // The columns of the list, their captions and widths (a negative width keeps the default); the base
    // has "Objects" (200).
    void SetColumns(const QStringList& captions, const std::vector<int>& widths);

    void RegisterNotifier() override;
    void UnregisterNotifier() override;
    void HandleNotification(TNotificationMessage kind, TOBPersistent* object, TObject* sender) override;

    QTreeView* lvChildren = nullptr;

private:
    class TListModel;
    class TListControl;
    friend class TListModel;
    friend class TListControl;

    void EmptyList();
    // The rows follow the store's order once it is built again; the selection keeps its objects.
    void ScheduleRelayout();
    void Relayout();
    void RemoveMember(TModelObject* object);
    const TViewListItem& FilledRow(int32_t row);
    void StartDrag();

    TListItemObjectSet FStore;
    TListModel* FModel = nullptr;
    int32_t FRegisteredClass = -1;
    bool FRelayoutPending = false;
    // The row last filled: painting a row asks for each of its cells and roles in turn.
    int32_t FFilledRow = -1;
    TViewListItem FRowItem;
    int64_t FFilledRows = 0;
    QTimer* tmColumnResized = nullptr;
    std::set<int32_t> FResizedColumns;
    bool FSettingColumns = false;
    bool FFillingFromSet = false;
};

} // namespace kord
