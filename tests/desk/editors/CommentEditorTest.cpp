// The comment editor and "Select employees" on each engine: comments newest first with their summaries,
// only changed rows written (the others keep their stored moment), deletion with the next row chosen,
// the holder's comment count, printing into a PDF without the clipboard, and the cardholder set dialog,
// as another workstation reads them.
#include "desk/editors/EditorFixture.h"

#include "core/model/Comment.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frmEditCardHolderSet.h"
#include "desk/editors/frmEditCommentSet.h"
#include "desk/main/frmMain.h"
#include "desk/trees/framePersonnelSelect.h"
#include "desk/trees/framePersonnelView.h"

#include <QtCore/QLocale>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtPrintSupport/QPrinter>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <cmath>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

using namespace kord;
using namespace kord::test;

namespace {

// The text of a PDF file as pdftotext lays it out. Started with posix_spawn: the thread sanitizer cannot
// follow the way QProcess starts a process in a program that runs threads.
std::string PdfText(const std::string& pdf) {
    const std::string text = pdf + ".txt";
    std::vector<std::string> arguments{"pdftotext", "-layout", pdf, text};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "pdftotext", nullptr, nullptr, argv.data(), environ) != 0) return {};
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::stringstream read;
    read << std::ifstream(text).rdbuf();
    return read.str();
}

class CommentEditorTest : public EditorTest {
protected:
    // Anna with three comments, a day apart, each at a time of day of its own.
    void MakeComments() {
        Change([&] {
            anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
            const double base = std::floor(NowDateTime()) - 10;
            for (int i = 0; i < 3; ++i) {
                auto* comment = TModelObject::Create<TComment>(Comments(), std::string());
                comment->SetOwnerObject(anna);
                comment->SetEntered(base + i + 0.25 + i * 0.1);
                comment->SetComment("<p>Tessornet_0" + std::to_string(i + 1) + " line</p><p>second</p>");
                comments.push_back(comment);
            }
            anna->SetCommentCount(3);
        });
    }
    static QStringList Column(const QTreeWidget* list, int column) {
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            texts << list->topLevelItem(i)->text(column);
        return texts;
    }
    // Each stored comment of Anna as another workstation has it: its moment by its first line.
    std::map<std::string, double> StoredComments(int32_t& count) {
        std::map<std::string, double> stored;
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TCardHolder* holder = other.LoadIn(anna);
        count = holder ? holder->GetCommentCount() : -1;
        auto* set = dynamic_cast<TModelSet*>(other.Storage->GetObject(Comments()->GetObjectId()));
        for (int32_t i = 0; set && i < set->GetCount(); ++i)
            if (auto* comment = set->GetItemsAs<TComment>(i);
                comment && comment->GetOwnerObject() &&
                comment->GetOwnerObject()->GetObjectId() == anna->GetObjectId())
                stored[TfrmEditCommentSet::Summary(QString::fromStdString(comment->GetComment()))
                           .toStdString()] = comment->GetEntered();
        return stored;
    }

    TPerson* anna = nullptr;
    std::vector<TComment*> comments;
};

} // namespace

// Newest first with summaries; editing one comment's text writes only that one, and the others keep their
// time of day; a date that is no date is refused in place.
TEST_F(CommentEditorTest, OnlyTheEditedCommentIsWritten) {
    MakeComments();
    const std::map<std::string, double> before = [&] {
        int32_t count = 0;
        return StoredComments(count);
    }();
    TfrmEditCommentSet editor;
    editor.SetObject(anna);
    EXPECT_EQ(editor.windowTitle(), "Edit comments for \"Anna\"");
    EXPECT_EQ(Column(editor.lvComments, 1),
              QStringList({"Tessornet_03 line...", "Tessornet_02 line...", "Tessornet_01 line..."}));
    EXPECT_EQ(editor.lvComments->topLevelItem(0)->text(0),
              QLocale().toString(ModelDateToQDate(comments[2]->GetEntered()), QLocale::ShortFormat));
    EXPECT_TRUE(editor.lvComments->topLevelItem(0)->isSelected());
    EXPECT_TRUE(editor.reComment->isEnabled());
    EXPECT_TRUE(editor.reComment->toPlainText().startsWith("Tessornet_03 line"));

    // Not a date: the caption comes back and nothing counts as changed.
    QTreeWidgetItem* oldest = editor.lvComments->topLevelItem(2);
    const QString oldestDate = oldest->text(0);
    oldest->setText(0, "Tessornet");
    EXPECT_EQ(oldest->text(0), oldestDate);
    EXPECT_FALSE(editor.btnApply->isEnabled());

    editor.lvComments->setCurrentItem(editor.lvComments->topLevelItem(1));
    editor.reComment->setPlainText("Tessornet_02 rewritten");
    EXPECT_EQ(editor.lvComments->topLevelItem(1)->text(1), "Tessornet_02 rewritten");
    EXPECT_TRUE(editor.btnApply->isEnabled());
    editor.ApplyChanges();
    editor.SetObject(nullptr);

    int32_t count = 0;
    const std::map<std::string, double> after = StoredComments(count);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after.at("Tessornet_01 line..."), before.at("Tessornet_01 line..."));
    EXPECT_EQ(after.at("Tessornet_03 line..."), before.at("Tessornet_03 line..."));
    EXPECT_EQ(after.at("Tessornet_02 rewritten"), before.at("Tessornet_02 line..."))
        << "only the text changed";
}

// The main window's command opens the current cardholder's comments; without a cardholder it is off.
TEST_F(CommentEditorTest, TheMainWindowCommandOpensTheCurrentCardholdersComments) {
    MakeComments();
    OperatorRights().PermitEverything();
    {
        TfrmMain window;
        window.SetCurrentObject(nullptr);
        window.UpdateActions();
        EXPECT_FALSE(window.GetAction("acEditComments")->isEnabled());
        window.SetCurrentObject(anna);
        window.UpdateActions();
        ASSERT_TRUE(window.GetAction("acEditComments")->isEnabled());
        TModalDriver driver;
        QString caption;
        int listed = -1;
        driver.Then([&](QDialog& dialog) {
            auto& editor = dynamic_cast<TfrmEditCommentSet&>(dialog);
            caption = editor.windowTitle();
            listed = editor.lvComments->topLevelItemCount();
            editor.reject();
        });
        window.GetAction("acEditComments")->trigger();
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(caption, "Edit comments for \"Anna\"");
        EXPECT_EQ(listed, 3);
    }
    OperatorRights().Clear();
}

// Deleting selects the first unselected row after the focused one; deleting the last rows and applying
// deletes the stored comments and sets the count to 0. Ctrl+A selects every row. A new row is dated now.
TEST_F(CommentEditorTest, DeletingAndAddingComments) {
    MakeComments();
    TfrmEditCommentSet editor;
    editor.SetObject(anna);
    editor.lvComments->setCurrentItem(editor.lvComments->topLevelItem(0));
    editor.lvComments->topLevelItem(1)->setSelected(true);
    editor.btnDelete->click();
    EXPECT_EQ(Column(editor.lvComments, 1), QStringList({"Tessornet_01 line..."}));
    EXPECT_TRUE(editor.lvComments->topLevelItem(0)->isSelected()) << "the next unselected row";

    editor.lvComments->setFocus();
    QTest::keyClick(editor.lvComments, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(editor.lvComments->selectedItems().size(), 1);
    editor.btnDelete->click();
    EXPECT_EQ(editor.lvComments->topLevelItemCount(), 0);
    EXPECT_FALSE(editor.btnDelete->isEnabled());
    EXPECT_FALSE(editor.btnPrint->isEnabled());
    editor.ApplyChanges();
    int32_t count = -1;
    EXPECT_TRUE(StoredComments(count).empty());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(anna->GetCommentCount(), 0);

    const double before = NowDateTime();
    editor.btnAdd->click();
    ASSERT_EQ(editor.lvComments->topLevelItemCount(), 1);
    EXPECT_EQ(editor.lvComments->topLevelItem(0)->text(0),
              QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    editor.reComment->setPlainText("Tessornet_04 first\nsecond");
    EXPECT_EQ(editor.lvComments->topLevelItem(0)->text(1), "Tessornet_04 first...");
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    const std::map<std::string, double> stored = StoredComments(count);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(stored.count("Tessornet_04 first..."), 1u);
    EXPECT_GE(stored.at("Tessornet_04 first..."), before - 1e-6) << "dated now, time of day and all";
}

// The printed PDF holds the heading, the selected comments' dates and texts, in list order; the
// clipboard keeps what it held.
TEST_F(CommentEditorTest, PrintingTheSelectedCommentsLeavesTheClipboardAlone) {
    ASSERT_FALSE(QStandardPaths::findExecutable("pdftotext").isEmpty())
        << "pdftotext reads the printed file: scripts/install-deps installs it (poppler-utils)";
    MakeComments();
    QApplication::clipboard()->setText("Tessornet clipboard");
    TfrmEditCommentSet editor;
    editor.SetObject(anna);
    editor.lvComments->topLevelItem(0)->setSelected(true);
    editor.lvComments->topLevelItem(2)->setSelected(true);
    QTemporaryDir dir;
    const QString file = dir.filePath("comments.pdf");
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    editor.PrintSelected(printer);
    editor.SetObject(nullptr);
    const QString printed = QString::fromStdString(PdfText(file.toStdString()));
    EXPECT_TRUE(printed.contains("Comments for \"Anna\"")) << printed.toStdString();
    const qsizetype newest = printed.indexOf("Tessornet_03 line");
    const qsizetype oldest = printed.indexOf("Tessornet_01 line");
    EXPECT_GE(newest, 0);
    EXPECT_GT(oldest, newest);
    EXPECT_FALSE(printed.contains("Tessornet_02")) << "not selected";
    EXPECT_TRUE(printed.contains(
        QLocale().toString(ModelDateToQDate(comments[0]->GetEntered()), QLocale::ShortFormat)));
    EXPECT_EQ(QApplication::clipboard()->text(), "Tessornet clipboard");
}

TEST_F(CommentEditorTest, SelectEmployeesWritesTheSetOnOk) {
    TPerson* ben = nullptr;
    TPersonLocationAdjustment* adjustment = nullptr;
    Change([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        ben = TCardHolder::Create<TPerson>(Personnel, "Ben", nullptr);
        adjustment = TModelObject::Create<TPersonLocationAdjustment>(PersonLocationAdjustments, "Drill");
        adjustment->GetCardHolders()->Add(anna);
    });
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmEditCardHolderSet&>(dialog);
        EXPECT_EQ(form.windowTitle(), "Select employees");
        TframePersonnelSelect& frame = *form.framePersonnelSelect1;
        EXPECT_NE(frame.framePersonnelSelected->FindNode(anna), nullptr);
        frame.framePersonnelUnselected->SelectObject(ben);
        frame.btnSelectOnePerson->click();
        EXPECT_TRUE(form.btnApply->isEnabled());
        ClickLater(form.btnOk);
    });
    EXPECT_TRUE(TfrmEditCardHolderSet::EditCardHolderSet(adjustment->GetCardHolders()));
    ASSERT_TRUE(driver.Done());
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    EXPECT_EQ(other.LoadIn(adjustment)->GetCardHolders()->GetCount(), 2);
}
