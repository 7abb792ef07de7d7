#pragma once
// What the system knows of the XML SMS service's vocabulary: its answer codes with the operator's
// texts, the message statuses, the account owner kinds; phone numbers and prices as the service writes
// them; the builders of the send and status requests; documents to and from the bytes the port carries.
#include "core/messaging/GetStatusMessagesRequest.h"
#include "core/messaging/SendMessageRequest.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kord {

// A text that does not read as the number asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

enum TSmsMessageStatus : int32_t {
    smsInProcess,
    smsQueued,
    smsSent,
    smsDelivered,
    smsDeliveryFailed,
    smsInvalidRecipient,
    smsUnknown
};
enum TSmsServiceAnswerCode : int32_t {
    ssacOk,
    ssacBadUser,
    ssacAccountNoActivated,
    ssacAccountBlocked,
    ssacNotEnoughCredits,
    ssacBadData,
    ssacNoSender,
    ssacUnknown
};
enum TSmsServiceBillingAnswerCode : int32_t {
    ssbacSuccessfully,
    ssbacUserNotFound,
    ssbacAccountNotActivated,
    ssbacUserBlocked,
    ssbacInvalidSum,
    ssbacUnknown
};
enum TSmsServiceRegistrationAnswerCode : int32_t {
    ssracBadData,
    ssracBadLogin,
    ssracBadActivationCode,
    ssracAlreadyActivated,
    ssracRetransmissionUser,
    ssracBadPassword,
    ssracBadMobile,
    ssracRetransmissionMobile,
    ssracBadSecondName,
    ssracBadFirstName,
    ssracBadEmail,
    ssracBadTelefone,
    ssracSuccessfully,
    ssracUnknown
};
enum TSmsServiceRegistrationUserType : int32_t {
    ssrutIP,
    ssrutFizLico,
    ssrutJurLico
};

// Indexed by the enumerations. The last code is empty; the last description is the format ("%s") of
// an answer outside the table.
extern const std::array<const char*, smsUnknown + 1> SmsMessageStatusStrings;
extern const std::array<const char*, smsUnknown + 1> SmsMessageStatusDescriptions;
extern const std::array<const char*, ssacUnknown + 1> SmsServiceAnswerStrings;
extern const std::array<const char*, ssacUnknown + 1> SmsServiceAnswerDescriptions;
extern const std::array<const char*, ssbacUnknown + 1> SmsServiceBillingAnswerStrings;
extern const std::array<const char*, ssbacUnknown + 1> SmsServiceBillingAnswerDescriptions;
extern const std::array<const char*, ssracUnknown + 1> SmsServiceRegistrationAnswerStrings;
extern const std::array<const char*, ssracUnknown + 1> SmsServiceRegistrationAnswerDescriptions;
// The words written to the registration message's "tipe".
extern const std::array<const char*, ssrutJurLico + 1> SmsServiceRegistrationUserTypeStrings;

// The digits of the text in their order; everything else dropped.
std::string FormatPhoneNumber(std::string_view text);

// The description of an answer, its word compared without regard to letter case (Cyrillic too); an
// answer outside the table gets the table's format filled with it.
std::string GetSmsServiceAnswerDescription(std::string_view answer);
std::string GetSmsServiceBillingAnswerDescription(std::string_view answer);
std::string GetSmsServiceRegistrationAnswerDescription(std::string_view answer);

// A price as the service writes it, with a decimal comma, whatever the process's locale; EConvertError
// for a text that is not one.
double PriceStrDouble(std::string_view text);

// The status whose text equals the text exactly; smsUnknown for none.
TSmsMessageStatus StrToSmsMessageStatus(std::string_view text);
// Its description; for an unknown status the format filled with the text.
std::string StrToSmsMessageStatusDescription(std::string_view text);

// A request bound to a new UTF-8 document written indented. date: a date-time (days since 1899-12-30)
// written as its date when above 0; timeFrom and timeTo: times of day written when 0 or more; timeZone
// written unless it is NoSmsTimeZone.
inline constexpr int32_t NoSmsTimeZone = 2147483647;
SendMessageRequest::TXMLRequestType SendMessageRequest_Create(std::string_view sender, double date,
                                                              double timeFrom, double timeTo,
                                                              int32_t timeZone);
// A new message of type "sms" with the text, for one recipient tied to the answer by the number.
void SendMessageRequest_AddSms(const SendMessageRequest::TXMLRequestType& request, std::string_view text,
                               std::string_view phone, int32_t messageNumber);
GetStatusMessagesRequest::TXMLRequestType GetStatusMessagesRequest_Create();
void GetStatusMessagesRequest_AddIdsms(const GetStatusMessagesRequest::TXMLRequestType& request,
                                       std::string_view idsms);

// Writes the node's document to the file; EXmlBindingError when it cannot.
void SaveRequest(const TXMLNode& node, const std::filesystem::path& fileName);
// The node's document as UTF-8 bytes, its lines joined with CR LF, without a terminator.
std::vector<uint8_t> RequestToByteDynArray(const TXMLNode& node);
// The bytes as a new document; EXmlBindingError for bytes that are not a well-formed document.
TXMLDocumentPtr ByteDynArrayToXMLDocument(std::span<const uint8_t> bytes);

} // namespace kord
