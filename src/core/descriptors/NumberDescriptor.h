#pragma once
// A number column. Its datum is one double (8 bytes). The format text is stored with the column, so it
// is read as data: it must hold exactly one floating conversion ("%[flags][width][.precision]f", e or
// g) among literal text ("%%" for a percent sign), with a bounded width and precision, and is turned
// into a conversion of our own; the stored text itself never reaches printf. The rendered text always
// writes "." as decimal point, and range bounds are read with that same convention.
#include "core/descriptors/DataDescriptor.h"

#include <optional>

namespace kord {

extern int32_t _NumberDescriptor;
extern int32_t _NumberDescriptor_NumberFormat;
extern int32_t _NumberDescriptor_HideZero;
extern int32_t _NumberDescriptor_HideNegative;

extern const char* const SDefaultNumberFormat;
extern const char* const SInvalidNumberFormat;

// A checked number format.
struct TNumberFormat {
    std::string Prefix, Suffix;
    std::string Flags; // of "-+ #0", each at most once
    int32_t Width = -1;
    int32_t Precision = -1;
    char Conversion = 'f';

    static constexpr int32_t MaxWidth = 64;
    static constexpr int32_t MaxPrecision = 20;

    // None when the text is not one floating conversion within the bounds.
    static std::optional<TNumberFormat> Parse(const std::string& text);
    // The value in this format, "." as decimal point whatever the process's locale.
    std::string Format(double value) const;
};

// A number as a rendered text writes it ("." as decimal point, blanks around allowed).
[[nodiscard]] bool TryStrToDescriptorNumber(const std::string& text, double& value);

class TNumberDescriptor : public TDataDescriptor {
public:
    static void InitMetadata();

    void Bind(const void* data, size_t size) override;
    void BindDouble(double value) { Bind(&value, sizeof value); }
    void BindInteger(int64_t value) { BindDouble(static_cast<double>(value)); }
    void Unbind() override;
    void GetData(void* buffer, size_t size) const override;
    size_t GetDataSize() const override { return sizeof(double); }
    int CompareData(const void* a, const void* b) const override;
    int CompareValues(const std::string& a, const std::string& b) const override;
    bool IsValidBound(const std::string& text) const override;
    bool IsStorable() const override { return true; }

    double GetValue() const { return FValue; }
    const std::string& GetNumberFormat() const { return FNumberFormat; }
    // Refuses a text that is not one floating conversion (see above).
    void SetNumberFormat(const std::string& value);
    bool GetHideZero() const { return FHideZero; }
    void SetHideZero(bool value);
    bool GetHideNegative() const { return FHideNegative; }
    void SetHideNegative(bool value);

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    std::string FNumberFormat;
    bool FHideZero = false;
    bool FHideNegative = false;
    double FValue = 0;
};

} // namespace kord
