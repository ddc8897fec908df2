#pragma once

#include "DiagnosticsRecorder.h"
#include "Platform/Accessibility.h"
#include "Platform/KeyboardLayout.h"
#include "Platform/Pasteboard.h"
#include "Platform/Workspace.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

namespace vrell::testing {

// Test double of the frontmost-application query.
class FakeWorkspace final : public Workspace {
public:
    std::optional<FrontmostApplication> frontmostApplication() const override { return frontmost; }
    std::optional<FrontmostApplication> frontmost;
};

// Test double of the accessibility service: focus per process id; the
// processes in `unreached` cannot be reached, as while the bus starts.
class FakeAccessibility final : public Accessibility {
public:
    std::optional<FocusedElement> focusedElement(qint32 processIdentifier) const override
    {
        return readFocus(processIdentifier).focused;
    }
    FocusReading readFocus(qint32 processIdentifier) const override
    {
        if (unreached.contains(processIdentifier))
            return {false, std::nullopt};
        return {true, focus.value(processIdentifier)};
    }
    // No field here offers its text for editing: edits go by keys.
    TextEditOutcome rewriteBeforeCaret(const AccessibleElement &, const QString &, const QString &) const override
    {
        return TextEditOutcome::unavailable;
    }
    QHash<qint32, std::optional<FocusedElement>> focus;
    QSet<qint32> unreached;
};

// Test double of the keyboard layout: characters per macOS key code.
class FakeKeyboardLayout final : public KeyboardLayout {
public:
    QString characters(quint16 macKeyCode) const override { return keys.value(macKeyCode); }
    QHash<quint16, QString> keys;
};

// Test double of the clipboard, holding items in memory. Reads answer at
// once, or wait in `heldReads` while `holdReads` is set, as a slow owner.
class FakePasteboard final : public Pasteboard {
public:
    PasteboardContents contents() const override { return m_contents; }
    void readContents(std::chrono::milliseconds deadline, ContentsHandler done) override
    {
        ++reads;
        lastReadDeadline = deadline;
        if (holdReads)
            heldReads.append(std::move(done));
        else
            done(m_contents);
    }
    void observeChanges(QObject *context, std::function<void()> handler) override
    {
        m_observers.append({context, std::move(handler)});
    }
    bool tellsTransfers() const override { return tellsReads; }
    void observeTransfers(QObject *context, std::function<void(qint64)> handler) override
    {
        m_transferObservers.append({context, std::move(handler)});
    }
    // Another application pastes what is on the clipboard now.
    void handOver()
    {
        for (const auto &[context, handler] : QList(m_transferObservers)) {
            if (context)
                handler(m_changeCount);
        }
    }
    // Whether this clipboard tells of the pastes that read it, as the
    // compositor's data-control does and X11's does not.
    bool tellsReads = true;
    void setContents(const PasteboardContents &contents) override
    {
        m_contents = contents;
        changed();
    }
    bool setPlainText(const QString &text) override
    {
        if (refusesText)
            return false;
        m_contents = {{{{QStringLiteral("text/plain"), text.toUtf8()}}}};
        changed();
        return true;
    }
    void setPrimarySelection(const QString &text) override { primarySelection = text; }
    qint64 changeCount() const override { return m_changeCount; }

    QString primarySelection;
    int reads = 0;
    std::chrono::milliseconds lastReadDeadline{0};
    bool holdReads = false;
    // As a desktop that lets this process own no clipboard now.
    bool refusesText = false;
    QList<ContentsHandler> heldReads;

private:
    void changed()
    {
        ++m_changeCount;
        for (const auto &[context, handler] : QList(m_observers)) {
            if (context)
                handler();
        }
    }

    PasteboardContents m_contents;
    qint64 m_changeCount = 0;
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_observers;
    QList<QPair<QPointer<QObject>, std::function<void(qint64)>>> m_transferObservers;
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
    // The value of `field` in each record of `component`, in recording order.
    QStringList valuesOf(const QString &component, const QString &field) const
    {
        QStringList values;
        for (const Record &record : records) {
            if (record.component == component)
                values.append(record.fields.value(field));
        }
        return values;
    }
    QList<Record> records;
};

} // namespace vrell::testing
