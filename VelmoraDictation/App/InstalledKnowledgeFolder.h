#pragma once

#include "App/ShellServices.h"
#include "Integrations/KnowledgeInstallation.h"

namespace vrell {

// The shell's knowledge folder: the one the maker's applications share.
class InstalledKnowledgeFolder final : public KnowledgeFolder {
public:
    explicit InstalledKnowledgeFolder(QString root)
        : m_root(std::move(root))
    {
    }

    void ensure() override { KnowledgeInstallation::ensure(m_root); }

private:
    QString m_root;
};

} // namespace vrell
