#pragma once
// How notifications leave the system: the SMS sending method with its account and delivery window,
// the proxy through which the XML SMS service is reached, and the e-mail server. The passwords and the
// service key are kept sealed (see rtl/SecretBox.h): every client loads only the sealed form, and the
// plain text is opened where it is used.
#include "core/messaging/SMSATTPortType.h"
#include "core/model/ModelObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kord {

enum TSmtpConnectionType : int32_t {
    sctSimple,
    // TLS with the server's certificate checked.
    sctEncrypted
};

enum TSmsSendingMethod : int32_t {
    ssmNone,
    ssmGsmModem,
    ssmIttex,
    ssmIntis
};
inline constexpr int32_t SmsSendingMethodCount = ssmIntis + 1;
extern const std::array<const char*, SmsSendingMethodCount> SmsSendingMethodStrings;

// What an edit shows for a stored secret.
inline constexpr const char* SecretShown = "********";

extern int32_t _NotificationSettings;
extern int32_t _NotificationSettings_SmsEnabled;
extern int32_t _NotificationSettings_EmailEnabled;
extern int32_t _NotificationSettings_SmsWsdl;
extern int32_t _NotificationSettings_SmsProxyEnabled;
extern int32_t _NotificationSettings_SmsProxyServer;
extern int32_t _NotificationSettings_SmsProxyUser;
extern int32_t _NotificationSettings_SmsProxyPassword;
extern int32_t _NotificationSettings_SmsLogin;
extern int32_t _NotificationSettings_SmsPassword;
extern int32_t _NotificationSettings_SmsSender;
extern int32_t _NotificationSettings_SmsTimeZone;
extern int32_t _NotificationSettings_SmsDeliveryFromTime;
extern int32_t _NotificationSettings_SmsDeliveryToTime;
extern int32_t _NotificationSettings_SmsFirstName;
extern int32_t _NotificationSettings_SmsSecondName;
extern int32_t _NotificationSettings_SmsUserType;
extern int32_t _NotificationSettings_SmsPartner;
extern int32_t _NotificationSettings_SmsEmail;
extern int32_t _NotificationSettings_SmsUserMobilePhone;
extern int32_t _NotificationSettings_SmsUserContactPhone;
extern int32_t _NotificationSettings_SmsPayer;
extern int32_t _NotificationSettings_SmsINN;
extern int32_t _NotificationSettings_SmtpServer;
extern int32_t _NotificationSettings_SmtpUser;
extern int32_t _NotificationSettings_SmtpPassword;
extern int32_t _NotificationSettings_EmailSender;
extern int32_t _NotificationSettings_EmailSubject;
extern int32_t _NotificationSettings_DefaultSmsTemplate;
extern int32_t _NotificationSettings_DefaultEmailTemplate;
extern int32_t _NotificationSettings_SmtpConnectionType;
extern int32_t _NotificationSettings_SmsSendingMethod;
extern int32_t _NotificationSettings_GsmModemPort;
extern int32_t _NotificationSettings_GsmModemBaudrate;
extern int32_t _NotificationSettings_SmsApiKey;

class TNotificationSettings : public TModelObject {
public:
    static void InitMetadata();

    bool GetSmsEnabled() const { return FSmsEnabled; }
    void SetSmsEnabled(bool value);
    bool GetEmailEnabled() const { return FEmailEnabled; }
    void SetEmailEnabled(bool value);
    // The address of the XML SMS service's description.
    const std::string& GetSmsWsdl() const { return FSmsWsdl; }
    void SetSmsWsdl(const std::string& value);
    bool GetSmsProxyEnabled() const { return FSmsProxyEnabled; }
    void SetSmsProxyEnabled(bool value);
    // "address:port".
    const std::string& GetSmsProxyServer() const { return FSmsProxyServer; }
    void SetSmsProxyServer(const std::string& value);
    const std::string& GetSmsProxyUser() const { return FSmsProxyUser; }
    void SetSmsProxyUser(const std::string& value);
    const std::string& GetSmsLogin() const { return FSmsLogin; }
    void SetSmsLogin(const std::string& value);
    const std::string& GetSmsSender() const { return FSmsSender; }
    void SetSmsSender(const std::string& value);
    int32_t GetSmsTimeZone() const { return FSmsTimeZone; }
    void SetSmsTimeZone(int32_t value);
    // The delivery window as times of day; stored as whole minutes after midnight.
    double GetSmsDeliveryFromTime() const { return FSmsDeliveryFromTime / 1440.0; }
    void SetSmsDeliveryFromTime(double time);
    double GetSmsDeliveryToTime() const { return FSmsDeliveryToTime / 1440.0; }
    void SetSmsDeliveryToTime(double time);
    const std::string& GetSmsFirstName() const { return FSmsFirstName; }
    void SetSmsFirstName(const std::string& value);
    const std::string& GetSmsSecondName() const { return FSmsSecondName; }
    void SetSmsSecondName(const std::string& value);
    int32_t GetSmsUserType() const { return FSmsUserType; }
    void SetSmsUserType(int32_t value);
    const std::string& GetSmsPartner() const { return FSmsPartner; }
    void SetSmsPartner(const std::string& value);
    const std::string& GetSmsEmail() const { return FSmsEmail; }
    void SetSmsEmail(const std::string& value);
    const std::string& GetSmsUserMobilePhone() const { return FSmsUserMobilePhone; }
    void SetSmsUserMobilePhone(const std::string& value);
    const std::string& GetSmsUserContactPhone() const { return FSmsUserContactPhone; }
    void SetSmsUserContactPhone(const std::string& value);
    const std::string& GetSmsPayer() const { return FSmsPayer; }
    void SetSmsPayer(const std::string& value);
    const std::string& GetSmsINN() const { return FSmsINN; }
    void SetSmsINN(const std::string& value);
    const std::string& GetSmtpServer() const { return FSmtpServer; }
    void SetSmtpServer(const std::string& value);
    const std::string& GetSmtpUser() const { return FSmtpUser; }
    void SetSmtpUser(const std::string& value);
    const std::string& GetEmailSender() const { return FEmailSender; }
    void SetEmailSender(const std::string& value);
    const std::string& GetEmailSubject() const { return FEmailSubject; }
    void SetEmailSubject(const std::string& value);
    // Notification templates.
    TModelObject* GetDefaultSmsTemplate() const { return FDefaultSmsTemplate; }
    void SetDefaultSmsTemplate(TModelObject* value);
    TModelObject* GetDefaultEmailTemplate() const { return FDefaultEmailTemplate; }
    void SetDefaultEmailTemplate(TModelObject* value);
    TSmtpConnectionType GetSmtpConnectionType() const { return FSmtpConnectionType; }
    void SetSmtpConnectionType(TSmtpConnectionType value);
    TSmsSendingMethod GetSmsSendingMethod() const { return FSmsSendingMethod; }
    // Any method but ssmNone also switches SMS on.
    void SetSmsSendingMethod(TSmsSendingMethod value);
    int32_t GetGsmModemPort() const { return FGsmModemPort; }
    void SetGsmModemPort(int32_t value);
    int32_t GetGsmModemBaudrate() const { return FGsmModemBaudrate; }
    void SetGsmModemBaudrate(int32_t value);

    // Secrets: the setters seal the plain text (nothing changes when it is the one stored), the getters
    // open it. A stored value that cannot be opened (another key file) raises ESecretError.
    std::string GetSmsProxyPassword() const;
    void SetSmsProxyPassword(const std::string& value);
    std::string GetSmsPassword() const;
    void SetSmsPassword(const std::string& value);
    std::string GetSmtpPassword() const;
    void SetSmtpPassword(const std::string& value);
    std::string GetSmsApiKey() const;
    void SetSmsApiKey(const std::string& value);
    bool HasSmsProxyPassword() const { return !FSmsProxyPassword.empty(); }
    bool HasSmsPassword() const { return !FSmsPassword.empty(); }
    bool HasSmtpPassword() const { return !FSmtpPassword.empty(); }
    bool HasSmsApiKey() const { return !FSmsApiKey.empty(); }
    // The API key as stored, sealed: what the SMS gateway's client takes and opens only to sign.
    const std::string& GetSealedSmsApiKey() const { return FSmsApiKey; }

    // The port of the XML SMS service, through the proxy when it is switched on; any failure becomes
    // the SMS-service connection error.
    std::unique_ptr<TSMSATTPortType> GetProxy() const;
    // The port through the proxy server ("address:port") with its user and password.
    std::unique_ptr<TSMSATTPortType> GetProxyWithParams(const std::string& server, const std::string& user,
                                                        const std::string& password) const;

private:
    template <class T, class V>
    void Set(int32_t fieldId, T& member, V&& value) {
        if (SetField(fieldId, member, std::forward<V>(value))) DoChange(nmChanged);
    }
    void SetSecret(int32_t fieldId, std::string& member, const std::string& value);

    bool FSmsEnabled = false;
    bool FEmailEnabled = false;
    std::string FSmsWsdl;
    bool FSmsProxyEnabled = false;
    std::string FSmsProxyServer;
    std::string FSmsProxyUser;
    std::string FSmsProxyPassword; // sealed
    std::string FSmsLogin;
    std::string FSmsPassword; // sealed
    std::string FSmsSender;
    int32_t FSmsTimeZone = 4;
    int32_t FSmsDeliveryFromTime = 1;
    int32_t FSmsDeliveryToTime = 1439;
    std::string FSmsFirstName;
    std::string FSmsSecondName;
    int32_t FSmsUserType = 0;
    std::string FSmsPartner;
    std::string FSmsEmail;
    std::string FSmsUserMobilePhone;
    std::string FSmsUserContactPhone;
    std::string FSmsPayer;
    std::string FSmsINN;
    std::string FSmtpServer;
    std::string FSmtpUser;
    std::string FSmtpPassword; // sealed
    std::string FEmailSender;
    std::string FEmailSubject;
    TModelObject* FDefaultSmsTemplate = nullptr;
    TModelObject* FDefaultEmailTemplate = nullptr;
    TSmtpConnectionType FSmtpConnectionType = sctEncrypted;
    TSmsSendingMethod FSmsSendingMethod = ssmNone;
    int32_t FGsmModemPort = 0;
    int32_t FGsmModemBaudrate = 0;
    std::string FSmsApiKey; // sealed
};

} // namespace kord
