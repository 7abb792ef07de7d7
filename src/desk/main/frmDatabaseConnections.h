#pragma once
// The programs connected to the system's database, as the connection table lists them: one row per
// program with its computer, address, way of connection, user, open connections, I/O and processor
// figures, login time and last activity. While shown it refreshes itself every ten seconds; a refresh
// never waits for the program's own database work: with the storage busy it shows the last result
// again. Closing the window only hides it.
#include "core/database/schema/ClientProcessTable.h"

#include <QtWidgets/QWidget>

#include <string>
#include <vector>

class QStatusBar;
class QTimer;
class QTreeWidget;

namespace kord {

extern const char* const SDatabaseConnections;   // "Database connections"
extern const char* const SApplicationsConnected; // "%d applications connected"

class TfrmDatabaseConnections : public QWidget {
public:
    static constexpr int RefreshInterval = 10000;
    static constexpr int ColumnCount = 10;

    explicit TfrmDatabaseConnections(QWidget* parent = nullptr);

    // Refreshes at once and keeps refreshing while the window is shown.
    void StartMonitoring();
    // One refresh: read (unless the storage is busy or a refresh is running), then show.
    void Refresh();

    // The picture of a program's row: 93 the desktop program, 94 the controller service (as a
    // service or in a console), 95 any other program.
    static int ApplicationImage(const std::string& application);

    int GetRowCount() const;
    QString GetCellText(int row, int column) const;
    int GetRowImage(int row) const;
    QString GetStatusText() const;
    bool IsStatusError() const { return !FError.empty(); }
    QTimer* GetTimer() const { return Timer1; }

    QTreeWidget* lvApplications = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Query();
    void Show();

    std::vector<TClientProcessRow> FRows;
    std::string FError;
    bool FRefreshing = false;
};

} // namespace kord
