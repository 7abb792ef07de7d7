#pragma once
// An event window: the newest events of the event log that pass its event filter and the column filters
// of its table descriptor, newest first, and every matching event that arrives while it is open. Each
// listed event is held (Get) until it leaves the list; at most the settings' event list size are listed.
// New events reach the view in batches on a 100 ms tick. The filter's name is the window's caption.
#include "desk/common/DesktopEventWindow.h"
#include "desk/reports/EventListDrawThread.h"
#include "rtl/Object.h"

#include <QtWidgets/QWidget>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QTableView;
class QTimer;

namespace kord {

class TDataDescriptor;
class THardwareEvent;
class THardwareEventDescriptor;
class THardwareEventFilter;
class TModelObject;
class TTableDescriptor;

extern const char* const SEventListCaption;              // "Event list"
extern const char* const SEventWindowNumberFmt;          // "Event window #%d"
extern const char* const SShowHardwareEventError;        // "Show hardware event error"
extern const char* const SEventListColumnsDraggingError; // "Event list columns dragging error"
extern const char* const SEventListColumnsSavingError;   // "Event list columns saving error"
extern const char* const SEventWindowClosingException;   // "Event window closing exception"
extern const char* const SConfirmEventWindowClosing;     // "Confirm event window closing"
extern const char* const SCloseEventWindowQuestion;      // "Close event window and lose its event filter?"
extern const char* const SExecutingQuery;                // "Executing query..."

// What an event window asks of the program around it. Every member may be empty: nothing happens then.
struct TEventWindowSite {
    // The selected or newly listed event shown on the open plans.
    std::function<void(THardwareEvent* event)> ShowEventOnPlans;
    // The live reactions of a newly listed event: its video and its sound.
    std::function<void(THardwareEvent* event)> ShowEventOnLiveVideo;
    std::function<void(THardwareEvent* event)> PlayEventSound;
    // Whether the main window is closing (its windows then close without asking).
    std::function<bool()> MainWindowClosing;
    // Cleared while a window reloads, set again when it ended.
    std::function<void(bool ready)> SetEventWindowsReady;
    // Asks the operator to confirm the closing; a message box when empty.
    std::function<bool()> ConfirmClose;
};

class TfrmEventList : public QWidget, public TObject, public IEventListFill, public IDesktopEventWindow {
public:
    // A new window: the next free "Event window #%d", a new filter and the default columns, stored at once.
    explicit TfrmEventList(QWidget* parent = nullptr);
    // A window restored from a stored configuration: takes the descriptor and the filter as they are.
    TfrmEventList(QWidget* parent, TTableDescriptor* tableDescriptor, THardwareEventFilter* filter);
    ~TfrmEventList() override;

    // The filter and descriptor belong to a stored configuration and outlive the window.
    void SetStored(bool value) override { FStored = value; }
    bool GetStored() const { return FStored; }
    void SetSite(TEventWindowSite site) { FSite = std::move(site); }

    THardwareEventFilter* GetFilter() const override { return FFilter; }
    TTableDescriptor* GetTableDescriptor() const override { return FTableDescriptor; }

    // The filter editor (General page) modally, then caption and reload, whatever it answered.
    void EditFilter();
    // Rebuilds the columns and refills the list from the event log behind the progress dialog.
    void ReloadEvents() override;
    // The verification switches of the menu: an event window has none of its own.
    void SetPhotoVerificationEnabled(bool) override {}
    void SetVideoVerificationEnabled(bool) override {}

    // IEventListFill
    std::string GetFillCaption() const override;
    void FillFromEventLog(const TFillProgress& progress) override;

    // Lists the event when the filter and the column filters take it (at the top, or at the end for the
    // fill); a full list drops its oldest. An event already listed is not listed again.
    bool AddEvent(THardwareEvent* event, bool append);
    // Drops and releases every listed event.
    void ClearEvents();
    int GetEventCount() const;
    // The event at the index, none beyond the count.
    THardwareEvent* GetEvent(int index) const;
    int IndexOfEvent(const THardwareEvent* event) const;

    // The text of a cell and the colour of a row as the view shows them.
    std::string CellText(int row, int column) const;
    // The object a double click on the cell shows and selects: none for a column without one.
    TModelObject* ObjectAt(int row, int column) const;
    // What a double click on the cell does.
    void ShowObjectAt(int row, int column);
    // The visible columns moved into the view's display order; widths kept, in one transaction.
    void ColumnsDragged();
    void SaveColumnWidths() override;
    // Every column width scaled by the new font size against the old one; the window takes the font.
    void ApplyFont(const QFont& font);
    // One pass of the repaint tick.
    void RepaintTick();

    // Every open event window, in the order they were made.
    static const std::vector<TfrmEventList*>& EventWindows();
    // False clears and releases every window's events (before events are deleted); true reloads them.
    static void SetEventWindowsEnabled(bool value);
    static bool GetEventWindowsEnabled();
    static void ReloadAllWindows();

    QTableView* lvHardwareEvents = nullptr;
    QMenu* pmEventWindow = nullptr;
    QAction* Font1 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class TModel;

    void Initialize();
    void CreateControls();
    void CloseWindow(bool mainClosing);
    void NewEvent(THardwareEvent* event);
    bool PassesColumnFilters(THardwareEvent* event);
    void DeleteEventAt(int index);
    void RebuildColumns();
    void ShowSelected();
    int ColumnWidth(int column) const;

    THardwareEventFilter* FFilter = nullptr;
    TTableDescriptor* FTableDescriptor = nullptr;
    THardwareEventDescriptor* FRowDescriptor = nullptr;
    // The visible columns as the view shows them, captured at the last rebuild.
    std::vector<TDataDescriptor*> FColumns;
    // Listed events, newest first, each held; guarded with the row descriptor's binding by FLock.
    std::vector<THardwareEvent*> FEvents;
    mutable std::recursive_mutex FLock;
    std::atomic<bool> FListChanged{false};
    bool FPaintingSuspended = false;
    bool FStored = false;
    bool FClosed = false;
    TEventWindowSite FSite;
    TModel* FModel = nullptr;
};

} // namespace kord
