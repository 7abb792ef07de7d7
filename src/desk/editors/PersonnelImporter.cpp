/*
 * Turns one decoded line into a change of the personnel model, or into a forecast of that change.
 * Import and Preview share the same way in: ReadRecord splits and checks the fields, then
 * CheckNames compares the names with what the model holds. Import goes on to make its changes in
 * one transaction and turns a refusal or an exception into a rejected result. Preview leaves the
 * model alone but remembers accepted names in two sets, so lines must be previewed in file order
 * on one importer object.
 */
#include "desk/editors/PersonnelImporter.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBStringField.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

namespace kord {

const char* const SInvalidFieldCount = "Invalid field count: %s expected, %s found";
const char* const SNameTooLong = "Name is too long";
const char* const SNameAbsent = "Name is absent";
const char* const SPersonnelNumberTooLong = "Personnel number is too long";
const char* const SPersonnelNumberAbsent = "Personnel number is absent";
const char* const SDepartmentNameTooLong = "Department name is too long";
const char* const SPostTooLong = "Post is too long";
const char* const SVisitorInsteadOfDepartment = "Visitor '%s' is specified instead of department";
const char* const SEmployeeInsteadOfDepartment = "Employee '%s' is specified instead of department";
const char* const SDepartmentWithSameName =
    "Employee '%s' cannot be imported because department with the same name is already exists";
const char* const SVisitorWithSameName =
    "Employee '%s' cannot be imported because visitor with the same name is already exists";
const char* const SEmployeeMoved = "Warning: Employee '%s' moved from department '%s'";
const char* const SPersonnelNumberChanged =
    "Warning: Employee '%s' personnel number changed from '%s' to '%s'";
const char* const SPostChanged = "Warning: Employee '%s' post changed from '%s' to '%s'";
// This text and the next two are names looked up in the model: after a change of wording the
// import would miss the existing group or field and create another.
const char* const SDefaultFieldGroup = "Default field group";
const char* const SPersonnelNumberField = "Personnel number";
const char* const sPost = "Post";

namespace {

constexpr size_t ImportFieldCount = 4;

// Refused lines end the line's work at once; the transaction then rolls back.
struct TLineRefused {
    // The struct is not derived from std::exception, so Import catches it in a handler of its own,
    // which writes no trace.
    std::string Text;
};

} // namespace

// The record is filled only when true is returned, whereas result.Fields stays filled after a
// refusal that follows the split.
bool TPersonnelImporter::ReadRecord(const TImportLine& line, TImportResult& result,
                                    TImportRecord& record) const {
    const auto refuse = [&](const std::string& text) {
        result.Verdict = ivRejected;
        result.Messages.push_back({false, text});
        return false;
    };
    if (!line.DecodeError.empty()) return refuse(line.DecodeError);
    // The trimmed text serves this test alone; the fields below keep their blanks. With ";" as
    // separator the line ";;;" is not blank: it splits into four empty fields and is refused for
    // its absent name.
    if (TrimBlanks(line.Text).empty()) {
        result.Verdict = ivSkipped;
        return false;
    }
    try {
        result.Fields = SplitImportLine(line.Text, FSeparator);
    } catch (const Exception& e) {
        return refuse(e.what());
    }
    const auto& f = result.Fields;
    if (f.size() != ImportFieldCount)
        return refuse(
            StrFormat(SInvalidFieldCount, {std::to_string(ImportFieldCount), std::to_string(f.size())}));
    // Lengths count characters, not bytes: a name of 100 two-byte letters takes 200 bytes and
    // still passes.
    if (Utf8Length(f[0]) > ImportNameLimit) return refuse(SNameTooLong);
    if (f[0].empty()) return refuse(SNameAbsent);
    if (Utf8Length(f[1]) > ImportNumberLimit) return refuse(SPersonnelNumberTooLong);
    if (f[1].empty()) return refuse(SPersonnelNumberAbsent);
    // Department and post are not tested for emptiness, so either may be left blank.
    if (Utf8Length(f[2]) > ImportDepartmentLimit) return refuse(SDepartmentNameTooLong);
    if (Utf8Length(f[3]) > ImportPostLimit) return refuse(SPostTooLong);
    record = {f[0], f[1], f[2], f[3]};
    return true;
}

// A null pointer stays null through each cast, so a name the model does not hold passes. The
// visitor test comes before the general one, which would otherwise report a visitor as an
// employee.
std::string TPersonnelImporter::CheckNames(const TImportRecord& record, TCardHolder* department,
                                           TCardHolder* employee) {
    if (dynamic_cast<TVisitor*>(department))
        return StrFormat(SVisitorInsteadOfDepartment, {record.Department});
    if (department && !dynamic_cast<TPersonGroup*>(department))
        return StrFormat(SEmployeeInsteadOfDepartment, {record.Department});
    if (dynamic_cast<TPersonGroup*>(employee)) return StrFormat(SDepartmentWithSameName, {record.Name});
    if (dynamic_cast<TVisitor*>(employee)) return StrFormat(SVisitorWithSameName, {record.Name});
    return {};
}

TImportResult TPersonnelImporter::Preview(const TImportLine& line) {
    TImportResult result;
    TImportRecord record;
    if (!ReadRecord(line, result, record)) return result;
    auto* department =
        Personnel ? dynamic_cast<TCardHolder*>(Personnel->GetItemByName(record.Department)) : nullptr;
    auto* employee = Personnel ? dynamic_cast<TCardHolder*>(Personnel->GetItemByName(record.Name)) : nullptr;
    // What earlier lines of the file would have made counts as made.
    const bool madeEmployee = !employee && FPreviewEmployees.count(record.Name) > 0;
    std::string refusal = CheckNames(record, department, employee);
    // The department may bear the name of an employee from an earlier line, whom Import would by
    // then find in the model.
    if (refusal.empty() && !department && FPreviewEmployees.count(record.Department) > 0)
        refusal = StrFormat(SEmployeeInsteadOfDepartment, {record.Department});
    if (refusal.empty() && !employee && FPreviewDepartments.count(record.Name) > 0)
        refusal = StrFormat(SDepartmentWithSameName, {record.Name});
    if (!refusal.empty()) {
        result.Verdict = ivRejected;
        result.Messages.push_back({false, refusal});
        return result;
    }
    // Names are remembered after the last check, so a refused line adds nothing, just as its
    // import would be rolled back.
    if (!department && !record.Department.empty()) FPreviewDepartments.insert(record.Department);
    // When a new name stands on two accepted lines, the first gives ivCreated and the second
    // ivUpdated.
    result.Verdict = employee || madeEmployee ? ivUpdated : ivCreated;
    FPreviewEmployees.insert(record.Name);
    return result;
}

TImportResult TPersonnelImporter::Import(const TImportLine& line) {
    TImportResult result;
    TImportRecord record;
    if (!ReadRecord(line, result, record)) return result;
    try {
        // Locals are destroyed in reverse order: the transaction ends first, then the database
        // lock and the notifier lock are released, all before a handler below runs.
        TWindowNotifierLock notifications;
        TDatabaseClientLock client;
        if (!client.Locked()) throw Exception("The database is not connected");
        TOBTransactionScope transaction(DatabaseClient().GetStorage());
        // Both names are looked up before anything is created, so the checks see the model as the
        // earlier lines left it.
        auto* department = dynamic_cast<TCardHolder*>(Personnel->GetItemByName(record.Department));
        auto* employee = dynamic_cast<TCardHolder*>(Personnel->GetItemByName(record.Name));
        if (std::string refusal = CheckNames(record, department, employee); !refusal.empty())
            throw TLineRefused{refusal};
        auto* group = dynamic_cast<TPersonGroup*>(department);
        // An empty department creates no group: a new employee is then made with a null parent.
        if (!group && !record.Department.empty())
            group = TCardHolder::Create<TPersonGroup>(Personnel, record.Department, nullptr);
        if (employee) {
            result.Verdict = ivUpdated;
            if (TPersonGroup* old = employee->GetParent(); old && old != group) {
                result.Messages.push_back({true, StrFormat(SEmployeeMoved, {record.Name, old->GetName()})});
                employee->SetParent(group);
            }
        } else {
            result.Verdict = ivCreated;
            employee = TCardHolder::Create<TPerson>(Personnel, record.Name, group);
        }
        // SetStringField uses the employee's field group without a null test, so the group must be
        // set before the calls below.
        if (!employee->GetFieldGroup()) {
            auto* fieldGroup = dynamic_cast<TOBFieldGroup*>(FieldGroups->GetItemByName(SDefaultFieldGroup));
            if (!fieldGroup)
                fieldGroup = TModelObject::Create<TOBFieldGroup>(FieldGroups, SDefaultFieldGroup);
            employee->SetFieldGroup(fieldGroup);
        }
        SetStringField(*employee, SPersonnelNumberField, SPersonnelNumberChanged, record.Number, result);
        SetStringField(*employee, sPost, SPostChanged, record.Post, result);
        transaction.Commit();
    } catch (const TLineRefused& refused) {
        result.Verdict = ivRejected;
        // Replaces the warnings gathered so far, since they tell of changes that were not
        // committed.
        result.Messages.assign(1, {false, refused.Text});
    } catch (const std::exception& e) {
        TraceException("Personnel data import error");
        result.Verdict = ivRejected;
        result.Messages.assign(1, {false, e.what()});
    }
    return result;
}

// Looks for the definition in the employee's field group, then among the common fields, and
// creates it there if need be; one that was missing from the group is added to it. The value then
// goes to the employee's own field for that definition.
void TPersonnelImporter::SetStringField(TCardHolder& employee, const std::string& fieldName,
                                        const char* warning, const std::string& value,
                                        TImportResult& result) {
    TOBFieldGroup* group = employee.GetFieldGroup();
    auto* definition = dynamic_cast<TOBField*>(group->GetFields()->GetItemByName(fieldName));
    if (!definition) {
        definition = dynamic_cast<TOBField*>(Fields->GetItemByName(fieldName));
        if (!definition) definition = TModelObject::Create<TOBStringField>(Fields, fieldName);
        group->GetFields()->Add(definition);
    }
    TOBField* field = employee.GetFields()->GetFieldByParent(definition);
    if (field) {
        const std::string old = field->GetAsString();
        // Going from "17" to "18" warns, as does clearing "17"; filling an empty field or writing
        // "17" again does not.
        if (!old.empty() && old != value)
            result.Messages.push_back({true, StrFormat(warning, {employee.GetName(), old, value})});
    } else {
        field = TModelObject::Create<TOBStringField>(employee.GetFields(), fieldName);
    }
    field->SetAsString(value);
}

} // namespace kord
