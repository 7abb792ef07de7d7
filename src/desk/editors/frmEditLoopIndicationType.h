#pragma once
// The editor of a loop indication type: its name, and a preview of each of its three state looks
// (normal, shorted, broken) with a button that opens that look's own editor, which applies on its own.
#include "desk/editors/frmEditModelObject.h"

#include <array>

class QGroupBox;
class QPushButton;

namespace kord {

class TframePreviewLoopStateIndication;
class TLoopStateIndicationType;

class TfrmEditLoopIndicationType : public TfrmEditModelObject {
public:
    explicit TfrmEditLoopIndicationType(QWidget* parent = nullptr);

    // Any of the three buttons: the editor of the state look the button carries.
    void btnChangeNormalClick(QPushButton* button);
    // The state look the button carries; none before an object is read.
    TLoopStateIndicationType* ButtonState(const QPushButton* button) const;

    QGroupBox* gbNormal = nullptr;
    QGroupBox* gbShorten = nullptr;
    QGroupBox* gbBroken = nullptr;
    TframePreviewLoopStateIndication* framePreviewNormal = nullptr;
    TframePreviewLoopStateIndication* framePreviewShorten = nullptr;
    TframePreviewLoopStateIndication* framePreviewBroken = nullptr;
    QPushButton* btnChangeNormal = nullptr;
    QPushButton* btnChangeShorten = nullptr;
    QPushButton* btnChangeBroken = nullptr;

protected:
    void ReadObject() override;

private:
    // By input mode: normal, shorted, broken.
    std::array<TLoopStateIndicationType*, 3> FStates{};
};

} // namespace kord
