/*
 * Edits one state look through a private copy, FCopy, which the preview draws from. A read assigns
 * the stored look to the copy and sets the controls from it. Each control's handler changes the
 * copy and then calls CopyChanged, which redraws the preview and reports the change. WriteObject
 * assigns the whole copy back to the stored look. Icons are imported as BMP bytes and exported as
 * the bytes the copy holds.
 */
#include "desk/editors/frmEditLoopStateIndicationType.h"

#include "core/drawings/Loop.h"
#include "core/graphics/PersistentBitmap.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/GraphicsConversion.h"
#include "desk/common/SaveFileDialog.h"
#include "desk/controls/ColorBox.h"
#include "desk/views/frameViewLoop.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kord {

namespace {

// Builds one filter from all formats that the installed Qt image plugins can read; with just bmp
// and png it would be "Pictures (*.bmp *.png)".
QString PictureFilter() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << "*." + QString::fromLatin1(format);
    return QObject::tr("Pictures (%1)").arg(patterns.join(' '));
}

// The picture file as the bytes of a BMP file: a bitmap as it is, any other picture converted.
// Raises with the reason when the file is no picture or too large to decode.
std::vector<uint8_t> ReadAsBitmap(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QObject::tr("Cannot open %1: %2").arg(fileName, file.errorString()).toStdString());
    QImageReader reader(&file);
    // Format and size are asked for before the picture is decoded, so that the size limit can stop
    // a huge picture before memory is taken for its pixels.
    const QByteArray format = reader.format().toLower();
    const QSize size = reader.size();
    // Counts four bytes a pixel. The width is widened first because the product can exceed 32
    // bits: 40000 x 40000 x 4 is 6,400,000,000.
    if (!size.isValid() || qint64(size.width()) * size.height() * 4 > MaxDecodedPictureBytes)
        throw Exception(QObject::tr("Cannot read %1: %2")
                            .arg(fileName, reader.canRead() ? QObject::tr("the picture is too large")
                                                            : reader.errorString())
                            .toStdString());
    // A BMP is decoded too, although its pixels are not used below: this shows that the file can
    // be read as a picture before its bytes are taken over.
    const QImage image = reader.read();
    if (image.isNull())
        throw Exception(QObject::tr("Cannot read %1: %2").arg(fileName, reader.errorString()).toStdString());
    QByteArray bytes;
    if (format == "bmp") {
        // The reader has moved the file position, so it goes back to the start to take the whole
        // file.
        file.seek(0);
        bytes = file.readAll();
    } else {
        // A bitmap keeps no transparency: the picture is drawn over white, as plans show icons.
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        {
            // The inner block ends the painter before the image is saved, so that all drawing is
            // finished by then.
            QPainter painter(&opaque);
            painter.drawImage(0, 0, image);
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        opaque.save(&buffer, "BMP");
    }
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

TfrmEditLoopStateIndicationType::TfrmEditLoopStateIndicationType(QWidget* parent)
    : TfrmEditModelObject(parent) {
    setObjectName("frmEditLoopStateIndicationType");
    setWindowTitle(tr("Edit Loop State Indication Type"));
    lblName->setText(tr("Loop state"));
    // The name is only shown. Being disabled, the field is also passed over when showEvent of the
    // base form sets the focus, and the inherited WriteObject gives back the name as it was read.
    edName->setEnabled(false);

    auto* lblColor = new QLabel(tr("Color"), tsGeneral);
    lblColor->setObjectName("lblColor");
    cbColor = new TColorBox(tsGeneral);
    cbColor->setObjectName("cbColor");
    lblColor->setBuddy(cbColor);

    gbPreview = new QGroupBox(tr("Preview"), tsGeneral);
    gbPreview->setObjectName("gbPreview");
    framePreviewLoopStateIndication1 = new TframePreviewLoopStateIndication(gbPreview);
    framePreviewLoopStateIndication1->setObjectName("framePreviewLoopStateIndication1");
    framePreviewLoopStateIndication1->setMinimumSize(80, 80);
    auto* previewLayout = new QVBoxLayout(gbPreview);
    previewLayout->addWidget(framePreviewLoopStateIndication1);

    gbChangeIcon = new QGroupBox(tr("Change icon"), tsGeneral);
    gbChangeIcon->setObjectName("gbChangeIcon");
    btnImport = new QPushButton(tr("Import"), gbChangeIcon);
    btnImport->setObjectName("btnImport");
    btnExport = new QPushButton(tr("Export"), gbChangeIcon);
    btnExport->setObjectName("btnExport");
    btnClear = new QPushButton(tr("Clear"), gbChangeIcon);
    btnClear->setObjectName("btnClear");
    auto* iconLayout = new QVBoxLayout(gbChangeIcon);
    iconLayout->addWidget(btnImport);
    iconLayout->addWidget(btnExport);
    iconLayout->addWidget(btnClear);
    iconLayout->addStretch(1);

    cbBlinking = new QCheckBox(tr("Blinking"), tsGeneral);
    cbBlinking->setObjectName("cbBlinking");
    cbPolyline = new QCheckBox(tr("Polyline"), tsGeneral);
    cbPolyline->setObjectName("cbPolyline");

    QGridLayout* grid = GetGeneralLayout();
    grid->addWidget(lblColor, 3, 0);
    grid->addWidget(cbColor, 3, 1);
    auto* pictures = new QHBoxLayout;
    pictures->addWidget(gbPreview, 1);
    pictures->addWidget(gbChangeIcon);
    grid->addLayout(pictures, 4, 0, 1, 2);
    grid->addWidget(cbBlinking, 5, 0, 1, 2);
    grid->addWidget(cbPolyline, 6, 0, 1, 2);
    resize(440, 380);

    // The form's own copy of the look, of no storage; the preview shows it.
    FCopy = TModelObject::CreateInStorage<TLoopStateIndicationType>(nullptr, std::string());
    framePreviewLoopStateIndication1->SetPreviewObject(FCopy);

    // The handlers write to FCopy, so they are connected only after it has been created.
    cbColor->SetOnChange([this] { cbColorChange(); });
    QObject::connect(cbBlinking, &QCheckBox::toggled, this, [this] { cbBlinkingClick(); });
    QObject::connect(cbPolyline, &QCheckBox::toggled, this, [this] { cbPolylineClick(); });
    QObject::connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
    QObject::connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
    QObject::connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
}

TfrmEditLoopStateIndicationType::~TfrmEditLoopStateIndicationType() {
    SetObject(nullptr);
    // The preview is a child widget, which Qt deletes after this body has run. It must let go of
    // the copy before the copy is destroyed.
    framePreviewLoopStateIndication1->SetPreviewObject(nullptr);
    // Notices of the copy's changes that still wait for delivery hold it: the last of them frees it,
    // its icon with it.
    FCopy->Destroy();
}

void TfrmEditLoopStateIndicationType::ReadObject() {
    TfrmEditModelObject::ReadObject();
    auto* look = dynamic_cast<TLoopStateIndicationType*>(GetObject());
    if (!look) return;
    // The values are assigned into the existing copy, so the preview keeps pointing to the same
    // object. That is also why it needs the explicit Refresh at the end.
    FCopy->Assign(look);
    cbColor->SetSelected(FCopy->GetColor());
    {
        // Setting the box from the look must not count as an edit: without the blocker toggled
        // would run cbBlinkingClick and through it CopyChanged.
        const QSignalBlocker blocker(cbBlinking);
        cbBlinking->setChecked(FCopy->GetIsBlinking());
    }
    {
        const QSignalBlocker blocker(cbPolyline);
        cbPolyline->setChecked(FCopy->GetIsPolyline());
    }
    framePreviewLoopStateIndication1->Refresh();
}

void TfrmEditLoopStateIndicationType::WriteObject() {
    TfrmEditModelObject::WriteObject();
    // One Assign carries colour, flags and icon together, so the handlers never need to touch the
    // stored look.
    if (auto* look = dynamic_cast<TLoopStateIndicationType*>(GetObject())) look->Assign(FCopy);
}

void TfrmEditLoopStateIndicationType::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    // Export and Clear make sense only with a picture in the copy. The argument is not consulted,
    // so both buttons are set anew on every call, whichever control changed.
    const bool picture = FCopy->GetIcon() && FCopy->GetIcon()->GetIsAssigned();
    btnExport->setEnabled(picture);
    btnClear->setEnabled(picture);
}

// Called after the copy has been altered, since the preview draws from the copy's present values.
void TfrmEditLoopStateIndicationType::CopyChanged(QObject* control) {
    framePreviewLoopStateIndication1->Refresh();
    ControlChanged(control);
}

void TfrmEditLoopStateIndicationType::cbColorChange() {
    FCopy->SetColor(cbColor->GetSelected());
    CopyChanged(cbColor);
}

void TfrmEditLoopStateIndicationType::cbBlinkingClick() {
    FCopy->SetIsBlinking(cbBlinking->isChecked());
    CopyChanged(cbBlinking);
}

void TfrmEditLoopStateIndicationType::cbPolylineClick() {
    FCopy->SetIsPolyline(cbPolyline->isChecked());
    CopyChanged(cbPolyline);
}

// The file is read and converted in full before SetData is called, so a file that fails leaves the
// copy's icon as it was. Neither the preview nor the change record is touched then.
bool TfrmEditLoopStateIndicationType::ImportIcon(const QString& fileName) {
    try {
        FCopy->GetIcon()->SetData(ReadAsBitmap(fileName));
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
        return false;
    }
    CopyChanged(btnImport);
    return true;
}

bool TfrmEditLoopStateIndicationType::ExportIcon(const QString& fileName) {
    const std::vector<uint8_t>& picture = FCopy->GetIcon()->GetData();
    // QSaveFile writes to a temporary file and replaces the target only in commit. If opening,
    // writing or committing fails, a file that already has this name keeps its old content.
    QSaveFile file(fileName);
    // The conditions run in this order and stop at the first failure, so commit is reached only
    // after every byte has been accepted.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(picture.data()), static_cast<qint64>(picture.size())) !=
            static_cast<qint64>(picture.size()) ||
        !file.commit()) {
        ShowErrorBox(tr("Cannot write %1: %2").arg(fileName, file.errorString()).toStdString());
        return false;
    }
    return true;
}

void TfrmEditLoopStateIndicationType::btnImportClick() {
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Import"), {}, PictureFilter());
    if (!fileName.isEmpty()) ImportIcon(fileName);
}

void TfrmEditLoopStateIndicationType::btnExportClick() {
    // Without a picture there is nothing to write, so the operator is not asked for a file name.
    if (!FCopy->GetIcon()->GetIsAssigned()) return;
    const QString fileName =
        QFileDialog::getSaveFileName(this, tr("Export"), "icon.bmp", tr("Bitmaps (*.bmp)"));
    if (!fileName.isEmpty()) ExportIcon(TSaveFileDialog::WithDefaultExtension(fileName, "bmp"));
}

void TfrmEditLoopStateIndicationType::btnClearClick() {
    // Empty data takes the picture out of the copy only; the stored look keeps its icon until an
    // apply.
    FCopy->GetIcon()->SetData({});
    CopyChanged(btnClear);
}

} // namespace kord
