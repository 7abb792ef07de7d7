/*
 * Holds the answers the card and device wizards collect and checks names, codes and methods
 * against the global card set. Checks that need that set fail while it is null. Model objects are
 * held through keep-alive handles, and the getters hand out plain pointers that are good only
 * while this data lives.
 */
#include "desk/editors/CreationData.h"

#include "core/hardware/Device.h"
#include "core/hardware/Reader.h"
#include "core/model/Comment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "desk/common/CardEnroller.h"
#include "rtl/StringUtils.h"

#include <charconv>

namespace kord {

bool TCreationData_ModelObject::IsNameValid(const std::string& name) const {
    return !StrTrim(name).empty();
}

TCreationData_Card::TCreationData_Card(TCardHolder* holder)
    : Enroller(std::make_unique<TCardEnroller>()), Expired(NowDateTime()), FHolder(holder) {}

TCreationData_Card::~TCreationData_Card() = default;

bool TCreationData_Card::IsNameValid(const std::string& name) const {
    return TCreationData_ModelObject::IsNameValid(name) && Cards && !Cards->GetItemByName(name);
}

// Null is ignored; the same object added twice is kept twice.
void TCreationData_Card::AddObject(TOBPersistent* object) {
    if (object) FObjects.emplace_back(object);
}

std::vector<TOBPersistent*> TCreationData_Card::GetObjects() const {
    std::vector<TOBPersistent*> objects;
    objects.reserve(FObjects.size());
    for (const TKeepAlive& object : FObjects)
        objects.push_back(object.Get());
    return objects;
}

// The two lists run in parallel: one index means one card in both, so they must grow and be
// cleared together.
void TCreationData_Card::AddEnrolled(const std::string& name, const std::string& code) {
    EnrolledNames.push_back(name);
    EnrolledCodes.push_back(code);
}

void TCreationData_Card::ClearEnrolled() {
    EnrolledNames.clear();
    EnrolledCodes.clear();
}

bool TCreationData_Card::IsCodeAcceptable(const std::string& code) const {
    return TCard::ValidateCardCode(code) && Cards &&
           !Cards->GetCardByCodeEx(code, TReader::GetAvailableReaderTypes());
}

// Only ccmChooseUnused has conditions; a null holder passed to the card set asks for a card that
// belongs to nobody.
bool TCreationData_Card::CanUseMethod(int32_t method) const {
    if (method != ccmChooseUnused) return true;
    return GetHolder() && Cards && Cards->IsContainCardOfCardHolder(nullptr);
}

// The cast holds because FHolder is set only in the constructor, from a TCardHolder.
TCardHolder* TCreationData_Card::GetHolder() const {
    return static_cast<TCardHolder*>(FHolder.Get());
}

namespace {

// The whole text as a decimal number; false for anything else (a sign included).
bool ParseNumber(std::string_view text, int64_t& value) {
    // Eighteen digits always fit in int64_t, so no accepted length can overflow.
    if (text.empty() || text.size() > 18) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing must reach the end of the text, so "12a" and "12 " are refused.
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

} // namespace

// A comma wins over a slash, so "1/2,3" splits into "1/2" and "3" and fails. "100,200" gives 100 *
// 65536 + 200 = 6553800, and the largest pair, "255,65535", gives 16777215, the same limit as for
// a plain number.
int64_t TCreationData_Card::ParseBatchCode(const std::string& text) {
    size_t separator = text.find(',');
    if (separator == std::string::npos) separator = text.find('/');
    const std::string_view whole(text);
    const std::string_view first = whole.substr(0, separator);
    const std::string_view second =
        separator == std::string::npos ? std::string_view() : whole.substr(separator + 1);
    int64_t value = 0;
    if (!ParseNumber(first, value)) return -1;
    if (second.empty()) return value <= 0xFFFFFF ? value : -1;
    int64_t number = 0;
    if (!ParseNumber(second, number) || number > 0xFFFF || value > 0xFF) return -1;
    return value * 65536 + number;
}

TCreationData_Device::TCreationData_Device() : Devices(TDeviceSet::Create(nullptr, false)) {}

// Only the set is released here; Host is a plain pointer that this class leaves alone.
TCreationData_Device::~TCreationData_Device() {
    Devices->Clear();
    Devices->Destroy();
}

} // namespace kord
