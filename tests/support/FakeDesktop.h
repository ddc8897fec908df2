#pragma once

#include "DiagnosticsRecorder.h"
#include "Platform/Accessibility.h"
#include "Platform/KeyboardLayout.h"
#include "Platform/Pasteboard.h"
#include "Platform/Workspace.h"

#include <QHash>
#include <QList>

namespace vrell::testing {

// Test double of the frontmost-application query.
class FakeWorkspace final : public Workspace {
public:
    std::optional<FrontmostApplication> frontmostApplication() const override { return frontmost; }
    std::optional<FrontmostApplication> frontmost;
};

// Test double of the accessibility service: focus per process id.
class FakeAccessibility final : public Accessibility {
public:
    std::optional<FocusedElement> focusedElement(qint32 processIdentifier) const override
    {
        return focus.value(processIdentifier);
    }
    QHash<qint32, std::optional<FocusedElement>> focus;
};

// Test double of the keyboard layout: characters per macOS key code.
class FakeKeyboardLayout final : public KeyboardLayout {
public:
    QString characters(quint16 macKeyCode) const override { return keys.value(macKeyCode); }
    QHash<quint16, QString> keys;
};

// Test double of the clipboard, holding items in memory.
class FakePasteboard final : public Pasteboard {
public:
    PasteboardContents contents() const override { return m_contents; }
    void setContents(const PasteboardContents &contents) override
    {
        m_contents = contents;
        ++m_changeCount;
    }
    void setPlainText(const QString &text) override
    {
        m_contents = {{{{QStringLiteral("text/plain"), text.toUtf8()}}}};
        ++m_changeCount;
    }
    void setPrimarySelection(const QString &text) override { primarySelection = text; }
    qint64 changeCount() const override { return m_changeCount; }

    QString primarySelection;

private:
    PasteboardContents m_contents;
    qint64 m_changeCount = 0;
};

// Diagnostics collected in memory, in recording order.
class MemoryDiagnostics final : public DiagnosticsRecorder {
public:
    struct Record {
        QString component;
        QMap<QString, QString> fields;
    };
    void record(const QString &component, const QMap<QString, QString> &fields) override
    {
        records.append({component, fields});
    }
    QList<Record> records;
};

} // namespace vrell::testing
