#include "desk/main/GUIApplication.h"

#include "core/database/OBClient.h"
#include "core/database/base/OBCommon.h"
#include "core/database/base/OBException.h"
#include "core/database/objects/OBTransaction.h"
#include "core/events/CardActivationProxy.h"
#include "core/events/CardDeactivationProxy.h"
#include "core/hardware/DeviceSearcherProxy.h"
#include "core/model/ModelStrings.h"
#include "core/model/Root.h"
#include "core/registry/KordRegistry.h"
#include "core/reports/DesktopConfiguration.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/UnpluggedUnitsNode.h"
#include "desk/main/frmDebugWindow.h"
#include "desk/main/frmLogin.h"
#include "desk/main/frmMain.h"
#include "desk/main/frmSplash.h"
#include "link/families/FamilyDrivers.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "rtl/ObjectHistory.h"
#include "rtl/SingleProcess.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <exception>
#include <utility>

namespace kord {

const char* const SCannotLoadData = "Cannot load data from database";
const char* const SApplicationInitializationError = "Application initialization error";

namespace {

const char* const SAuthorization = "Authorization...";
const char* const SConnectingToDatabase = "Connecting to database...";
const char* const SLoadingData = "Loading data...";
const char* const SAllDataIsLoaded = "All data is loaded.";
const char* const SErrorCaption = "Error";
// With the product name, what makes the single-instance guard's lock file; the same in every copy.
const char* const SingleProcessIdentifier = "6b1f0e52c9d84a37a0f3e2d5c7b91846";

// The hourglass for a scope, restored however the scope is left.
class TStartWaitCursor {
public:
    TStartWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TStartWaitCursor() { QApplication::restoreOverrideCursor(); }
    TStartWaitCursor(const TStartWaitCursor&) = delete;
    TStartWaitCursor& operator=(const TStartWaitCursor&) = delete;
};

QString ProductName() {
    return QString::fromUtf8(sProductName);
}

} // namespace

TGUIApplication* GUIApp = nullptr;

TGUIApplication::TGUIApplication(std::string dataSource) : DataSource(std::move(dataSource)) {
    GUIApp = this;
    CreateUnpluggedUnitsNode();
}

TGUIApplication::~TGUIApplication() {
    FreeForms();
    // The configurations it kept go with the model.
    DesktopStorage().Reset();
    ReleaseProxies();
    Disconnect();
    SingleProcess.reset();
    FreeUnpluggedUnitsNode();
    if (GUIApp == this) GUIApp = nullptr;
}

void TGUIApplication::Start() {
    if (!IsNonUnicodeLanguageCompatible()) {
        ShowErrorBox(GetNonUnicodeIncompatibilityError(), SErrorCaption);
        FExitCode = 1;
        return;
    }
    // Announcements of the storage's threads reach the windows on this thread from the first connect on.
    FDispatcher = std::make_unique<TMainThreadDispatcher>();
    FSplash = new TfrmSplash();
    FSplash->show();
    FSplash->repaint();
    SingleProcess = std::make_unique<TSingleProcess>(sProductName, SingleProcessIdentifier);
    if (!Logon()) return;
    {
        TStartWaitCursor wait;
        DeviceSearcherProxy = TDeviceSearcherProxy::Create();
        CardActivationProxy = TCardActivationProxy::Create();
        CardDeactivationProxy = TCardDeactivationProxy::Create();
        LoadData();
    }
    Started = true;
}

void TGUIApplication::SetMainWindow(QWidget* window) {
    FMainWindow = window;
}

void TGUIApplication::SetSplashStatus(const std::string& text) {
    if (FSplash) FSplash->SetStatus(text);
}

// A login of the registry with its stored password (honoured only from a file its owner alone can read)
// logs on without asking. Otherwise the dialog asks, with the registry's login filled in; a refused logon
// says so and asks again.
bool TGUIApplication::Logon() {
    const auto registry = KordRegistry().Data();
    std::string login = registry->DefaultLogin;
    std::string password = registry->DefaultPassword;
    bool ask = login.empty() || password.empty();
    for (;;) {
        if (ask) {
            SetSplashStatus(SAuthorization);
            if (!ShowLogonDialog(login, password, true)) return false;
        }
        SetSplashStatus(SConnectingToDatabase);
        SetDatabaseApplicationName(sProductName);
        try {
            DatabaseClient().Connect(login, password, DataSource);
            return true;
        } catch (const TOBException& e) {
            if (e.Code() != ecBadLogin) throw;
            Trace("Logon refused for \"" + login + "\"", tlInformation);
            QMessageBox::warning(nullptr, ProductName(), QString::fromUtf8(e.what()));
            password.clear();
            ask = true;
        }
    }
}

void TGUIApplication::LoadData() {
    // Before the model loads: every device takes its model's driver, which names it, counts its elements
    // and places new devices (the desktop drives no hardware: no connection manager).
    if (!Drivers) {
        StartDriverUnit(nullptr);
        InstallFamilyDrivers(*Drivers);
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
        FDriversStarted = true;
    }
    TOBStorage& storage = DatabaseClient().GetStorage();
    try {
        TOBTransactionScope transaction(storage);
        SetSplashStatus(SLoadingData);
        Root().Initialize(storage);
        SetSplashStatus(SAllDataIsLoaded);
        transaction.Commit();
    } catch (...) {
        TraceException(SApplicationInitializationError);
        throw Exception(SCannotLoadData);
    }
    // A logon name without an operator account ends the start with its own message: it gets no rights.
    OperatorRights().LoadUserPermissions();
}

void TGUIApplication::Run() {
    if (!FMainWindow) {
        delete FSplash;
        return;
    }
    RestoreDesktop();
    FMainWindow->show();
    // The service engineers' window, when the registry asks for it; the program runs on without it.
    try {
        TfrmDebugWindow::Open(FMainWindow);
    } catch (...) {
        TraceException("Debug window creation error");
    }
    QApplication::exec();
}

// The workstation's stored desktop; on its first start the default one, stored at once so that the
// next start brings it back.
void TGUIApplication::RestoreDesktop() {
    TDesktopStorage& storage = DesktopStorage();
    const bool stored =
        DesktopConfiguration && DesktopConfiguration->GetWindowConfigurations()->GetCount() > 0;
    if (stored) {
        storage.SetEnabled(true);
        storage.Restore();
    } else {
        BuildDefaultDesktop();
        storage.SetEnabled(true);
        storage.Save();
    }
    delete FSplash;
}

void TGUIApplication::BuildDefaultDesktop() {
    // The first start fills the screen, also where no window manager maximises windows.
    if (const QScreen* screen = FMainWindow->screen()) FMainWindow->setGeometry(screen->availableGeometry());
    FMainWindow->showMaximized();
    if (frmMain) frmMain->GetMdiArea()->tileSubWindows();
    if (FSplash) FSplash->hide();
}

void TGUIApplication::FreeForms() {
    delete FSplash;
    for (;;) {
        const auto forms = QApplication::topLevelWidgets();
        if (forms.isEmpty()) break;
        delete forms.first();
    }
}

// The proxies delete their remote calls from the database, so they go while it is connected.
void TGUIApplication::ReleaseProxies() {
    DeviceSearcherProxy.reset();
    if (CardActivationProxy &&
        GetCardActivator().get() == static_cast<ICardActivator*>(CardActivationProxy.get()))
        SetCardActivator(nullptr);
    CardActivationProxy.reset();
    if (CardDeactivationProxy &&
        GetCardDeactivator().get() == static_cast<ICardDeactivator*>(CardDeactivationProxy.get()))
        SetCardDeactivator(nullptr);
    CardDeactivationProxy.reset();
}

// What the history and the queued notifications keep alive is released while its storage still exists.
// The locks in the system's order: window notifier, then database client.
void TGUIApplication::Disconnect() {
    WindowNotifier().GetHistory().Clear();
    FDispatcher.reset();
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    if (!client.Locked()) return;
    Root().Reset();
    if (std::exchange(FDriversStarted, false)) EndDriverUnit();
    try {
        DatabaseClient().Disconnect();
    } catch (...) {
        TraceException("Disconnect error");
    }
}

int RunGUIApplication(const std::string& dataSource) {
    InitThreadLocale();
    std::string error;
    int exitCode = 1;
    try {
        TGUIApplication application(dataSource);
        application.Start();
        if (application.GetStarted()) {
            application.SetMainWindow(new TfrmMain());
            application.Run();
        }
        exitCode = application.GetExitCode();
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error.empty()) return exitCode;
    Trace("KordDesk: " + error, tlError);
    ShowErrorBox(error);
    return 1;
}

} // namespace kord
