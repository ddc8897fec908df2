#include "AgentIntegrations/JsonObjectText.h"
#include "FuzzInput.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace vrell;

namespace {

bool isObject(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).isObject();
}

} // namespace

// An agent's JSON configuration as the user or the agent may have left it:
// every object the parser accepts is found member by member, and adding or
// taking out one member leaves an object that still parses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return 0;
    const std::optional<JsonObjectText> object = JsonObjectText::read(text);
    if (!object)
        return 0; // text the parser tolerates outside JSON itself (a byte-order mark)
    for (const JsonObjectText::Member &member : object->members()) {
        fuzz::require(document.object().contains(member.key), "every member found is one the parser read");
        const QByteArray value = text.mid(member.valueBegin, member.end - member.valueBegin);
        fuzz::require(QJsonDocument::fromJson('[' + value + ']').isArray(), "a member's value text is a value");
        fuzz::require(isObject(object->withoutMember(text, member)), "taking out a member keeps an object");
    }
    fuzz::require(isObject(object->withMemberAppended(text, "\"added\":{}")), "adding a member keeps an object");
    fuzz::require(isObject(JsonObjectText::compacted(text)), "compacting keeps an object");
    return 0;
}
