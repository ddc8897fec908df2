#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace vrell {

// The skills the application writes into the agents, with one version for
// the whole set.
struct AgentSkillBundle {
    struct Skill {
        QString name;
        // The whole "SKILL.md" text, written as its UTF-8 bytes.
        QString content;
        friend bool operator==(const Skill &, const Skill &) = default;
    };

    QString version;
    std::vector<Skill> skills;

    // Throws JsonDecodeError when the JSON does not have the bundle's shape.
    static AgentSkillBundle decode(const QByteArray &json);
    friend bool operator==(const AgentSkillBundle &, const AgentSkillBundle &) = default;
};

} // namespace vrell
