// The time cells of a table on the offscreen platform: typing, leaving and restoring a cell, Enter,
// Delete, copying and pasting through the clipboard, and selecting rows from the headers; and the
// push-like radio buttons that replace radio buttons of a form.
#include "support/DeskTestSupport.h"

#include "desk/controls/PushLikeRadioButton.h"
#include "desk/controls/StringGridTimeHelper.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

// A table of four rows of four time cells served by the helper, shown and focused.
class StringGridTimeHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        Grid = std::make_unique<QTableWidget>(4, 4);
        Grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
        Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
        Grid->resize(480, 220);
        Helper = std::make_unique<TStringGridTimeHelper>();
        Helper->SetGrid(Grid.get());
        Helper->OnChange = [this](QTableWidget* grid) {
            EXPECT_EQ(grid, Grid.get());
            ++Changes;
        };
        Grid->show();
        Grid->setFocus();
        ProcessPendingEvents();
    }
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        Helper.reset();
        Grid.reset();
    }

    QString Text(int row, int column) const {
        const QTableWidgetItem* item = Grid->item(row, column);
        return item ? item->text() : QString();
    }
    void Put(int row, int column, const QString& text) {
        Grid->setItem(row, column, new QTableWidgetItem(text));
    }
    // The rows' texts, cells joined by "|".
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (int row = 0; row < Grid->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < Grid->columnCount(); ++column)
                cells.append(Text(row, column));
            rows.push_back(cells.join('|').toStdString());
        }
        return rows;
    }
    void Select(int top, int left, int bottom, int right) {
        Grid->setCurrentCell(top, left);
        Grid->clearSelection();
        Grid->setRangeSelected(QTableWidgetSelectionRange(top, left, bottom, right), true);
    }
    // Opens the cell's editor and types into it.
    QLineEdit* Type(int row, int column, const QString& text) {
        Grid->setCurrentCell(row, column);
        if (!Grid->item(row, column)) Put(row, column, QString());
        Grid->editItem(Grid->item(row, column));
        auto* editor = qobject_cast<QLineEdit*>(Grid->indexWidget(Grid->model()->index(row, column)));
        if (!editor) return nullptr;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    }
    QWidget* EditorAt(int row, int column) const {
        return Grid->indexWidget(Grid->model()->index(row, column));
    }

    std::unique_ptr<QTableWidget> Grid;
    std::unique_ptr<TStringGridTimeHelper> Helper;
    int Changes = 0;
};

} // namespace

// The parser behind every cell: hours, minutes and seconds within their ranges; empty counts as valid.
TEST_F(StringGridTimeHelperTest, TimeTextsAreReadAndWrittenAsTimesOfDay) {
    struct TCase {
        const char* Text;
        bool Valid;
        int Seconds;
    };
    for (const TCase& c : std::vector<TCase>{{"8:5", true, 8 * 3600 + 5 * 60},
                                             {"08:05", true, 8 * 3600 + 5 * 60},
                                             {" 17:30:15 ", true, 17 * 3600 + 30 * 60 + 15},
                                             {"9", true, 9 * 3600},
                                             {"23:59", true, 23 * 3600 + 59 * 60},
                                             {"25:00", false, 0},
                                             {"24:00", false, 0},
                                             {"12:60", false, 0},
                                             {"8:5a", false, 0},
                                             {"8::5", false, 0},
                                             {"lunch", false, 0}}) {
        SCOPED_TRACE(c.Text);
        double time = -1;
        ASSERT_EQ(TryTextToTime(c.Text, time), c.Valid);
        if (c.Valid) {
            EXPECT_EQ(std::lround(time * 86400), c.Seconds);
        } else {
            EXPECT_THROW(TextToTime(c.Text), Exception);
        }
    }
    EXPECT_TRUE(TStringGridTimeHelper::IsValidText(""));
    EXPECT_EQ(TimeToText(17.0 / 24).toStdString(), "17:00");
    EXPECT_EQ(TimeToText(1.0).toStdString(), "00:00");
    EXPECT_EQ(TimeToText((8 * 60 + 5) / 1440.0 + 0.4 / 86400).toStdString(), "08:05");
}

// "8:5" and Enter: the cell shows 08:05 and the next cell becomes current, from the last column the
// first of the next row. "25:00" keeps the editor open on its cell, Tab included; Esc puts back what
// the cell held when it was entered.
TEST_F(StringGridTimeHelperTest, AValidTimeIsWrittenAsHhMmAndATextThatIsNotATimeKeepsTheEditorOpen) {
    QLineEdit* editor = Type(1, 1, "8:5");
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    ProcessPendingEvents();
    EXPECT_EQ(Text(1, 1), "08:05");
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Grid->currentRow(), 1);
    EXPECT_EQ(Grid->currentColumn(), 2);
    editor = Type(1, 3, "17:00");
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Enter);
    ProcessPendingEvents();
    EXPECT_EQ(Grid->currentRow(), 2);
    EXPECT_EQ(Grid->currentColumn(), 0);

    Put(2, 1, "07:30");
    editor = Type(2, 1, "25:00");
    ASSERT_NE(editor, nullptr);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Tab}) {
        QTest::keyClick(editor, key);
        ProcessPendingEvents();
        EXPECT_EQ(EditorAt(2, 1), editor) << "the editor stays open on its cell";
        EXPECT_EQ(Grid->currentColumn(), 1);
    }
    // A click elsewhere writes the text into the cell, and the operator is brought back to it.
    const QRect below = Grid->visualItemRect(Grid->item(2, 1)).translated(0, Grid->rowHeight(2));
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::NoModifier, below.center());
    ProcessPendingEvents();
    EXPECT_EQ(Text(2, 1), "25:00");
    EXPECT_EQ(Grid->currentRow(), 2);
    EXPECT_EQ(Grid->currentColumn(), 1);
    editor = qobject_cast<QLineEdit*>(EditorAt(2, 1));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    ProcessPendingEvents();
    EXPECT_EQ(EditorAt(2, 1), nullptr);
    EXPECT_EQ(Text(2, 1), "07:30") << "what the cell held when it was entered";
}

// A cell that holds a text that is not a time (as a paste may leave it) cannot be left: a click
// elsewhere brings the operator back to it with its editor open.
TEST_F(StringGridTimeHelperTest, ACellWithoutATimeCannotBeLeft) {
    Grid->setCurrentCell(0, 0);
    Put(0, 0, "lunch");
    Grid->setCurrentCell(0, 0);
    const QRect other = Grid->visualItemRect(Grid->item(0, 0)).translated(0, Grid->rowHeight(0) * 2);
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::NoModifier, other.center());
    ProcessPendingEvents();
    EXPECT_EQ(Grid->currentRow(), 0);
    EXPECT_EQ(Grid->currentColumn(), 0);
    EXPECT_NE(EditorAt(0, 0), nullptr);
}

// Pastes start at the selection's top-left cell: TAB moves a column on, a line break to the next row at
// the left column; a text that is not a time is written and ends the paste; a closing line break adds
// nothing. Every paste reports one change.
TEST_F(StringGridTimeHelperTest, APasteFillsFromTheTopLeftAndStopsAtTheFirstTextThatIsNotATime) {
    struct TCase {
        const char* Name;
        const char* Clipboard;
        std::vector<std::string> Rows;
    };
    const std::vector<TCase> cases = {
        {"two lines of two times",
         "08:00\t17:00\r\n09:00\t18:00",
         {"|||", "|08:00|17:00|", "|09:00|18:00|", "|07:00||"}},
        {"the second cell not a time",
         "08:00\tlunch\r\n09:00\t18:00",
         {"|||", "|08:00|lunch|", "||x|", "|07:00||"}},
        {"short times and bare line feeds", "8:0\n9:30\n", {"|||", "|08:00||", "|09:30|x|", "|07:00||"}},
        {"an empty cell empties", "\t12:00", {"|||", "||12:00|", "||x|", "|07:00||"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Grid->clearContents();
        Put(2, 2, "x");
        Put(3, 1, "07:00");
        Put(1, 1, "06:00");
        Select(1, 1, 2, 2);
        Changes = 0;
        QGuiApplication::clipboard()->setText(c.Clipboard);
        QTest::keyClick(Grid.get(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Rows(), c.Rows);
        EXPECT_EQ(Changes, 1);
    }
    // Shift+Insert pastes as well.
    Grid->clearContents();
    Select(0, 0, 0, 0);
    QGuiApplication::clipboard()->setText("10:15");
    QTest::keyClick(Grid.get(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(Text(0, 0), "10:15");
}

// Ctrl+C and Ctrl+Insert put the selection on the clipboard (rows by CR LF, cells by TAB); Delete
// empties the selected cells and reports the change.
TEST_F(StringGridTimeHelperTest, CopyJoinsTheSelectionAndDeleteEmptiesIt) {
    Put(1, 1, "08:00");
    Put(1, 2, "17:00");
    Put(2, 1, "09:00");
    Put(3, 3, "06:00");
    Select(1, 1, 2, 2);
    QTest::keyClick(Grid.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "08:00\t17:00\r\n09:00\t");
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(Grid.get(), Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "08:00\t17:00\r\n09:00\t");
    EXPECT_EQ(Changes, 0);

    QTest::keyClick(Grid.get(), Qt::Key_Delete);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"|||", "|||", "|||", "|||06:00"}));
    EXPECT_EQ(Changes, 1);
}

// A drag down the row headers selects whole rows; the corner selects every cell.
TEST_F(StringGridTimeHelperTest, ARowHeaderDragSelectsWholeRowsAndTheCornerEverything) {
    QHeaderView* rows = Grid->verticalHeader();
    // The middle of a row's header, away from the handles that resize it.
    const auto rowPoint = [&](int row) {
        return QPoint(rows->width() / 2, rows->sectionViewportPosition(row) + rows->sectionSize(row) / 2);
    };
    QTest::mousePress(rows->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(1));
    QMouseEvent move(QEvent::MouseMove, rowPoint(2), rows->viewport()->mapToGlobal(rowPoint(2)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rows->viewport(), &move);
    QTest::mouseRelease(rows->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(2));
    const QList<QTableWidgetSelectionRange> selected = Grid->selectedRanges();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].topRow(), 1);
    EXPECT_EQ(selected[0].bottomRow(), 2);
    EXPECT_EQ(selected[0].leftColumn(), 0);
    EXPECT_EQ(selected[0].rightColumn(), 3);

    auto* corner = Grid->findChild<QAbstractButton*>();
    ASSERT_NE(corner, nullptr);
    QTest::mouseClick(corner, Qt::LeftButton);
    EXPECT_EQ(Grid->selectionModel()->selectedIndexes().size(), 16);
}

// Two radio buttons of a form become push-like ones in their places: the variables hold the new
// buttons, one group still allows one checked button, and a handler connected to a replaced button hears
// the new one's clicks.
TEST(PushLikeRadioButtonTest, AReplacedRadioButtonKeepsItsPlaceCaptionGroupAndHandlers) {
    TestApplication();
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    QRadioButton* rbDay = new QRadioButton("Day", &form);
    QRadioButton* rbWeek = new QRadioButton("Week", &form);
    rbDay->setObjectName("rbDay");
    rbDay->setChecked(true);
    layout->addWidget(rbDay);
    layout->addWidget(rbWeek);
    int dayClicks = 0;
    QObject::connect(rbDay, &QRadioButton::clicked, [&] { ++dayClicks; });
    form.show();
    ProcessPendingEvents();
    QRadioButton* const designDay = rbDay;
    TPushLikeRadioButton::ReplaceRadioButton(rbDay);
    TPushLikeRadioButton::ReplaceRadioButton(rbWeek);
    ASSERT_NE(rbDay, designDay);
    ASSERT_NE(dynamic_cast<TPushLikeRadioButton*>(rbDay), nullptr);
    ASSERT_NE(dynamic_cast<TPushLikeRadioButton*>(rbWeek), nullptr);
    EXPECT_EQ(rbDay->text(), "Day");
    EXPECT_EQ(rbDay->objectName(), "rbDay");
    EXPECT_EQ(layout->indexOf(rbDay), 0);
    EXPECT_EQ(layout->indexOf(rbWeek), 1);
    EXPECT_TRUE(designDay->isHidden());
    EXPECT_FALSE(rbDay->isChecked()) << "the checked state is not taken over";
    ProcessPendingEvents();
    EXPECT_TRUE(rbDay->isVisible());

    QTest::mouseClick(rbDay, Qt::LeftButton);
    EXPECT_TRUE(rbDay->isChecked());
    EXPECT_EQ(dayClicks, 1);
    QTest::mouseClick(rbWeek, Qt::LeftButton, Qt::NoModifier,
                      QPoint(rbWeek->width() - 3, rbWeek->height() / 2));
    EXPECT_TRUE(rbWeek->isChecked()) << "anywhere on the button";
    EXPECT_FALSE(rbDay->isChecked());
    EXPECT_FALSE(designDay->isChecked());
}
