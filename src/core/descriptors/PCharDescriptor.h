#pragma once
// A text column. Its datum is the text with its terminating zero, so a report row keeps texts inline.
// A masked column (a card's PIN) never holds its text: it binds and renders the mask for any text (and
// nothing for none), and refuses a filter, so a PIN reaches neither report rows nor a search by its
// digits.
#include "core/descriptors/DataDescriptor.h"

namespace kord {

extern int32_t _PCharDescriptor;

extern const char* const SMaskedText;
extern const char* const SMaskedColumnCannotBeFiltered;

class TPCharDescriptor : public TDataDescriptor {
public:
    static void InitMetadata();

    // Ignored while disabled; size must be the text's length plus one. Leaves the bound flag alone.
    void Bind(const void* data, size_t size) override;
    void BindText(const std::string& text) { Bind(text.c_str(), text.size() + 1); }
    // Sets the bound text and marks the column bound.
    void BindString(const std::string& text) override;
    void GetData(void* buffer, size_t size) const override;
    size_t GetDataSize() const override;
    int CompareData(const void* a, const void* b) const override;
    bool IsStorable() const override { return true; }
    bool IsTextColumn() const override { return true; }

    // Kept in memory: the descriptor that owns the column sets it whenever it is made or loaded.
    bool IsMasked() const { return FMasked; }
    void SetMasked(bool value);
    void SetFilterValue(const std::string& value) override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    // A pending text is its group's (BindChildTextPending), taken as Bind takes a text.
    std::string RenderBoundText() const override;

private:
    bool FMasked = false;
};

} // namespace kord
