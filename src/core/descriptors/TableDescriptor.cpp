#include "core/descriptors/TableDescriptor.h"

namespace kord {

int32_t _TableDescriptor = -1;
int32_t _TableDescriptor_RowDescriptor = -1;
int32_t _TableDescriptor_VisibleColumns = -1;
int32_t _TableDescriptor_OrderedColumns = -1;
int32_t _TableDescriptor_ColWidths = -1;
int32_t _TableDescriptor_DefaultColWidth = -1;

const char* const SInvalidColumnIndex = "Invalid index";

namespace {
TAutoInitMetadata<TTableDescriptor> TableDescriptorMetadata;
} // namespace

void TTableDescriptor::InitMetadata() {
    RegisterModelClass<TTableDescriptor, TModelObject>(_TableDescriptor, "TTableDescriptor")
        .Object<TDataDescriptor>(_TableDescriptor_RowDescriptor, &TTableDescriptor::FRowDescriptor,
                                 "FRowDescriptor")
        .Object<TDataDescriptorSet>(_TableDescriptor_VisibleColumns, &TTableDescriptor::FVisibleColumns,
                                    "FVisibleColumns")
        .Object<TDataDescriptorSet>(_TableDescriptor_OrderedColumns, &TTableDescriptor::FOrderedColumns,
                                    "FOrderedColumns")
        .SimpleArray(_TableDescriptor_ColWidths, &TTableDescriptor::FColWidths, "FColWidths")
        .Integer(_TableDescriptor_DefaultColWidth, &TTableDescriptor::FDefaultColWidth, "FDefaultColWidth");
}

void TTableDescriptor::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FVisibleColumns = TDataDescriptorSet::Create(this);
    FOrderedColumns = TDataDescriptorSet::Create(this);
    FDefaultColWidth = 100;
}

void TTableDescriptor::AfterConstruction() {
    TModelObject::AfterConstruction();
    if (FVisibleColumns)
        FVisibleColumns->SetOnModifying(
            [this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action, bool& accept) {
                if (accept) VisibleColumnsOnModifying(object, action);
            });
}

void TTableDescriptor::DoDestroy() {
    if (FVisibleColumns) FVisibleColumns->SetOnModifying(nullptr);
    TModelObject::DoDestroy();
    for (TDataDescriptorSet* set : {FVisibleColumns, FOrderedColumns})
        if (set && set->GetState() != osDestruction) set->Destroy();
}

void TTableDescriptor::VisibleColumnsOnModifying(TOBPersistent* object, TOBSetModifyAction action) {
    if (action == maAdd) {
        BeforeChange(_TableDescriptor_ColWidths);
        FColWidths.push_back(FDefaultColWidth);
        return;
    }
    const int32_t index = FVisibleColumns->IndexOf(object);
    if (index < 0 || index >= GetColWidthCount()) return;
    BeforeChange(_TableDescriptor_ColWidths);
    FColWidths.erase(FColWidths.begin() + index);
    DoChange(nmChanged);
}

void TTableDescriptor::SetRowDescriptor(TDataDescriptor* descriptor) {
    if (SetField(_TableDescriptor_RowDescriptor, FRowDescriptor, descriptor)) DoChange(nmChanged);
}

void TTableDescriptor::SetDefaultColWidth(int32_t width) {
    if (SetField(_TableDescriptor_DefaultColWidth, FDefaultColWidth, width)) DoChange(nmChanged);
}

void TTableDescriptor::CheckIndex(int32_t index) const {
    if (index < 0 || index >= GetColWidthCount()) throw Exception(SInvalidColumnIndex);
}

int32_t TTableDescriptor::GetColWidth(int32_t index) const {
    CheckIndex(index);
    return FColWidths[static_cast<size_t>(index)];
}

void TTableDescriptor::SetColWidth(int32_t index, int32_t width) {
    CheckIndex(index);
    if (FColWidths[static_cast<size_t>(index)] == width) return;
    BeforeChange(_TableDescriptor_ColWidths);
    FColWidths[static_cast<size_t>(index)] = width;
    DoChange(nmChanged);
}

void TTableDescriptor::Assign(TModelObject* source) {
    TModelObject::Assign(source);
    auto* table = dynamic_cast<TTableDescriptor*>(source);
    if (!table || table == this) return;
    SetRowDescriptor(table->FRowDescriptor);
    FVisibleColumns->Clear();
    FVisibleColumns->AddSet(*table->FVisibleColumns);
    FOrderedColumns->Clear();
    FOrderedColumns->AddSet(*table->FOrderedColumns);
    if (FColWidths.size() != table->FColWidths.size()) {
        BeforeChange(_TableDescriptor_ColWidths);
        FColWidths.resize(table->FColWidths.size(), FDefaultColWidth);
    }
    for (int32_t i = 0; i < table->GetColWidthCount(); ++i)
        SetColWidth(i, table->FColWidths[static_cast<size_t>(i)]);
    SetDefaultColWidth(table->FDefaultColWidth);
}

} // namespace kord
