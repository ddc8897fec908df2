#pragma once

#include "MeetingSummary/MeetingSummaryDraft.h"

#include <QByteArray>

namespace vrell::testing {

// A draft as the helper writes it under the schema: compact JSON, its keys in
// the schema's order. Action items are left to the tests that need them.
QByteArray writtenUnderTheSchema(const MeetingSummaryDraft &draft);

// Whether the grammar the helper builds from the draft schema, under which
// every reply is generated, admits `text`.
bool schemaGrammarAdmits(const QByteArray &text);

} // namespace vrell::testing
