/*
 * Translates between the service's texts and the program's values. Answer words and status texts
 * are looked up in parallel tables of codes and descriptions, ordered like the enumerations in the
 * header. A send request is built by SendMessageRequest_Create, then one SendMessageRequest_AddSms
 * per recipient, and is finally written by SaveRequest or turned into bytes by
 * RequestToByteDynArray; status requests take the same path with their own two builders. Received
 * bytes become a document again through ByteDynArrayToXMLDocument.
 */
#include "core/messaging/SmsAttHelpers.h"

#include "rtl/StringUtils.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace kord {

// The position is the enumeration value, so a new status needs an entry at the same place here, in
// the descriptions and in the enumeration. A missing entry would still compile and leave a null
// pointer at the end.
const std::array<const char*, smsUnknown + 1> SmsMessageStatusStrings = {"Сообщение обрабатывается",
                                                                         "Поставлено в очередь",
                                                                         "Отправлено",
                                                                         "Доставлено",
                                                                         "Не доставлено",
                                                                         "Неправильно указан получатель",
                                                                         ""};
const std::array<const char*, smsUnknown + 1> SmsMessageStatusDescriptions = {
    "Сообщение принято центром СМС для обработки",
    "Сообщение поставлено в очередь отправки",
    "Сообщение отправлено оператору связи",
    "Сообщение доставлено получателю",
    "Сообщение не удалось доставить получателю",
    "Оператор забраковал номер получателя, сообщение не доставлено",
    "Статус сообщения: %s"};

const std::array<const char*, ssacUnknown + 1> SmsServiceAnswerStrings = {
    "Ok", "BadUser", "AccountNoActivated", "AccountBlocked", "NotEnoughCredits", "bad_data", "NoSender", ""};
const std::array<const char*, ssacUnknown + 1> SmsServiceAnswerDescriptions = {
    "Запрос успешно отработан",
    "Неправильно указан логин или пароль",
    "Аккаунт не активирован",
    "Аккаунт блокирован",
    "У пользователя недостаточно SMS кредитов для отправки сообщения",
    "Передаваемые данные невозможно обработать",
    "В сообщении не указан Отправитель",
    "Неопознанный ответ сервера: %s"};

const std::array<const char*, ssbacUnknown + 1> SmsServiceBillingAnswerStrings = {
    "successfully",
    "Пользователь не найден",
    "Аккаунт не активирован",
    "Пользователь блокирован",
    "Сумма счета не соответствует количеству СМС",
    ""};
const std::array<const char*, ssbacUnknown + 1> SmsServiceBillingAnswerDescriptions = {
    "Запрос успешно отработан",
    "Пользователь с указанным логином не найден",
    "Аккаунт пользователя не активирован. Выписка счета невозможна",
    "Пользователь заблокирован сервисом. Выписка счета невозможна",
    "Неправильно рассчитана сумма счета",
    "Неопознанный ответ сервера: %s"};

// Success stands near the end here, not first as in the other two answer tables. Spellings such as
// "alredy_activated" are matched as they stand, so changing one changes which answers are
// recognized.
const std::array<const char*, ssracUnknown + 1> SmsServiceRegistrationAnswerStrings = {
    "bad_data",
    "bad_login",
    "bad_kod",
    "alredy_activated",
    "retransmission_user",
    "bad_password",
    "bad_mobile",
    "retransmission_mobile",
    "bad_second_name",
    "bad_first_name",
    "bad_email",
    "bad_telefone",
    "successfully",
    ""};
const std::array<const char*, ssracUnknown + 1> SmsServiceRegistrationAnswerDescriptions = {
    "Недопустимый тип входящих данных",
    "Недопустимый логин",
    "Неправильно указан код активации",
    "Аккаунт уже активирован",
    "Пользователь с переданным логином уже существует",
    "Недопустимый пароль",
    "Недопустимый номер регистрационного мобильного телефона",
    "На указанный регистрационный номер моб. телефона уже проводилась регистрация аккаунта в системе",
    "Не указана фамилия контактного лица",
    "Не указано имя контактного лица",
    "Не указан (неправильный формат) адрес контактной электронной почты",
    "Не указан номер контактного телефона",
    "Успешная регистрация",
    "Неопознанный ответ сервера: %s"};

const std::array<const char*, ssrutJurLico + 1> SmsServiceRegistrationUserTypeStrings = {"ИП", "ФизЛицо",
                                                                                         "ЮрЛицо"};

namespace {

const char* const SNotAPrice = "\"%s\" is not a valid floating point value";

// The first count entries are compared; without a match the last description, filled with the answer.
template <std::size_t N>
std::string Describe(std::string_view answer, const std::array<const char*, N>& codes,
                     const std::array<const char*, N>& descriptions) {
    // The bound leaves out the last entry, which is a filler for the unknown case: of the eight
    // service answers, indexes 0 to 6 are compared.
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (SameText(answer, codes[i])) return descriptions[i];
    return StrFormat(descriptions[N - 1], {answer});
}

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// "dd.mm.yyyy 0:00:00" of a date-time counting days from 1899-12-30.
std::string FormatDate(double dateTime) {
    // Days from 1970-01-01 to a civil date (Howard Hinnant's algorithm).
    const int64_t z = static_cast<int64_t>(std::floor(dateTime)) - 25569 + 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so a negative z is
    // shifted first to round down. For the date-time 45356, z is 739255, era is 5 and doe is 8770.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Years are counted from March here, so that a leap day falls at the end of the year. The
    // example gives yoe 24 and doy 4.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp 0 is March and mp 10 is January, which like February belongs to the next civil year. The
    // example ends as "05.03.2024 0:00:00".
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[64]; // room for any int and long long, as the compiler checks
    std::snprintf(text, sizeof text, "%02d.%02d.%04lld 0:00:00", day, month, static_cast<long long>(year));
    return text;
}

// "hh:nn" of the time of day of a date-time, rounded to the millisecond as times are stored.
std::string FormatTime(double dateTime) {
    const double fraction = dateTime - std::floor(dateTime);
    // Rounding can reach a full day: 23:59:59.9999 becomes 86400000, which the remainder turns
    // into 0, giving "00:00" and not "24:00". A plain 0.375 gives 32400000 and "09:00".
    const int64_t milliseconds = std::llround(fraction * 86400000.0) % 86400000;
    return TwoDigits(static_cast<int>(milliseconds / 3600000)) + ":" +
           TwoDigits(static_cast<int>(milliseconds / 60000 % 60));
}

} // namespace

// "+8 (12) 34-5" gives "812345", and a text without digits gives an empty one. The bytes of
// multi-byte UTF-8 characters lie outside '0' to '9', so such characters are skipped whole.
std::string FormatPhoneNumber(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

std::string GetSmsServiceAnswerDescription(std::string_view answer) {
    return Describe(answer, SmsServiceAnswerStrings, SmsServiceAnswerDescriptions);
}

std::string GetSmsServiceBillingAnswerDescription(std::string_view answer) {
    return Describe(answer, SmsServiceBillingAnswerStrings, SmsServiceBillingAnswerDescriptions);
}

std::string GetSmsServiceRegistrationAnswerDescription(std::string_view answer) {
    return Describe(answer, SmsServiceRegistrationAnswerStrings, SmsServiceRegistrationAnswerDescriptions);
}

double PriceStrDouble(std::string_view text) {
    // from_chars reads the C locale's point whatever the process's locale is, so the comma becomes one;
    // a point in the text is no decimal separator of the service's and is refused.
    const std::string_view trimmed = StrTrim(text);
    std::string number(trimmed);
    if (number.find('.') != std::string::npos) throw EConvertError(StrFormat(SNotAPrice, {text}));
    // One comma is replaced; a second one stays and stops the parse early, so "1,5,2" is refused.
    if (const auto comma = number.find(','); comma != std::string::npos) number[comma] = '.';
    double value = 0;
    const char* first = number.data();
    const char* last = first + number.size();
    // from_chars accepts a leading minus but no plus, so the plus is stepped over.
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be consumed, so "12,5 x" fails on its tail. from_chars also reads "inf"
    // and "nan", which the finite test refuses; a value too large for a double comes back as an
    // error.
    if (number.empty() || error != std::errc() || end != last || !std::isfinite(value))
        throw EConvertError(StrFormat(SNotAPrice, {text}));
    return value;
}

// Compares byte for byte, while the answer words ignore letter case. smsUnknown is also the loop's
// bound, so it must stay last in the enumeration.
TSmsMessageStatus StrToSmsMessageStatus(std::string_view text) {
    for (int32_t status = smsInProcess; status < smsUnknown; ++status)
        if (text == SmsMessageStatusStrings[status]) return static_cast<TSmsMessageStatus>(status);
    return smsUnknown;
}

std::string StrToSmsMessageStatusDescription(std::string_view text) {
    const TSmsMessageStatus status = StrToSmsMessageStatus(text);
    if (status == smsUnknown) return StrFormat(SmsMessageStatusDescriptions[smsUnknown], {text});
    return SmsMessageStatusDescriptions[status];
}

SendMessageRequest::TXMLRequestType SendMessageRequest_Create(std::string_view sender, double date,
                                                              double timeFrom, double timeTo,
                                                              int32_t timeZone) {
    auto request = SendMessageRequest::Newrequest();
    SetXMLDocumentEncoding(request.GetDocument(), "utf-8");
    const auto shapka = request.Get_Shapka();
    shapka.Set_Sender(sender);
    // A time of day within the date is dropped: 45356.75 is written as "05.03.2024 0:00:00".
    if (date > 0) shapka.Set_Date(FormatDate(date));
    // 0 is midnight and is written as "00:00", so a caller omits the limit with a negative value.
    if (timeFrom >= 0) shapka.Set_TimeIn(FormatTime(timeFrom));
    if (timeTo >= 0) shapka.Set_TimeOut(FormatTime(timeTo));
    if (timeZone != NoSmsTimeZone) shapka.Set_TimeZone(timeZone);
    return request;
}

// Meant to be called once per recipient: each call adds a new message, even when the text repeats.
// The numbers should differ within a request, or the answer's entries cannot be told apart.
void SendMessageRequest_AddSms(const SendMessageRequest::TXMLRequestType& request, std::string_view text,
                               std::string_view phone, int32_t messageNumber) {
    const auto message = request.Get_Message().Add();
    message.Set_Type_("sms");
    message.Set_Text(text);
    const auto abonent = message.Get_Abonent().Add();
    abonent.Set_Phone(phone);
    abonent.Set_Number_sms(messageNumber);
}

GetStatusMessagesRequest::TXMLRequestType GetStatusMessagesRequest_Create() {
    auto request = GetStatusMessagesRequest::Newrequest();
    SetXMLDocumentEncoding(request.GetDocument(), "utf-8");
    return request;
}

void GetStatusMessagesRequest_AddIdsms(const GetStatusMessagesRequest::TXMLRequestType& request,
                                       std::string_view idsms) {
    request.Add(idsms);
}

void SaveRequest(const TXMLNode& node, const std::filesystem::path& fileName) {
    // Binary mode keeps the CR LF line ends as they are; text mode on Windows would expand the LF
    // again. An existing file is replaced.
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    const std::string text = XMLDocumentText(*node.GetDocument(), true, "\r\n");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a late write error shows up in the test below together with a
    // failed open or write.
    out.close();
    if (!out) throw EXmlBindingError("The XML document cannot be written to " + fileName.string());
}

std::vector<uint8_t> RequestToByteDynArray(const TXMLNode& node) {
    // Takes the node's whole document, not just its subtree, with the same arguments as
    // SaveRequest, so the bytes equal what that function writes to a file.
    const std::string text = XMLDocumentText(*node.GetDocument(), true, "\r\n");
    return {text.begin(), text.end()};
}

TXMLDocumentPtr ByteDynArrayToXMLDocument(std::span<const uint8_t> bytes) {
    return ParseXMLDocument(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace kord
