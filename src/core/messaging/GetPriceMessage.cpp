/*
 * Gives three ways to one typed root: an open document, a loaded file and a new document all bind
 * under "message".
 */
#include "core/messaging/GetPriceMessage.h"

namespace kord::GetPriceMessage {

TXMLMessageType Getmessage(const TXMLDocumentPtr& document) {
    return BindDocument<TXMLMessageType>(document, "message");
}

TXMLMessageType Loadmessage(const std::filesystem::path& fileName) {
    return Getmessage(LoadXMLDocument(fileName));
}

TXMLMessageType Newmessage() {
    return Getmessage(NewXMLDocument());
}

} // namespace kord::GetPriceMessage
