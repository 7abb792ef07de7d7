#pragma once
// The stored layout of a printable sheet: its rows and columns with their sizes, the fonts its cells
// refer to, the default cell format, the page margins and the page header and footer texts with their
// field codes ("[Page]"). It holds no cell contents: its owner answers them through the cell callback.
#include "core/descriptors/DataDescriptor.h"
#include "core/descriptors/WorksheetCellFormat.h"
#include "core/graphics/PersistentFontSet.h"
#include "core/model/ModelSet.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kord {

enum TWorksheetAutoSizeType : int32_t {
    atToFit,
    atProportional,
    atEqual
};

struct TWorksheetCol {
    int32_t Width = 0;
    int32_t FreeSpacePercent = 0;
    TWorksheetAutoSizeType AutoSizeType = atToFit;
    bool operator==(const TWorksheetCol&) const = default;
};

struct TWorksheetRow {
    int32_t Height = 0;
    bool operator==(const TWorksheetRow&) const = default;
};

struct TPageTitle {
    std::string rLeft;
    std::string rCenter;
    std::string rRight;
};

struct TPageTitles {
    TPageTitle rHeader;
    TPageTitle rFooter;
};

struct TPageMargins {
    int32_t rLeft = 20;
    int32_t rTop = 20;
    int32_t rRight = 20;
    int32_t rBottom = 20;
    int32_t rHeader = 10;
    int32_t rFooter = 10;
    bool operator==(const TPageMargins&) const = default;
};

// Names of the field codes every sheet knows.
inline constexpr const char* SPageFieldName = "Page";
inline constexpr const char* SPageCountFieldName = "Page count";
inline constexpr const char* SCurrentDateFieldName = "Current Date";
inline constexpr const char* SCurrentTimeFieldName = "Current Time";

// The values of the field codes, in order.
using TFieldValues = std::vector<std::pair<std::string, std::string>>;

// The field code of a name ("[Page]") is MakeFieldCode of the descriptors, which templates share.
TPageTitle MakeTitle(const std::string& left, const std::string& center, const std::string& right);
// The three texts joined and trimmed are empty.
bool IsEmptyPageTitle(const TPageTitle& title);
// The three texts equal, case-sensitive; the pairs: header and footer both equal.
bool IsEqualPageTitles(const TPageTitle& a, const TPageTitle& b);
bool IsEqualPageTitlesPairs(const TPageTitles& a, const TPageTitles& b);
// The text with the field code of each name replaced by its value, names taken in order.
std::string GetPageTitleItemText(const std::string& text, const TFieldValues& values);

extern int32_t _StoredWorksheet;
extern int32_t _StoredWorksheet_Cols;
extern int32_t _StoredWorksheet_Rows;
extern int32_t _StoredWorksheet_Fonts;
extern int32_t _StoredWorksheet_DefaultCellFormat;
extern int32_t _StoredWorksheet_RowCount;
extern int32_t _StoredWorksheet_ColCount;
extern int32_t _StoredWorksheet_GrowCount;
extern int32_t _StoredWorksheet_DefaultCol_Width;
extern int32_t _StoredWorksheet_DefaultCol_FreeSpacePercent;
extern int32_t _StoredWorksheet_DefaultCol_AutoSizeType;
extern int32_t _StoredWorksheet_DefaultRow_Height;
extern int32_t _StoredWorksheet_PageMargins_rLeft;
extern int32_t _StoredWorksheet_PageMargins_rTop;
extern int32_t _StoredWorksheet_PageMargins_rRight;
extern int32_t _StoredWorksheet_PageMargins_rBottom;
extern int32_t _StoredWorksheet_PageMargins_rHeader;
extern int32_t _StoredWorksheet_PageMargins_rFooter;
extern int32_t _StoredWorksheet_PageTitles_rHeader_rLeft;
extern int32_t _StoredWorksheet_PageTitles_rHeader_rCenter;
extern int32_t _StoredWorksheet_PageTitles_rHeader_rRight;
extern int32_t _StoredWorksheet_PageTitles_rFooter_rLeft;
extern int32_t _StoredWorksheet_PageTitles_rFooter_rCenter;
extern int32_t _StoredWorksheet_PageTitles_rFooter_rRight;
extern int32_t _StoredWorksheetSet;

class TStoredWorksheet : public TModelObject {
public:
    using TGetDrawableCellEvent = std::function<void(int32_t col, int32_t row, TDrawableWorksheetCell& cell)>;
    using TColumnMovedEvent = std::function<void(TStoredWorksheet& sheet, int32_t from, int32_t to)>;
    using TUpdateFieldsEvent = std::function<void(TStoredWorksheet& sheet)>;

    static void InitMetadata();

    // Empties the columns and rows without announcing a change.
    void Clear();

    int32_t GetColCount() const { return FColCount; }
    int32_t GetRowCount() const { return FRowCount; }
    int32_t GetGrowCount() const { return FGrowCount; }
    // The places kept for columns and rows: a multiple of the grow count.
    int32_t GetColCapacity() const { return static_cast<int32_t>(FCols.size()); }
    int32_t GetRowCapacity() const { return static_cast<int32_t>(FRows.size()); }
    // A negative count is 0; the regrown part gets the default column (row height).
    void SetColCount(int32_t count);
    void SetRowCount(int32_t count);

    // Raise "Invalid index" outside 0..count-1 and change nothing then.
    TWorksheetCol GetCol(int32_t index) const;
    void SetCol(int32_t index, const TWorksheetCol& col);
    int32_t GetRow(int32_t index) const;
    void SetRow(int32_t index, int32_t height);
    // Moves the column, the ones between shift by one; then tells OnColumnMoved.
    void MoveColumn(int32_t from, int32_t to);

    TPersistentFontSet* GetFonts() const { return FFonts; }
    uint32_t GetDefaultCellFormat() const { return FDefaultCellFormat; }
    void SetDefaultCellFormat(uint32_t format);
    TWorksheetCol GetDefaultCol() const { return FDefaultCol; }
    void SetDefaultCol(const TWorksheetCol& col);
    int32_t GetDefaultRow() const { return FDefaultRow.Height; }
    void SetDefaultRow(int32_t height);
    const TPageMargins& GetPageMargins() const { return FPageMargins; }
    void SetPageMargins(const TPageMargins& margins);
    const TPageTitles& GetPageTitles() const { return FPageTitles; }
    void SetPageTitles(const TPageTitles& titles);
    // vaTop: the header, vaBottom: the footer (vaCenter: nothing); haLeft, haCenter, haRight: the part.
    void SetPageTitle(TWorksheetVertAlign vertical, TWorksheetHorzAlign horizontal, const std::string& text);

    // Text and format cleared (spans kept), then asked of the owner when the cell lies on the sheet.
    void GetDrawableCell(int32_t col, int32_t row, TDrawableWorksheetCell& cell) const;

    // "Page" 1, "Page count" 0, the current date and time, then the owner's names (OnUpdateFields).
    void UpdateFields();
    TFieldValues& GetFieldValues() { return FFieldValues; }
    // Sets the name's value, adding the name at the end when it is new.
    void SetFieldValue(const std::string& name, const std::string& value);

    void SetOnGetDrawableCell(TGetDrawableCellEvent handler) { FOnGetDrawableCell = std::move(handler); }
    void SetOnColumnMoved(TColumnMovedEvent handler) { FOnColumnMoved = std::move(handler); }
    void SetOnUpdateFields(TUpdateFieldsEvent handler) { FOnUpdateFields = std::move(handler); }

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    template <class M>
    friend class TWorksheetPartAccessor;

    int32_t RoundedCapacity(int32_t count) const;

    std::vector<TWorksheetCol> FCols;
    std::vector<TWorksheetRow> FRows;
    TPersistentFontSet* FFonts = nullptr;
    uint32_t FDefaultCellFormat = 0;
    int32_t FRowCount = 0;
    int32_t FColCount = 0;
    int32_t FGrowCount = 10;
    TWorksheetCol FDefaultCol{96, 10, atToFit};
    TWorksheetRow FDefaultRow{20};
    TPageMargins FPageMargins;
    TPageTitles FPageTitles;

    TFieldValues FFieldValues;
    TGetDrawableCellEvent FOnGetDrawableCell;
    TColumnMovedEvent FOnColumnMoved;
    TUpdateFieldsEvent FOnUpdateFields;
};

// A stored set of sheets.
class TStoredWorksheetSet : public TModelSet {
public:
    static void InitMetadata();
    static TStoredWorksheetSet* Create(TModelObject* owner);

    TStoredWorksheet* GetWorksheet(int32_t index) const { return GetItemsAs<TStoredWorksheet>(index); }
};

} // namespace kord
