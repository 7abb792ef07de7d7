#include "core/descriptors/DataDescriptor.h"

namespace kord {

const char* const SFieldCodeFormat = "[%s]";

TDataDescriptor::TDataDescriptor(std::string name, TDataDescriptor* parent)
    : FName(std::move(name)), FParent(parent) {}

std::string TDataDescriptor::GetFullName() const {
    std::string result = FName;
    for (const TDataDescriptor* ancestor = FParent; ancestor && ancestor->FParent;
         ancestor = ancestor->FParent)
        result = ancestor->FName + "." + result;
    return result;
}

std::string MakeFieldCode(const std::string& name) {
    std::string format = SFieldCodeFormat;
    const size_t at = format.find("%s");
    return at == std::string::npos ? format : format.replace(at, 2, name);
}

} // namespace kord
