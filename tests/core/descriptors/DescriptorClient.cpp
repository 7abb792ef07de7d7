// A second workstation for the descriptor tests: connects, starts the model as a program does, and
// writes the stored descriptor tree of the given root name and the count of stored descriptors to a
// file (see DescriptorDump.h).
//   kord_descriptor_client CONNECTION USER PASSWORD ROOT-NAME OUTPUT-FILE
#include "DescriptorDump.h"

#include "core/database/ADOClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/model/Root.h"

#include <fstream>
#include <iostream>

using namespace kord;

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: kord_descriptor_client CONNECTION USER PASSWORD ROOT-NAME OUTPUT-FILE\n";
        return 2;
    }
    try {
        TADOClient client(argv[1]);
        TOBStorage* storage = client.Connect(argv[2], argv[3]);
        TOBTransactionScope scope(*storage);
        Root().Initialize(*storage);
        std::string dump;
        for (int32_t i = 0; i < DataDescriptors->GetCount(); ++i) {
            TDataDescriptor* descriptor = DataDescriptors->GetDataDescriptor(i);
            if (!descriptor->GetParent() && descriptor->GetName() == argv[4])
                dump += test::DumpDescriptor(*descriptor);
        }
        dump += "descriptors " + std::to_string(DataDescriptors->GetCount()) + "\n";
        scope.Commit();
        std::ofstream(argv[5]) << dump;
    } catch (const std::exception& e) {
        std::cerr << "kord_descriptor_client: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
