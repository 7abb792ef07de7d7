/*
 * Checks the XML documents exchanged with the SMS service, and the helpers that turn its answer
 * words, phone numbers and prices into usable values. Requests are built through typed wrappers
 * over a pugixml tree and written to bytes; answers are parsed first and then bound to a wrapper,
 * which refuses a foreign root element. The wrappers work on the tree itself, so the order in
 * which members are touched decides the order of the written elements. Values are converted only
 * when they are read, so a bad number raises at its getter and not while parsing.
 */
#include "core/messaging/GetPriceMessage.h"
#include "core/messaging/GetStatusMessagesAnswer.h"
#include "core/messaging/SendMessageAnswer.h"
#include "core/messaging/SmsAttHelpers.h"
#include "core/messaging/UserRegistration.h"
#include "core/time/DateTime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

using namespace kord;

namespace {

// Takes the bytes over unchanged, so the comparisons below are byte for byte, line ends and UTF-8
// letters included.
std::string Text(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(SmsDocumentsTest, SendRequestsAreWrittenInTheOrderTheirPartsWereMade) {
    // Dates count days, with the time of day as the fraction. A Date of 0 or -1, a From or To of
    // -1, and NoSmsTimeZone each leave their element out, while a From or To of 0 is midnight and
    // is written.
    struct TCase {
        double Date, From, To;
        int32_t TimeZone;
        std::string Shapka;
    };
    // In the second case the 0.75 (18:00) is dropped from the Date, and 1.5 / 24 of a day gives
    // 01:30. In the third, 23 hours and 59 minutes make a fraction that binary numbers hold only
    // approximately, so cutting it down instead of rounding could print 23:58.
    const TCase cases[] = {
        {0, -1, -1, NoSmsTimeZone, "  <shapka>\r\n    <Sender>Tessornet_01</Sender>\r\n  </shapka>\r\n"},
        {EncodeDate(2026, 12, 7) + 0.75, 1.5 / 24, 0, 3,
         "  <shapka>\r\n    <Sender>Tessornet_01</Sender>\r\n    <Date>07.12.2026 0:00:00</Date>\r\n"
         "    <TimeIn>01:30</TimeIn>\r\n    <TimeOut>00:00</TimeOut>\r\n    <TimeZone>3</TimeZone>\r\n"
         "  </shapka>\r\n"},
        {-1, 23.0 / 24 + 59.0 / 1440, -1, -5,
         "  <shapka>\r\n    <Sender>Tessornet_01</Sender>\r\n    <TimeIn>23:59</TimeIn>\r\n"
         "    <TimeZone>-5</TimeZone>\r\n  </shapka>\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Shapka);
        const auto request = SendMessageRequest_Create("Tessornet_01", c.Date, c.From, c.To, c.TimeZone);
        SendMessageRequest_AddSms(request, "Door 3 <open> & alarm", "79991234567", 1);
        EXPECT_EQ(
            Text(RequestToByteDynArray(request)),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<request>\r\n" + c.Shapka +
                "  <message>\r\n    <Type>sms</Type>\r\n    <Text>Door 3 &lt;open&gt; &amp; alarm</Text>\r\n"
                "    <abonent phone=\"79991234567\" number_sms=\"1\" />\r\n  </message>\r\n</request>\r\n");
    }

    // Reading a missing child makes it, so children stand in the order of first access.
    const auto request = SendMessageRequest::Newrequest();
    // The message is touched before the shapka here, and Text is read before Type is set. Both
    // pairs therefore come out in the reverse of the order the helper functions gave above.
    const auto message = request.Get_Message().Add();
    EXPECT_EQ(message.Get_Text(), "");
    message.Set_Type_("sms");
    message.Get_VAdress().Set_Zipcode(101000);
    request.Get_Shapka().Set_Sender("Tessornet_01");
    pugi::xml_node node = request.GetNode().first_child();
    EXPECT_STREQ(node.name(), "message");
    EXPECT_STREQ(node.next_sibling().name(), "shapka");
    std::vector<std::string> children;
    for (pugi::xml_node child : message.GetNode().children())
        children.push_back(child.name());
    EXPECT_EQ(children, (std::vector<std::string>{"Text", "Type", "vAdress"}));
    // Asking for vAdress again finds the child made earlier instead of adding another, and asking
    // for the message list adds no message: only Add did.
    EXPECT_EQ(message.Get_VAdress().Get_Zipcode(), 101000);
    EXPECT_EQ(request.Get_Message().GetCount(), 1);
}

TEST(SmsDocumentsTest, RepeatedItemsKeepTheirOrderWithAddAndInsert) {
    const auto request = GetStatusMessagesRequest_Create();
    GetStatusMessagesRequest_AddIdsms(request, "4242");
    GetStatusMessagesRequest_AddIdsms(request, "4243");
    EXPECT_EQ(Text(RequestToByteDynArray(request)),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<request>\r\n  <idsms>4242</idsms>\r\n"
              "  <idsms>4243</idsms>\r\n</request>\r\n");
    // Inserting at 1 gives 4242, between, 4243. Index 3 then equals the count, which is allowed
    // and appends. Reading is stricter: with four items, index 4 already raises.
    request.Insert(1, "between");
    request.Insert(3, "last");
    std::vector<std::string> ids;
    for (int32_t i = 0; i < request.GetCount(); ++i)
        ids.push_back(request.Get_Idsms(i));
    EXPECT_EQ(ids, (std::vector<std::string>{"4242", "between", "4243", "last"}));
    EXPECT_THROW(request.Get_Idsms(4), EXmlBindingError);
    EXPECT_THROW(request.Insert(6, "far"), EXmlBindingError);

    const auto prices = GetPriceMessage::Newmessage();
    prices.Add().Set_Price("0,95");
    // Inserting at 0 pushes the price added first to index 1.
    prices.Insert(0).Set_Price("1,10");
    EXPECT_EQ(prices.Get_Stroka(0).Get_Price(), "1,10");
    EXPECT_EQ(prices.Get_Stroka(1).Get_Price(), "0,95");
}

TEST(SmsDocumentsTest, AnswersAreReadInDocumentOrderAndIntegersThatAreNotNumbersNameTheirNode) {
    // The spaces around the 2 are ignored when it is read. The "x" in the second info is no
    // obstacle to parsing or to reading the other attributes of that element.
    const auto answer = SendMessageAnswer::Getanswer(ParseXMLDocument(
        "<answer><allsms> 2 </allsms><info number_sms=\"1\" idsms=\"A-1\" kolsms=\"1\" status=\"Ok\"/>"
        "<info number_sms=\"2\" idsms=\"A-2\" kolsms=\"x\" status=\"Ok\"/></answer>"));
    EXPECT_EQ(answer.Get_Allsms(), 2);
    ASSERT_EQ(answer.Get_Info().GetCount(), 2);
    EXPECT_EQ(answer.Get_Info()[0].Get_Idsms(), "A-1");
    EXPECT_EQ(answer.Get_Info()[1].Get_Number_sms(), 2);
    try {
        answer.Get_Info()[1].Get_Kolsms();
        ADD_FAILURE() << "no error";
    } catch (const EXmlBindingError& e) {
        // The path joins elements with a slash and puts an attribute after "@". It doesn't tell
        // which of several info elements was meant.
        EXPECT_STREQ(e.what(), "The value of \"answer/info@kolsms\" is not an integer: \"x\"");
    }
    // An integer element the answer lacks is no number either.
    const auto empty = SendMessageAnswer::Getanswer(ParseXMLDocument("<answer/>"));
    // A missing text reads as empty, as Get_Text showed above, but a missing integer has no such
    // neutral value and raises.
    EXPECT_THROW(empty.Get_Allsms(), EXmlBindingError);
    // 99999999999 is made of digits only but exceeds 2147483647, the largest signed 32-bit value.
    // It must raise, not wrap round to some other count.
    EXPECT_THROW(
        SendMessageAnswer::Getanswer(ParseXMLDocument("<answer><allsms>99999999999</allsms></answer>"))
            .Get_Allsms(),
        EXmlBindingError);

    const auto statuses = GetStatusMessagesAnswer::Getanswer(
        ParseXMLDocument("<answer><info idsms=\"A-1\" status=\"Доставлено\"/><info idsms=\"A-2\" "
                         "status=\"Отправлено\"/></answer>"));
    EXPECT_EQ(statuses.GetCount(), 2);
    EXPECT_EQ(StrToSmsMessageStatus(statuses.Get_Info(0).Get_Status()), smsDelivered);
    EXPECT_EQ(StrToSmsMessageStatus(statuses.Get_Info(1).Get_Status()), smsSent);

    const auto prices = GetPriceMessage::Getmessage(ParseXMLDocument(
        "<message><stroka startrange=\"1\" finishrange=\"1000\" price=\"0,95\"/></message>"));
    EXPECT_EQ(prices.Get_Stroka(0).Get_Finishrange(), 1000);
    // The price stays text in the document, decimal comma included; PriceStrDouble makes the
    // number.
    EXPECT_DOUBLE_EQ(PriceStrDouble(prices.Get_Stroka(0).Get_Price()), 0.95);

    // A document of another kind is not taken for this one.
    EXPECT_THROW(SendMessageAnswer::Getanswer(ParseXMLDocument("<request/>")), EXmlBindingError);
}

TEST(SmsDocumentsTest, ACyrillicDocumentSurvivesTheTripToBytesAndBrokenBytesAreRefused) {
    const auto registration = UserRegistration::Newmessage();
    registration.Set_Login("Tessornet_01");
    registration.Set_Secondname("Щербакова");
    registration.Set_Tipe(SmsServiceRegistrationUserTypeStrings[ssrutJurLico]);
    // The plus, brackets, spaces and hyphens go, which leaves 79991234567 with its country code.
    registration.Set_Mobtelefon(FormatPhoneNumber("+7 (999) 123-45-67"));
    const std::vector<uint8_t> bytes = RequestToByteDynArray(registration);
    const std::string text = Text(bytes);
    // Finding the name literally shows that the letters are written as themselves and not as
    // numeric character references.
    EXPECT_NE(text.find("secondname=\"Щербакова\""), std::string::npos) << text;
    EXPECT_NE(text.find("mobtelefon=\"79991234567\""), std::string::npos) << text;

    const auto back = UserRegistration::Getmessage(ByteDynArrayToXMLDocument(bytes));
    EXPECT_EQ(back.Get_Secondname(), "Щербакова");
    EXPECT_EQ(back.Get_Tipe(), "ЮрЛицо");
    EXPECT_EQ(back.Get_Login(), "Tessornet_01");

    // Half of the bytes can't hold the closing of the root element, so the document is incomplete
    // wherever the cut falls.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    EXPECT_THROW(ByteDynArrayToXMLDocument(cut), EXmlBindingError);
    EXPECT_THROW(ByteDynArrayToXMLDocument({}), EXmlBindingError);
    const std::string noise = "Tessornet_01 is not XML";
    EXPECT_THROW(ByteDynArrayToXMLDocument(std::vector<uint8_t>(noise.begin(), noise.end())),
                 EXmlBindingError);
}

TEST(SmsDocumentsTest, AnswerWordsAreLookedUpIgnoringCaseAndUnknownOnesFillTheFormat) {
    // A pointer to the lookup function lets the three vocabularies share one table.
    struct TCase {
        std::string (*Describe)(std::string_view);
        std::string Answer;
        std::string Description;
    };
    // Case is ignored for Cyrillic as well as Latin letters. The same word may mean different
    // things: "successfully" has one description for billing and another for registration. The
    // "%s" row shows that an answer is inserted as plain text and is never itself taken as a
    // format.
    const TCase cases[] = {
        {GetSmsServiceAnswerDescription, "OK", "Запрос успешно отработан"},
        {GetSmsServiceAnswerDescription, "badUSER", "Неправильно указан логин или пароль"},
        {GetSmsServiceAnswerDescription, "", "Неопознанный ответ сервера: "},
        {GetSmsServiceAnswerDescription, "150", "Неопознанный ответ сервера: 150"},
        {GetSmsServiceBillingAnswerDescription, "Successfully", "Запрос успешно отработан"},
        {GetSmsServiceBillingAnswerDescription, "ПОЛЬЗОВАТЕЛЬ НЕ НАЙДЕН",
         "Пользователь с указанным логином не найден"},
        {GetSmsServiceBillingAnswerDescription, "later", "Неопознанный ответ сервера: later"},
        {GetSmsServiceRegistrationAnswerDescription, "SUCCESSFULLY", "Успешная регистрация"},
        {GetSmsServiceRegistrationAnswerDescription, "Alredy_Activated", "Аккаунт уже активирован"},
        {GetSmsServiceRegistrationAnswerDescription, "%s", "Неопознанный ответ сервера: %s"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Describe(c.Answer), c.Description) << c.Answer;

    // Status texts are compared exactly.
    EXPECT_EQ(StrToSmsMessageStatus("Доставлено"), smsDelivered);
    EXPECT_EQ(StrToSmsMessageStatusDescription("Доставлено"), "Сообщение доставлено получателю");
    EXPECT_EQ(StrToSmsMessageStatus("доставлено"), smsUnknown);
    EXPECT_EQ(StrToSmsMessageStatusDescription("доставлено"), "Статус сообщения: доставлено");
    EXPECT_EQ(StrToSmsMessageStatus(""), smsUnknown);
    // Every digit is kept, those of an extension too: the 8 after "доб." becomes the twelfth
    // digit.
    EXPECT_EQ(FormatPhoneNumber("+7 (999) 123-45-67 доб. 8"), "799912345678");
}

// A decimal comma whatever the process's locale: a locale of its own numbers is set for the C++
// library, and a decimal-comma C locale too where the machine has one.
TEST(SmsDocumentsTest, PricesReadADecimalCommaWhateverTheLocale) {
    // Only the decimal point is overridden; the rest of the number format stays that of the
    // classic locale.
    struct TCommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // Run once before and once after the locales change, with the same expectations. The comma is
    // the only decimal separator, so "0.95" and "1.000,5" are refused; an exponent is accepted,
    // and 1,5E2 gives 150.
    const auto check = [] {
        EXPECT_DOUBLE_EQ(PriceStrDouble("0,95"), 0.95);
        EXPECT_DOUBLE_EQ(PriceStrDouble(" 12 "), 12.0);
        EXPECT_DOUBLE_EQ(PriceStrDouble("1,5E2"), 150.0);
        for (const char* bad : {"0.95", "", "0,9,5", "abc", "1,5 руб", "1.000,5"})
            EXPECT_THROW(PriceStrDouble(bad), EConvertError) << bad;
    };
    check();
    // The locale owns the facet and deletes it with its last copy, so the bare new needs no
    // delete.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new TCommaPunct));
    // A null name only asks for the current setting. The text is copied because a later setlocale
    // call may overwrite the returned buffer.
    std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
    // Stops at the first locale that is installed. Where none is, the C locale stays as it was and
    // the second check still covers the C++ one.
    for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) break;
    check();
    // Both locales belong to the whole process, so they are put back for the tests that run later.
    // A failed EXPECT inside check doesn't return from the test, so these lines are still reached.
    std::setlocale(LC_NUMERIC, previousC.c_str());
    std::locale::global(previous);
}

} // namespace
