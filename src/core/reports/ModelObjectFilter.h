#pragma once
// The filters that narrow the desktop program's object trees: each answers whether one model object
// passes. They live in memory only; the filter panels fill them.
#include <cstdint>
#include <string>

namespace kord {

class TOBPersistent;

enum TFilterType : int32_t {
    ftAll,
    ftNone,
    ftCustom
};

// Whether the criterion occurs in the text without regard to letter case; an empty criterion passes.
bool AcceptString(const std::string& text, const std::string& criterion);

class TModelObjectFilter {
public:
    virtual ~TModelObjectFilter() = default;

    TFilterType GetFilterType() const { return FFilterType; }
    void SetFilterType(TFilterType type) { FFilterType = type; }
    const std::string& GetNameFilter() const { return FNameFilter; }
    void SetNameFilter(const std::string& text) { FNameFilter = text; }

    // ftAll passes, ftNone fails, ftCustom passes an object whose name contains the name text.
    virtual bool Accept(const TOBPersistent* object) const;

private:
    TFilterType FFilterType = ftCustom;
    std::string FNameFilter;
};

} // namespace kord
