/*
 * Turns bundle JSON into a version and its skills, kept in array order. The bundle is returned
 * only once everything has been read, so an exception leaves no partial result.
 */
#include "AgentSkillBundle.h"

#include "JsonReader.h"

namespace vrell {

AgentSkillBundle AgentSkillBundle::decode(const QByteArray &json)
{
    const JsonReader reader = JsonReader::parseObject(json);
    AgentSkillBundle bundle;
    bundle.version = reader.string(QStringLiteral("version"));
    for (Skill &skill : reader.objects(QStringLiteral("skills"), [](const JsonReader &element) {
             return Skill{element.string(QStringLiteral("name")), element.string(QStringLiteral("content"))};
         }))
        bundle.skills.push_back(std::move(skill));
    return bundle;
}

} // namespace vrell
