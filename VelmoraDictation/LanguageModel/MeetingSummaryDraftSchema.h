#pragma once

#include <QByteArray>

namespace vrell::MeetingSummaryDraftSchema {

// The JSON schema every summary reply is generated under: the draft's
// properties in their order, each with what the model is told about it, and
// bounds on lengths and counts so that a reply fits the draft and token
// budgets. Compact JSON text, its properties in generation order.
QByteArray json();

} // namespace vrell::MeetingSummaryDraftSchema
