#pragma once
// Map from texts (compared byte for byte, case-sensitive) to objects it does not own, kept sorted
// by text.
#include "rtl/KeyCompare.h"
#include "rtl/Object.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kord {

class TStringToObjectMap {
public:
    // Answers the item's index; an existing text gets the new object.
    int Add(std::string_view text, TObject* object);
    TObject* GetObject(std::string_view text) const; // nullptr when absent
    int IndexOfString(std::string_view text) const;  // -1 when absent
    int GetCount() const { return static_cast<int>(FItems.size()); }
    const std::string& GetStrings(int index) const;
    TObject* GetObjects(int index) const;
    void Clear() { FItems.clear(); }

private:
    using TItem = std::pair<std::string, TObject*>;
    std::vector<TItem>::const_iterator LowerBound(std::string_view text) const;
    void CheckIndex(int index) const;

    std::vector<TItem> FItems;
};

} // namespace kord
