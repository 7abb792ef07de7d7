/*
 * Gives typed access to an answer's XML, reading and writing attributes and child elements through
 * the node at each call instead of keeping copies. The response is the entry point: its lists lead
 * to the phone and status entries, which a caller reads by index. Identifiers, amounts and times
 * stay text, while error codes and counts are integers.
 */
#pragma once
// The SMS gateway's answer: document element "response" with an "error" code on failure, the balance
// ("money", "currency"), the phones of a sent message and the statuses asked for.
#include "core/messaging/XmlBinding.h"

namespace kord::xmlIntisGetResponse {

class TXMLPhoneType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    int64_t Get_Phone() const; // phone numbers outgrow 32 bits
    int32_t Get_Error() const { return GetAttributeInteger("error"); }
    std::string Get_Id_sms() const { return GetAttributeText("id_sms"); }
    std::string Get_Cost() const { return GetAttributeText("cost"); }
    int32_t Get_Count_sms() const { return GetAttributeInteger("count_sms"); }
    // Goes through text because the integer setter takes 32 bits; Get_Phone converts it back.
    void Set_Phone(int64_t value) const { SetAttributeText("phone", std::to_string(value)); }
    void Set_Error(int32_t value) const { SetAttributeInteger("error", value); }
    void Set_Id_sms(std::string_view value) const { SetAttributeText("id_sms", value); }
    void Set_Cost(std::string_view value) const { SetAttributeText("cost", value); }
    void Set_Count_sms(int32_t value) const { SetAttributeInteger("count_sms", value); }
};

class TXMLStatusType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    std::string Get_Id_sms() const { return GetAttributeText("id_sms"); }
    // The gateway's raw word, such as "deliver"; TIntisSmsGateway::GetStatusString turns it into a
    // number and a text.
    std::string Get_Status() const { return GetAttributeText("status"); }
    std::string Get_Time() const { return GetAttributeText("time"); }
    void Set_Id_sms(std::string_view value) const { SetAttributeText("id_sms", value); }
    void Set_Status(std::string_view value) const { SetAttributeText("status", value); }
    void Set_Time(std::string_view value) const { SetAttributeText("time", value); }
};

using TXMLPhonesType = TXMLNodeList<TXMLPhoneType>;
using TXMLStatusesType = TXMLNodeList<TXMLStatusType>;

class TXMLResponseType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    // Tests that the element is there, not its value: code 0 is a failure with a text of its own,
    // so comparing Get_Error with 0 would miss it.
    bool HasError() const { return bool(GetNode().child("error")); }
    int32_t Get_Error() const { return GetChildInteger("error"); }
    std::string Get_Money() const { return GetChildText("money"); }
    std::string Get_Currency() const { return GetChildText("currency"); }
    // The entries are "phone" elements inside "phones", not direct children of the root; the
    // statuses are nested the same way.
    TXMLPhonesType Get_Phones() const { return {GetDocument(), Child("phones"), "phone"}; }
    TXMLStatusesType Get_Statuses() const { return {GetDocument(), Child("statuses"), "status"}; }
    void Set_Error(int32_t value) const { SetChildInteger("error", value); }
    void Set_Money(std::string_view value) const { SetChildText("money", value); }
    void Set_Currency(std::string_view value) const { SetChildText("currency", value); }
};

TXMLResponseType Getresponse(const TXMLDocumentPtr& document);
TXMLResponseType Loadresponse(const std::filesystem::path& fileName);
TXMLResponseType Newresponse();

} // namespace kord::xmlIntisGetResponse
