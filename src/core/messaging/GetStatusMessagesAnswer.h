#pragma once
// The XML SMS service's answer to a status request: document element "answer" holding one "info" per
// message, with its identifier and status text.
#include "core/messaging/XmlBinding.h"

namespace kord::GetStatusMessagesAnswer {

class TXMLInfoType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    std::string Get_Idsms() const { return GetAttributeText("idsms"); }
    std::string Get_Status() const { return GetAttributeText("status"); }
    void Set_Idsms(std::string_view value) const { SetAttributeText("idsms", value); }
    void Set_Status(std::string_view value) const { SetAttributeText("status", value); }
};

class TXMLAnswerType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    int32_t GetCount() const { return Items().GetCount(); }
    TXMLInfoType Get_Info(int32_t index) const { return Items().Get(index); }
    TXMLInfoType Add() const { return Items().Add(); }
    TXMLInfoType Insert(int32_t index) const { return Items().Insert(index); }

private:
    TXMLNodeList<TXMLInfoType> Items() const { return {GetDocument(), GetNode(), "info"}; }
};

TXMLAnswerType Getanswer(const TXMLDocumentPtr& document);
TXMLAnswerType Loadanswer(const std::filesystem::path& fileName);
TXMLAnswerType Newanswer();

} // namespace kord::GetStatusMessagesAnswer
