#pragma once
// Picks a reader from the hardware tree: OK (or a double click on a node) answers the selected reader.
// The tree follows no notifications and announces nothing; its owner may narrow what it shows.
#include <QtWidgets/QDialog>

class QPushButton;

namespace kord {

class TframeHardwareView;
class TReader;

class TfrmSelectReader : public QDialog {
public:
    explicit TfrmSelectReader(QWidget* parent = nullptr);
    ~TfrmSelectReader() override;

    // The selected tree object when it is a reader; none otherwise.
    TReader* SelectedReader() const;

    TframeHardwareView* frameHardwareView1 = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kord
