// A second client of the time-sheet tests' database: connects, loads the model and writes one
// person's stored time-sheet records as TimeSheetText.h describes them.
//   kord_test_timesheet CONNECTION USER PASSWORD PERSON DAY OUTPUT
#include "TimeSheetText.h"

#include "core/database/OBClient.h"
#include "core/model/Root.h"
#include "core/personnel/CardHolder.h"
#include "rtl/WindowNotifier.h"

#include <fstream>
#include <iostream>

using namespace kord;

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: kord_test_timesheet CONNECTION USER PASSWORD PERSON DAY OUTPUT\n";
        return 2;
    }
    try {
        DatabaseClient().Connect(argv[2], argv[3], argv[1]);
        std::string text;
        DoInTransaction(
            [&] {
                Root().Initialize(DatabaseClient().GetStorage());
                TCardHolder* person = nullptr;
                for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i)
                    if (Personnel->GetCardHolder(i)->GetName() == argv[4])
                        person = Personnel->GetCardHolder(i);
                if (!person) throw Exception(std::string("No cardholder is named ") + argv[4]);
                text = test::DescribeTimeSheet(DatabaseClient().GetStorage(), person, std::stod(argv[5]));
            },
            "Cannot load data from database", true);
        std::ofstream(argv[6]) << text << "\n";
        TWindowNotifierLock notifications;
        Root().Reset();
        DatabaseClient().Disconnect();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kord_test_timesheet: " << e.what() << std::endl;
        return 1;
    }
}
