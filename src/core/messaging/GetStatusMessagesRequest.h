#pragma once
// The XML SMS service's delivery-status request: document element "request" holding one "idsms"
// element per message identifier asked for.
#include "core/messaging/XmlBinding.h"

namespace kord::GetStatusMessagesRequest {

class TXMLRequestType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    int32_t GetCount() const { return Items().GetCount(); }
    std::string Get_Idsms(int32_t index) const { return Items().Get(index).GetNode().text().get(); }
    void Add(std::string_view idsms) const { Items().Add().GetNode().text().set(std::string(idsms).c_str()); }
    void Insert(int32_t index, std::string_view idsms) const {
        Items().Insert(index).GetNode().text().set(std::string(idsms).c_str());
    }

private:
    TXMLNodeList<TXMLNode> Items() const { return {GetDocument(), GetNode(), "idsms"}; }
};

TXMLRequestType Getrequest(const TXMLDocumentPtr& document);
TXMLRequestType Loadrequest(const std::filesystem::path& fileName);
TXMLRequestType Newrequest();

} // namespace kord::GetStatusMessagesRequest
