#pragma once
// The editor of one state look of a loop indication type: the border colour, blinking, drawing along
// the item's polyline and the icon. Every control edits a copy of the look that the preview shows; only
// an apply hands it to the stored look, so Cancel leaves that as it was. The name is not edited here.
#include "desk/editors/frmEditModelObject.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace kord {

class TColorBox;
class TframePreviewLoopStateIndication;
class TLoopStateIndicationType;

class TfrmEditLoopStateIndicationType : public TfrmEditModelObject {
public:
    explicit TfrmEditLoopStateIndicationType(QWidget* parent = nullptr);
    ~TfrmEditLoopStateIndicationType() override;

    // The look as edited.
    TLoopStateIndicationType* GetEditedLook() const { return FCopy; }

    void cbColorChange();
    void cbBlinkingClick();
    void cbPolylineClick();
    void btnImportClick();
    void btnExportClick();
    void btnClearClick();
    // What Import and Export do with the file the operator chose; a failure is shown and answers false.
    bool ImportIcon(const QString& fileName);
    bool ExportIcon(const QString& fileName);

    TColorBox* cbColor = nullptr;
    QGroupBox* gbPreview = nullptr;
    TframePreviewLoopStateIndication* framePreviewLoopStateIndication1 = nullptr;
    QGroupBox* gbChangeIcon = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnClear = nullptr;
    QCheckBox* cbBlinking = nullptr;
    QCheckBox* cbPolyline = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    // The copy changed through the control: the preview follows and the change is recorded.
    void CopyChanged(QObject* control);

    TLoopStateIndicationType* FCopy = nullptr;
};

} // namespace kord
