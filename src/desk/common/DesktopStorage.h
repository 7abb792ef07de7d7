#pragma once
// Remembers, per workstation, where the operator had the desktop program's windows, in which state,
// and how wide their list columns were, in the workstation's stored desktop, and brings the same
// desktop back at the next start. Event windows are kept with their filter and columns and made again.
// Windows that move or change size mark the desktop changed; the idle pass saves it at most every 10 seconds.
// A save that fails keeps the desktop marked, so the next pass tries again rather than lose the change.
#include <QtCore/QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAbstractItemView;
class QObject;
class QWidget;

namespace kord {

class THardwareEventFilter;
class TWindowConfiguration;

extern const char* const SDesktopSavingError;
extern const char* const SCannotSaveWindowsPosition;

class TDesktopStorage {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds AutoSaveInterval{10};

    TDesktopStorage();
    ~TDesktopStorage();
    TDesktopStorage(const TDesktopStorage&) = delete;
    TDesktopStorage& operator=(const TDesktopStorage&) = delete;

    // While off, saving, restoring and forgetting do nothing.
    void SetEnabled(bool value) { FEnabled = value; }
    bool GetEnabled() const { return FEnabled; }
    bool GetRestoring() const { return FRestoring; }
    bool GetDirty() const { return FDirty; }
    void SetDirty();

    // Writes every known window's placement and list columns in one transaction. Answers whether the
    // desktop was stored; a failure is traced and leaves the desktop marked as changed.
    bool Save();
    // Saves when the desktop is marked and the last save or restore is more than 10 seconds old.
    void AutoSave();
    // Applies every stored configuration to its window, in stored order.
    void Restore();
    // A closed window that should not come back: its configuration goes.
    void ForgetForm(QWidget* window);
    // An event window the operator closed: every configuration that keeps its filter goes, and the filter
    // and the window's columns with it. In the caller's transaction; answers whether one went.
    bool ForgetEventWindow(THardwareEventFilter* filter);
    // An editor's placement and list columns, in a plain configuration named after the editor (made
    // when saving finds none; restoring without one leaves the editor as it is). Saving runs in the
    // caller's transaction.
    void SaveEditWindow(QWidget* editor);
    void RestoreEditWindow(QWidget* editor);
    // Drops every binding of windows to configurations (the storage they lived in is going).
    void Reset();

    // The window's configuration, made for a window of a known kind when it has none; none otherwise.
    TWindowConfiguration* GetWindowConfiguration(QWidget* window);
    // The list columns of every list of the view frame get the widths stored with the object view
    // window's configuration.
    void RestoreViewFrameColumns(QWidget* objectView, QWidget* frame);
    // Watches the window's moves and resizes (the main window and the child windows are watched
    // without asking).
    void Watch(QWidget* window);
    // The Control window, kept with a configuration of its own kind; none when it is gone.
    void SetStateWindow(QWidget* window);

    void SetClock(TClock clock) { FClock = std::move(clock); }
    // Runs inside each save's transaction before it commits; tests make saves fail with it.
    void SetBeforeCommit(std::function<void()> hook) { FBeforeCommit = std::move(hook); }

private:
    class TWatcher;

    void WriteConfiguration(QWidget* window, TWindowConfiguration& configuration);
    void ApplyConfiguration(QWidget* window, TWindowConfiguration& configuration);
    // The widths stored in the configuration for the lists among the views.
    void RestoreColumns(const std::vector<QAbstractItemView*>& views, TWindowConfiguration& configuration);
    QWidget* FindForm(TWindowConfiguration& configuration);
    void Bind(QWidget* window, TWindowConfiguration* configuration);
    // The windows whose layout is kept: the main window, then its child windows.
    std::vector<QWidget*> KnownWindows() const;

    bool FEnabled = false;
    QWidget* FStateWindow = nullptr;
    bool FRestoring = false;
    bool FDirty = false;
    std::chrono::steady_clock::time_point FLastSave{};
    TClock FClock;
    std::function<void()> FBeforeCommit;
    std::map<QWidget*, TWindowConfiguration*> FConfigurationOf;
    std::map<QWidget*, QPointer<QWidget>> FLiveWindows;
    // The windows this save made a configuration for: a failed save takes them back.
    bool FSaving = false;
    std::vector<QWidget*> FMadeThisSave;
    std::unique_ptr<TWatcher> FWatcher;
};

TDesktopStorage& DesktopStorage();

} // namespace kord
