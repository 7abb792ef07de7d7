/*
 * Registers the comment classes with the model, keeps the root collection of comments and finds or
 * removes those about a given object. Static objects hook the metadata and InitializeComments into
 * start-up, and Comments then looks the collection up under the id _Comment. The setters pass
 * their field id through SetField and call DoChange when it returns true.
 */
#include "core/model/Comment.h"

#include "core/model/Root.h"

#include <chrono>
#include <ctime>

namespace kord {

int32_t _Comment = -1;
int32_t _Comment_Entered = -1;
int32_t _Comment_OwnerObject = -1;
int32_t _Comment_Comment = -1;
int32_t _CommentSet = -1;

static TAutoInitMetadata<TComment> CommentMetadata;
static TAutoInitMetadata<TCommentSet> CommentSetMetadata;
// Statics of one source file are built from top to bottom, so both metadata objects above exist
// before this one.
static TRootInitialization CommentsInitialization(InitializeComments);

void InitializeComments() {
    TRootCollectionSet* root = Root().GetCollectionSet();
    // An existing collection is kept, so a repeated call replaces nothing.
    if (!root->GetCollectionAs<TCommentSet>(_Comment))
        root->SetCollection(_Comment, TCommentSet::Create(nullptr));
}

TCommentSet* Comments() {
    TRootCollectionSet* root = Root().GetCollectionSet();
    return root ? root->GetCollectionAs<TCommentSet>(_Comment) : nullptr;
}

double NowDateTime() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Taken from the epoch count, because std::tm has no fraction of a second; time zone offsets
    // do not affect it.
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const sys_days day = year(local.tm_year + 1900) / (local.tm_mon + 1) / local.tm_mday;
    // Day 0 of the date-time scale is 30 December 1899.
    constexpr sys_days origin = year(1899) / December / 30;
    // The time of day as a fraction of 86400 seconds: 1 January 2000, 06:00 gives 36526 days plus
    // 0.25.
    const double time =
        (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + milliseconds / 1000.0) / 86400.0;
    return static_cast<double>((day - origin).count()) + time;
}

void TComment::InitMetadata() {
    RegisterModelClass<TComment, TModelObject>(_Comment, "TComment")
        .DateTime(_Comment_Entered, &TComment::FEntered, "FEntered")
        .Object<TModelObject>(_Comment_OwnerObject, &TComment::FOwnerObject, "FOwnerObject")
        .Text(_Comment_Comment, &TComment::FComment, "FComment");
}

void TComment::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    // Written straight to the field, so the initial time passes through neither SetField nor
    // DoChange.
    FEntered = NowDateTime();
}

void TComment::SetEntered(double value) {
    if (SetField(_Comment_Entered, FEntered, value)) DoChange(nmChanged);
}

void TComment::SetOwnerObject(TModelObject* object) {
    if (SetField(_Comment_OwnerObject, FOwnerObject, object)) DoChange(nmChanged);
}

void TComment::SetComment(const std::string& text) {
    if (SetField(_Comment_Comment, FComment, text)) DoChange(nmChanged);
}

void TCommentSet::InitMetadata() {
    RegisterClass<TCommentSet, TModelSet>(_CommentSet, "TCommentSet");
}

TCommentSet* TCommentSet::Create(TModelObject* owner) {
    return TModelSet::Create<TCommentSet>(owner, _Comment, false);
}

bool TCommentSet::HasComments(const TModelObject* object) const {
    // Owners are compared by address, and a null object matches comments that have no owner.
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TComment* comment = GetComment(i); comment && comment->GetOwnerObject() == object) return true;
    return false;
}

void TCommentSet::DeleteComments(const TModelObject* object) {
    // Runs backwards so that a removal shifts just items already visited. The count is checked
    // again because destroying a comment may shrink the set by more than one.
    for (int32_t i = GetCount() - 1; i >= 0; --i)
        if (i < GetCount())
            if (TComment* comment = GetComment(i); comment && comment->GetOwnerObject() == object)
                comment->Destroy();
}

} // namespace kord
