#pragma once
// The one way the program opens the editor of an arbitrary model object: the editor is picked by the
// object's class, most specific class first, run modally and freed. Editors register under the name
// of their form class; a row whose editor is not registered is served by the generic editor (the
// fields-group editor for objects with user-defined fields, else the name editor).
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace kord {

class TOBPersistent;
class TfrmEditObject;

struct TEditorTableRow {
    // The model classes of the row by registered name (one or two); a class the program does not know
    // never matches.
    std::vector<const char*> Classes;
    // A class that skips the row although it derives from one of them (a room group is also a room).
    const char* Excluded;
    const char* Editor;
};

// The whole table, in testing order.
const std::vector<TEditorTableRow>& EditorTable();
// The row the object's class matches first; -1 for none (nil or not a model object).
int FindEditorRow(const TOBPersistent* object);
// The name of the editor form class that will edit the object; empty for none.
std::string EditorNameFor(const TOBPersistent* object);

using TEditorFactory = std::function<TfrmEditObject*(QWidget* parent)>;
void RegisterObjectEditor(const std::string& editor, TEditorFactory factory);
// The form that would edit the object, not yet shown; none without an editor.
TfrmEditObject* CreateObjectEditor(const TOBPersistent* object, QWidget* parent = nullptr);

// Runs the object's editor; answers whether at least one apply succeeded in it.
bool OpenObjectEditor(TOBPersistent* object, bool isNew);

} // namespace kord
