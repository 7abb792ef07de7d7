// The personnel import on each engine: files are split, decoded and checked as the operator's lists
// come, each line lands whole or not at all, and what the import stored is read back by a second client
// that never loaded it. The cards statistics count the cards as they are.
#include "desk/editors/EditorFixture.h"

#include "core/fields/OBFieldGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Personnel.h"
#include "core/personnel/Visitor.h"
#include "core/registry/KordRegistry.h"
#include "desk/editors/PersonnelImportFile.h"
#include "desk/editors/PersonnelImporter.h"
#include "desk/editors/frmCardsStatistics.h"
#include "desk/editors/frmPersonnelDataImport.h"
#include "rtl/Exception.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <filesystem>
#include <fstream>

using namespace kord;
using namespace kord::test;

namespace {

using TLines = std::vector<std::string>;

// Each row is split by its own separator and compared as a whole field vector, so a wrong number
// of fields fails just as wrong text does.
TEST(PersonnelImportFileTest, LinesAreSplitAsRfc4180WithoutTrimming) {
    const struct {
        const char* Line;
        char Separator;
        TLines Fields;
    } cases[] = {
        {"Anna Berg,1001,Staff,Engineer", ',', {"Anna Berg", "1001", "Staff", "Engineer"}},
        {"\"Berg, Anna\",1001,Staff,\"Chief \"\"A\"\"\"",
         ',',
         {"Berg, Anna", "1001", "Staff", "Chief \"A\""}},
        {"Anna,,,", ',', {"Anna", "", "", ""}},
        {" Anna , 1001,Staff ,", ',', {" Anna ", " 1001", "Staff ", ""}},
        {"Anna;1001;Staff,West;Post", ';', {"Anna", "1001", "Staff,West", "Post"}},
        {"Anna\t1001\t\tPost", '\t', {"Anna", "1001", "", "Post"}},
        {"", ',', {""}},
    };
    // "Anna,,," holds three separators and so gives four fields, the last three empty. The empty
    // line gives one empty field, not none. Inside a quoted field a doubled quote stands for one,
    // so "Chief ""A""" comes out as Chief "A", and the spaces around unquoted fields stay.
    for (const auto& c : cases)
        EXPECT_EQ(SplitImportLine(c.Line, c.Separator), c.Fields) << c.Line;
    // Three ways to break the quoting: a quote that is never closed, a quote that opens inside an
    // unquoted field, and text that follows a closing quote. The splitter has to throw on them
    // instead of returning its best guess at the fields.
    for (const char* broken : {"\"Anna,1001,Staff,Post", "Anna \"Jr\",1001,,", "\"Anna\" Jr,1001,,"})
        EXPECT_THROW(SplitImportLine(broken, ','), Exception) << broken;

    // A separator is exactly one byte. Refused are the empty text, two characters, the quote,
    // which would clash with quoting, and the section sign, which is one character but two bytes
    // in UTF-8 and does not fit a char.
    EXPECT_EQ(ImportSeparator(";"), ';');
    for (const char* bad : {"", ";;", "\"", "\xC2\xA7"}) {
        // A plain try block is used because the message is checked as well as the type;
        // ADD_FAILURE covers the path where nothing is thrown, which the catch alone would let
        // pass.
        try {
            ImportSeparator(bad);
            ADD_FAILURE() << "accepted \"" << bad << '"';
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("\"CsvDelimiter\""), std::string::npos) << e.what();
        }
    }
}

TEST(PersonnelImportFileTest, EncodingsAreToldByTheMarkOrTheChosenCodePage) {
    // Renders a line as "number:text", with "!" appended when it carries a decode error, so one
    // comparison covers numbering, text and failure together.
    const auto texts = [](const std::vector<TImportLine>& lines) {
        TLines all;
        for (const auto& line : lines)
            all.push_back(std::to_string(line.Number) + ":" + line.Text +
                          (line.DecodeError.empty() ? "" : "!"));
        return all;
    };
    // UTF-8 with its mark, CR LF line ends, a blank line kept for the numbering.
    auto file =
        TPersonnelImportFile::FromBytes("\xEF\xBB\xBF\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0,1\r\n\r\nB,2\r\n");
    EXPECT_EQ(file.GetEncoding(), TPersonnelImportFile::eUtf8);
    // The mark is not part of the first line's text, the blank second line still takes number 2,
    // and the closing CR LF does not add a fourth line. With a mark in the file the code page
    // argument can stay empty.
    EXPECT_EQ(texts(file.Decode("")), (TLines{"1:\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0,1", "2:", "3:B,2"}));
    // UTF-16 in both byte orders.
    const std::string le("\xFF\xFE"
                         "A\0,\0"
                         "1\0\r\0\n\0"
                         "\x16\x04,\0"
                         "2\0",
                         18);
    // The literal holds zero bytes, so its length of 18 is passed explicitly; without it the
    // string would end at the first zero. It is cut into pieces because a digit right after \0
    // would be read as part of the octal escape.
    EXPECT_EQ(TPersonnelImportFile::FromBytes(le).GetEncoding(), TPersonnelImportFile::eUtf16LE);
    // The bytes 16 04 are the unit 0x0416 in little-endian order, which is D0 96 in UTF-8. Swapped
    // bytes would give a different character here, while the ASCII parts alone also prove the line
    // ends are found in two-byte units.
    EXPECT_EQ(texts(TPersonnelImportFile::FromBytes(le).Decode("")), (TLines{"1:A,1", "2:\xD0\x96,2"}));
    const std::string be("\xFE\xFF\0A\0,\0"
                         "1\0\n\0B",
                         12);
    // The file ends without a line end, and its last line still counts.
    EXPECT_EQ(texts(TPersonnelImportFile::FromBytes(be).Decode("")), (TLines{"1:A,1", "2:B"}));
    // Not UTF-8: Windows-1251 Cyrillic, read once its code page is chosen.
    file = TPersonnelImportFile::FromBytes("\xC0\xED\xED\xE0,1\n");
    EXPECT_EQ(file.GetEncoding(), TPersonnelImportFile::eCodePage);
    // The byte C0 is one letter in Windows-1251 and another in KOI8-R. Reading the same file both
    // ways shows that the result follows the argument and that Decode leaves the loaded bytes
    // reusable.
    EXPECT_EQ(texts(file.Decode("WINDOWS-1251")), (TLines{"1:\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0,1"}));
    EXPECT_EQ(texts(file.Decode("KOI8-R")), (TLines{"1:\xD1\x8E\xD0\x9C\xD0\x9C\xD0\xAE,1"}));
    // A marked UTF-8 file with one broken line: that line, by its number.
    file = TPersonnelImportFile::FromBytes("\xEF\xBB\xBF"
                                           "A,1\nB\xFF,2\nC,3");
    // The mark settles the encoding, so the stray FF does not turn the file into a code page one.
    // The damaged line keeps its raw byte and gets an error, and the lines around it decode
    // normally.
    EXPECT_EQ(texts(file.Decode("")), (TLines{"1:A,1", "2:B\xFF,2!", "3:C,3"}));
}

// Gives a test its own temporary folder, a store holding the department "Staff" and the visitor
// "Guest", and an import form. Import drives the form as an operator would, Messages reads what it
// reported, and Stored reads the result through a separate client.
class PersonnelImportTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before the store is touched.
        if (IsSkipped() || HasFatalFailure()) return;
        // The process id and the test name keep runs that happen side by side from writing into
        // one another's folder.
        Folder = std::filesystem::temp_directory_path() /
                 ("kord-import-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Folder);
        Change([&] {
            Staff = TCardHolder::Create<TPersonGroup>(Personnel, "Staff", nullptr);
            TCardHolder::Create<TVisitor>(Personnel, "Guest", nullptr);
        });
        Form = std::make_unique<TfrmPersonnelDataImport>();
    }
    void BeforeDisconnect() override {
        // The form is destroyed first, so it is gone before the files it was pointed at are
        // removed.
        Form.reset();
        std::filesystem::remove_all(Folder);
    }

    std::string WriteFile(const std::string& bytes, const std::string& name = "staff.csv") {
        const auto path = Folder / name;
        // Binary mode keeps CR LF and non-text bytes exactly as given. The stream is a temporary,
        // so it is flushed and closed at the end of this statement, before the caller hands the
        // path to the form.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // Previews the file, imports it and answers the messages.
    TLines Import(const std::string& path) {
        Form->edFile->setText(QString::fromStdString(path));
        Form->LoadPreview();
        // The click only starts the run. The messages are complete once GetRunning turns false, so
        // events are processed until then; reading them earlier could return a partial list.
        Form->btImportClick();
        EXPECT_TRUE(ProcessEventsUntil([&] { return !Form->GetRunning(); }));
        return Messages();
    }
    TLines Messages() const {
        // Empty parts are skipped so that an empty error box gives an empty list, which the tests
        // compare with TLines{}, and not a list of one empty string.
        const QString text = Form->memErrors->toPlainText();
        TLines lines;
        for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
            lines.push_back(line.toStdString());
        return lines;
    }

    // "name < department [field group] field=value ..." of every cardholder, as a second client reads
    // them, sorted.
    TLines Stored() {
        // A new client is opened on every call, so the answer comes from the database and not from
        // objects the importing client holds in memory. The lock is declared after the client and
        // is therefore released before the client goes away.
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        TLines lines;
        test::InTransaction(*other.Storage, [&] {
            // The set is looked up by its id, because the Personnel pointer belongs to the first
            // client. A failed assertion leaves only the lambda; Stored then returns an empty
            // list.
            auto* holders = dynamic_cast<TCardHolderSet*>(other.Storage->GetObject(Personnel->GetObjectId()));
            ASSERT_NE(holders, nullptr);
            for (int32_t i = 0; i < holders->GetCount(); ++i) {
                const TCardHolder* holder = holders->GetCardHolder(i);
                // Visitors are passed over, which is why "Guest" is missing from the expected
                // lists although it is in the store.
                if (!dynamic_cast<const TPerson*>(holder) && !dynamic_cast<const TPersonGroup*>(holder))
                    continue;
                if (holder->GetName() == SPersonnelTrashName) continue;
                std::string line = holder->GetName();
                if (holder->GetParent()) line += " < " + holder->GetParent()->GetName();
                if (holder->GetFieldGroup()) line += " [" + holder->GetFieldGroup()->GetName() + "]";
                // A holder without fields adds nothing after its name. The "Name" field is left
                // out because the line already starts with it; an employee reads like "Boris Lind
                // < Sales [Default field group] Personnel number=2002 Post=Manager".
                for (int32_t f = 0; holder->GetFields() && f < holder->GetFields()->GetCount(); ++f) {
                    const TOBField* field = holder->GetFields()->GetField(f);
                    if (field->GetName() != "Name")
                        line += " " + field->GetName() + "=" + field->GetAsString();
                }
                lines.push_back(line);
            }
        });
        // Sorting makes the comparison independent of the order in the set. It is by bytes, so
        // Latin names come before Cyrillic ones.
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    std::filesystem::path Folder;
    TCardHolder* Staff = nullptr;
    std::unique_ptr<TfrmPersonnelDataImport> Form;
};

// Each line is checked in order, the first failing check refusing it alone; a blank line keeps the
// numbering. The preview said the same before anything was written.
TEST_F(PersonnelImportTest, LinesAreImportedOrRefusedOneByOne) {
    const std::string name100(100, 'n'), number10(10, '7');
    const std::string path = WriteFile("Anna Berg,1001,Staff,Engineer\n"
                                       "   \n"
                                       "Boris Lind,1002,Staff\n"
                                       "Clara Holm,1003,Staff,Post,Extra\n" +
                                       name100 + "," + number10 + ",Sales,\n" + name100 +
                                       "x,1005,Sales,\n"
                                       "Dan Roe," +
                                       number10 +
                                       "1,Sales,\n"
                                       ",1006,Sales,\n"
                                       "Eve Moss,,Sales,\n"
                                       "\"Holm, Clara\",1007,,Clerk\n"
                                       "Fay Dunn,1008,Guest,\n"
                                       "Staff,1009,Depot,\n"
                                       "Guest,1010,Sales,\n"
                                       "Gus Park,1011,Anna Berg,\n"
                                       "Gus Park,1011,Sales," +
                                       std::string(151, 'p') + "\n");
    Form->edFile->setText(QString::fromStdString(path));
    Form->LoadPreview();
    EXPECT_EQ(Form->GetPreviewCreated(), 3);
    EXPECT_EQ(Form->GetPreviewUpdated(), 0);
    EXPECT_EQ(Form->GetPreviewRejected(), 11);
    ASSERT_EQ(Form->lvPreview->topLevelItemCount(), 14) << "the blank line is not listed";
    EXPECT_EQ(Form->lvPreview->topLevelItem(8)->text(1), "Holm, Clara");
    EXPECT_EQ(Form->lvPreview->topLevelItem(1)->text(5), "Invalid field count: 4 expected, 3 found");
    EXPECT_TRUE(Stored() == (TLines{"Staff"})) << "the preview writes nothing";

    Form->btImportClick();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Form->GetRunning(); }));
    // The number in brackets is the line's place in the file with the blank line counted, so the
    // first refusal is at 3. The names are checked against what is stored and what earlier lines
    // made: "Staff" is a department, "Guest" a visitor, "Anna Berg" an employee.
    EXPECT_EQ(Messages(), (TLines{
                              "staff.csv(3): Invalid field count: 4 expected, 3 found",
                              "staff.csv(4): Invalid field count: 4 expected, 5 found",
                              "staff.csv(6): Name is too long",
                              "staff.csv(7): Personnel number is too long",
                              "staff.csv(8): Name is absent",
                              "staff.csv(9): Personnel number is absent",
                              "staff.csv(11): Visitor 'Guest' is specified instead of department",
                              "staff.csv(12): Employee 'Staff' cannot be imported because department with "
                              "the same name is already exists",
                              "staff.csv(13): Employee 'Guest' cannot be imported because visitor with the "
                              "same name is already exists",
                              "staff.csv(14): Employee 'Anna Berg' is specified instead of department",
                              "staff.csv(15): Post is too long",
                          }));
    EXPECT_EQ(Form->GetErrorCount(), 11);
    EXPECT_EQ(Form->GetImportedCount(), 3);
    EXPECT_TRUE(Form->pnlErrors->isVisibleTo(Form.get()));
    EXPECT_EQ(Stored(),
              (TLines{
                  "Anna Berg < Staff [Default field group] Personnel number=1001 Post=Engineer",
                  "Holm, Clara [Default field group] Personnel number=1007 Post=Clerk",
                  "Sales",
                  "Staff",
                  name100 + " < Sales [Default field group] Personnel number=" + number10 + " Post=",
              }))
        << "no department Depot from the refused line";

    // The report of the refused lines.
    const auto report = Folder / "report.txt";
    Form->SaveReport(report.string());
    std::ifstream in(report);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "staff.csv(3): Invalid field count: 4 expected, 3 found");
}

// The same file again makes nothing and warns of nothing; a changed department and post are applied
// with their warnings, an empty department takes the employee to the top level.
TEST_F(PersonnelImportTest, ImportingAgainUpdatesInPlaceWithWarnings) {
    const std::string path = WriteFile("Anna Berg,1001,Staff,Engineer\nBoris Lind,1002,Staff,Clerk\n");
    EXPECT_EQ(Import(path), TLines{});
    const TLines first = Stored();
    // The second run finds both employees with the same department, number and post, so it has
    // nothing to report and the stored lines stay equal to the first reading.
    EXPECT_EQ(Import(path), TLines{});
    EXPECT_EQ(Form->GetWarningCount(), 0);
    EXPECT_EQ(Stored(), first);
    Form->LoadPreview();
    // An employee who is already stored counts as updated in the preview even when no value
    // differs.
    EXPECT_EQ(Form->GetPreviewUpdated(), 2);

    const std::string changed =
        WriteFile("Anna Berg,1001,,Engineer\nBoris Lind,2002,Sales,Manager\n", "b.csv");
    // A warning is given for each changed value, in the order department, number, post. Anna
    // changes only her department and gives one, Boris changes all three, hence a count of 4 from
    // two lines.
    EXPECT_EQ(
        Import(changed),
        (TLines{"b.csv(1): Warning: Employee 'Anna Berg' moved from department 'Staff'",
                "b.csv(2): Warning: Employee 'Boris Lind' moved from department 'Staff'",
                "b.csv(2): Warning: Employee 'Boris Lind' personnel number changed from '1002' to '2002'",
                "b.csv(2): Warning: Employee 'Boris Lind' post changed from 'Clerk' to 'Manager'"}));
    EXPECT_EQ(Form->GetWarningCount(), 4);
    EXPECT_EQ(Form->GetErrorCount(), 0);
    // Moving Boris created "Sales", and "Staff" stays although nobody is left in it.
    EXPECT_EQ(Stored(), (TLines{"Anna Berg [Default field group] Personnel number=1001 Post=Engineer",
                                "Boris Lind < Sales [Default field group] Personnel number=2002 Post=Manager",
                                "Sales", "Staff"}));
}

// Cancel stops the run before its next line: exactly the lines before it are stored.
TEST_F(PersonnelImportTest, CancelKeepsTheLinesAlreadyImported) {
    std::string text;
    for (int i = 1; i <= 6; ++i)
        text += "Person " + std::to_string(i) + ",10" + std::to_string(i) + ",Staff,\n";
    const std::string path = WriteFile(text);
    Form->OnLineDone = [&](int32_t line) {
        if (line == 3) Form->btImportClick();
    };
    const TLines messages = Import(path);
    ASSERT_FALSE(messages.empty());
    // The message carries the number of the first line that was not imported, and the cancellation
    // itself counts as the one error.
    EXPECT_EQ(messages.front(), "staff.csv(4): Cancelled by user");
    EXPECT_EQ(Form->GetErrorCount(), 1);
    EXPECT_EQ(Form->GetImportedCount(), 3);
    EXPECT_EQ(Form->btImport->text(), "Import data");
    EXPECT_TRUE(Form->btClose->isEnabled());
    TLines names;
    // For "Staff" there is no " <" to find, so find returns npos and substr keeps the whole line.
    for (const std::string& line : Stored())
        names.push_back(line.substr(0, line.find(" <")));
    EXPECT_EQ(names, (TLines{"Person 1", "Person 2", "Person 3", "Staff"}));
}

// A file that is not UTF-8 is read once its code page is chosen; a file with a line that cannot be
// decoded imports nothing.
TEST_F(PersonnelImportTest, CodePageFilesAreReadAfterTheChoice) {
    const std::string path = WriteFile("\xC0\xED\xED\xE0 \xC1\xE5\xF0\xE3,1001,\xCE\xF4\xE8\xF1,\n");
    Form->edFile->setText(QString::fromStdString(path));
    Form->LoadPreview();
    // Nothing is listed until a code page is chosen, only the choice appears. isVisibleTo asks
    // whether the box would show inside the form, so the form itself need not be on screen.
    EXPECT_TRUE(Form->cbCodePage->isVisibleTo(Form.get()));
    EXPECT_EQ(Form->lvPreview->topLevelItemCount(), 0);
    Form->cbCodePage->setCurrentIndex(Form->cbCodePage->findText("Windows-1251"));
    Form->LoadPreview();
    ASSERT_EQ(Form->lvPreview->topLevelItemCount(), 1);
    EXPECT_EQ(Form->lvPreview->topLevelItem(0)->text(1), QString::fromUtf8("Анна Берг"));
    Form->btImportClick();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Form->GetRunning(); }));
    EXPECT_EQ(
        Stored(),
        (TLines{"Staff", "Анна Берг < Офис [Default field group] Personnel number=1001 Post=", "Офис"}));

    const std::string broken =
        WriteFile("\xEF\xBB\xBFZoe Hart,1,Staff,\nYan Li\xFF,2,Staff,\n", "broken.csv");
    // The first line is valid, yet it is not stored either: a decode error stops the whole file
    // before any import, unlike a failed check, which refuses one line.
    EXPECT_EQ(Import(broken), TLines{"broken.csv(2): The line cannot be read as UTF-8"});
    EXPECT_EQ(Form->GetImportedCount(), 0);
    // The three are "Staff" and the employee and department from the first file.
    EXPECT_EQ(Stored().size(), 3u) << "nothing of the file";
}

TEST_F(PersonnelImportTest, CardsStatisticsCountEachCardOnce) {
    {
        // This form lives in its own block and is gone before the cards are made; the counts after
        // the change come from a new one. Empty categories must show "0", not blank text.
        TfrmCardsStatistics form;
        form.show();
        for (const char* label : {"Total", "Employees cards", "VIP", "Defective"})
            EXPECT_EQ(form.GetCount(label), "0") << label;
    }
    // Five cards, one for each card type used here, with the VIP, security and disalarm flags set
    // on different ones. Anna holds two, the guest one, and two have no holder.
    Change([&] {
        auto* anna = TCardHolder::Create<TPerson>(Personnel, "Anna Berg", nullptr);
        auto* guest = dynamic_cast<TCardHolder*>(Personnel->GetItemByName("Guest"));
        TCard* card = TCard::Create(Cards, "Anna card", "0A1B0C0001");
        card->SetCardHolder(anna);
        card->SetVIP(true);
        card->SetCardType(ctEnabled);
        card = TCard::Create(Cards, "Anna old card", "0A1B0C0002");
        card->SetCardHolder(anna);
        card->SetCardType(ctLost);
        card = TCard::Create(Cards, "Guest card", "0A1B0C0003");
        card->SetCardHolder(guest);
        card->SetCardType(ctBlocked);
        card->SetSecurity(true);
        card = TCard::Create(Cards, "Spare card", "0A1B0C0004");
        card->SetCardType(ctDefective);
        card->SetDisalarm(true);
        TCard::Create(Cards, "Spare card 2", "0A1B0C0005")->SetCardType(ctDisabled);
    });
    TfrmCardsStatistics form;
    form.show();
    // The holder rows add up to the total: 2 + 1 + 2 = 5. Type and flags are counted
    // independently, so the first spare card appears under both "Defective" and "Disalarm" but
    // once in the total.
    const std::vector<std::pair<const char*, const char*>> expected = {{"Employees cards", "2"},
                                                                       {"Visitors cards", "1"},
                                                                       {"Unused cards", "2"},
                                                                       {"Total", "5"},
                                                                       {"VIP", "1"},
                                                                       {"Disalarm", "1"},
                                                                       {"Security", "1"},
                                                                       {"Disabled", "1"},
                                                                       {"Blocked", "1"},
                                                                       {"Lost", "1"},
                                                                       {"Defective", "1"}};
    for (const auto& [label, count] : expected)
        EXPECT_EQ(form.GetCount(label), count) << label;
}

} // namespace
