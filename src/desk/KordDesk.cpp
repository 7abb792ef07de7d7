// The operator's desktop program.
#include "core/model/ModelStrings.h"
#include "desk/common/GUIApplication.h"

#include <QtWidgets/QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QString::fromUtf8(kord::sProductName));
    return kord::RunGUIApplication();
}
