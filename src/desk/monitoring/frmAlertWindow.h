#pragma once
// The window of one alert: its text in red, in the configured alert font, on top of every window, and
// "Confirm", which writes the confirmation onto the alert's event. However it closes, its alert is no
// longer shown; the window deletes itself.
#include <QtWidgets/QWidget>

class QPushButton;
class QTextEdit;

namespace kord {

class TAlert;

extern const char* const SAlertWindowCaption; // "Alert"

class TfrmAlertWindow : public QWidget {
public:
    explicit TfrmAlertWindow(QWidget* parent = nullptr);
    ~TfrmAlertWindow() override;

    TAlert* GetAlert() const { return FAlert; }
    // Shows the alert (not owned) instead of the one shown; marks them shown and not shown.
    void SetAlert(TAlert* alert);
    // Writes the confirmation in a transaction of its own and closes; without a database connection it
    // only closes. A failed write raises and leaves the window open.
    void Confirm();

    QTextEdit* Memo1 = nullptr;
    QPushButton* btConfirm = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitToText();
    // The memo fills the window above the Confirm button, which is centred.
    void PlaceControls();

    TAlert* FAlert = nullptr;
};

} // namespace kord
