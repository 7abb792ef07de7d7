/*
 * Binds the answer document to its typed root; loading a file and starting a new document both end
 * in Getanswer.
 */
#include "core/messaging/SendMessageAnswer.h"

namespace kord::SendMessageAnswer {

TXMLAnswerType Getanswer(const TXMLDocumentPtr& document) {
    return BindDocument<TXMLAnswerType>(document, "answer");
}

TXMLAnswerType Loadanswer(const std::filesystem::path& fileName) {
    return Getanswer(LoadXMLDocument(fileName));
}

TXMLAnswerType Newanswer() {
    return Getanswer(NewXMLDocument());
}

} // namespace kord::SendMessageAnswer
