/*
 * Binds a document to its typed root "request"; the file and new-document variants go through
 * Getrequest, so the element name stands once.
 */
#include "core/messaging/GetStatusMessagesRequest.h"

namespace kord::GetStatusMessagesRequest {

TXMLRequestType Getrequest(const TXMLDocumentPtr& document) {
    return BindDocument<TXMLRequestType>(document, "request");
}

TXMLRequestType Loadrequest(const std::filesystem::path& fileName) {
    return Getrequest(LoadXMLDocument(fileName));
}

TXMLRequestType Newrequest() {
    return Getrequest(NewXMLDocument());
}

} // namespace kord::GetStatusMessagesRequest
