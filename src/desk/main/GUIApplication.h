#pragma once
// The desktop program's application object and program block. Start checks the environment, shows the
// splash, takes the single-instance guard, logs the operator on, connects, installs the client proxies
// and loads the model in one transaction; Run runs the message loop while the main window is open; the
// destructor shuts down in the reverse order (forms, proxies, queued notifications, database). Everything
// runs on the main thread.
#include <QtCore/QPointer>

#include <memory>
#include <string>

class QWidget;

namespace kord {

class TCardActivationProxy;
class TCardDeactivationProxy;
class TDeviceSearcherProxy;
class TMainThreadDispatcher;
class TSingleProcess;
class TfrmSplash;

extern const char* const SCannotLoadData;
extern const char* const SApplicationInitializationError;

class TGUIApplication {
public:
    // dataSource: the database the operator logs on to; empty means the registry's "DatabaseServer".
    explicit TGUIApplication(std::string dataSource = {});
    ~TGUIApplication();
    TGUIApplication(const TGUIApplication&) = delete;
    TGUIApplication& operator=(const TGUIApplication&) = delete;

    // Raises on any failure; leaves Started clear when the program is to end without an error box.
    void Start();
    // Frees the splash and runs the message loop until the main window closes (at once without one).
    void Run();

    bool GetStarted() const { return Started; }
    // The program's exit status when it ends without an error.
    int GetExitCode() const { return FExitCode; }
    // The application's main form: the message loop runs while it is open.
    void SetMainWindow(QWidget* window);
    void SetSplashStatus(const std::string& text);

    bool Started = false;
    std::shared_ptr<TDeviceSearcherProxy> DeviceSearcherProxy;
    std::shared_ptr<TCardActivationProxy> CardActivationProxy;
    std::shared_ptr<TCardDeactivationProxy> CardDeactivationProxy;
    std::unique_ptr<TSingleProcess> SingleProcess;
    std::string DataSource;

private:
    // False when the operator cancelled.
    bool Logon();
    void LoadData();
    void RestoreDesktop();
    void BuildDefaultDesktop();
    void FreeForms();
    void ReleaseProxies();
    void Disconnect();

    std::unique_ptr<TMainThreadDispatcher> FDispatcher;
    QPointer<TfrmSplash> FSplash;
    QPointer<QWidget> FMainWindow;
    int FExitCode = 0;
    // The drivers this program registered for itself (a host program may have registered them).
    bool FDriversStarted = false;
};

// The application object while the program block runs.
extern TGUIApplication* GUIApp;

// The program block: runs the desktop program in the QApplication that exists and answers the exit
// status. A failure shows one error box (after the application object has shut down) and answers 1.
int RunGUIApplication(const std::string& dataSource = {});

} // namespace kord
