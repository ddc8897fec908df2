/*
 * Supplies the fixed JSON schema for a summary draft as one constant text, with no input and no
 * state. The root object requires all nine of its properties and admits no others. Evidence runs
 * through the whole shape: the title and the overview have their own id arrays beside them, and
 * each entry of the four lists must carry sourceSegmentIDs next to its text or task. No array has
 * a minimum length, so a meeting without decisions still gives a complete reply with an empty
 * list.
 */
#include "MeetingSummaryDraftSchema.h"

namespace vrell::MeetingSummaryDraftSchema {

// The text is a single line of JSON cut into raw literals, which the compiler joins again. Cuts
// fall anywhere, even inside a word ("lang" then "uage"), so a space at the edge of a piece
// belongs to the text and must stay, while the line breaks between pieces never reach the model.
// Nothing here parses the result, so an edit has to keep quotes and braces balanced across pieces.
// A property that every reply must contain goes into both "properties" and the matching "required"
// list; "owner" and "due" are left out of theirs, so an action item may omit them.
QByteArray json()
{
    // Descriptions only: a draft's size is bounded by the summary budget, not
    // by the grammar, so a merge can always keep every evidence id it must.
    return QByteArrayLiteral(
        R"__({"type":"object","properties":{"title":{"type":"string","description":"A brief specific title naming)__"
        R"__( the subject of these notes in the required language."},"overview":{"type":"string","description":"A)__"
        R"__( concise account of what happened and the resulting direction, based only on cited evidence."},"lang)__"
        R"__(uage":{"type":"string","description":"BCP-47 language code for these notes, following the requested )__"
        R"__(language or the transcript language."},"titleSegmentIDs":{"type":"array","description":"Original evi)__"
        R"__(dence IDs supporting the title.","items":{"type":"string"}},"overviewSegmentIDs":{"type":"array","de)__"
        R"__(scription":"Original evidence IDs supporting the overview.","items":{"type":"string"}},"decisions":{)__"
        R"__("type":"array","description":"Each agreed decision in effect at the end of this portion. Preserve ev)__"
        R"__(ery distinct decision, with evidence.","items":{"type":"object","properties":{"text":{"type":"string)__"
        R"__(","description":"One factual statement in the required language. Keep its final status clear."},"sou)__"
        R"__(rceSegmentIDs":{"type":"array","description":"Evidence IDs such as s1, copied exactly from the input)__"
        R"__(. Include earlier and later IDs when a plan changed.","items":{"type":"string"}}},"required":["text")__"
        R"__(,"sourceSegmentIDs"],"additionalProperties":false}},"actionItems":{"type":"array","description":"Eac)__"
        R"__(h explicit commitment still in effect. Preserve distinct tasks and their evidence; do not infer an o)__"
        R"__(wner.","items":{"type":"object","properties":{"task":{"type":"string","description":"A specific piec)__"
        R"__(e of work explicitly accepted by a participant. Do not turn a suggestion into a commitment."},"owner)__"
        R"__(":{"type":"string","description":"Exact roster label of the person who agreed to perform this work, )__"
        R"__(or nil when unclear. Asking for work does not make someone its owner."},"due":{"type":"string","desc)__"
        R"__(ription":"Exact due wording quoted from evidence, or nil. Never calculate or invent a deadline."},"s)__"
        R"__(ourceSegmentIDs":{"type":"array","description":"Original evidence IDs for the task, acceptance and a)__"
        R"__(ny due wording, copied exactly from input.","items":{"type":"string"}}},"required":["task","sourceSe)__"
        R"__(gmentIDs"],"additionalProperties":false}},"openQuestions":{"type":"array","description":"Questions l)__"
        R"__(eft unresolved by the end. Later answers remove an earlier open question.","items":{"type":"object",)__"
        R"__("properties":{"text":{"type":"string","description":"One factual statement in the required language.)__"
        R"__( Keep its final status clear."},"sourceSegmentIDs":{"type":"array","description":"Evidence IDs such )__"
        R"__(as s1, copied exactly from the input. Include earlier and later IDs when a plan changed.","items":{")__"
        R"__(type":"string"}}},"required":["text","sourceSegmentIDs"],"additionalProperties":false}},"reversed":{)__"
        R"__("type":"array","description":"Earlier plans, commitments, dates or decisions that were cancelled, su)__"
        R"__(perseded, rejected or postponed, with the changed status and both evidence IDs.","items":{"type":"ob)__"
        R"__(ject","properties":{"text":{"type":"string","description":"One factual statement in the required lan)__"
        R"__(guage. Keep its final status clear."},"sourceSegmentIDs":{"type":"array","description":"Evidence IDs)__"
        R"__( such as s1, copied exactly from the input. Include earlier and later IDs when a plan changed.","ite)__"
        R"__(ms":{"type":"string"}}},"required":["text","sourceSegmentIDs"],"additionalProperties":false}}},"requ)__"
        R"__(ired":["title","overview","language","titleSegmentIDs","overviewSegmentIDs","decisions","actionItems)__"
        R"__(","openQuestions","reversed"],"additionalProperties":false})__");
}

} // namespace vrell::MeetingSummaryDraftSchema
