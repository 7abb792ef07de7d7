#pragma once
// A data descriptor names one item of data that reports and notification templates can show (an event's
// date and time, its cardholder's name ...). Descriptors form a tree; an item is known by its full name,
// the names from below the root down to it joined by ".".
#include <memory>
#include <string>
#include <vector>

namespace kord {

extern const char* const SFieldCodeFormat;

class TDataDescriptor {
public:
    TDataDescriptor(std::string name, TDataDescriptor* parent);
    virtual ~TDataDescriptor() = default;
    TDataDescriptor(const TDataDescriptor&) = delete;
    TDataDescriptor& operator=(const TDataDescriptor&) = delete;

    const std::string& GetName() const { return FName; }
    TDataDescriptor* GetParent() const { return FParent; }
    int32_t GetChildCount() const { return static_cast<int32_t>(FChildren.size()); }
    // The caller passes a valid index.
    TDataDescriptor* GetChild(int32_t index) const { return FChildren[static_cast<size_t>(index)].get(); }
    // The names of the ancestors below the root, each followed by ".", then its own name.
    std::string GetFullName() const;

protected:
    // Adds a child owned by this descriptor and answers it.
    template <class T = TDataDescriptor, class... Args>
    T* AddChild(const std::string& name, Args&&... args) {
        auto child = std::make_unique<T>(name, this, std::forward<Args>(args)...);
        T* result = child.get();
        FChildren.push_back(std::move(child));
        return result;
    }

private:
    std::string FName;
    TDataDescriptor* FParent;
    std::vector<std::unique_ptr<TDataDescriptor>> FChildren;
};

// The code a template text uses for a data item: its name in square brackets ("[Date && time]").
std::string MakeFieldCode(const std::string& name);

} // namespace kord
