/*
 * Checks how descriptors hold, render, filter and sort their data, and the helpers they build on:
 * cell format words, durations and number formats. The helpers have plain tests, while the
 * descriptor tests share a fixture that gives each of them a new Set, in which Make creates
 * descriptors. Setters such as SetFilterValue and SetDateTimeKind run inside InTransaction,
 * whereas binding, unbinding, masking and enabling need none. Many tests walk a table of cases and
 * print the case when it fails. The range filter table runs twice, the second time under a locale
 * with a decimal comma, to show that filters and number texts do not follow the locale.
 */
#include "support/ModelFixture.h"

#include "core/descriptors/CardDescriptor.h"
#include "core/descriptors/CardHolderDescriptor.h"
#include "core/descriptors/DateTimeDescriptor.h"
#include "core/descriptors/Durations.h"
#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/descriptors/IntervalDescriptor.h"
#include "core/descriptors/NumberDescriptor.h"
#include "core/descriptors/PCharDescriptor.h"
#include "core/descriptors/TextCollation.h"
#include "core/descriptors/WorksheetCellFormat.h"
#include "core/time/DateTime.h"
#include "rtl/StringUtils.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kord;
using namespace kord::test;

namespace {

// Midnight, a whole number of days, so adding Hms(14, 5, 30) gives 14:05:30 on that day.
const double March2 = EncodeDate(2026, 3, 2);

// A time as a fraction of a day: Hms(12, 0, 0) is 0.5. Hours may pass 24, so Hms(30, 0, 0) is
// 1.25, and a negative duration is written by negating the result.
double Hms(int h, int m, double s) {
    return (h * 3600 + m * 60 + s) / 86400.0;
}

// A workstation whose conventions write decimals with ",": a German locale compiled into a private
// folder, switched on for the scope.
class TCommaLocale {
public:
    // Compiles the locale, points the C library at the folder and switches over, in that order,
    // since setlocale looks for the files at the moment it is called. Failure does not throw; the
    // caller has to ask IsActive.
    TCommaLocale() {
        FFolder = std::filesystem::temp_directory_path() / ("kord-locale-" + std::to_string(getpid()));
        std::filesystem::create_directories(FFolder);
        // The slash in the path makes localedef write to this folder instead of the system's
        // locale archive, so no special rights are needed.
        const std::string target = (FFolder / "de_DE.UTF-8").string();
        std::vector<std::string> arguments = {"localedef", "-i", "de_DE", "-f", "UTF-8", target};
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        // The argument array must end with a null pointer. The other entries point into the
        // strings above, which have to stay unchanged until the process is started.
        argv.push_back(nullptr);
        pid_t pid = 0;
        int status = 0;
        // Waiting matters, because the locale can be loaded only once its files are complete. The
        // exit status is not examined, as the result of setlocale below tells whether the locale
        // is usable.
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, argv.data(), environ) == 0)
            waitpid(pid, &status, 0);
        setenv("LOCPATH", FFolder.c_str(), 1);
        FActive = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~TCommaLocale() {
        // Goes back to the locale that a C program starts with before the files of the German one
        // are deleted.
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        std::filesystem::remove_all(FFolder);
    }
    // A copy's destructor would switch the locale back and delete the folder while the other
    // object still relied on them.
    TCommaLocale(const TCommaLocale&) = delete;
    TCommaLocale& operator=(const TCommaLocale&) = delete;
    bool IsActive() const { return FActive; }

private:
    std::filesystem::path FFolder;
    bool FActive = false;
};

class DescriptorValuesTest : public ModelTest {
protected:
    // The base fixture is set up first, since InTransaction comes from it.
    void SetUp() override {
        ModelTest::SetUp();
        InTransaction([&] { Set = NewCollection<TDataDescriptorSet>(false, _DataDescriptor); });
    }

    template <class T>
    T* Make(const std::string& name, TDataDescriptor* parent = nullptr) {
        // Filled inside the transaction and returned after it, so callers get a descriptor whose
        // creation is finished. With no parent given it becomes a root of Set.
        T* descriptor = nullptr;
        InTransaction([&] { descriptor = TDataDescriptor::Create<T>(Set, name, parent); });
        return descriptor;
    }

    TDataDescriptorSet* Set = nullptr;
};

TEST(WorksheetCellFormatTest, TheWordPacksBordersFontAndAlignments) {
    EXPECT_EQ(MakeWCFormat(ltSingle, ltSingle, ltSingle, ltSingle, 0, haCenter, vaTop),
              RectSingle + HCenterAlign);
    // Only the second line style is set and the result is LeftSingle, so the second argument is
    // the left border. In the case above, vaTop adds nothing to the word.
    EXPECT_EQ(MakeWCFormat(ltNone, ltSingle, ltNone, ltNone, 0, haRight, vaBottom),
              LeftSingle + RightAlign + BottomAlign);
    // The font index is counted in steps of 256, so 256 is font 1, the same bit that BoldFont
    // names.
    EXPECT_EQ(HeadCellFormat, RectSingle + 256 + HCenterAlign + VCenterAlign);
    EXPECT_EQ(DateTimeCellFormat, RectSingle + RightAlign);
    EXPECT_EQ(TextCellFormat, RectSingle);
    EXPECT_EQ(BoldFont, 256u);

    uint32_t format = RectSingle + HCenterAlign;
    SetWCFontIndex(format, 3);
    EXPECT_EQ(format, RectSingle + HCenterAlign + 3 * 256);
    EXPECT_EQ(GetWCHorzAlign(format), haCenter);
    EXPECT_EQ(GetWCFontIndex(format), 3);
    // Each setter must replace its own part of the word and leave the rest. The final value shows
    // this: three borders are left and font 3 is still there after the border and both alignments
    // changed.
    SetWCBorder(format, btBottom, ltNone);
    EXPECT_EQ(GetWCBorder(format, btBottom), ltNone);
    EXPECT_EQ(GetWCBorder(format, btRight), ltSingle);
    SetWCVertAlign(format, vaCenter);
    SetWCHorzAlign(format, haLeft);
    EXPECT_EQ(format, TopSingle + LeftSingle + RightSingle + 3 * 256 + VCenterAlign);
    EXPECT_EQ(GetWCVertAlign(format), vaCenter);
}

TEST(DurationTest, FormatsAndReadsDurations) {
    // Durations are rounded to the smallest unit shown: 1:05:00.6 gives "01:05:01" and 1 min 30 s
    // gives "2 min". The verbose form drops parts that are zero, so 48 h 10 min is "2 days 10
    // min". Without days the hours run past 24.
    const struct {
        bool ShowDays, Verbose;
        double Duration;
        const char* Text;
    } formats[] = {
        {false, false, Hms(1, 5, 0.6), "01:05:01"},     {false, false, Hms(26, 0, 0), "26:00:00"},
        {true, false, Hms(26, 0, 0), "001.02:00"},      {false, false, -Hms(0, 1, 30), "-00:01:30"},
        {false, true, Hms(0, 0, 59.6), "60 sec"},       {false, true, Hms(0, 1, 30), "2 min"},
        {false, true, Hms(3, 5, 10), "3 hours 5 min"},  {false, true, Hms(2, 0, 0), "2 hours"},
        {true, true, Hms(49, 0, 20), "2 days 1 hours"}, {true, true, Hms(48, 10, 0), "2 days 10 min"},
        {false, true, Hms(49, 0, 20), "49 hours"},
    };
    for (const auto& c : formats)
        EXPECT_EQ(FormatDuration(c.ShowDays, c.Verbose, c.Duration), c.Text) << c.Text;
    // The rounding carries through: 59.6 seconds fill minute 59, which fills hour 25.
    EXPECT_EQ(FormatDurationHHMM(Hms(25, 59, 59.6)), "26:00");
    EXPECT_EQ(FormatDurationHHMM(Hms(125, 3, 0)), "125:03");

    // A switch for the whole program. It drops the seconds when they are zero, so 2:30:00 becomes
    // "02:30" while 0:30:05 keeps them. It is put back below so that later tests see the usual
    // form.
    IsShortDurationAllowed = true;
    EXPECT_EQ(FormatDuration(false, false, Hms(2, 30, 0)), "02:30");
    EXPECT_EQ(FormatDuration(false, false, Hms(0, 30, 5)), "00:30:05");
    IsShortDurationAllowed = false;

    // A span of 40 seconds counts 0 within one clock minute and 1 when it crosses into the next,
    // with the sign following the direction. The long span of 149 min 31 s counts as 150.
    EXPECT_EQ(DurationInMinutes(Hms(10, 5, 10), Hms(10, 5, 50)), 0);
    EXPECT_EQ(DurationInMinutes(Hms(10, 5, 50), Hms(10, 6, 30)), 1);
    EXPECT_EQ(DurationInMinutes(Hms(10, 6, 30), Hms(10, 5, 50)), -1);
    EXPECT_EQ(DurationInMinutes(Hms(10, 0, 0), Hms(12, 29, 31)), 150);

    // A lone number is hours, and blanks around the parts are ignored. Digits after the dot count
    // milliseconds, so "0.5" means 5 ms and not half a second. Minutes and seconds stop at 59, a
    // sign is refused, and so is a part left empty after a colon.
    const struct {
        const char* Text;
        bool Valid;
        double Duration;
    } reads[] = {
        {"12 : 30", true, Hms(12, 30, 0)},
        {" 12:30 ", true, Hms(12, 30, 0)},
        {"100:0:0.5", true, Hms(100, 0, 0.005)},
        {"7", true, Hms(7, 0, 0)},
        {"1000:00", true, Hms(1000, 0, 0)},
        {"1:02:03.004", true, Hms(1, 2, 3.004)},
        {"12:", false, 0},
        {"12:30:", false, 0},
        {"98765", false, 0},
        {"1:60", false, 0},
        {"1:00:60", false, 0},
        {"", false, 0},
        {"1:3x", false, 0},
        {"-1:00", false, 0},
    };
    for (const auto& c : reads) {
        double duration = -1;
        EXPECT_EQ(TryStrToDuration(c.Text, duration), c.Valid) << c.Text;
        if (c.Valid) {
            // Compared with SameDateTime and not with ==, because fractions of a day are seldom
            // exact in binary.
            EXPECT_TRUE(SameDateTime(duration, c.Duration)) << c.Text;
        }
    }

    // The text grows with the distance from the reference: the time alone on the same day, weekday
    // and date within the same year, and the year as well for another year.
    const double reference = March2 + Hms(9, 0, 0);
    EXPECT_EQ(FormatDateTimeToday(reference, March2 + Hms(7, 5, 0)), "07:05");
    EXPECT_EQ(FormatDateTimeToday(reference, EncodeDate(2026, 1, 15) + Hms(17, 30, 0)),
              "Thursday, 15.01, 17:30");
    EXPECT_EQ(FormatDateTimeToday(reference, EncodeDate(2025, 12, 31) + Hms(23, 59, 0)),
              "Wednesday, 31.12.25, 23:59");
}

TEST(NumberFormatTest, OnlyOneBoundedFloatingConversionIsAccepted) {
    // A format is given one double, so it must hold exactly one floating conversion, with bounded
    // width and precision. "%s", "%d" or a second "%f" would ask for an argument of another kind
    // or one too many. Literal text and "%%" may surround the conversion but do not count as one,
    // so "%%" alone is refused.
    const struct {
        const char* Format;
        double Value;
        const char* Text; // nullptr: refused
    } cases[] = {
        {"%2.2f", 7.5, "7.50"},
        {"%.0f", 7.5, "8"},
        {"%+08.3f", 7.5, "+007.500"},
        {"%-6.1f|", 7.5, "7.5   |"},
        {"%e", 1234.5, "1.234500e+03"},
        {"%g h", 0.25, "0.25 h"},
        {"100%% of %5.1f", 3, "100% of   3.0"},
        {"%s%n", 0, nullptr},
        {"%99999f", 0, nullptr},
        {"%.99f", 0, nullptr},
        {"%d", 0, nullptr},
        {"%f %f", 0, nullptr},
        {"%*f", 0, nullptr},
        {"%--f", 0, nullptr},
        {"%5.2", 0, nullptr},
        {"%%", 0, nullptr},
        {"total", 0, nullptr},
        {"", 0, nullptr},
        {"%f%", 0, nullptr},
        {"%lf", 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto format = TNumberFormat::Parse(c.Format);
        // Stops the test on a mismatch, so the comparison below never meets a null Text.
        ASSERT_EQ(format.has_value(), c.Text != nullptr) << c.Format;
        if (format) {
            EXPECT_EQ(format->Format(c.Value), c.Text) << c.Format;
        }
    }
}

TEST_F(DescriptorValuesTest, AHostileNumberFormatIsRefusedAndAStoredOneNeverReachesTheConversion) {
    auto* number = Make<TNumberDescriptor>("Sum");
    for (const char* hostile : {"%s%n", "%99999f", "%n", "%x%x%x%f"}) {
        EXPECT_EQ(MessageOf([&] { InTransaction([&] { number->SetNumberFormat(hostile); }); }),
                  StrFormat(SInvalidNumberFormat, {hostile}));
        // The refused transaction leaves the earlier format in place, here the default.
        EXPECT_EQ(number->GetNumberFormat(), "%2.2f");
    }
    InTransaction([&] { number->SetNumberFormat("%.1f"); });
    number->BindDouble(2.25);
    // 2.25 is exact in binary and lies halfway, so rounding to the even digit gives "2.2" and not
    // "2.3".
    EXPECT_EQ(number->GetBoundText(), "2.2");

    // A format that came in from the database without the setter renders in the default format.
    SetFieldValue(*number, _NumberDescriptor_NumberFormat, std::string("%s%s%s%n"));
    // Bound again so that the text is rendered anew, with the format just put in the field.
    number->BindDouble(2.25);
    EXPECT_EQ(number->GetBoundText(), "2.25");
}

TEST_F(DescriptorValuesTest, RangeFiltersCompareValuesWhateverTheWorkstationsConventions) {
    auto* text = Make<TPCharDescriptor>("Name");
    auto* number = Make<TNumberDescriptor>("Sum");
    auto* date = Make<TDateTimeDescriptor>("Time");
    auto* duration = Make<TDateTimeDescriptor>("Worked");
    InTransaction([&] { duration->SetDateTimeKind(dtkDuration); });
    const double moment = March2 + Hms(14, 5, 30);

    // Without ".." a text filter is a case-sensitive prefix. With it both ends are included and
    // either may be left open. Text bounds go by collation, so "7" lies beyond "5..12", while a
    // number 7 lies within. A reversed range is valid but passes nothing; a bound that cannot be
    // read passes nothing and makes the filter invalid. An upper bound that is a date alone covers
    // the whole day, whereas "02.03.26 00:00" ends at midnight.
    const struct {
        TDataDescriptor* Column;
        const char* Filter;
        // Each kind of column has its own bind method, so the case carries the call and not the
        // value.
        std::function<void()> BindValue;
        bool Passes, Valid;
    } cases[] = {
        {text, "5..12", [&] { text->BindText("7"); }, false, true},
        {text, "..", [&] { text->BindText("anything"); }, true, true},
        {text, "apple..cherry", [&] { text->BindText("Banana"); }, true, true},
        {text, "c..a", [&] { text->BindText("b"); }, false, true},
        {text, "Smi", [&] { text->BindText("Smith"); }, true, true},
        {text, "smi", [&] { text->BindText("Smith"); }, false, true},
        {number, "5..12", [&] { number->BindDouble(7); }, true, true},
        {number, "7.5..7.5", [&] { number->BindDouble(7.5); }, true, true},
        {number, " 7.6 ..", [&] { number->BindDouble(7.5); }, false, true},
        {number, "..-1", [&] { number->BindDouble(-2); }, true, true},
        {number, "12..5", [&] { number->BindDouble(7); }, false, true},
        {number, "5,5..12", [&] { number->BindDouble(7); }, false, false},
        {number, "abc..", [&] { number->BindDouble(100); }, false, false},
        {number, "..1e3", [&] { number->BindDouble(999); }, true, true},
        {date, "01.03.26..02.03.26", [&] { date->BindTime(moment); }, true, true},
        {date, "01.03.26..02.03.26 00:00", [&] { date->BindTime(moment); }, false, true},
        {date, "02.03.26 14:05..02.03.26 14:06", [&] { date->BindTime(moment); }, true, true},
        {date, "02.03.2026 14:06..", [&] { date->BindTime(moment); }, false, true},
        {date, "03.03.26..", [&] { date->BindTime(moment); }, false, true},
        {date, "..01.03.2026", [&] { date->BindTime(moment); }, false, true},
        {date, "32.03.26..", [&] { date->BindTime(moment); }, false, false},
        {date, "..yesterday", [&] { date->BindTime(moment); }, false, false},
        {duration, "29:59..30:00:01", [&] { duration->BindTime(1.25); }, true, true},
        {duration, "30:00:01..", [&] { duration->BindTime(1.25); }, false, true},
        {duration, "12:60..", [&] { duration->BindTime(1.25); }, false, false},
    };
    // Runs the whole table under the current locale; the argument just labels failures. Filters
    // and values are set anew for each case, so a second run does not depend on the first.
    const auto runCases = [&](const char* conventions) {
        for (const auto& c : cases) {
            InTransaction([&] { c.Column->SetFilterValue(c.Filter); });
            c.BindValue();
            EXPECT_EQ(c.Column->GetPassFilter(), c.Passes)
                << conventions << ": " << c.Filter << " with " << c.Column->GetBoundText();
            EXPECT_EQ(c.Column->IsFilterValid(), c.Valid) << conventions << ": " << c.Filter;
        }
        number->BindDouble(7.5);
        // The decimal point must stay a point, also when the C library would write a comma.
        EXPECT_EQ(number->GetBoundText(), "7.50") << conventions;
    };
    runCases("C");
    // Made after the run in the "C" locale, and active until the test ends, when its destructor
    // switches back.
    TCommaLocale comma;
    ASSERT_TRUE(comma.IsActive()) << "no comma locale could be made";
    // Proves that the locale really changes what the C library writes. Otherwise the second run
    // would merely repeat the first.
    char rendered[16];
    std::snprintf(rendered, sizeof rendered, "%.1f", 7.5);
    ASSERT_STREQ(rendered, "7,5");
    runCases("comma");
}

TEST_F(DescriptorValuesTest, RenderingFollowsKindFormatAndHideFlags) {
    auto* date = Make<TDateTimeDescriptor>("Time");
    auto* number = Make<TNumberDescriptor>("Sum");
    EXPECT_EQ(date->GetDateTimeFormat(), "dd.mm.yy HH:nn:ss");
    EXPECT_EQ(date->GetRowFlags(), DateTimeCellFormat);
    EXPECT_EQ(number->GetRowFlags(), NumberCellFormat);
    const double moment = March2 + Hms(14, 5, 30);
    const struct {
        TDateTimeKind Kind;
        double Value;
        const char* Text;
    } kinds[] = {
        {dtkDate, moment, "02.03.26"},
        {dtkDateTime, moment, "02.03.26 14:05"},
        {dtkTime, moment, "14:05"},
        {dtkDuration, 1.25, "30:00:00"},
    };
    for (const auto& c : kinds) {
        InTransaction([&] { date->SetDateTimeKind(c.Kind); });
        // Setting the kind also replaces the format with the one that belongs to the kind.
        EXPECT_EQ(date->GetDateTimeFormat(), DateTimeFormats[c.Kind]);
        date->BindTime(c.Value);
        EXPECT_EQ(date->GetBoundText(), c.Text);
    }
    // A bound row whose text is first read after the format changed shows the format it was bound with.
    InTransaction([&] { date->SetDateTimeKind(dtkDate); });
    date->BindTime(moment);
    InTransaction([&] { date->SetDateTimeKind(dtkTime); });
    EXPECT_EQ(date->GetBoundText(), "02.03.26");
    date->BindTime(moment);
    // Unbinding also drops a text that was not read yet, so nothing is rendered from the old datum
    // afterwards.
    date->Unbind();
    EXPECT_EQ(date->GetBoundText(), "");
    InTransaction([&] { date->SetDateTimeKind(dtkDate); });
    date->BindTime(0);
    // Day zero of the date values is 30 December 1899, so an unset time shows as a date unless it
    // is hidden.
    EXPECT_EQ(date->GetBoundText(), "30.12.99");
    InTransaction([&] { date->SetHideSubZero(true); });
    // Despite its name, the flag hides zero as well as negative values.
    for (double value : {0.0, -3.0}) {
        date->BindTime(value);
        EXPECT_EQ(date->GetBoundText(), "");
    }

    InTransaction([&] { number->SetHideZero(true); });
    number->BindDouble(0);
    EXPECT_EQ(number->GetBoundText(), "");
    // The two flags of a number are separate: hiding zero leaves -1 visible until negative values
    // are hidden too.
    number->BindDouble(-1);
    EXPECT_EQ(number->GetBoundText(), "-1.00");
    InTransaction([&] { number->SetHideNegative(true); });
    number->BindDouble(-1);
    EXPECT_EQ(number->GetBoundText(), "");
    number->BindInteger(3);
    EXPECT_EQ(number->GetBoundText(), "3.00");
    double datum = 0;
    // The integer was converted when it was bound, so the datum comes back as a double of 8 bytes.
    number->GetData(&datum, sizeof datum);
    EXPECT_EQ(datum, 3.0);
}

TEST_F(DescriptorValuesTest, DataBindByTheirSizeAndSortAsValues) {
    auto* text = Make<TPCharDescriptor>("Name");
    text->BindText("");
    // The size of a text includes its closing zero: 1 for an empty text, and 13 for the 12
    // characters of "Tessornet_01".
    EXPECT_EQ(text->GetDataSize(), 1u);
    text->BindText("Tessornet_01");
    EXPECT_EQ(text->GetDataSize(), 13u);
    // Five bytes hold the letters of "Other" without the closing zero, so the bind is refused and
    // the earlier text stays bound.
    EXPECT_EQ(MessageOf([&] { text->Bind("Other", 5); }), SInvalidRequestedDataSize);
    EXPECT_EQ(text->GetBoundText(), "Tessornet_01");
    char buffer[13];
    EXPECT_EQ(MessageOf([&] { text->GetData(buffer, 12); }), SInvalidRequestedDataSize);
    text->GetData(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Tessornet_01");

    auto* number = Make<TNumberDescriptor>("Sum");
    EXPECT_EQ(MessageOf([&] { number->Bind("12345678", 4); }), SInvalidRequestedDataSize);
    EXPECT_FALSE(number->IsBound());

    // Texts by the collation (not by bytes, where "B" comes before "a"); numbers, dates and
    // intervals as values.
    EXPECT_LT(text->CompareData("apple", "Banana"), 0);
    // The product is negative only if the two results have opposite signs. So texts that differ
    // only in case never compare as equal, and the test leaves open which comes first.
    EXPECT_LT(text->CompareData("apple", "Apple") * text->CompareData("Apple", "apple"), 0);
    EXPECT_EQ(text->CompareData("Tessornet_01", "Tessornet_01"), 0);
    EXPECT_LT(CompareTexts("12", "5"), 0);
    const double nine = 9, ten = 10;
    EXPECT_GT(number->CompareData(&ten, &nine), 0);
    auto* date = Make<TDateTimeDescriptor>("Time");
    const double earlier = March2, later = March2 + Hms(0, 0, 1);
    EXPECT_LT(date->CompareData(&earlier, &later), 0);
    auto* interval = Make<TIntervalDescriptor>("Period");
    // Intervals sort by start and then by finish. a follows b because it finishes later from the
    // same start; c precedes b through its earlier start, although it finishes last.
    const double a[2] = {March2, March2 + 2}, b[2] = {March2, March2 + 1}, c[2] = {March2 - 1, March2 + 5};
    EXPECT_GT(interval->CompareData(a, b), 0);
    EXPECT_LT(interval->CompareData(c, b), 0);
    EXPECT_EQ(interval->CompareData(a, a), 0);

    interval->BindInterval(March2, March2 + Hms(8, 0, 0));
    EXPECT_EQ(interval->GetStart()->GetBoundText(), "02.03.26 00:00:00");
    EXPECT_EQ(interval->GetFinish()->GetBoundText(), "02.03.26 08:00:00");
    double data[2] = {0, 0};
    // The datum of an interval is two doubles, start then finish.
    interval->GetData(data, sizeof data);
    EXPECT_EQ(data[1], March2 + Hms(8, 0, 0));
    EXPECT_EQ(interval->GetStart()->GetCaption(), "Start");
    EXPECT_EQ(interval->GetFinish()->GetCaption(), "Finish");
}

TEST_F(DescriptorValuesTest, PathsFullNamesAndFilterStrings) {
    auto* report = Make<THardwareEventDescriptor>("Report");
    auto* holder = report->GetChild(heiCardHolder);
    auto* name = dynamic_cast<TPCharDescriptor*>(holder->GetChild(0));
    ASSERT_NE(name, nullptr);
    // A full name leaves out the root, so the same column has the same name in every report. A
    // root has nothing else to show and answers its own name.
    EXPECT_EQ(name->GetFullName(), "Card holder.Name");
    EXPECT_EQ(name->GetCaption(), "Card holder.Name");
    EXPECT_EQ(holder->GetFullName(), "Card holder");
    EXPECT_EQ(report->GetFullName(), "Report");
    EXPECT_EQ(name->GetRowFlags(), TextCellFormat);

    // Blanks around each part of a path are ignored, but a part must match a whole name, including
    // its case. An empty path answers the descriptor itself, and a path that goes on below a leaf
    // finds nothing.
    EXPECT_EQ(report->GetChildByName(" Card holder . Name "), name);
    EXPECT_EQ(report->GetChildByName("Card holder.Nam"), nullptr);
    EXPECT_EQ(holder->GetChildByName(" Name "), name);
    EXPECT_EQ(holder->GetChildByName(""), holder);
    EXPECT_EQ(holder->GetChildByName("Name.More"), nullptr);
    EXPECT_EQ(holder->GetChildByName("name"), nullptr);
    EXPECT_TRUE(name->IsChildOf(holder));
    EXPECT_TRUE(name->IsChildOf(report));
    EXPECT_FALSE(name->IsChildOf(name));
    EXPECT_EQ(holder->IndexOfChild(name), 0);
    EXPECT_EQ(holder->IndexOfChild(report), -1);

    auto* interval = Make<TIntervalDescriptor>("Period");
    InTransaction([&] { interval->GetStart()->SetFilterValue("a'b"); });
    // Each leaf adds a blank and its filter in quotes, with quotes inside doubled: a'b becomes
    // 'a''b', and the empty filter of Finish becomes ''.
    EXPECT_EQ(interval->GetFullFilterString(), " 'a''b' ''");
    const auto leaves = interval->GetLeafChildren();
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[1], interval->GetFinish());
    EXPECT_EQ(interval->GetChildrenWithStringFilter(), std::vector<TDataDescriptor*>{interval->GetStart()});
    EXPECT_EQ(name->GetLeafChildren(), std::vector<TDataDescriptor*>{name});

    // A disabled composite ignores Bind and keeps its children enabled.
    interval->BindInterval(March2, March2 + 1);
    InTransaction([&] { interval->GetStart()->SetFilterValue(""); });
    interval->SetEnabled(false);
    interval->BindInterval(March2 + 5, March2 + 6);
    // Still the start bound before the interval was disabled, and not 7 March.
    EXPECT_EQ(interval->GetStart()->GetBoundText(), "02.03.26 00:00:00");
    EXPECT_TRUE(interval->GetStart()->IsEnabled());
    interval->GetStart()->SetEnabled(false);
    interval->SetEnabled(true);
    // Enabling the interval also enables its children, even one that was disabled on its own.
    EXPECT_TRUE(interval->GetStart()->IsEnabled());

    const int32_t before = Set->GetCount();
    InTransaction([&] { interval->DeleteChild(idFinish); });
    EXPECT_EQ(interval->GetChildCount(), 1);
    // Deleting a child also takes it out of the collection, and not just out of its parent.
    EXPECT_EQ(Set->GetCount(), before - 1);

    InTransaction([&] {
        // Destroying a descriptor shrinks the collection, by more than one where it has children,
        // so the loop takes the first until none is left instead of counting.
        while (Set->GetCount() > 0)
            Set->GetDataDescriptor(0)->Destroy();
        for (const char* item : {"a", "b", "c"})
            TDataDescriptor::Create<TPCharDescriptor>(Set, item, nullptr);
        // A target past the end means the last place: a, b, c becomes b, c, a.
        Set->MoveItem(0, 100);
    });
    EXPECT_EQ(Names(*Set), (std::vector<std::string>{"b", "c", "a"}));
    InTransaction([&] { Set->MoveItem(2, 0); });
    EXPECT_EQ(Names(*Set), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DescriptorValuesTest, UnbindingARowClearsWhatEveryColumnBelowWasBound) {
    auto* row = Make<THardwareEventDescriptor>("Row");
    TDataDescriptor* holder = row->GetChild(heiCardHolder);
    auto* cardName = dynamic_cast<TPCharDescriptor*>(holder->GetChild(chdFirstCard)->GetChild(cdName));
    auto* time = dynamic_cast<TDateTimeDescriptor*>(row->GetChild(heiDateTime));
    TDataDescriptor* place = row->GetChild(heiPlace);
    ASSERT_NE(cardName, nullptr);
    ASSERT_NE(time, nullptr);
    // Answers the full name of the first column that still holds something, or an empty text, so a
    // failure names the column.
    const auto allClear = [&] {
        for (TDataDescriptor* column : row->GetLeafChildren())
            if (column->IsBound() || !column->GetBoundText().empty()) return column->GetFullName();
        return std::string();
    };
    // Columns bound on their own, three levels down, none through the row: the row's unbind still
    // reaches each, and again after a group between them was unbound alone.
    for (int round = 0; round < 3; ++round) {
        cardName->BindText("Card " + std::to_string(round));
        time->BindTime(March2 + Hms(7, 5, 0));
        place->BindString("Door " + std::to_string(round));
        EXPECT_EQ(cardName->GetBoundText(), "Card " + std::to_string(round));
        EXPECT_EQ(time->GetBoundText(), "02.03.26 07:05:00");
        // The middle round unbinds the group between the row and the card name, then binds the
        // name again. The row must still find the column, though the group was cleared in the
        // meantime.
        if (round == 1) {
            holder->Unbind();
            EXPECT_EQ(cardName->GetBoundText(), "");
            cardName->BindText("Again");
        }
        row->Unbind();
        EXPECT_EQ(allClear(), "") << "round " << round;
    }
}

TEST_F(DescriptorValuesTest, AMaskedColumnNeverHoldsItsTextAndCannotBeFiltered) {
    auto* pin = Make<TPCharDescriptor>("PIN");
    pin->SetMasked(true);
    pin->BindText("4711");
    EXPECT_EQ(pin->GetBoundText(), SMaskedText);
    // The buffer takes the size that the column reports, since the datum need not be as long as
    // the text that was bound.
    std::string datum(pin->GetDataSize(), '\0');
    pin->GetData(datum.data(), datum.size());
    // Checks the raw datum too, because a mask applied only while rendering would still hand out
    // the text here.
    EXPECT_EQ(datum.find("4711"), std::string::npos);
    // BindString is another way in and has to mask as well.
    pin->BindString("4711");
    EXPECT_EQ(pin->GetBoundText(), SMaskedText);
    // A filter on a masked column would tell, by the rows that pass, how the hidden text begins.
    // The refusal leaves the filter empty, so the column goes on passing.
    EXPECT_EQ(MessageOf([&] { InTransaction([&] { pin->SetFilterValue("47"); }); }),
              SMaskedColumnCannotBeFiltered);
    EXPECT_EQ(pin->GetFilterValue(), "");
    EXPECT_TRUE(pin->GetPassFilter());
}

} // namespace
