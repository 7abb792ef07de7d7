/*
 * Registers the fields of the notification settings with the model layer, implements their
 * accessors and builds the client object for the SMS service. A plain setter hands a field id, the
 * member and the new value to Set. The four secrets (proxy password, SMS password, SMTP password
 * and API key) stay sealed in their members: SetSecret seals them on the way in and the getters
 * open them on each call. The ids start at -1 and get passed to the registration in InitMetadata,
 * so that has to run before the setters are used. GetProxy builds the SMS client from the stored
 * values, through GetProxyWithParams when the proxy is enabled.
 */
#include "core/settings/NotificationSettings.h"

#include "core/model/ModelStrings.h"
#include "core/registry/KordRegistry.h"
#include "rtl/SecretBox.h"
#include "rtl/Trace.h"

#include <cmath>

namespace kord {

// Until registration the ids are all -1 and cannot be told apart. Apart from this first one, which
// stands for the class, each id is used both in InitMetadata and in the setter of the same member,
// and the two places must agree. A new field therefore needs an id here, a registration entry and
// a setter.
int32_t _NotificationSettings = -1;
int32_t _NotificationSettings_SmsEnabled = -1;
int32_t _NotificationSettings_EmailEnabled = -1;
int32_t _NotificationSettings_SmsWsdl = -1;
int32_t _NotificationSettings_SmsProxyEnabled = -1;
int32_t _NotificationSettings_SmsProxyServer = -1;
int32_t _NotificationSettings_SmsProxyUser = -1;
int32_t _NotificationSettings_SmsProxyPassword = -1;
int32_t _NotificationSettings_SmsLogin = -1;
int32_t _NotificationSettings_SmsPassword = -1;
int32_t _NotificationSettings_SmsSender = -1;
int32_t _NotificationSettings_SmsTimeZone = -1;
int32_t _NotificationSettings_SmsDeliveryFromTime = -1;
int32_t _NotificationSettings_SmsDeliveryToTime = -1;
int32_t _NotificationSettings_SmsFirstName = -1;
int32_t _NotificationSettings_SmsSecondName = -1;
int32_t _NotificationSettings_SmsUserType = -1;
int32_t _NotificationSettings_SmsPartner = -1;
int32_t _NotificationSettings_SmsEmail = -1;
int32_t _NotificationSettings_SmsUserMobilePhone = -1;
int32_t _NotificationSettings_SmsUserContactPhone = -1;
int32_t _NotificationSettings_SmsPayer = -1;
int32_t _NotificationSettings_SmsINN = -1;
int32_t _NotificationSettings_SmtpServer = -1;
int32_t _NotificationSettings_SmtpUser = -1;
int32_t _NotificationSettings_SmtpPassword = -1;
int32_t _NotificationSettings_EmailSender = -1;
int32_t _NotificationSettings_EmailSubject = -1;
int32_t _NotificationSettings_DefaultSmsTemplate = -1;
int32_t _NotificationSettings_DefaultEmailTemplate = -1;
int32_t _NotificationSettings_SmtpConnectionType = -1;
int32_t _NotificationSettings_SmsSendingMethod = -1;
int32_t _NotificationSettings_GsmModemPort = -1;
int32_t _NotificationSettings_GsmModemBaudrate = -1;
int32_t _NotificationSettings_SmsApiKey = -1;

// The length is fixed by SmsSendingMethodCount. If the count grows without a text being added
// here, the code still compiles and the last entry is a null pointer; one text too many does not
// compile.
const std::array<const char*, SmsSendingMethodCount> SmsSendingMethodStrings = {
    ModelString(sSmsSendingMethodNone), ModelString(sSmsSendingMethodGsmModem),
    ModelString(sSmsSendingMethodIttex), ModelString(sSmsSendingMethodIntis)};

// Nothing else here mentions this object or calls InitMetadata. It matters through its
// construction at program start, so it must stay although no code refers to it.
static TAutoInitMetadata<TNotificationSettings> NotificationSettingsMetadata;

// Ties each id to its member and to a name in one chained call. The members hold what is
// registered, not what the accessors show: code that reads a secret through its member gets the
// sealed text, and the delivery times are minutes, not fractions of a day. The connection type and
// the sending method are registered as integers, so renumbering their enumerators changes the
// meaning of values already held.
void TNotificationSettings::InitMetadata() {
    using T = TNotificationSettings;
    // The sealed fields are long texts: a sealed value is longer than its plain text.
    RegisterModelClass<T, TModelObject>(_NotificationSettings, "TNotificationSettings")
        .Boolean(_NotificationSettings_SmsEnabled, &T::FSmsEnabled, "FSmsEnabled")
        .Boolean(_NotificationSettings_EmailEnabled, &T::FEmailEnabled, "FEmailEnabled")
        .String(_NotificationSettings_SmsWsdl, &T::FSmsWsdl, "FSmsWsdl")
        .Boolean(_NotificationSettings_SmsProxyEnabled, &T::FSmsProxyEnabled, "FSmsProxyEnabled")
        .String(_NotificationSettings_SmsProxyServer, &T::FSmsProxyServer, "FSmsProxyServer")
        .String(_NotificationSettings_SmsProxyUser, &T::FSmsProxyUser, "FSmsProxyUser")
        .Text(_NotificationSettings_SmsProxyPassword, &T::FSmsProxyPassword, "FSmsProxyPassword")
        .String(_NotificationSettings_SmsLogin, &T::FSmsLogin, "FSmsLogin")
        .Text(_NotificationSettings_SmsPassword, &T::FSmsPassword, "FSmsPassword")
        .String(_NotificationSettings_SmsSender, &T::FSmsSender, "FSmsSender")
        .Integer(_NotificationSettings_SmsTimeZone, &T::FSmsTimeZone, "FSmsTimeZone")
        .Integer(_NotificationSettings_SmsDeliveryFromTime, &T::FSmsDeliveryFromTime, "FSmsDeliveryFromTime")
        .Integer(_NotificationSettings_SmsDeliveryToTime, &T::FSmsDeliveryToTime, "FSmsDeliveryToTime")
        .String(_NotificationSettings_SmsFirstName, &T::FSmsFirstName, "FSmsFirstName")
        .String(_NotificationSettings_SmsSecondName, &T::FSmsSecondName, "FSmsSecondName")
        .Integer(_NotificationSettings_SmsUserType, &T::FSmsUserType, "FSmsUserType")
        .String(_NotificationSettings_SmsPartner, &T::FSmsPartner, "FSmsPartner")
        .String(_NotificationSettings_SmsEmail, &T::FSmsEmail, "FSmsEmail")
        .String(_NotificationSettings_SmsUserMobilePhone, &T::FSmsUserMobilePhone, "FSmsUserMobilePhone")
        .String(_NotificationSettings_SmsUserContactPhone, &T::FSmsUserContactPhone, "FSmsUserContactPhone")
        .String(_NotificationSettings_SmsPayer, &T::FSmsPayer, "FSmsPayer")
        .String(_NotificationSettings_SmsINN, &T::FSmsINN, "FSmsINN")
        .String(_NotificationSettings_SmtpServer, &T::FSmtpServer, "FSmtpServer")
        .String(_NotificationSettings_SmtpUser, &T::FSmtpUser, "FSmtpUser")
        .Text(_NotificationSettings_SmtpPassword, &T::FSmtpPassword, "FSmtpPassword")
        .String(_NotificationSettings_EmailSender, &T::FEmailSender, "FEmailSender")
        .String(_NotificationSettings_EmailSubject, &T::FEmailSubject, "FEmailSubject")
        .Object<TModelObject>(_NotificationSettings_DefaultSmsTemplate, &T::FDefaultSmsTemplate,
                              "FDefaultSmsTemplate")
        .Object<TModelObject>(_NotificationSettings_DefaultEmailTemplate, &T::FDefaultEmailTemplate,
                              "FDefaultEmailTemplate")
        .Integer(_NotificationSettings_SmtpConnectionType, &T::FSmtpConnectionType, "FSmtpConnectionType")
        .Integer(_NotificationSettings_SmsSendingMethod, &T::FSmsSendingMethod, "FSmsSendingMethod")
        .Integer(_NotificationSettings_GsmModemPort, &T::FGsmModemPort, "FGsmModemPort")
        .Integer(_NotificationSettings_GsmModemBaudrate, &T::FGsmModemBaudrate, "FGsmModemBaudrate")
        .Text(_NotificationSettings_SmsApiKey, &T::FSmsApiKey, "FSmsApiKey");
}

// Takes the plain text in value and leaves the sealed text in member; fieldId must be the id
// registered for that same member. Only ESecretError is swallowed, other exceptions from opening
// the old value reach the caller.
void TNotificationSettings::SetSecret(int32_t fieldId, std::string& member, const std::string& value) {
    // A new seal differs every time (fresh nonce): compare the plain texts. A stored value that no
    // longer opens (sealed under another key file) is simply replaced.
    try {
        // Setting "abc" over a sealed "abc" ends here, so Set is not called and the existing seal
        // stays. Comparing sealed texts instead would make every repeated assignment look like a
        // change.
        if (OpenSecret(member) == value) return;
    } catch (const ESecretError&) {}
    // Sealing happens outside the try block and before Set is entered, so a failure to seal
    // reaches the caller with the old value still in place.
    Set(fieldId, member, SealSecret(value));
}

// Opens the seal on every call and returns the plain text. A value sealed under another key file
// makes this throw ESecretError, unlike the setter, which replaces such a value. The other three
// secret getters work the same way.
std::string TNotificationSettings::GetSmsProxyPassword() const {
    return OpenSecret(FSmsProxyPassword);
}
void TNotificationSettings::SetSmsProxyPassword(const std::string& value) {
    SetSecret(_NotificationSettings_SmsProxyPassword, FSmsProxyPassword, value);
}
std::string TNotificationSettings::GetSmsPassword() const {
    return OpenSecret(FSmsPassword);
}
void TNotificationSettings::SetSmsPassword(const std::string& value) {
    SetSecret(_NotificationSettings_SmsPassword, FSmsPassword, value);
}
std::string TNotificationSettings::GetSmtpPassword() const {
    return OpenSecret(FSmtpPassword);
}
void TNotificationSettings::SetSmtpPassword(const std::string& value) {
    SetSecret(_NotificationSettings_SmtpPassword, FSmtpPassword, value);
}
std::string TNotificationSettings::GetSmsApiKey() const {
    return OpenSecret(FSmsApiKey);
}
void TNotificationSettings::SetSmsApiKey(const std::string& value) {
    SetSecret(_NotificationSettings_SmsApiKey, FSmsApiKey, value);
}

// Like the other plain setters, this passes the value on without checking or normalising it.
// SetSmsSendingMethod calls it too.
void TNotificationSettings::SetSmsEnabled(bool value) {
    Set(_NotificationSettings_SmsEnabled, FSmsEnabled, value);
}
void TNotificationSettings::SetEmailEnabled(bool value) {
    Set(_NotificationSettings_EmailEnabled, FEmailEnabled, value);
}
// Both ways of building the SMS client, direct and through a proxy, read the service description
// from this value.
void TNotificationSettings::SetSmsWsdl(const std::string& value) {
    Set(_NotificationSettings_SmsWsdl, FSmsWsdl, value);
}
// Only chooses the path GetProxy takes. Server, user and password of the proxy are kept when it is
// switched off.
void TNotificationSettings::SetSmsProxyEnabled(bool value) {
    Set(_NotificationSettings_SmsProxyEnabled, FSmsProxyEnabled, value);
}
void TNotificationSettings::SetSmsProxyServer(const std::string& value) {
    Set(_NotificationSettings_SmsProxyServer, FSmsProxyServer, value);
}
void TNotificationSettings::SetSmsProxyUser(const std::string& value) {
    Set(_NotificationSettings_SmsProxyUser, FSmsProxyUser, value);
}
void TNotificationSettings::SetSmsLogin(const std::string& value) {
    Set(_NotificationSettings_SmsLogin, FSmsLogin, value);
}
void TNotificationSettings::SetSmsSender(const std::string& value) {
    Set(_NotificationSettings_SmsSender, FSmsSender, value);
}
void TNotificationSettings::SetSmsTimeZone(int32_t value) {
    Set(_NotificationSettings_SmsTimeZone, FSmsTimeZone, value);
}

// Whole minutes after midnight; a hair added so that 00:01 given as 1/1440 is not taken for 00:00.
static int32_t MinutesOf(double time) {
    // The time is a fraction of a day: 0.75 gives 1080, which is 18:00. Seconds are dropped, so
    // 18:00:59 also gives 1080. A whole day is not taken off, so 1.0 gives 1440 rather than 0.
    return static_cast<int32_t>(std::trunc(time * 1440 + 1e-9));
}

// The start and end times are stored separately and not compared, so a span over midnight, 22:00
// to 06:00, is kept as 1320 and 360.
void TNotificationSettings::SetSmsDeliveryFromTime(double time) {
    Set(_NotificationSettings_SmsDeliveryFromTime, FSmsDeliveryFromTime, MinutesOf(time));
}
void TNotificationSettings::SetSmsDeliveryToTime(double time) {
    Set(_NotificationSettings_SmsDeliveryToTime, FSmsDeliveryToTime, MinutesOf(time));
}
void TNotificationSettings::SetSmsFirstName(const std::string& value) {
    Set(_NotificationSettings_SmsFirstName, FSmsFirstName, value);
}
void TNotificationSettings::SetSmsSecondName(const std::string& value) {
    Set(_NotificationSettings_SmsSecondName, FSmsSecondName, value);
}
void TNotificationSettings::SetSmsUserType(int32_t value) {
    Set(_NotificationSettings_SmsUserType, FSmsUserType, value);
}
void TNotificationSettings::SetSmsPartner(const std::string& value) {
    Set(_NotificationSettings_SmsPartner, FSmsPartner, value);
}
void TNotificationSettings::SetSmsEmail(const std::string& value) {
    Set(_NotificationSettings_SmsEmail, FSmsEmail, value);
}
void TNotificationSettings::SetSmsUserMobilePhone(const std::string& value) {
    Set(_NotificationSettings_SmsUserMobilePhone, FSmsUserMobilePhone, value);
}
void TNotificationSettings::SetSmsUserContactPhone(const std::string& value) {
    Set(_NotificationSettings_SmsUserContactPhone, FSmsUserContactPhone, value);
}
void TNotificationSettings::SetSmsPayer(const std::string& value) {
    Set(_NotificationSettings_SmsPayer, FSmsPayer, value);
}
void TNotificationSettings::SetSmsINN(const std::string& value) {
    Set(_NotificationSettings_SmsINN, FSmsINN, value);
}
void TNotificationSettings::SetSmtpServer(const std::string& value) {
    Set(_NotificationSettings_SmtpServer, FSmtpServer, value);
}
void TNotificationSettings::SetSmtpUser(const std::string& value) {
    Set(_NotificationSettings_SmtpUser, FSmtpUser, value);
}
void TNotificationSettings::SetEmailSender(const std::string& value) {
    Set(_NotificationSettings_EmailSender, FEmailSender, value);
}
void TNotificationSettings::SetEmailSubject(const std::string& value) {
    Set(_NotificationSettings_EmailSubject, FEmailSubject, value);
}
// The parameter is the base class, as in the registration, so the compiler accepts any model
// object here and the caller has to pass a fitting one.
void TNotificationSettings::SetDefaultSmsTemplate(TModelObject* value) {
    Set(_NotificationSettings_DefaultSmsTemplate, FDefaultSmsTemplate, value);
}
void TNotificationSettings::SetDefaultEmailTemplate(TModelObject* value) {
    Set(_NotificationSettings_DefaultEmailTemplate, FDefaultEmailTemplate, value);
}
void TNotificationSettings::SetSmtpConnectionType(TSmtpConnectionType value) {
    Set(_NotificationSettings_SmtpConnectionType, FSmtpConnectionType, value);
}
// Choosing a real method also switches SMS on, even when that method was already set. To choose a
// method and keep SMS off, call SetSmsEnabled(false) afterwards, not before.
void TNotificationSettings::SetSmsSendingMethod(TSmsSendingMethod value) {
    Set(_NotificationSettings_SmsSendingMethod, FSmsSendingMethod, value);
    // The reverse does not happen: ssmNone leaves the enabled flag as it was.
    if (value != ssmNone) SetSmsEnabled(true);
}
void TNotificationSettings::SetGsmModemPort(int32_t value) {
    Set(_NotificationSettings_GsmModemPort, FGsmModemPort, value);
}
void TNotificationSettings::SetGsmModemBaudrate(int32_t value) {
    Set(_NotificationSettings_GsmModemBaudrate, FGsmModemBaudrate, value);
}

// Builds the SMS client from the stored settings and gives its ownership to the caller.
std::unique_ptr<TSMSATTPortType> TNotificationSettings::GetProxy() const {
    try {
        // The password is opened inside the try block, so a secret that no longer opens is
        // reported the same way as a failed connection.
        if (FSmsProxyEnabled)
            return GetProxyWithParams(FSmsProxyServer, FSmsProxyUser, GetSmsProxyPassword());
        return GetSMSATTPortType(true, FSmsWsdl);
    } catch (...) {
        // Called within the handler, where the caught exception is still the current one. It must
        // not return, because no return statement follows it.
        RaiseSmsAttError();
    }
}

// Uses the given proxy data whatever FSmsProxyEnabled says, so values that are not stored can be
// used; the service description address still comes from the settings. Called directly, it lets
// the original exceptions through, since the conversion to the SMS error is done in GetProxy.
std::unique_ptr<TSMSATTPortType>
TNotificationSettings::GetProxyWithParams(const std::string& server, const std::string& user,
                                          const std::string& password) const {
    // Levels 0 and 1 stay silent, 2 and above trace. The level is read once, so the message and
    // the client's setting agree even if the registry is reloaded in between.
    const bool traced = KordRegistry().Data()->NotificationManagerDebugLevel > 1;
    if (traced)
        Trace("Connecting SMS service using proxy \"" + server + "\" for user \"" + user + "\"",
              tlInformation);
    // The proxy has to be set before the client is handed over, because the description is already
    // fetched through it. The pointer is then moved, so this function keeps no share in the
    // client.
    auto client = std::make_shared<TSoapHttpClient>();
    client->SetProxy(server, user, password);
    client->SetTraceAuthorization(traced);
    // The description is read through the proxy as well: where a proxy is needed, the service's host
    // cannot be reached without it.
    return GetSMSATTPortType(true, FSmsWsdl, std::move(client));
}

} // namespace kord
