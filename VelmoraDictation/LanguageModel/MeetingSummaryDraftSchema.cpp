#include "MeetingSummaryDraftSchema.h"

namespace vrell::MeetingSummaryDraftSchema {

QByteArray json()
{
    // Bounds: with ASCII text at its longest, a draft still encodes within
    // the summary budget's draft size; evidence follows the alias form.
    return QByteArrayLiteral(
        R"__({"type":"object","properties":{"title":{"type":"string","description":"A brief specific title naming)__"
        R"__( the subject of these notes in the required language.","maxLength":64},"overview":{"type":"string",")__"
        R"__(description":"A concise account of what happened and the resulting direction, based only on cited ev)__"
        R"__(idence.","maxLength":240},"language":{"type":"string","description":"BCP-47 language code for these )__"
        R"__(notes, following the requested language or the transcript language.","pattern":"^[A-Za-z]{2,8}(-[A-Z)__"
        R"__(a-z0-9]{2,8}){0,2}$"},"titleSegmentIDs":{"type":"array","description":"Original evidence IDs support)__"
        R"__(ing the title.","maxItems":3,"items":{"type":"string","pattern":"^s[1-9][0-9]{0,6}$"}},"overviewSegm)__"
        R"__(entIDs":{"type":"array","description":"Original evidence IDs supporting the overview.","maxItems":3,)__"
        R"__("items":{"type":"string","pattern":"^s[1-9][0-9]{0,6}$"}},"decisions":{"type":"array","description":)__"
        R"__("Each agreed decision in effect at the end of this portion. Preserve every distinct decision, with e)__"
        R"__(vidence.","maxItems":3,"items":{"type":"object","properties":{"text":{"type":"string","description":)__"
        R"__("One factual statement in the required language. Keep its final status clear.","maxLength":90},"sour)__"
        R"__(ceSegmentIDs":{"type":"array","description":"Evidence IDs such as s1, copied exactly from the input.)__"
        R"__( Include earlier and later IDs when a plan changed.","maxItems":3,"items":{"type":"string","pattern")__"
        R"__(:"^s[1-9][0-9]{0,6}$"}}},"required":["text","sourceSegmentIDs"],"additionalProperties":false}},"acti)__"
        R"__(onItems":{"type":"array","description":"Each explicit commitment still in effect. Preserve distinct )__"
        R"__(tasks and their evidence; do not infer an owner.","maxItems":3,"items":{"type":"object","properties")__"
        R"__(:{"task":{"type":"string","description":"A specific piece of work explicitly accepted by a participa)__"
        R"__(nt. Do not turn a suggestion into a commitment.","maxLength":80},"owner":{"type":"string","descripti)__"
        R"__(on":"Exact roster label of the person who agreed to perform this work, or nil when unclear. Asking f)__"
        R"__(or work does not make someone its owner.","maxLength":24},"due":{"type":"string","description":"Exac)__"
        R"__(t due wording quoted from evidence, or nil. Never calculate or invent a deadline.","maxLength":24},")__"
        R"__(sourceSegmentIDs":{"type":"array","description":"Original evidence IDs for the task, acceptance and )__"
        R"__(any due wording, copied exactly from input.","maxItems":3,"items":{"type":"string","pattern":"^s[1-9)__"
        R"__(][0-9]{0,6}$"}}},"required":["task","sourceSegmentIDs"],"additionalProperties":false}},"openQuestion)__"
        R"__(s":{"type":"array","description":"Questions left unresolved by the end. Later answers remove an earl)__"
        R"__(ier open question.","maxItems":2,"items":{"type":"object","properties":{"text":{"type":"string","des)__"
        R"__(cription":"One factual statement in the required language. Keep its final status clear.","maxLength")__"
        R"__(:90},"sourceSegmentIDs":{"type":"array","description":"Evidence IDs such as s1, copied exactly from )__"
        R"__(the input. Include earlier and later IDs when a plan changed.","maxItems":3,"items":{"type":"string")__"
        R"__(,"pattern":"^s[1-9][0-9]{0,6}$"}}},"required":["text","sourceSegmentIDs"],"additionalProperties":fal)__"
        R"__(se}},"reversed":{"type":"array","description":"Earlier plans, commitments, dates or decisions that w)__"
        R"__(ere cancelled, superseded, rejected or postponed, with the changed status and both evidence IDs.","m)__"
        R"__(axItems":2,"items":{"type":"object","properties":{"text":{"type":"string","description":"One factual)__"
        R"__( statement in the required language. Keep its final status clear.","maxLength":90},"sourceSegmentIDs)__"
        R"__(":{"type":"array","description":"Evidence IDs such as s1, copied exactly from the input. Include ear)__"
        R"__(lier and later IDs when a plan changed.","maxItems":3,"items":{"type":"string","pattern":"^s[1-9][0-)__"
        R"__(9]{0,6}$"}}},"required":["text","sourceSegmentIDs"],"additionalProperties":false}}},"required":["tit)__"
        R"__(le","overview","language","titleSegmentIDs","overviewSegmentIDs","decisions","actionItems","openQues)__"
        R"__(tions","reversed"],"additionalProperties":false})__");
}

} // namespace vrell::MeetingSummaryDraftSchema
