/*
 * Keeps the layout of a printable sheet as a stored object and turns page title texts with field
 * codes into finished text. Setters follow one path: check the index or compare with the current
 * value, name the fields about to change through BeforeChange, write, and announce with DoChange;
 * Clear and MoveColumn leave out that last step. Column and row vectors may be longer than the
 * counts, so the counts alone say what lies on the sheet. Cell contents and extra field values
 * come from the owner through callbacks, and the sheet works without them.
 */
#include "core/reports/StoredWorksheet.h"

#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <ctime>
#include <memory>

namespace kord {

// Each id starts at -1 and has no meaning until the metadata is registered. The default column,
// the margins and the titles have one id per member instead of one for the record, so a setter
// that replaces such a record has to name each of them.
int32_t _StoredWorksheet = -1;
int32_t _StoredWorksheet_Cols = -1;
int32_t _StoredWorksheet_Rows = -1;
int32_t _StoredWorksheet_Fonts = -1;
int32_t _StoredWorksheet_DefaultCellFormat = -1;
int32_t _StoredWorksheet_RowCount = -1;
int32_t _StoredWorksheet_ColCount = -1;
int32_t _StoredWorksheet_GrowCount = -1;
int32_t _StoredWorksheet_DefaultCol_Width = -1;
int32_t _StoredWorksheet_DefaultCol_FreeSpacePercent = -1;
int32_t _StoredWorksheet_DefaultCol_AutoSizeType = -1;
int32_t _StoredWorksheet_DefaultRow_Height = -1;
int32_t _StoredWorksheet_PageMargins_rLeft = -1;
int32_t _StoredWorksheet_PageMargins_rTop = -1;
int32_t _StoredWorksheet_PageMargins_rRight = -1;
int32_t _StoredWorksheet_PageMargins_rBottom = -1;
int32_t _StoredWorksheet_PageMargins_rHeader = -1;
int32_t _StoredWorksheet_PageMargins_rFooter = -1;
int32_t _StoredWorksheet_PageTitles_rHeader_rLeft = -1;
int32_t _StoredWorksheet_PageTitles_rHeader_rCenter = -1;
int32_t _StoredWorksheet_PageTitles_rHeader_rRight = -1;
int32_t _StoredWorksheet_PageTitles_rFooter_rLeft = -1;
int32_t _StoredWorksheet_PageTitles_rFooter_rCenter = -1;
int32_t _StoredWorksheet_PageTitles_rFooter_rRight = -1;
int32_t _StoredWorksheetSet = -1;

static TAutoInitMetadata<TStoredWorksheet> StoredWorksheetMetadata;
static TAutoInitMetadata<TStoredWorksheetSet> StoredWorksheetSetMetadata;

namespace {

constexpr const char* SInvalidIndex = "Invalid index";
constexpr const char* SDateFormat = "%d.%m.%y";
constexpr const char* STimeFormat = "%H:%M";

} // namespace

// A persisted part of a record member (a default, a margin, a title text), reached through a function
// that answers it.
template <class M>
class TWorksheetPartAccessor final : public IFieldAccessor {
public:
    using TPart = M& (*)(TStoredWorksheet&);
    // The part is a plain function pointer without state, so one accessor serves every sheet: the
    // object is handed in on each call.
    explicit TWorksheetPartAccessor(TPart part) : FPart(part) {}
    TFieldValue Get(const TOBPersistent& object) const override {
        // The part functions take a mutable sheet because Set shares them, so the const has to be
        // cast away here. The static_cast does no check at run time: the accessor may only be
        // registered for fields of this sheet class.
        return detail::TFieldTraits<M>::ToValue(
            FPart(const_cast<TStoredWorksheet&>(static_cast<const TStoredWorksheet&>(object))));
    }
    void Set(TOBPersistent& object, const TFieldValue& value) const override {
        detail::TFieldTraits<M>::FromValue(FPart(static_cast<TStoredWorksheet&>(object)), value);
    }

private:
    TPart FPart;
};

namespace {

template <class M>
void RegisterPart(int32_t classId, int32_t& fieldVar, const char* name, M& (*part)(TStoredWorksheet&)) {
    // Comes first, since the definition calls below work with the field id held in fieldVar.
    AddFieldDefinition(fieldVar, classId);
    auto accessor = std::make_shared<TWorksheetPartAccessor<M>>(part);
    // Text parts take the string definition and all others the integer one, which is how the auto
    // size type, an enum over int32_t, is stored as well. A part of another kind needs a branch of
    // its own here.
    if constexpr (std::is_same_v<M, std::string>)
        SetStringFieldDefinition(fieldVar, accessor, name, classId);
    else
        SetIntegerFieldDefinition(fieldVar, accessor, name, classId);
}

// The current local time in a strftime format; 5 March 2024 gives "05.03.24" with the date format
// above. localtime_r fills a local buffer, so calls do not share the static one of localtime. If
// the result did not fit the 64 characters, strftime would answer 0 and the text would be empty.
std::string FormatNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    const size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

} // namespace

TPageTitle MakeTitle(const std::string& left, const std::string& center, const std::string& right) {
    return {left, center, right};
}

// Spaces, tabs and line breaks count as nothing, so the parts " ", "" and a tab make an empty
// title, while a lone field code such as "[Page]" does not.
bool IsEmptyPageTitle(const TPageTitle& title) {
    const std::string joined = title.rLeft + title.rCenter + title.rRight;
    return joined.find_first_not_of(" \t\r\n") == std::string::npos;
}

bool IsEqualPageTitles(const TPageTitle& a, const TPageTitle& b) {
    return a.rLeft == b.rLeft && a.rCenter == b.rCenter && a.rRight == b.rRight;
}

bool IsEqualPageTitlesPairs(const TPageTitles& a, const TPageTitles& b) {
    return IsEqualPageTitles(a.rHeader, b.rHeader) && IsEqualPageTitles(a.rFooter, b.rFooter);
}

// The replacements run one after another on the same result, so the order of the values matters: a
// value that itself contains the code of a later name is expanded in its turn, one with the code
// of an earlier name is not. "Sheet [Page]" with Page = 1 becomes "Sheet 1"; a code whose name is
// not in the list stays as it stands.
std::string GetPageTitleItemText(const std::string& text, const TFieldValues& values) {
    std::string result = text;
    for (const auto& [name, value] : values)
        result = StrReplace(result, MakeFieldCode(name), value);
    return result;
}

void TStoredWorksheet::InitMetadata() {
    auto registration =
        RegisterModelClass<TStoredWorksheet, TModelObject>(_StoredWorksheet, "TStoredWorksheet");
    // Makes repeated calls harmless: TStoredWorksheetSet::Create calls this method each time, and
    // the fields must be defined only once.
    if (!registration.IsNew()) return;
    registration.SimpleArray(_StoredWorksheet_Cols, &TStoredWorksheet::FCols, "FCols")
        .SimpleArray(_StoredWorksheet_Rows, &TStoredWorksheet::FRows, "FRows")
        .Object<TPersistentFontSet>(_StoredWorksheet_Fonts, &TStoredWorksheet::FFonts, "FFonts")
        .Cardinal(_StoredWorksheet_DefaultCellFormat, &TStoredWorksheet::FDefaultCellFormat,
                  "FDefaultCellFormat")
        .Integer(_StoredWorksheet_RowCount, &TStoredWorksheet::FRowCount, "FRowCount")
        .Integer(_StoredWorksheet_ColCount, &TStoredWorksheet::FColCount, "FColCount")
        .Integer(_StoredWorksheet_GrowCount, &TStoredWorksheet::FGrowCount, "FGrowCount");
    // Raw bytes of whole records: three 32-bit integers per column, one per row.
    GetFieldDefPtr(_StoredWorksheet_Cols)->FieldTypeEx = fteInteger;
    GetFieldDefPtr(_StoredWorksheet_Rows)->FieldTypeEx = fteInteger;

    const int32_t id = registration.ClassId();
    using W = TStoredWorksheet;
    // The value type is spelled out in each call because it cannot be deduced from a lambda, which
    // only then converts to the function pointer. Written inside this member, the lambdas may
    // reach the sheet's private records.
    RegisterPart<int32_t>(id, _StoredWorksheet_DefaultCol_Width, "FDefaultCol.Width",
                          [](W& w) -> int32_t& { return w.FDefaultCol.Width; });
    RegisterPart<int32_t>(id, _StoredWorksheet_DefaultCol_FreeSpacePercent, "FDefaultCol.FreeSpacePercent",
                          [](W& w) -> int32_t& { return w.FDefaultCol.FreeSpacePercent; });
    RegisterPart<TWorksheetAutoSizeType>(
        id, _StoredWorksheet_DefaultCol_AutoSizeType, "FDefaultCol.AutoSizeType",
        [](W& w) -> TWorksheetAutoSizeType& { return w.FDefaultCol.AutoSizeType; });
    RegisterPart<int32_t>(id, _StoredWorksheet_DefaultRow_Height, "FDefaultRow.Height",
                          [](W& w) -> int32_t& { return w.FDefaultRow.Height; });
    RegisterPart<int32_t>(id, _StoredWorksheet_PageMargins_rLeft, "FPageMargins.rLeft",
                          [](W& w) -> int32_t& { return w.FPageMargins.rLeft; });
    RegisterPart<int32_t>(id, _StoredWorksheet_PageMargins_rTop, "FPageMargins.rTop",
                          [](W& w) -> int32_t& { return w.FPageMargins.rTop; });
    RegisterPart<int32_t>(id, _StoredWorksheet_PageMargins_rRight, "FPageMargins.rRight",
                          [](W& w) -> int32_t& { return w.FPageMargins.rRight; });
    RegisterPart<int32_t>(id, _StoredWorksheet_PageMargins_rBottom, "FPageMargins.rBottom",
                          [](W& w) -> int32_t& { return w.FPageMargins.rBottom; });
    RegisterPart<int32_t>(id, _StoredWorksheet_PageMargins_rHeader, "FPageMargins.rHeader",
                          [](W& w) -> int32_t& { return w.FPageMargins.rHeader; });
    RegisterPart<int32_t>(id, _StoredWorksheet_PageMargins_rFooter, "FPageMargins.rFooter",
                          [](W& w) -> int32_t& { return w.FPageMargins.rFooter; });
    RegisterPart<std::string>(id, _StoredWorksheet_PageTitles_rHeader_rLeft, "FPageTitles.rHeader.rLeft",
                              [](W& w) -> std::string& { return w.FPageTitles.rHeader.rLeft; });
    RegisterPart<std::string>(id, _StoredWorksheet_PageTitles_rHeader_rCenter, "FPageTitles.rHeader.rCenter",
                              [](W& w) -> std::string& { return w.FPageTitles.rHeader.rCenter; });
    RegisterPart<std::string>(id, _StoredWorksheet_PageTitles_rHeader_rRight, "FPageTitles.rHeader.rRight",
                              [](W& w) -> std::string& { return w.FPageTitles.rHeader.rRight; });
    RegisterPart<std::string>(id, _StoredWorksheet_PageTitles_rFooter_rLeft, "FPageTitles.rFooter.rLeft",
                              [](W& w) -> std::string& { return w.FPageTitles.rFooter.rLeft; });
    RegisterPart<std::string>(id, _StoredWorksheet_PageTitles_rFooter_rCenter, "FPageTitles.rFooter.rCenter",
                              [](W& w) -> std::string& { return w.FPageTitles.rFooter.rCenter; });
    RegisterPart<std::string>(id, _StoredWorksheet_PageTitles_rFooter_rRight, "FPageTitles.rFooter.rRight",
                              [](W& w) -> std::string& { return w.FPageTitles.rFooter.rRight; });
}

// A new sheet starts with a font set holding one font and with the page number code in the middle
// of the footer.
void TStoredWorksheet::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FFonts = TPersistentFontSet::Create(GetStorage());
    FFonts->Add(TPersistentFont::Create(GetStorage()));
    FPageTitles.rFooter.rCenter = MakeFieldCode(SPageFieldName);
}

void TStoredWorksheet::DoDestroy() {
    TModelObject::DoDestroy();
    if (FFonts && FFonts->GetState() != osDestruction) {
        // The sheet's own fonts go with it.
        for (int32_t i = FFonts->GetCount() - 1; i >= 0; --i) {
            // Taken before the removal, because afterwards the index no longer leads to this font.
            // Walking from the last index down keeps the remaining indices valid while the set
            // shrinks.
            TPersistentFont* font = FFonts->GetFont(i);
            FFonts->Delete(i);
            // A font already in destruction is left alone so that it is not destroyed twice; the
            // check on the set above serves the same end.
            if (font && font->GetState() != osDestruction) font->Destroy();
        }
        FFonts->Destroy();
    }
}

// Gives up the places as well as the counts, so both capacities drop to 0. Setting a count to 0
// instead keeps the places for later growth.
void TStoredWorksheet::Clear() {
    BeforeChange(_StoredWorksheet_Cols);
    BeforeChange(_StoredWorksheet_Rows);
    BeforeChange(_StoredWorksheet_ColCount);
    BeforeChange(_StoredWorksheet_RowCount);
    FCols.clear();
    FRows.clear();
    FColCount = 0;
    FRowCount = 0;
}

int32_t TStoredWorksheet::RoundedCapacity(int32_t count) const {
    // A grow count below 1 would never round: it counts as 1.
    const int64_t step = std::max(FGrowCount, 1);
    // Rounds up to a whole number of steps: with a step of 10, a count of 11 gives (11 + 9) / 10 *
    // 10 = 20, 10 stays 10 and 0 stays 0. The sum is taken in 64 bits because it could overflow 32
    // bits for a large count.
    return static_cast<int32_t>((static_cast<int64_t>(count) + step - 1) / step * step);
}

void TStoredWorksheet::SetColCount(int32_t count) {
    count = std::max(count, 0);
    if (count == FColCount) return;
    BeforeChange(_StoredWorksheet_ColCount);
    BeforeChange(_StoredWorksheet_Cols);
    const size_t capacity = static_cast<size_t>(RoundedCapacity(count));
    // The vector only grows here. Shrinking the count leaves the old columns in the places behind
    // it, where GetCol and SetCol refuse to reach them.
    if (FCols.size() < capacity) FCols.resize(capacity);
    // Covers places left over from an earlier, larger count as well as fresh ones. Going from 5
    // columns to 3 and back to 5 gives columns 3 and 4 the default again, not their former widths.
    for (int32_t i = FColCount; i < count; ++i)
        FCols[static_cast<size_t>(i)] = FDefaultCol;
    FColCount = count;
    DoChange(nmChanged);
}

// Works as SetColCount does, with the default row height for the rows gained.
void TStoredWorksheet::SetRowCount(int32_t count) {
    count = std::max(count, 0);
    if (count == FRowCount) return;
    BeforeChange(_StoredWorksheet_RowCount);
    BeforeChange(_StoredWorksheet_Rows);
    const size_t capacity = static_cast<size_t>(RoundedCapacity(count));
    if (FRows.size() < capacity) FRows.resize(capacity);
    for (int32_t i = FRowCount; i < count; ++i)
        FRows[static_cast<size_t>(i)] = FDefaultRow;
    FRowCount = count;
    DoChange(nmChanged);
}

TWorksheetCol TStoredWorksheet::GetCol(int32_t index) const {
    // Checked against the count and not the vector's size: with 11 columns and room for 20, index
    // 11 is already invalid.
    if (index < 0 || index >= FColCount) throw Exception(SInvalidIndex);
    return FCols[static_cast<size_t>(index)];
}

void TStoredWorksheet::SetCol(int32_t index, const TWorksheetCol& col) {
    if (index < 0 || index >= FColCount) throw Exception(SInvalidIndex);
    // An equal value ends here, before BeforeChange, so it neither records a change nor notifies
    // anyone.
    if (FCols[static_cast<size_t>(index)] == col) return;
    // The columns are one stored field, so changing a single column names them all.
    BeforeChange(_StoredWorksheet_Cols);
    FCols[static_cast<size_t>(index)] = col;
    DoChange(nmChanged);
}

int32_t TStoredWorksheet::GetRow(int32_t index) const {
    if (index < 0 || index >= FRowCount) throw Exception(SInvalidIndex);
    return FRows[static_cast<size_t>(index)].Height;
}

void TStoredWorksheet::SetRow(int32_t index, int32_t height) {
    if (index < 0 || index >= FRowCount) throw Exception(SInvalidIndex);
    if (FRows[static_cast<size_t>(index)].Height == height) return;
    BeforeChange(_StoredWorksheet_Rows);
    FRows[static_cast<size_t>(index)].Height = height;
    DoChange(nmChanged);
}

// Rotates just the stretch between the two places, so columns outside it and the spare places stay
// put. With A B C D, moving 1 to 3 gives A C D B, and moving 3 to 1 gives A D B C. Equal indices
// move nothing, yet the callback still runs. The callback comes last and so sees the new order; it
// is the only notice given here, as DoChange is not called.
void TStoredWorksheet::MoveColumn(int32_t from, int32_t to) {
    if (from < 0 || from >= FColCount || to < 0 || to >= FColCount) throw Exception(SInvalidIndex);
    BeforeChange(_StoredWorksheet_Cols);
    const auto begin = FCols.begin();
    if (from < to)
        std::rotate(begin + from, begin + from + 1, begin + to + 1);
    else if (from > to)
        std::rotate(begin + to, begin + from, begin + from + 1);
    if (FOnColumnMoved) FOnColumnMoved(*this, from, to);
}

void TStoredWorksheet::SetDefaultCellFormat(uint32_t format) {
    if (SetField(_StoredWorksheet_DefaultCellFormat, FDefaultCellFormat, format)) DoChange(nmChanged);
}

// Existing columns keep their values; the new default is used when SetColCount adds columns.
void TStoredWorksheet::SetDefaultCol(const TWorksheetCol& col) {
    if (col == FDefaultCol) return;
    BeforeChange(_StoredWorksheet_DefaultCol_Width);
    BeforeChange(_StoredWorksheet_DefaultCol_FreeSpacePercent);
    BeforeChange(_StoredWorksheet_DefaultCol_AutoSizeType);
    FDefaultCol = col;
    DoChange(nmChanged);
}

void TStoredWorksheet::SetDefaultRow(int32_t height) {
    if (SetField(_StoredWorksheet_DefaultRow_Height, FDefaultRow.Height, height)) DoChange(nmChanged);
}

void TStoredWorksheet::SetPageMargins(const TPageMargins& margins) {
    if (margins == FPageMargins) return;
    // The margins are stored as six separate fields but replaced as one record, so all six are
    // named even if only one differs. A member added to the record needs its own id, registration
    // and line here.
    BeforeChange(_StoredWorksheet_PageMargins_rLeft);
    BeforeChange(_StoredWorksheet_PageMargins_rTop);
    BeforeChange(_StoredWorksheet_PageMargins_rRight);
    BeforeChange(_StoredWorksheet_PageMargins_rBottom);
    BeforeChange(_StoredWorksheet_PageMargins_rHeader);
    BeforeChange(_StoredWorksheet_PageMargins_rFooter);
    FPageMargins = margins;
    DoChange(nmChanged);
}

void TStoredWorksheet::SetPageTitles(const TPageTitles& titles) {
    if (IsEqualPageTitlesPairs(titles, FPageTitles)) return;
    BeforeChange(_StoredWorksheet_PageTitles_rHeader_rLeft);
    BeforeChange(_StoredWorksheet_PageTitles_rHeader_rCenter);
    BeforeChange(_StoredWorksheet_PageTitles_rHeader_rRight);
    BeforeChange(_StoredWorksheet_PageTitles_rFooter_rLeft);
    BeforeChange(_StoredWorksheet_PageTitles_rFooter_rCenter);
    BeforeChange(_StoredWorksheet_PageTitles_rFooter_rRight);
    FPageTitles = titles;
    DoChange(nmChanged);
}

void TStoredWorksheet::SetPageTitle(TWorksheetVertAlign vertical, TWorksheetHorzAlign horizontal,
                                    const std::string& text) {
    if (vertical != vaTop && vertical != vaBottom) return;
    // Works on a copy, so that SetPageTitles can still compare with the old titles, skip an
    // unchanged text and name the fields before the write.
    TPageTitles titles = FPageTitles;
    TPageTitle& title = vertical == vaTop ? titles.rHeader : titles.rFooter;
    switch (horizontal) {
    case haLeft:
        title.rLeft = text;
        break;
    case haCenter:
        title.rCenter = text;
        break;
    case haRight:
        title.rRight = text;
        break;
    default:
        // An alignment without a part of its own leaves the titles as they were.
        return;
    }
    SetPageTitles(titles);
}

void TStoredWorksheet::GetDrawableCell(int32_t col, int32_t row, TDrawableWorksheetCell& cell) const {
    cell.Text.clear();
    cell.Format = 0;
    // A cell outside the sheet, or a sheet without a handler, yields the cleared text and format,
    // so nothing from a reused cell shows through.
    if (col >= 0 && col < FColCount && row >= 0 && row < FRowCount && FOnGetDrawableCell)
        FOnGetDrawableCell(col, row, cell);
}

// Replacing a value in place keeps the name's position, and with it the order in which
// GetPageTitleItemText expands the codes.
void TStoredWorksheet::SetFieldValue(const std::string& name, const std::string& value) {
    for (auto& [key, current] : FFieldValues)
        if (key == name) {
            current = value;
            return;
        }
    FFieldValues.emplace_back(name, value);
}

void TStoredWorksheet::UpdateFields() {
    SetFieldValue(SPageFieldName, "1");
    SetFieldValue(SPageCountFieldName, "0");
    SetFieldValue(SCurrentDateFieldName, FormatNow(SDateFormat));
    SetFieldValue(SCurrentTimeFieldName, FormatNow(STimeFormat));
    // The owner comes last, so it can replace the values set above, such as the page count of 0,
    // as well as add names of its own. Names it added earlier stay in the list between calls.
    if (FOnUpdateFields) FOnUpdateFields(*this);
}

void TStoredWorksheetSet::InitMetadata() {
    RegisterClass<TStoredWorksheetSet, TModelSet>(_StoredWorksheetSet, "TStoredWorksheetSet");
}

TStoredWorksheetSet* TStoredWorksheetSet::Create(TModelObject* owner) {
    // Has to run before the next line, which passes the sheet's class id by value: unregistered,
    // it would still be -1.
    TStoredWorksheet::InitMetadata();
    return TModelSet::Create<TStoredWorksheetSet>(owner, _StoredWorksheet, false);
}

} // namespace kord
