// A second client of the attendance tests' database: connects, loads the model, calculates one
// person's worktime over one day and writes the lines as WorktimeText.h describes them.
//   kord_test_worktime CONNECTION USER PASSWORD PERSON DAY OUTPUT
#include "WorktimeText.h"

#include "core/attendance/WorktimeCalculator.h"
#include "core/database/OBClient.h"
#include "core/model/Root.h"
#include "core/personnel/CardHolder.h"
#include "rtl/WindowNotifier.h"

#include <fstream>
#include <iostream>

using namespace kord;

// Exits with 2 on a wrong number of arguments, with 1 when an exception reaches the handler below,
// and with 0 once the model is reset and the client disconnected.
int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: kord_test_worktime CONNECTION USER PASSWORD PERSON DAY OUTPUT\n";
        return 2;
    }
    try {
        // Connect takes the user and password before the connection string, so the arguments are
        // not passed in their command line order.
        DatabaseClient().Connect(argv[2], argv[3], argv[1]);
        const double day = std::stod(argv[5]);
        std::string text;
        DoInTransaction(
            [&] {
                Root().Initialize(DatabaseClient().GetStorage());
                // The scan does not stop at a match, so the last of several cardholders with the
                // same name is used. Without a Personnel collection the loop is skipped and the
                // name is reported as unknown.
                TCardHolder* person = nullptr;
                for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i)
                    if (Personnel->GetCardHolder(i)->GetName() == argv[4])
                        person = Personnel->GetCardHolder(i);
                if (!person) throw Exception(std::string("No cardholder is named ") + argv[4]);
                TWorktimeCalculator calculator;
                calculator.SetPerson(person);
                calculator.SetUniversum({day, day + 1});
                calculator.Calculate();
                // The text is built while the calculator and the transaction still exist; the file
                // is written from this copy afterwards.
                text = test::Describe(calculator.GetArray(), day);
            },
            "Cannot load data from database", true);
        std::ofstream(argv[6]) << text << "\n";
        TWindowNotifierLock notifications;
        Root().Reset();
        DatabaseClient().Disconnect();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kord_test_worktime: " << e.what() << std::endl;
        return 1;
    }
}
