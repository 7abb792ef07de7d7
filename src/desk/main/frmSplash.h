#pragma once
// The splash window shown from start-up until the desktop is up: the product's picture with a status
// line that each start-up step updates and paints at once, while the main thread is still busy.
#include <QtWidgets/QWidget>

#include <string>

class QLabel;

namespace kord {

class TfrmSplash : public QWidget {
public:
    TfrmSplash();

    void SetStatus(const std::string& text);

    QLabel* Image = nullptr;
    QLabel* lblStatus = nullptr;
};

} // namespace kord
