#pragma once
// Imports personnel lines into the model: each line names an employee, a personnel number, a
// department and a post. Departments become person groups at the top level, employees are made or moved
// into their department, and the number and post are kept as text fields of the employee. Every line is
// one transaction: a refused line leaves nothing behind, not even the department it would have made.
// The same checks answer, without writing, what a line would do (the preview).
//
// Threads: the main thread, as every model change of the desktop program.
#include "desk/editors/PersonnelImportFile.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kord {

class TCardHolder;
class TPersonGroup;

extern const char* const SInvalidFieldCount;          // "Invalid field count: %s expected, %s found"
extern const char* const SNameTooLong;                // "Name is too long"
extern const char* const SNameAbsent;                 // "Name is absent"
extern const char* const SPersonnelNumberTooLong;     // "Personnel number is too long"
extern const char* const SPersonnelNumberAbsent;      // "Personnel number is absent"
extern const char* const SDepartmentNameTooLong;      // "Department name is too long"
extern const char* const SPostTooLong;                // "Post is too long"
extern const char* const SVisitorInsteadOfDepartment; // "Visitor '%s' is specified instead of department"
extern const char* const SEmployeeInsteadOfDepartment;
extern const char* const SDepartmentWithSameName;
extern const char* const SVisitorWithSameName;
extern const char* const SEmployeeMoved;          // "Warning: Employee '%s' moved from department '%s'"
extern const char* const SPersonnelNumberChanged; // "Warning: Employee '%s' personnel number changed ..."
extern const char* const SPostChanged;            // "Warning: Employee '%s' post changed from '%s' to '%s'"
extern const char* const SDefaultFieldGroup;      // "Default field group"
extern const char* const SPersonnelNumberField;   // "Personnel number"
extern const char* const sPost;                   // "Post"

inline constexpr size_t ImportNameLimit = 100;
inline constexpr size_t ImportNumberLimit = 10;
inline constexpr size_t ImportDepartmentLimit = 150;
inline constexpr size_t ImportPostLimit = 150;

// What a line does (or would do).
enum TImportVerdict {
    // Blank: no record, no message.
    ivSkipped,
    ivCreated,
    ivUpdated,
    ivRejected
};

struct TImportRecord {
    std::string Name;
    std::string Number;
    std::string Department;
    std::string Post;
};

// One message of a line.
struct TImportMessage {
    bool Warning = false;
    std::string Text;
};

struct TImportResult {
    TImportVerdict Verdict = ivSkipped;
    std::vector<std::string> Fields;
    std::vector<TImportMessage> Messages;
};

class TPersonnelImporter {
public:
    explicit TPersonnelImporter(char separator) : FSeparator(separator) {}

    // What the line would do against the model as it stands and the lines previewed before it (their
    // departments and employees taken as made); writes nothing.
    TImportResult Preview(const TImportLine& line);
    // Imports the line in a transaction of its own, committed only when the line is accepted; the
    // warnings are given only for a committed line.
    TImportResult Import(const TImportLine& line);

private:
    // Splits and checks the fields (the first failing check is the error); false for a refused line.
    bool ReadRecord(const TImportLine& line, TImportResult& result, TImportRecord& record) const;
    // The refusal for the department and employee names as the model holds them, or empty.
    static std::string CheckNames(const TImportRecord& record, TCardHolder* department,
                                  TCardHolder* employee);
    void SetStringField(TCardHolder& employee, const std::string& fieldName, const char* warning,
                        const std::string& value, TImportResult& result);

    char FSeparator;
    std::set<std::string> FPreviewDepartments;
    std::set<std::string> FPreviewEmployees;
};

} // namespace kord
