#pragma once
// The XML SMS service's answer to a send request: document element "answer" with the number of
// messages taken ("allsms") and one "info" per recipient, tied to it by "number_sms".
#include "core/messaging/XmlBinding.h"

namespace kord::SendMessageAnswer {

class TXMLInfoType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    int32_t Get_Number_sms() const { return GetAttributeInteger("number_sms"); }
    std::string Get_Idsms() const { return GetAttributeText("idsms"); }
    int32_t Get_Kolsms() const { return GetAttributeInteger("kolsms"); }
    std::string Get_Status() const { return GetAttributeText("status"); }
    void Set_Number_sms(int32_t value) const { SetAttributeInteger("number_sms", value); }
    void Set_Idsms(std::string_view value) const { SetAttributeText("idsms", value); }
    void Set_Kolsms(int32_t value) const { SetAttributeInteger("kolsms", value); }
    void Set_Status(std::string_view value) const { SetAttributeText("status", value); }
};

using TXMLInfoTypeList = TXMLNodeList<TXMLInfoType>;

class TXMLAnswerType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    int32_t Get_Allsms() const { return GetChildInteger("allsms"); }
    TXMLInfoTypeList Get_Info() const { return {GetDocument(), GetNode(), "info"}; }
    void Set_Allsms(int32_t value) const { SetChildInteger("allsms", value); }
};

TXMLAnswerType Getanswer(const TXMLDocumentPtr& document);
TXMLAnswerType Loadanswer(const std::filesystem::path& fileName);
TXMLAnswerType Newanswer();

} // namespace kord::SendMessageAnswer
