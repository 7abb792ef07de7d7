#include "core/descriptors/CardHolderDescriptor.h"

#include "core/descriptors/PCharDescriptor.h"

#include <cstring>

namespace kord {

int32_t _CardHolderDescriptor = -1;

const char* const SCardHolderName = "Name";

namespace {
TAutoInitMetadata<TCardHolderDescriptor> CardHolderDescriptorMetadata;
} // namespace

void TCardHolderDescriptor::InitMetadata() {
    RegisterModelClass<TCardHolderDescriptor, TDataDescriptor>(_CardHolderDescriptor,
                                                               "TCardHolderDescriptor");
}

void TCardHolderDescriptor::DoCreate(TModelSet* set, const std::string& name) {
    TDataDescriptor::DoCreate(set, name);
    AddChild<TPCharDescriptor>(SCardHolderName);
}

void TCardHolderDescriptor::Bind(const void* data, size_t size) {
    if (!IsEnabled()) return;
    TDataDescriptor::Bind(data, size);
    std::memcpy(&FBoundId, data, sizeof FBoundId);
}

void TCardHolderDescriptor::Unbind() {
    TDataDescriptor::Unbind();
    FBoundId = EmptyObjectId;
}

void TCardHolderDescriptor::GetData(void* buffer, size_t size) const {
    TDataDescriptor::GetData(buffer, size);
    std::memcpy(buffer, &FBoundId, sizeof FBoundId);
}

int TCardHolderDescriptor::CompareData(const void* a, const void* b) const {
    return CompareReferences(a, b);
}

} // namespace kord
