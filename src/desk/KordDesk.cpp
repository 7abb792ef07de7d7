// The operator's desktop program.
#include "core/model/ModelStrings.h"
#include "desk/main/GUIApplication.h"
#include "rtl/SoftwareVersion.h"

#include <QtWidgets/QApplication>

#include <cstring>
#include <iostream>

namespace {

// Writes to standard output, so the text can be piped. The adjacent literals are joined into one
// string, so the line breaks come from the escapes inside them, not from the source lines.
void PrintHelp() {
    std::cout
        << "KordDesk " << kord::SoftwareVersionText
        << ": the operator's desktop program of the access-control and time-and-attendance system.\n"
           "It logs the operator on (with \"DefaultLogin\" and \"DefaultPassword\" of the registry file\n"
           "when that file is readable by its owner alone, else through its logon window), loads the\n"
           "model from the database and shows the main window.\n"
           "\n"
           "Usage: KordDesk [--help | --version] [Qt options]\n"
           "  --help               this text\n"
           "  --version            the version\n"
           "  -display NAME        the X display (else $DISPLAY)\n"
           "  -platform NAME       Qt's platform plugin: xcb, wayland, offscreen (else $QT_QPA_PLATFORM)\n"
           "  -style NAME          Qt's widget style\n"
           "\n"
           "Database: \"DatabaseServer\" in the registry file names it: empty or \"(local)\" for the\n"
           "embedded database (Tessornet.db in the data folder), \"sqlite:/path/file.db\", or a\n"
           "PostgreSQL URI \"postgresql://user@host/database\".\n"
           "\n"
           "Environment:\n"
           "  KORD_REGISTRY          the registry file (else /etc/kord/registry.ini, else\n"
           "                         ~/.config/kord/registry.ini)\n"
           "  KORD_DATA_DIR          the data folder (else /var/lib/kord when writable, else\n"
           "                         ~/.local/share/kord): the embedded database and the trace files\n"
           "  KORD_SECRET_KEY_FILE   the key that seals stored secrets (else secret.key beside the\n"
           "                         registry file)\n"
           "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM   where the windows go\n"
           "  LANG, LC_ALL           the locale, whose character set must be UTF-8\n"
           "\n"
           "Registry value it reads besides: \"SerialDeviceEnabled\" (devices on serial lines offered).\n"
           "Exit status: 0 when the operator closes the main window or cancels the\n"
           "logon, 1 on an error.\n";
}

} // namespace

// Runs in two stages: options that are answered at once, then the Qt application, whose result
// becomes the exit status.
int main(int argc, char** argv) {
    // Answered before Qt starts: it needs no display for them.
    for (int i = 1; i < argc; ++i) {
        // Arguments are compared whole and from left to right, and the first match ends the
        // program: with --version --help the version is printed. Whatever matches neither option
        // stays in argv for Qt.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "KordDesk " << kord::SoftwareVersionText << std::endl;
            return 0;
        }
    }
    // QApplication keeps references to argc and argv, which must therefore outlive it, as main's
    // own parameters do. It also has to exist before the first widget is made.
    QApplication application(argc, argv);
    // Set before the GUI runs, so that windows made there already find the name.
    QApplication::setApplicationDisplayName(QString::fromUtf8(kord::sProductName));
    // The application object lives through this call and is destroyed after it returns.
    return kord::RunGUIApplication();
}
