/*
 * Converts the 64-bit phone attribute and binds documents to the "response" root, with loading and
 * creation both ending in Getresponse.
 */
#include "core/messaging/IntisGetResponse.h"

namespace kord::xmlIntisGetResponse {

int64_t TXMLPhoneType::Get_Phone() const {
    // The attribute's path goes along to name the value being converted.
    return XMLTextToInt64(GetAttributeText("phone"), GetPath() + "@phone");
}

TXMLResponseType Getresponse(const TXMLDocumentPtr& document) {
    return BindDocument<TXMLResponseType>(document, "response");
}

TXMLResponseType Loadresponse(const std::filesystem::path& fileName) {
    return Getresponse(LoadXMLDocument(fileName));
}

TXMLResponseType Newresponse() {
    return Getresponse(NewXMLDocument());
}

} // namespace kord::xmlIntisGetResponse
