// Another program of the installation for the sealed-secret tests: connects, starts the model and reads
// the SMTP password of the notification settings.
//   kord_secret_client CONNECTION USER PASSWORD OUTFILE
// Writes the password into OUTFILE and ends with 0, or writes the error's message and ends with 1.
#include "core/database/ADOClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/fields/OBFieldGroup.h"
#include "core/model/Root.h"
#include "core/settings/NotificationSettings.h"
#include "core/settings/Settings.h"

#include <exception>
#include <fstream>
#include <iostream>

using namespace kord;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: kord_secret_client CONNECTION USER PASSWORD OUTFILE\n";
        return 2;
    }
    std::ofstream out(argv[4]);
    try {
        TADOClient client(argv[1]);
        TOBStorage* storage = client.Connect(argv[2], argv[3]);
        {
            TOBTransactionScope scope(*storage);
            Root().Initialize(*storage);
            scope.Commit();
        }
        out << Settings->GetNotificationSettings()->GetSmtpPassword();
        Root().Reset();
    } catch (const std::exception& e) {
        out << e.what();
        return 1;
    }
    return 0;
}
