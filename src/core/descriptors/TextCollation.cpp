#include "core/descriptors/TextCollation.h"

#include <memory>
#include <string>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

namespace kord {

namespace {

struct TCollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// One collator per thread: ICU's collators must not be shared by threads that compare at once.
UCollator* ThreadCollator() {
    thread_local std::unique_ptr<UCollator, TCollatorCloser> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C locale maps to ICU's POSIX tailoring, which orders by code (all capitals first); a service
        // started without a language still sorts as people read, by the common Unicode order.
        std::string locale = uloc_getDefault();
        if (locale == "en_US_POSIX") locale.clear();
        std::unique_ptr<UCollator, TCollatorCloser> opened(ucol_open(locale.c_str(), &status));
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            opened.reset(ucol_open("", &status));
        }
        if (opened) {
            // Case and accents count, as they do for the operator reading the list.
            status = U_ZERO_ERROR;
            ucol_setStrength(opened.get(), UCOL_TERTIARY);
        }
        return opened;
    }();
    return collator.get();
}

} // namespace

int CompareTexts(std::string_view a, std::string_view b) {
    UCollator* collator = ThreadCollator();
    UErrorCode status = U_ZERO_ERROR;
    if (collator) {
        const UCollationResult result = ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()),
                                                         b.data(), static_cast<int32_t>(b.size()), &status);
        if (U_SUCCESS(status)) {
            // Texts that collate equal but differ keep a fixed order.
            if (result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
        }
    }
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

} // namespace kord
