#pragma once

#include "Transcription/Replacement.h"
#include "Transcription/Snippet.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace vrell {

class SearchField;
class SegmentedControl;
class SettingsStore;

// The "Vocabulary" page: the word replacements and the snippets the polisher
// applies, each with a composer that appends an entry, a search over the
// list and a remove button per row. The lists live only in the store.
class VocabularySettings final : public QWidget {
    Q_OBJECT

public:
    enum class Tab { replacements = 0, snippets = 1 };

    // `settings` must outlive the page.
    explicit VocabularySettings(SettingsStore &settings, QWidget *parent = nullptr);

    // Entries whose either text holds `query`, case-insensitively, in stored
    // order; an empty query keeps everything.
    static QList<Replacement> filtered(const QList<Replacement> &replacements, const QString &query);
    static QList<Snippet> filtered(const QList<Snippet> &snippets, const QString &query);
    // Whether a stored pattern (trigger) equals the trimmed `typed`,
    // ignoring case only.
    static bool isDuplicate(const QList<Replacement> &replacements, const QString &typed);
    static bool isDuplicate(const QList<Snippet> &snippets, const QString &typed);

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    QString query() const;
    bool duplicateWord() const;
    bool duplicateSnippet() const;

private:
    void addReplacement();
    void addSnippet();
    void refresh();
    void rebuildList();
    QWidget *replacementRow(const Replacement &entry, QWidget *parent);
    QWidget *snippetRow(const Snippet &entry, QWidget *parent);
    QPushButton *removeButton(const QString &toolTip, const QString &name, QWidget *parent);

    SettingsStore &m_settings;
    Tab m_tab = Tab::replacements;

    SegmentedControl *m_tabs;
    QStackedWidget *m_composers;
    QLineEdit *m_pattern;
    QLineEdit *m_replacement;
    QLabel *m_duplicateWord;
    QPushButton *m_addReplacement;
    QLineEdit *m_trigger;
    QPlainTextEdit *m_expansion;
    QLabel *m_duplicateSnippet;
    QPushButton *m_addSnippet;
    SearchField *m_search;
    QVBoxLayout *m_list;
};

} // namespace vrell
