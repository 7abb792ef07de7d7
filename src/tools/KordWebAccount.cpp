// Makes a web-access account, or gives one a new password or switches it off: what a site needs for
// its web service's clients while the desktop program's cardholder editor has no page for it. Connects
// to the database of the registry file's "DatabaseServer", logs on with an operator's login and
// password read from standard input, then reads the account's new password, one line each.
#include "core/database/OBClient.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/objects/OBUser.h"
#include "core/model/Root.h"
#include "core/personnel/CardHolder.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/User.h"
#include "core/settings/WebAccess.h"
#include "rtl/Exception.h"
#include "rtl/SoftwareVersion.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <string>

using namespace kord;

namespace {

// Only main calls this, for --help. The exit codes listed here are the ones main returns, so a
// change there needs a change in this text.
void PrintHelp() {
    std::cout << "kord-web-account " << SoftwareVersionText
              << ": makes a web-access account of the web service, or gives one a new password.\n"
                 "\n"
                 "Usage: kord-web-account --login LOGIN [--cardholder NAME] [--disable]\n"
                 "  --login LOGIN      the account's login (HTTP Basic user name); made when missing\n"
                 "  --cardholder NAME  the cardholder whose account it is (the name as stored)\n"
                 "  --disable          switch the account off instead (it keeps its password)\n"
                 "  --help             this text\n"
                 "\n"
                 "Standard input, one line each: an operator's login and password (an administrator, or\n"
                 "an operator with the Personnel right), then, unless --disable, the account's new\n"
                 "password. The account is switched on and sees every device; the desktop program's\n"
                 "cardholder editor narrows what it sees. The database is the registry file's\n"
                 "\"DatabaseServer\" ($KORD_REGISTRY, else /etc/kord/registry.ini, else\n"
                 "~/.config/kord/registry.ini).\n"
                 "Exit status: 0 done, 1 an error, 2 a wrong command line.\n";
}

// Compares the names byte by byte after lowering each one, so "Admin" and "ADMIN" match. The sizes
// are compared first because std::equal reads as many bytes of b as a has. The casts are needed
// because std::tolower is undefined for a negative char.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The operator must be allowed to give cardholders their accounts: an administrator of the database, or
// an operator account with the Personnel right.
void CheckOperator(const std::string& login) {
    // A database administrator passes at once, even without an entry in Users.
    if (const auto user = DatabaseClient().GetStorage().GetCurrentUser();
        user && TOBUser::IsDba(user->GetAccess()))
        return;
    // The first account with a matching name decides: it either returns or throws, and later
    // entries are not looked at. When Users is null or empty, the loop is skipped and the operator
    // is refused below.
    for (int32_t i = 0; Users && i < Users->GetCount(); ++i) {
        const TUser* user = Users->GetUser(i);
        if (user && SameName(user->GetName(), login)) {
            if (user->HasPermission(upDBA) || user->HasPermission(upPersonnel)) return;
            throw Exception("The operator \"" + login + "\" has no Personnel right");
        }
    }
    throw Exception("There is no operator account for the logon name \"" + login + "\"");
}

// The name must match exactly, including case, unlike the operator's login. The scan goes on after
// a match so that a second holder of the same name is noticed: the account is then given to
// neither. The result is not null, since no match throws.
TCardHolder* FindCardHolder(const std::string& name) {
    TCardHolder* found = nullptr;
    for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i) {
        TCardHolder* holder = Personnel->GetCardHolder(i);
        if (!holder || holder->GetName() != name) continue;
        if (found) throw Exception("Several cardholders are named \"" + name + "\"");
        found = holder;
    }
    if (!found) throw Exception("No cardholder is named \"" + name + "\"");
    return found;
}

// Works in a fixed order: read the input, connect, change the account in one transaction, report,
// disconnect. Failures leave as exceptions for main to print, so the success line is reached only
// after DoInTransaction has returned.
int Run(const std::string& login, const std::string& cardHolder, bool disable) {
    std::string operatorLogin, operatorPassword, password;
    // The || chain fixes the reading order: login, operator's password, then the new password.
    // With --disable the third read is skipped, so two lines are enough and the tool does not wait
    // for another.
    if (!std::getline(std::cin, operatorLogin) || !std::getline(std::cin, operatorPassword) ||
        (!disable && !std::getline(std::cin, password)))
        throw Exception("Standard input holds the operator's login and password and the account's new "
                        "password, one line each");
    const std::string connectionString =
        TClientAbstract::ConnectionStringForDataSource(TClientAbstract::GetFinalDataSource());
    // Every workstation's list of connected programs shows the tool while it works.
    SetDatabaseApplicationName("kord-web-account");
    DatabaseClient().Connect(operatorLogin, operatorPassword, connectionString);
    // The operator's password is not needed after Connect, so its characters are overwritten. The
    // login is kept, because CheckOperator compares it with the account names.
    operatorPassword.assign(operatorPassword.size(), '\0');
    bool made = false;
    DoInTransaction(
        [&] {
            // The model is initialized from the storage before Users, WebAccesses and Personnel
            // are used below.
            Root().Initialize(DatabaseClient().GetStorage());
            // Comes before the first change, so an operator without the right is turned away
            // before an account is made or altered.
            CheckOperator(operatorLogin);
            // An item that is missing or is not a TWebAccess gives null here. With --disable that
            // is an error, otherwise a new account is made.
            auto* account = dynamic_cast<TWebAccess*>(WebAccesses->GetItemByName(login));
            if (!account && disable) throw Exception("There is no web-access account \"" + login + "\"");
            if (!account) {
                account = TModelObject::Create<TWebAccess>(WebAccesses, login);
                made = true;
            }
            // Each run without --disable sets the password, also for an account that exists
            // already. To attach an existing account to a cardholder, a password line must
            // therefore be given as well.
            if (!disable) account->SetPassword(password);
            account->SetEnabled(!disable);
            if (!cardHolder.empty()) {
                TCardHolder* holder = FindCardHolder(cardHolder);
                // A cardholder who already has this same account passes, so the command can be
                // repeated. Only a different account is refused, instead of being silently
                // replaced.
                if (holder->GetWebAccess() && holder->GetWebAccess() != account)
                    throw Exception("\"" + cardHolder + "\" has the web-access account \"" +
                                    holder->GetWebAccess()->GetUser() + "\" already");
                holder->SetWebAccess(account);
            }
        },
        "Cannot save the web-access account", true);
    password.assign(password.size(), '\0');
    std::cout << "kord-web-account: the web-access account \"" << login << "\" "
              << (disable ? "is switched off"
                  : made  ? "is made and switched on"
                          : "has a new password and is switched on")
              << std::endl;
    {
        // The lock order of the whole system: the window notifier, then the database client.
        TWindowNotifierLock notifications;
        // The model is reset while the client is still connected, and the connection is closed
        // after it. The block keeps the notifier lock for both calls and releases it before the
        // return.
        Root().Reset();
        DatabaseClient().Disconnect();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string login, cardHolder;
    bool disable = false;
    // Options are taken from left to right. --help ends the program as soon as it is reached, and
    // a repeated --login or --cardholder replaces the earlier value.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            PrintHelp();
            return 0;
        }
        if (option == "--disable") {
            disable = true;
            continue;
        }
        // --help and --disable were dealt with above, so what is left must be an option with a
        // value. A last word "--login" has i + 1 == argc and is refused here, which keeps the
        // argv[++i] below within the arguments.
        if (i + 1 >= argc || (option != "--login" && option != "--cardholder")) {
            std::cerr << "kord-web-account: unknown option or missing value: " << option
                      << " (kord-web-account --help)\n";
            return 2;
        }
        (option == "--login" ? login : cardHolder) = argv[++i];
    }
    if (login.empty()) {
        std::cerr << "kord-web-account: give --login LOGIN; kord-web-account --help\n";
        return 2;
    }
    // Turns a std::exception out of Run into one line on standard error and exit status 1, apart
    // from the 2 for a wrong command line.
    try {
        return Run(login, cardHolder, disable);
    } catch (const std::exception& e) {
        std::cerr << "kord-web-account: " << e.what() << std::endl;
        return 1;
    }
}
