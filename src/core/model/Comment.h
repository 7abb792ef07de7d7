#pragma once
// Operators' comments about model objects, and their collection.
#include "core/model/ModelSet.h"

#include <string>

namespace kord {

extern int32_t _Comment;
extern int32_t _Comment_Entered;
extern int32_t _Comment_OwnerObject;
extern int32_t _Comment_Comment;
extern int32_t _CommentSet;

class TComment : public TModelObject {
public:
    static void InitMetadata();

    // When the comment was written (set to the creation moment).
    double GetEntered() const { return FEntered; }
    void SetEntered(double value);
    // The object the comment is about.
    TModelObject* GetOwnerObject() const { return FOwnerObject; }
    void SetOwnerObject(TModelObject* object);
    const std::string& GetComment() const { return FComment; }
    void SetComment(const std::string& text);

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    double FEntered = 0;
    TModelObject* FOwnerObject = nullptr;
    std::string FComment;
};

// Comments, names not unique.
class TCommentSet : public TModelSet {
public:
    static void InitMetadata();
    static TCommentSet* Create(TModelObject* owner);

    TComment* GetComment(int32_t index) const { return GetItemsAs<TComment>(index); }
    bool HasComments(const TModelObject* object) const;
    // Frees every comment about the object.
    void DeleteComments(const TModelObject* object);
};

// Finds or creates the root collection Comments (registered with the root when the library loads).
void InitializeComments();
// The root collection of the comments; none before the root is initialized.
TCommentSet* Comments();

// The current local moment as a date-time (days since 30 December 1899).
double NowDateTime();

} // namespace kord
