#pragma once
// The step codes an article leaves in its row (list.errflag): which step of the article
// road stopped it, 0 when every step succeeded. Stored numbers; never renumber them.
namespace mk {

enum class StepCode : int {
    Done = 0,         // every step succeeded
    Duplicate = 1,    // the target site already holds the article (postflag set too)
    Fetch = 2,        // the article pages could not be fetched
    Title = 3,        // the title step failed, or the (translated) title is unusable
    CheckFailed = 4,  // the duplicate check got no reply or an invalid one
    DataItems = 6,    // a required data item is empty, or the content tests failed
    Attachments = 7,  // an attachment download failed
    Upload = 8,       // the FTP upload failed
    Post = 9,         // posting failed
    PostReplies = 10, // posting with replies failed
};

inline int StepCodeValue(StepCode code) { return static_cast<int>(code); }

}  // namespace mk
