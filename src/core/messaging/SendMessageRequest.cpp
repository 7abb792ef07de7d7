/*
 * Binds the send request document to its typed root; loading a file and starting a new document
 * both end in Getrequest.
 */
#include "core/messaging/SendMessageRequest.h"

namespace kord::SendMessageRequest {

TXMLRequestType Getrequest(const TXMLDocumentPtr& document) {
    return BindDocument<TXMLRequestType>(document, "request");
}

TXMLRequestType Loadrequest(const std::filesystem::path& fileName) {
    return Getrequest(LoadXMLDocument(fileName));
}

TXMLRequestType Newrequest() {
    return Getrequest(NewXMLDocument());
}

} // namespace kord::SendMessageRequest
