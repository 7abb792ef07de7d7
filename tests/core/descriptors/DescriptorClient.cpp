// A second workstation for the descriptor tests: connects, starts the model as a program does, then
//   kord_descriptor_client CONNECTION USER PASSWORD ROOT-NAME OUTPUT-FILE
//     writes the stored descriptor tree of the root name and the count of stored descriptors to the
//     file (see DescriptorDump.h);
//   kord_descriptor_client CONNECTION USER PASSWORD sort ROOT-NAME OUTPUT-FILE ID...
//     writes the ids (signed 64-bit values), one a line, in the order the stored root column sorts them;
//   kord_descriptor_client CONNECTION USER PASSWORD event OUTPUT-FILE ID...
//     binds an event row of its own to each event id and writes the texts of EventRowColumns, joined
//     by "|", one event a line;
//   kord_descriptor_client CONNECTION USER PASSWORD fields CHANGE...
//     changes the user-defined fields, in one transaction: add=NAME, rename=OLD=NEW, remove=NAME,
//     swap=NAME=NAME (their places in the collection). A removal prepares the stored cardholder rows
//     as the field leaves the collection, as the desktop does: a field goes only with the columns that
//     show it.
#include "DescriptorDump.h"

#include "core/database/ADOClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/fields/OBStringField.h"
#include "core/model/Root.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <stdexcept>

using namespace kord;

namespace {

TDataDescriptor* StoredRoot(const std::string& name) {
    for (int32_t i = 0; i < DataDescriptors->GetCount(); ++i)
        if (TDataDescriptor* descriptor = DataDescriptors->GetDataDescriptor(i);
            !descriptor->GetParent() && descriptor->GetName() == name)
            return descriptor;
    throw std::runtime_error("no stored descriptor " + name);
}

TOBField* FieldNamed(const std::string& name) {
    for (int32_t i = 0; i < Fields->GetCount(); ++i)
        if (Fields->GetField(i)->GetName() == name) return Fields->GetField(i);
    throw std::runtime_error("no field " + name);
}

void ChangeField(const std::string& change) {
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t next = change.find('=', at);
        parts.push_back(change.substr(at, next - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    if (parts[0] == "add" && parts.size() == 2)
        TModelObject::Create<TOBStringField>(Fields, parts[1]);
    else if (parts[0] == "rename" && parts.size() == 3)
        FieldNamed(parts[1])->SetName(parts[2]);
    else if (parts[0] == "remove" && parts.size() == 2) {
        // As the desktop keeps its stored cardholder rows in step: when the field leaves the collection.
        Fields->SetOnModify([](TOBSet&, TOBPersistent*, TOBSetModifyAction) {
            for (int32_t i = 0; i < DataDescriptors->GetCount(); ++i)
                if (auto* row = dynamic_cast<TCardHolderDescriptor*>(DataDescriptors->GetDataDescriptor(i)))
                    row->Prepare();
        });
        FieldNamed(parts[1])->Destroy();
        Fields->SetOnModify(nullptr);
    } else if (parts[0] == "swap" && parts.size() == 3)
        Fields->Swap(Fields->IndexOf(FieldNamed(parts[1])), Fields->IndexOf(FieldNamed(parts[2])));
    else
        throw std::runtime_error("unknown change " + change);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 4 ? argv[4] : "";
    const bool known = mode == "sort" || mode == "event" || mode == "fields";
    if (argc < 5 || (mode == "sort" && argc < 7) || (mode == "event" && argc < 6) || (!known && argc != 6)) {
        std::cerr << "usage: kord_descriptor_client CONNECTION USER PASSWORD (ROOT-NAME OUTPUT-FILE | sort "
                     "ROOT-NAME OUTPUT-FILE ID... | event OUTPUT-FILE ID... | fields CHANGE...)\n";
        return 2;
    }
    try {
        TADOClient client(argv[1]);
        TOBStorage* storage = client.Connect(argv[2], argv[3]);
        TOBTransactionScope scope(*storage);
        Root().Initialize(*storage);
        std::string output;
        if (mode == "sort") {
            const TDataDescriptor* column = StoredRoot(argv[5]);
            std::vector<TObjectId> ids;
            for (int i = 7; i < argc; ++i)
                ids.emplace_back(std::stoll(argv[i]));
            std::stable_sort(ids.begin(), ids.end(),
                             [&](TObjectId a, TObjectId b) { return column->CompareData(&a, &b) < 0; });
            for (TObjectId id : ids)
                output += std::to_string(id.Value) + "\n";
        } else if (mode == "event") {
            auto* rows = TDataDescriptorSet::Create(nullptr);
            rows->SetStorage(storage);
            auto* row = TDataDescriptor::Create<THardwareEventDescriptor>(rows, "Events", nullptr);
            for (int i = 6; i < argc; ++i) {
                const TObjectId id(std::stoll(argv[i]));
                row->Bind(&id, sizeof id);
                output += StrJoin(test::ColumnTexts(*row, test::EventRowColumns), "|") + "\n";
            }
        } else if (mode == "fields") {
            for (int i = 5; i < argc; ++i)
                ChangeField(argv[i]);
        } else {
            output = test::DumpDescriptor(*StoredRoot(argv[4]));
            output += "descriptors " + std::to_string(DataDescriptors->GetCount()) + "\n";
        }
        scope.Commit();
        if (mode != "fields") std::ofstream(mode == "sort" ? argv[6] : argv[5]) << output;
    } catch (const std::exception& e) {
        std::cerr << "kord_descriptor_client: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
