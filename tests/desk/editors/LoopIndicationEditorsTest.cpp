// The loop indication editors on each engine: the type's editor previews its three state looks and opens
// each look's editor, which edits a copy of the look: Cancel leaves the stored look as it was, OK
// stores it at once, and Export writes the picture as edited. Another workstation reads what is stored.
#include "desk/editors/EditorFixture.h"

#include "core/drawings/Loop.h"
#include "core/graphics/PersistentBitmap.h"
#include "core/hardware/Input.h"
#include "desk/controls/ColorBox.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frmEditLoopIndicationType.h"
#include "desk/editors/frmEditLoopStateIndicationType.h"
#include "desk/views/frameViewLoop.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <optional>

using namespace kord;
using namespace kord::test;

namespace {

constexpr TColor Blue = 0xFF0000;
constexpr TColor Red = 0x0000FF;

class LoopIndicationEditorsTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(FFiles.isValid());
        Change([&] { FType = TModelObject::Create<TLoopIndicationType>(LoopIndicationTypes, "Perimeter"); });
        FNormal = FType->GetStateIndicationType(imNormal);
    }
    // A picture file: red with a blue corner, so that a changed pixel shows.
    QString PictureFile(const char* name, const char* format) {
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.setPixelColor(0, 0, Qt::blue);
        const QString path = FFiles.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    template <class Fn>
    void Stored(const TLoopStateIndicationType* look, Fn&& check) {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TLoopStateIndicationType* stored = other.LoadIn(look);
        ASSERT_NE(stored, nullptr);
        ASSERT_NE(stored->GetIcon(), nullptr);
        check(*stored);
    }
    static int Select(QComboBox* list, const QString& text) {
        const int index = list->findText(text);
        list->setCurrentIndex(index);
        return index;
    }

    QTemporaryDir FFiles;
    TLoopIndicationType* FType = nullptr;
    TLoopStateIndicationType* FNormal = nullptr;
};

} // namespace

// Changing colour, icon and polyline and then cancelling leaves the stored look, and the type's preview
// shows it; a colour changed with OK is stored at once, without the type's own apply.
TEST_F(LoopIndicationEditorsTest, CancelLeavesTheStoredLookAndOkStoresItAtOnce) {
    EXPECT_EQ(EditorNameFor(FType), "TfrmEditLoopIndicationType");
    EXPECT_EQ(EditorNameFor(FNormal), "TfrmEditLoopStateIndicationType");
    const TColor stored = FNormal->GetColor();
    const QString icon = PictureFile("icon.png", "PNG");
    TfrmEditLoopIndicationType editor;
    editor.SetObject(FType);
    EXPECT_EQ(editor.gbNormal->title(), "Normal");
    EXPECT_EQ(editor.gbShorten->title(), "Shorted");
    EXPECT_EQ(editor.gbBroken->title(), "Broken");
    EXPECT_EQ(editor.framePreviewNormal->GetObject(), FNormal);
    EXPECT_EQ(editor.ButtonState(editor.btnChangeBroken), FType->GetStateIndicationType(imBroken));
    EXPECT_EQ(editor.framePreviewNormal->GetDrawnColor(), stored);

    TModalDriver driver;
    bool shown = false;
    driver.Then([&](QDialog& dialog) {
        auto* look = dynamic_cast<TfrmEditLoopStateIndicationType*>(&dialog);
        ASSERT_NE(look, nullptr);
        shown = true;
        EXPECT_EQ(look->edName->text(), "Normal");
        EXPECT_FALSE(look->edName->isEnabled());
        EXPECT_EQ(look->cbColor->GetSelected(), stored);
        Select(look->cbColor, "Blue");
        EXPECT_TRUE(look->ImportIcon(icon));
        look->cbPolyline->click();
        EXPECT_EQ(look->framePreviewLoopStateIndication1->GetDrawnColor(), Blue) << "the preview follows";
        EXPECT_EQ(look->GetEditedLook()->GetIcon()->GetIsAssigned(), true);
        ClickLater(look->btnCancel);
    });
    editor.btnChangeNormal->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(FNormal->GetColor(), stored);
    EXPECT_FALSE(FNormal->GetIcon()->GetIsAssigned());
    EXPECT_FALSE(FNormal->GetIsPolyline());
    EXPECT_EQ(editor.framePreviewNormal->GetDrawnColor(), stored);
    Stored(FNormal, [&](const TLoopStateIndicationType& look) {
        EXPECT_EQ(look.GetColor(), stored);
        EXPECT_FALSE(look.GetIcon()->GetIsAssigned());
        EXPECT_FALSE(look.GetIsPolyline());
    });

    driver.Then([&](QDialog& dialog) {
        auto* look = dynamic_cast<TfrmEditLoopStateIndicationType*>(&dialog);
        ASSERT_NE(look, nullptr);
        Select(look->cbColor, "Red");
        ClickLater(look->btnOk);
    });
    editor.btnChangeNormal->click();
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(driver.Boxes.empty());
    EXPECT_TRUE(ProcessEventsUntil([&] { return editor.framePreviewNormal->GetDrawnColor() == Red; }));
    EXPECT_FALSE(editor.btnApply->isEnabled()) << "the look's apply is not the type's";
    editor.SetObject(nullptr);
    Stored(FNormal, [](const TLoopStateIndicationType& look) { EXPECT_EQ(look.GetColor(), Red); });
}

// Export writes the picture as edited, an import not yet applied included; Clear empties it and leaves
// nothing to export. A file that is no picture is refused with a message and changes nothing.
TEST_F(LoopIndicationEditorsTest, ExportWritesThePictureAsEdited) {
    const QString bitmap = PictureFile("icon.bmp", "BMP");
    const QString png = PictureFile("icon.png", "PNG");
    const QString text = FFiles.filePath("notes.txt");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    TfrmEditLoopStateIndicationType editor;
    editor.SetObject(FNormal);
    EXPECT_FALSE(editor.btnExport->isEnabled()) << "no picture yet";

    for (const QString& source : {bitmap, png}) {
        SCOPED_TRACE(source.toStdString());
        ASSERT_TRUE(editor.ImportIcon(source));
        EXPECT_TRUE(editor.btnExport->isEnabled());
        const QString exported = FFiles.filePath("exported.bmp");
        ASSERT_TRUE(editor.ExportIcon(exported));
        const QImage written(exported, "BMP");
        ASSERT_FALSE(written.isNull());
        EXPECT_EQ(written.size(), QSize(12, 8));
        EXPECT_EQ(written.pixelColor(0, 0), QColor(Qt::blue));
        EXPECT_EQ(written.pixelColor(5, 5), QColor(Qt::red));
        EXPECT_FALSE(FNormal->GetIcon()->GetIsAssigned()) << "nothing is stored before the apply";
    }

    TModalDriver driver;
    EXPECT_FALSE(editor.ImportIcon(text));
    ASSERT_EQ(driver.Boxes.size(), 1u);
    EXPECT_NE(driver.Boxes[0].Text.find("notes.txt"), std::string::npos) << driver.Boxes[0].Text;
    EXPECT_TRUE(editor.GetEditedLook()->GetIcon()->GetIsAssigned()) << "the refused file changed nothing";

    editor.ApplyChanges();
    const std::vector<uint8_t> applied = editor.GetEditedLook()->GetIcon()->GetData();
    Stored(FNormal,
           [&](const TLoopStateIndicationType& look) { EXPECT_EQ(look.GetIcon()->GetData(), applied); });

    editor.btnClear->click();
    EXPECT_FALSE(editor.GetEditedLook()->GetIcon()->GetIsAssigned());
    EXPECT_FALSE(editor.btnExport->isEnabled());
    EXPECT_FALSE(editor.btnClear->isEnabled());
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(FNormal,
           [](const TLoopStateIndicationType& look) { EXPECT_FALSE(look.GetIcon()->GetIsAssigned()); });
}

// The colour box names its colours; "None" and a custom colour reach the look, and a custom colour the
// operator cancels keeps the previous choice. Blinking is stored with the colour.
TEST_F(LoopIndicationEditorsTest, TheColourBoxGivesNamedNoneAndCustomColours) {
    TfrmEditLoopStateIndicationType editor;
    editor.SetObject(FNormal);
    TColorBox& box = *editor.cbColor;
    EXPECT_EQ(box.itemText(0), "Custom...");
    EXPECT_EQ(TColorBox::ColorName(Red), "Red");
    EXPECT_EQ(TColorBox::ColorName(clWindow), "Window");
    std::optional<QColor> answer;
    box.SetAskColor([&](const QColor&) { return answer; });

    struct TCase {
        QString Choice;
        std::optional<QColor> Answer;
        TColor Expected;
    };
    const TCase cases[] = {
        {"None", std::nullopt, clNone},
        {"Custom...", QColor(1, 2, 3), 0x030201},
        {"Window", std::nullopt, clWindow},
        {"Custom...", std::nullopt, clWindow}, // cancelled
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Choice.toStdString());
        answer = c.Answer;
        ASSERT_GE(Select(&box, c.Choice), 0);
        EXPECT_EQ(box.GetSelected(), c.Expected);
        EXPECT_EQ(editor.GetEditedLook()->GetColor(), c.Expected);
    }
    answer = QColor(10, 20, 30);
    ASSERT_GE(Select(&box, "Custom..."), 0);
    editor.cbBlinking->click();
    EXPECT_TRUE(editor.btnApply->isEnabled());
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(FNormal, [](const TLoopStateIndicationType& look) {
        EXPECT_EQ(look.GetColor(), 0x1E140A);
        EXPECT_TRUE(look.GetIsBlinking());
    });

    // A stored colour the list does not name shows as the custom entry.
    editor.SetObject(FNormal);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.GetSelected(), 0x1E140A);
    editor.SetObject(nullptr);
}
