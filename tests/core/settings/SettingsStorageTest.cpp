/*
 * Checks the stored settings against a real database, SQLite or PostgreSQL: their defaults, the
 * system key, the sealed passwords, the print control field and the SMS rules. Each test starts a
 * client, and most change values in its transactions and then start a second client on the same
 * connection to see what was really stored. The global Settings follows the client started last,
 * so a test that still needs the first client's objects takes pointers to them beforehand. The
 * last test also runs a separate program and reads its answer from a file.
 */
#include "support/RootStorageFixture.h"
#include "support/SmsAttTestService.h"

#include "core/access/Room.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBStringField.h"
#include "core/model/Root.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "rtl/MiscServs.h"
#include "rtl/SecretBox.h"
#include "rtl/Trace.h"

#include <fstream>
#include <iterator>

using namespace kord;
using namespace kord::test;

namespace {

std::string ReadFile(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as they are, which the search through database files relies on.
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SettingsStorageTest : public RootStorageTest {
protected:
    // The clients are locals of the test body and are gone by now, so the global pointer is
    // cleared before the base class cleans up and cannot carry over into the next test.
    void TearDown() override {
        Settings = nullptr;
        RootStorageTest::TearDown();
    }

    // Makes the global Settings point at this client's settings; starting another client moves it
    // on to that one's.
    static void Start(TClient& client) {
        StartRoot(client);
        ASSERT_NE(Settings, nullptr);
    }

    // Everything the database holds as text: the SQLite files byte for byte, or every row of every table
    // of the test's PostgreSQL schema.
    std::string DatabaseDump() {
        std::string dump;
        if (!IsPostgres()) {
            // Takes in every entry of the folder, not just the main database file, so data kept in
            // a file beside it is searched too.
            for (const auto& entry : std::filesystem::directory_iterator(Folder()))
                dump += ReadFile(entry.path());
            return dump;
        }
        std::vector<std::string> tables;
        // The names are collected first, and only then is each table queried on the same
        // connection.
        auto reader = Connection->Query(
            "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()");
        while (reader->Next())
            tables.push_back(reader->GetText(0));
        // An empty list would give an empty dump, in which no secret could ever be found.
        EXPECT_FALSE(tables.empty());
        for (const std::string& table : tables) {
            // Casting the whole row to text gives one column whatever the table's layout is, and
            // the quotes keep the table name's exact case.
            auto rows = Connection->Query("SELECT t::text FROM \"" + table + "\" t");
            while (rows->Next())
                dump += rows->GetText(0) + "\n";
        }
        return dump;
    }

    static std::string TraceFiles() {
        // Lines still buffered would be missing from the files, so they are flushed before
        // reading.
        TTracer::GetInstance().Flush();
        std::string traces;
        // With an error code, a trace folder that cannot be opened gives an empty loop instead of
        // an exception. The caller looks for a line that must be there, so an empty result does
        // not pass unnoticed.
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(TTracer::GetInstance().GetFolder(), ec))
            if (entry.is_regular_file()) traces += ReadFile(entry.path());
        return traces;
    }
};

} // namespace

TEST_F(SettingsStorageTest, ANewDatabaseGetsTheSettingsWithTheirDefaultsAndARandomKeyThatAnotherClientReads) {
    TClient a(ConnectionString());
    Start(a);
    // Kept because Start(b) below moves the global to b's settings, and the two are then compared.
    TSettings* settings = Settings;
    EXPECT_EQ(settings->GetName(), "KORD settings");
    EXPECT_EQ(settings->GetEventListSize(), 100);
    EXPECT_EQ(settings->GetAutoSynchronizationHostName(), GetHostName());
    EXPECT_TRUE(SameDateTime(settings->GetDefaultVisitorEndDateTime(), EndOfTheMonth(Today())));
    EXPECT_EQ(settings->GetDefaultVisitorPeriod(), dvp24Hours);
    EXPECT_EQ(static_cast<uint32_t>(settings->GetDefaultReaderType()), 0u); // rt42Bit
    EXPECT_FALSE(settings->GetPrintingControlEnabled());
    EXPECT_EQ(settings->GetUserLoginField(), nullptr);
    // The GUID is the registry's, made and written there for this installation.
    EXPECT_EQ(settings->GetSystemGUIDString(), KordRegistry().Data()->SystemGUID);
    EXPECT_EQ(settings->GetSystemGUID().size(), 16u);
    const TSystemKey key = settings->GetSystemKey();
    EXPECT_NE(key, TSystemKey{});
    ASSERT_NE(settings->GetExternalTerritory(), nullptr);
    EXPECT_EQ(settings->GetExternalTerritory()->GetName(), "<Outside>");
    EXPECT_EQ(settings->GetExternalTerritory()->GetOwner(), nullptr);
    TNotificationSettings* notification = settings->GetNotificationSettings();
    ASSERT_NE(notification, nullptr);
    EXPECT_EQ(notification->GetName(), "KORD Notification Settings");
    EXPECT_EQ(notification->GetSmsTimeZone(), 4);
    // Times of day are fractions of a day in minutes: 1 / 1440 is 00:01 and 1439 / 1440 is 23:59.
    EXPECT_EQ(notification->GetSmsDeliveryFromTime(), 1 / 1440.0);
    EXPECT_EQ(notification->GetSmsDeliveryToTime(), 1439 / 1440.0);
    EXPECT_EQ(notification->GetSmsSendingMethod(), ssmNone);
    EXPECT_EQ(notification->GetSmtpConnectionType(), sctEncrypted);
    EXPECT_FALSE(notification->HasSmsPassword());

    // A second client of the database finds the same settings, key included, and makes none of its own.
    TClient b(ConnectionString());
    Start(b);
    // Different pointers show that b loaded objects of its own, so from here on sameness is judged
    // by object id and by value.
    ASSERT_NE(Settings, settings);
    EXPECT_EQ(Settings->GetObjectId(), settings->GetObjectId());
    EXPECT_EQ(Settings->GetSystemKey(), key);
    EXPECT_EQ(Settings->GetSystemGUIDString(), settings->GetSystemGUIDString());
    EXPECT_EQ(Settings->GetNotificationSettings()->GetObjectId(), notification->GetObjectId());
    EXPECT_EQ(Settings->GetExternalTerritory()->GetName(), "<Outside>");
    EXPECT_EQ(Settings->GetExternalTerritory()->GetObjectId(),
              settings->GetExternalTerritory()->GetObjectId());

    // Another new database gets a key of its own.
    const std::string other = IsPostgres() ? OwnDatabase() : "sqlite:" + (Folder() / "Other.db").string();
    TClient c(other);
    Start(c);
    EXPECT_NE(Settings->GetSystemKey(), key);
    EXPECT_NE(Settings->GetSystemKey(), TSystemKey{});
}

TEST_F(SettingsStorageTest, AKeyIsTakenOnlyWhole) {
    TClient a(ConnectionString());
    Start(a);
    const TSystemKey key = Settings->GetSystemKey();
    // A key is 64 hex digits. Among the refused texts are 16 digits, one digit too few (63), one
    // too many (65), and two of the right length with a character that is no hex digit: the G in
    // 62 + 2 and the space in 60 + 4.
    for (const std::string& text : std::vector<std::string>{
             "", "0123456789ABCDEF", std::string(63, 'A'), std::string(65, 'A'), std::string(62, 'A') + "G0",
             std::string(64, '0'), std::string(60, 'A') + " AAA"})
        EXPECT_THROW(a.InTransaction([&] { Settings->SetSystemKeyText(text); }), ESystemKeyError) << text;
    // The refused attempts must leave the earlier key in place.
    EXPECT_EQ(Settings->GetSystemKey(), key);

    // The same 16 bytes twice, first with lower-case and then with upper-case letters, so both
    // spellings must be read alike.
    const std::string hex = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    a.InTransaction([&] { Settings->SetSystemKeyText(hex); });
    TSystemKey expected{};
    // Byte i is (i % 16) * 0x11: byte 1 is 0x11, byte 10 is 0xAA, and byte 26 is 0xAA again
    // because the pattern restarts at 16.
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<uint8_t>((i % 16) * 0x11);
    EXPECT_EQ(Settings->GetSystemKey(), expected);
    // The same key again records nothing.
    a.InTransaction([&] {
        Settings->SetSystemKey(expected);
        EXPECT_EQ(Settings->GetCurrentModification(), nullptr);
    });

    // The stored key survives a reload in another client.
    TClient b(ConnectionString());
    Start(b);
    EXPECT_EQ(Settings->GetSystemKey(), expected);

    // A stored key that is short is refused, never padded with zeros.
    b.InTransaction([&] { SetFieldValue(*Settings, _Settings_SystemKeyString, SealSecret("00112233")); });
    EXPECT_THROW(Settings->GetSystemKey(), ESystemKeyError);
    // No stored key at all reads as the zero key, which the hardware library takes for none.
    b.InTransaction([&] { SetFieldValue(*Settings, _Settings_SystemKeyString, std::string()); });
    EXPECT_EQ(Settings->GetSystemKey(), TSystemKey{});
}

TEST_F(SettingsStorageTest, SecretsAreStoredSealedAndNeverTraced) {
    // Each secret is a distinctive text, so finding it in the dump or the traces cannot be a
    // chance match.
    const std::string smsPassword = "Tessornet_01-sms-secret";
    const std::string smtpPassword = "Tessornet_01-smtp-secret";
    const std::string proxyPassword = "Tessornet_01-proxy-secret";
    const std::string apiKey = "Tessornet_01-api-key-secret";
    ASSERT_TRUE(KordRegistry().SetInteger("", "NotificationManagerDebugLevel", 2));
    TSmsAttTestService service;
    TLocalHttpProxy proxy("Tessornet_01-proxy", proxyPassword);

    TClient a(ConnectionString());
    Start(a);
    // The key's text form is kept so that it can be searched for along with the passwords at the
    // end.
    const std::string keyHex = SystemKeyToText(Settings->GetSystemKey());
    TNotificationSettings* notification = Settings->GetNotificationSettings();
    a.InTransaction([&] {
        notification->SetSmsWsdl(service.DescriptionUrl());
        notification->SetSmsLogin(SmsAttTestLogin);
        notification->SetSmsPassword(smsPassword);
        notification->SetSmtpPassword(smtpPassword);
        notification->SetSmsProxyEnabled(true);
        notification->SetSmsProxyServer(proxy.Address());
        notification->SetSmsProxyUser("Tessornet_01-proxy");
        notification->SetSmsProxyPassword(proxyPassword);
        notification->SetSmsApiKey(apiKey);
    });
    // The same password again changes nothing, though a new seal would differ.
    a.InTransaction([&] {
        // Since sealing the same text twice gives different results, the setter can only notice
        // the repeat by the password itself, not by the stored value.
        notification->SetSmsPassword(smsPassword);
        EXPECT_EQ(notification->GetCurrentModification(), nullptr);
    });

    // The port reaches the service through the proxy with the stored credentials.
    auto port = notification->GetProxy();
    EXPECT_EQ(port->GetBalance(SmsAttTestLogin, SmsAttTestPassword), "150");
    // An answer alone could have come over a direct connection; a request seen by the proxy shows
    // the way it took.
    EXPECT_FALSE(proxy.Requests().empty());
    // Wrong proxy credentials surface as the SMS-service connection error.
    a.InTransaction([&] { notification->SetSmsProxyPassword("wrong"); });
    try {
        // Nothing but GetProxy is called here, so the connection is already tried while the port
        // is being made, before any request such as GetBalance.
        notification->GetProxy();
        FAIL() << "the proxy must refuse the wrong password";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), SSmsAttConnectionError);
    }
    // The right password is put back because client b is expected to read it below.
    a.InTransaction([&] { notification->SetSmsProxyPassword(proxyPassword); });

    // A stored value sealed under another key file is replaced, not refused.
    a.InTransaction([&] {
        // The field is written directly with the same password sealed under a second key file,
        // which is created on the spot. Reading it then fails, yet the setter must still be able
        // to overwrite it without stumbling over the old value.
        SetFieldValue(
            *notification, _NotificationSettings_SmtpPassword,
            TSecretBox(ProgramDataFolder() / "other.key", TMissingKeyFile::Create).Seal(smtpPassword));
    });
    EXPECT_THROW(notification->GetSmtpPassword(), ESecretError);
    a.InTransaction([&] { notification->SetSmtpPassword(smtpPassword); });
    EXPECT_EQ(notification->GetSmtpPassword(), smtpPassword);

    // Another client opens the secrets it loaded.
    TClient b(ConnectionString());
    Start(b);
    TNotificationSettings* loaded = Settings->GetNotificationSettings();
    EXPECT_EQ(loaded->GetSmsPassword(), smsPassword);
    EXPECT_EQ(loaded->GetSmtpPassword(), smtpPassword);
    EXPECT_EQ(loaded->GetSmsProxyPassword(), proxyPassword);
    EXPECT_EQ(loaded->GetSmsApiKey(), apiKey);

    // Taken after all the changes, so the search covers everything the test has left in the
    // database. The checks for a known prefix and a known trace line come before the loop, because
    // texts that held nothing would pass it.
    const std::string dump = DatabaseDump();
    EXPECT_NE(dump.find("kordsec1:"), std::string::npos) << "the sealed values are where the dump looked";
    const std::string traces = TraceFiles();
    EXPECT_NE(traces.find("Connecting SMS service using proxy"), std::string::npos);
    for (const std::string& secret : {smsPassword, smtpPassword, proxyPassword, apiKey, keyHex}) {
        EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
        EXPECT_EQ(traces.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SettingsStorageTest, PrintingControlMakesItsLoginFieldOnceAndTheSmsSettingsKeepTheirRules) {
    TClient a(ConnectionString());
    Start(a);
    // Takes the plain name first, so the field made by the print control has to be called "User
    // login[1]".
    a.InTransaction([&] { TModelObject::Create<TOBStringField>(Fields, "User login"); });
    a.InTransaction([&] { Settings->SetPrintingControlEnabled(true); });
    TOBField* field = Settings->GetUserLoginField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetName(), "User login[1]");
    EXPECT_EQ(field->GetOwner(), Fields);
    // Switching off and on again must find the existing field; a second one would show as a
    // different pointer below.
    a.InTransaction([&] {
        Settings->SetPrintingControlEnabled(false);
        Settings->SetPrintingControlEnabled(true);
    });
    EXPECT_EQ(Settings->GetUserLoginField(), field);

    TNotificationSettings* notification = Settings->GetNotificationSettings();
    a.InTransaction([&] {
        // A date with 23:59:30, which is 1439.5 minutes. No modification follows, so the date and
        // the half minute are dropped and 1439 remains, the value already stored; rounding up
        // would have given 1440.
        notification->SetSmsDeliveryToTime(EncodeDate(1899, 12, 30) + (23 * 60 + 59.5) / 1440.0);
        notification->SetSmsDeliveryFromTime(1 / 1440.0);
        EXPECT_EQ(notification->GetCurrentModification(), nullptr);
        notification->SetSmsSendingMethod(ssmNone);
        EXPECT_FALSE(notification->GetSmsEnabled());
        notification->SetSmsSendingMethod(ssmGsmModem);
        EXPECT_TRUE(notification->GetSmsEnabled());
        // 8.5 hours are 510 minutes, the 510 / 1440 that client b reads below.
        notification->SetSmsDeliveryFromTime(8.5 / 24);
    });

    TClient b(ConnectionString());
    Start(b);
    EXPECT_TRUE(Settings->GetPrintingControlEnabled());
    ASSERT_NE(Settings->GetUserLoginField(), nullptr);
    EXPECT_EQ(Settings->GetUserLoginField()->GetName(), "User login[1]");
    EXPECT_EQ(Settings->GetNotificationSettings()->GetSmsSendingMethod(), ssmGsmModem);
    EXPECT_EQ(Settings->GetNotificationSettings()->GetSmsDeliveryFromTime(), 510 / 1440.0);
    EXPECT_EQ(Settings->GetNotificationSettings()->GetSmsDeliveryToTime(), 1439 / 1440.0);
}

TEST_F(SettingsStorageTest, ProgramsWithOtherDataFoldersShareTheKeyAndWithoutItAreToldHowToRestoreIt) {
    const std::string smtpPassword = "Tessornet_01-smtp-secret";
    TClient a(ConnectionString());
    Start(a);
    a.InTransaction([&] { Settings->GetNotificationSettings()->SetSmtpPassword(smtpPassword); });

    // Another program of the installation whose data folder is its own (a workstation's user cannot
    // write the service's) opens what this one sealed.
    const auto folder = ProgramDataFolder() / "Tessornet_01-workstation";
    std::filesystem::create_directories(folder);
    const auto answer = folder / "answer.txt";
    // The environment is taken by value, so each run adds the data folder to its own list. The
    // program writes either the password or its error message into the answer file and opens it
    // afresh each time, so the file holds the last run's answer only.
    auto run = [&](std::vector<std::pair<std::string, std::string>> environment) {
        environment.emplace_back("KORD_DATA_DIR", folder.string());
        return ClientProcessSucceeded(StartTestProgram(
            "kord_secret_client", {ConnectionString(), "tester", "secret", answer.string()}, environment));
    };
    EXPECT_TRUE(run({})) << ReadFile(answer);
    EXPECT_EQ(ReadFile(answer), smtpPassword);

    // Without the key file it is refused with the file's name and how to restore it; no key is made.
    const auto missing = folder / "lost" / "secret.key";
    EXPECT_FALSE(run({{"KORD_SECRET_KEY_FILE", missing.string()}}));
    const std::string refusal = ReadFile(answer);
    EXPECT_NE(refusal.find(missing.string()), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("Restore the file from a backup"), std::string::npos) << refusal;
    EXPECT_FALSE(std::filesystem::exists(missing));

    // Nor does this program seal anything new while its key is missing.
    setenv("KORD_SECRET_KEY_FILE", missing.c_str(), 1);
    EXPECT_THROW(a.InTransaction([&] { Settings->GetNotificationSettings()->SetSmtpPassword("changed"); }),
                 ESecretKeyMissing);
    EXPECT_THROW(Settings->GetSystemKey(), ESecretKeyMissing);
    EXPECT_FALSE(std::filesystem::exists(missing));
    // Must come before the last check, which needs the real key again, and keeps the variable from
    // reaching later tests in this process. The old password then shows that the failed
    // transaction stored nothing.
    unsetenv("KORD_SECRET_KEY_FILE");
    EXPECT_EQ(Settings->GetNotificationSettings()->GetSmtpPassword(), smtpPassword);
}
