/*
 * Shows the programs connected to the database in a table with a status line, read again on a
 * timer. A refresh runs Query and then Show, which share only FRows and FError: the first fills
 * them, the second draws them. Show runs even when Query had to skip its read, so the previous
 * rows are drawn again. The timer is tied to visibility: showing the window starts it, hiding
 * stops it.
 */
#include "desk/main/frmDatabaseConnections.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/model/ModelStrings.h"
#include "core/time/DateTime.h"
#include "desk/common/ObjectImages.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

const char* const SDatabaseConnections = "Database connections";
const char* const SApplicationsConnected = "%d applications connected";

namespace {

// Keeps the picture's number beside the icon, since a QIcon cannot give it back; GetRowImage reads
// it from here.
constexpr int ConnectionImageRole = Qt::UserRole + 1;

QString ConnectionTimeText(double moment) {
    // A zero or negative moment means no time and leaves the cell empty.
    if (moment <= 0) return {};
    return QString::fromStdString(FormatDateTime("yyyy-mm-dd hh:nn:ss", moment));
}

} // namespace

TfrmDatabaseConnections::TfrmDatabaseConnections(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName("frmDatabaseConnections");
    setWindowTitle(SDatabaseConnections);
    lvApplications = new QTreeWidget(this);
    lvApplications->setObjectName("lvApplications");
    lvApplications->setHeaderLabels({"Application", "Host", "Address", "Type", "User", "Connections",
                                     "I/O operations", "CPU", "Login time", "Last query time"});
    lvApplications->setRootIsDecorated(false);
    lvApplications->setIconSize(QSize(16, 16));
    lvApplications->setSelectionMode(QAbstractItemView::SingleSelection);
    // Show fits the columns to their contents; a stretched last section would not keep its fitted
    // width.
    lvApplications->header()->setStretchLastSection(false);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(RefreshInterval);
    QObject::connect(Timer1, &QTimer::timeout, this, [this] { Refresh(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(lvApplications);
    layout->addWidget(StatusBar1);
    resize(900, 300);
    // The size must be set before this, as rect() supplies half of it. On an available area of
    // 1920 by 1040 at the origin the centres are (959, 519) and (449, 149), so the window goes to
    // (510, 370).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmDatabaseConnections::StartMonitoring() {
    // The timer first fires a full interval after its start, so without this call the table would
    // stay empty for ten seconds.
    Refresh();
    Timer1->start();
}

void TfrmDatabaseConnections::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer already runs if StartMonitoring was called before the window was shown; the test
    // spares a second read.
    if (!Timer1->isActive()) StartMonitoring();
}

void TfrmDatabaseConnections::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    Timer1->stop();
}

int TfrmDatabaseConnections::ApplicationImage(const std::string& application) {
    if (application == sProductName) return 93;
    if (application == "(Console)" || application == "(Service)") return 94;
    return 95;
}

void TfrmDatabaseConnections::Refresh() {
    // A modal loop inside a refresh (an error box of the storage) must not start another.
    if (FRefreshing) return;
    FRefreshing = true;
    // The destructor clears the flag on every way out, exceptions included. Left set, it would
    // turn all later refreshes into no-ops.
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FRefreshing};
    Query();
    Show();
}

// Ends in one of three ways: new rows; the old rows with an empty FError, when the storage is busy
// or in a transaction; or a text in FError. FRows is assigned only after ReadLive has returned, so
// a failed read leaves the old rows in place.
void TfrmDatabaseConnections::Query() {
    FError.clear();
    try {
        // A storage of another kind has no connection table to read here and is reported like a
        // missing connection.
        auto* storage = dynamic_cast<TOBADOStorage*>(&DatabaseClient().GetStorage());
        if (!storage) throw std::runtime_error("Connection to server is not established");
        // Busy with the program's own work (or another thread's): the last result stays.
        if (!storage->TryLockStorage()) return;
        // Errors of the read are caught inside the locked part, so that control always reaches the
        // unlock below.
        try {
            // A transaction of this thread is under way (a modal loop inside a save): not ours to use.
            if (!storage->GetConnection().InTransaction()) {
                storage->CheckConnection();
                FRows = TClientProcessTable(storage->GetConnection()).ReadLive();
            }
        } catch (const std::exception& e) {
            FError = e.what();
        }
        // A failure to unlock is dropped, so it does not replace the result or the error already
        // recorded.
        try {
            storage->UnlockStorage();
        } catch (...) {}
    } catch (const std::exception& e) {
        FError = e.what();
    }
}

void TfrmDatabaseConnections::Show() {
    lvApplications->clear();
    QPalette palette = StatusBar1->palette();
    // On an error the table stays empty and the bar turns red. FRows is not touched, so the rows
    // return with the next refresh that has no error.
    if (!FError.empty()) {
        StatusBar1->setAutoFillBackground(true);
        palette.setColor(QPalette::Window, Qt::red);
        palette.setColor(QPalette::WindowText, Qt::white);
        StatusBar1->setPalette(palette);
        StatusBar1->showMessage(QString("Error: %1").arg(QString::fromStdString(FError)));
        return;
    }
    StatusBar1->setAutoFillBackground(false);
    // An empty palette removes the red and white set by an earlier error and lets the bar inherit
    // its colours again.
    StatusBar1->setPalette(QPalette());
    // Painting is held back while rows are added, so that the table is not redrawn for each one.
    lvApplications->setUpdatesEnabled(false);
    for (const TClientProcessRow& row : FRows) {
        const QStringList texts = {QString::fromStdString(row.Identity.Application).trimmed(),
                                   QString::fromStdString(row.Identity.Host).trimmed(),
                                   QString::fromStdString(row.Identity.Address).trimmed(),
                                   QString::fromStdString(row.Identity.Type).trimmed(),
                                   QString::fromStdString(row.Identity.User).trimmed(),
                                   QString::number(row.Figures.Connections),
                                   QString::number(row.Figures.IoOperations),
                                   QString::number(row.Figures.CpuMilliseconds),
                                   ConnectionTimeText(row.LoginTime),
                                   ConnectionTimeText(row.LastActivity)};
        auto* item = new QTreeWidgetItem(lvApplications, texts);
        const int image = ApplicationImage(row.Identity.Application);
        item->setIcon(0, ImageIcon(image));
        item->setData(0, ConnectionImageRole, image);
        // Columns 5 to 7 hold the connections, I/O operations and CPU figures; numbers line up on
        // the right.
        for (int column = 5; column <= 7; ++column)
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    lvApplications->setUpdatesEnabled(true);
    for (int column = 0; column < ColumnCount; ++column)
        lvApplications->resizeColumnToContents(column);
    // The placeholder is replaced as plain text, not by a printf call: three rows give "3
    // applications connected".
    StatusBar1->showMessage(QString(SApplicationsConnected).replace("%d", QString::number(FRows.size())));
}

int TfrmDatabaseConnections::GetRowCount() const {
    return lvApplications->topLevelItemCount();
}

QString TfrmDatabaseConnections::GetCellText(int row, int column) const {
    const QTreeWidgetItem* item = lvApplications->topLevelItem(row);
    // topLevelItem returns null for a row out of range, which gives an empty text.
    return item ? item->text(column) : QString();
}

int TfrmDatabaseConnections::GetRowImage(int row) const {
    const QTreeWidgetItem* item = lvApplications->topLevelItem(row);
    // The value -1 stands for no such row and cannot clash with a picture number, as those are 93
    // to 95.
    return item ? item->data(0, ConnectionImageRole).toInt() : -1;
}

QString TfrmDatabaseConnections::GetStatusText() const {
    return StatusBar1->currentMessage();
}

} // namespace kord
