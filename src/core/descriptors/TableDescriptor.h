#pragma once
// The stored layout of one list window: the row descriptor of its lines, the columns it shows (in
// display order) and sorts by (most significant first), and the width of each shown column. The widths
// follow the shown columns: a column made visible gets the default width, a hidden one takes its
// width along.
#include "core/descriptors/DataDescriptor.h"

#include <vector>

namespace kord {

extern int32_t _TableDescriptor;
extern int32_t _TableDescriptor_RowDescriptor;
extern int32_t _TableDescriptor_VisibleColumns;
extern int32_t _TableDescriptor_OrderedColumns;
extern int32_t _TableDescriptor_ColWidths;
extern int32_t _TableDescriptor_DefaultColWidth;

extern const char* const SInvalidColumnIndex; // "Invalid index"

class TTableDescriptor : public TModelObject {
public:
    static void InitMetadata();

    TDataDescriptor* GetRowDescriptor() const { return FRowDescriptor; }
    void SetRowDescriptor(TDataDescriptor* descriptor);
    TDataDescriptorSet* GetVisibleColumns() const { return FVisibleColumns; }
    TDataDescriptorSet* GetOrderedColumns() const { return FOrderedColumns; }
    int32_t GetDefaultColWidth() const { return FDefaultColWidth; }
    void SetDefaultColWidth(int32_t width);

    int32_t GetColWidthCount() const { return static_cast<int32_t>(FColWidths.size()); }
    // The width of the visible column at the index; both raise "Invalid index" outside the columns.
    int32_t GetColWidth(int32_t index) const;
    void SetColWidth(int32_t index, int32_t width);

    // The row descriptor, both column sets, every width and the default width of the source.
    void Assign(TModelObject* source) override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    void CheckIndex(int32_t index) const;
    void VisibleColumnsOnModifying(TOBPersistent* object, TOBSetModifyAction action);

    TDataDescriptor* FRowDescriptor = nullptr;
    TDataDescriptorSet* FVisibleColumns = nullptr;
    TDataDescriptorSet* FOrderedColumns = nullptr;
    std::vector<int32_t> FColWidths;
    int32_t FDefaultColWidth = 100;
};

} // namespace kord
