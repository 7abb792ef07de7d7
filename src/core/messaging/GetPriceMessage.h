#pragma once
// The XML SMS service's price list: document element "message" holding one "stroka" per price band,
// its price per message a text with a decimal comma.
#include "core/messaging/XmlBinding.h"

namespace kord::GetPriceMessage {

class TXMLStrokaType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    int32_t Get_Startrange() const { return GetAttributeInteger("startrange"); }
    int32_t Get_Finishrange() const { return GetAttributeInteger("finishrange"); }
    std::string Get_Price() const { return GetAttributeText("price"); }
    void Set_Startrange(int32_t value) const { SetAttributeInteger("startrange", value); }
    void Set_Finishrange(int32_t value) const { SetAttributeInteger("finishrange", value); }
    void Set_Price(std::string_view value) const { SetAttributeText("price", value); }
};

class TXMLMessageType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    int32_t GetCount() const { return Items().GetCount(); }
    TXMLStrokaType Get_Stroka(int32_t index) const { return Items().Get(index); }
    TXMLStrokaType Add() const { return Items().Add(); }
    TXMLStrokaType Insert(int32_t index) const { return Items().Insert(index); }

private:
    TXMLNodeList<TXMLStrokaType> Items() const { return {GetDocument(), GetNode(), "stroka"}; }
};

TXMLMessageType Getmessage(const TXMLDocumentPtr& document);
TXMLMessageType Loadmessage(const std::filesystem::path& fileName);
TXMLMessageType Newmessage();

} // namespace kord::GetPriceMessage
