#include "core/descriptors/PCharDescriptor.h"

#include "core/descriptors/TextCollation.h"

#include <cstring>

namespace kord {

int32_t _PCharDescriptor = -1;

const char* const SMaskedText = "********";
const char* const SMaskedColumnCannotBeFiltered = "This column cannot be filtered";

namespace {
TAutoInitMetadata<TPCharDescriptor> PCharDescriptorMetadata;
} // namespace

void TPCharDescriptor::InitMetadata() {
    RegisterModelClass<TPCharDescriptor, TDataDescriptor>(_PCharDescriptor, "TPCharDescriptor");
}

void TPCharDescriptor::DoCreate(TModelSet* set, const std::string& name) {
    TDataDescriptor::DoCreate(set, name);
    SetRowFlags(TextCellFormat);
}

void TPCharDescriptor::Bind(const void* data, size_t size) {
    if (!IsEnabled()) return;
    const size_t length = data ? strnlen(static_cast<const char*>(data), size) : size;
    if (length + 1 != size) throw EDataDescriptorBindException(SInvalidRequestedDataSize);
    // A masked column shows whether there is a text, never the text.
    if (FMasked && length > 0)
        SetBoundText(SMaskedText);
    else
        AssignBoundText(static_cast<const char*>(data), length);
}

std::string TPCharDescriptor::RenderBoundText() const {
    std::string text = GetParent() ? GetParent()->RenderChildText(*this) : std::string();
    text.resize(std::strlen(text.c_str()));
    return FMasked && !text.empty() ? std::string(SMaskedText) : text;
}

void TPCharDescriptor::BindString(const std::string& text) {
    SetBoundText(FMasked && !text.empty() ? std::string(SMaskedText) : text);
    SetBound(true);
}

size_t TPCharDescriptor::GetDataSize() const {
    return strnlen(GetBoundText().c_str(), GetBoundText().size()) + 1;
}

void TPCharDescriptor::GetData(void* buffer, size_t size) const {
    CheckDataSize(size);
    std::memcpy(buffer, GetBoundText().c_str(), size);
}

int TPCharDescriptor::CompareData(const void* a, const void* b) const {
    return CompareTexts(static_cast<const char*>(a), static_cast<const char*>(b));
}

void TPCharDescriptor::SetMasked(bool value) {
    FMasked = value;
    if (FMasked && !GetBoundText().empty()) SetBoundText(SMaskedText);
}

void TPCharDescriptor::SetFilterValue(const std::string& value) {
    if (FMasked && !value.empty()) throw Exception(SMaskedColumnCannotBeFiltered);
    TDataDescriptor::SetFilterValue(value);
}

} // namespace kord
