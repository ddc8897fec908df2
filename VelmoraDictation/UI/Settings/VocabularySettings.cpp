/*
 * Lets the user add, search and remove word replacements and snippets, with the settings store as
 * the one place the entries are kept. Typing in a composer leads to refresh, which updates the
 * duplicate notes and the add buttons; typing in the search leads to rebuildList, which recreates
 * the rows of the current tab. Adding and removing read the list from the store, change that copy
 * and write it back. They do not touch the rows themselves: the store's changed signal brings both
 * refresh and rebuildList.
 */
#include "VocabularySettings.h"

#include "SearchField.h"
#include "SettingsWidgets.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Brand/SegmentedControl.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/Brand/WorkspaceCard.h"
#include "UI/Brand/WorkspaceEmptyState.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vrell {

using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

namespace {

bool sameText(const QString &stored, const QString &typed)
{
    // Compares whole texts, so "Velmor" equals "velmor" but not "velmora".
    return QString::compare(stored, typed, Qt::CaseInsensitive) == 0;
}

bool holds(const QString &text, const QString &query)
{
    return text.contains(query, Qt::CaseInsensitive);
}

// The entries whose key or value holds `query`, in stored order.
template <typename Entry>
QList<Entry> matching(const QList<Entry> &entries, const QString &query, QString Entry::*key, QString Entry::*value)
{
    // An empty search returns the stored list itself, which QList shares without copying the
    // entries.
    if (query.isEmpty())
        return entries;
    QList<Entry> result;
    for (const Entry &entry : entries) {
        // Either text is enough: with "velmor" replaced by "Velmora", the query "MORA" finds the
        // entry through its value alone.
        if (holds(entry.*key, query) || holds(entry.*value, query))
            result.append(entry);
    }
    return result;
}

// Whether a stored key equals the trimmed `typed`.
template <typename Entry> bool holdsKey(const QList<Entry> &entries, const QString &typed, QString Entry::*key)
{
    // Only the typed side is trimmed: " Velmor " matches a stored "velmor", while a stored key is
    // compared as it stands. Keys added on this page were trimmed before they were stored.
    const QString trimmed = typed.trimmed();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry &entry) { return sameText(entry.*key, trimmed); });
}

QLineEdit *field(const QString &name, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    return edit;
}

QVBoxLayout *labelledField(const QString &label, QLineEdit *edit, QWidget *parent)
{
    // The layout has no owner until the caller adds it to another layout; the same goes for the
    // one noteRow returns.
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(text(label, Style::caption2, true, parent));
    column->addWidget(edit);
    return column;
}

QPushButton *addButton(const QString &title, const QString &name, QWidget *parent)
{
    // QPushButton reads an ampersand in its text as a mnemonic mark, so the title goes through
    // MnemonicText first.
    auto *button = new QPushButton(MnemonicText::literal(title), parent);
    button->setObjectName(name);
    VelmoraBrand::makeProminent(*button, VelmoraBrand::accent());
    return button;
}

QHBoxLayout *noteRow(QLabel *note, QPushButton *button)
{
    auto *row = new QHBoxLayout;
    row->addWidget(note);
    // Keeps the button at the far end even while the note is hidden.
    row->addStretch();
    row->addWidget(button);
    return row;
}

} // namespace

QList<Replacement> VocabularySettings::filtered(const QList<Replacement> &replacements, const QString &query)
{
    return matching(replacements, query, &Replacement::pattern, &Replacement::replacement);
}

QList<Snippet> VocabularySettings::filtered(const QList<Snippet> &snippets, const QString &query)
{
    return matching(snippets, query, &Snippet::trigger, &Snippet::text);
}

bool VocabularySettings::isDuplicate(const QList<Replacement> &replacements, const QString &typed)
{
    // Only the pattern counts, so several patterns may share one replacement text.
    return holdsKey(replacements, typed, &Replacement::pattern);
}

bool VocabularySettings::isDuplicate(const QList<Snippet> &snippets, const QString &typed)
{
    return holdsKey(snippets, typed, &Snippet::trigger);
}

// Builds both composers once and keeps them in a stack, while the rows are left to rebuildList.
// The connections come after the widgets exist, because refresh reads the fields of both composers
// whichever tab is showing.
VocabularySettings::VocabularySettings(SettingsStore &settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
{
    QVBoxLayout *column = &SettingsWidgets::headedPage(
        *this, QStringLiteral("Vocabulary"),
        QStringLiteral("Make names, everyday terms and repeated phrases your own."));
    // The widget inside the scroll area, not this page, is the parent for what follows, so it
    // scrolls with the column.
    QWidget *page = column->parentWidget();

    m_tabs = new SegmentedControl(page);
    m_tabs->setObjectName(QStringLiteral("vocabularyType"));
    m_tabs->setAccessibleName(QStringLiteral("Vocabulary type"));
    // The order of the segments must follow the values of Tab, replacements 0 and snippets 1,
    // since the chosen index is cast straight to Tab. The cards go into the stack below in the
    // same order.
    m_tabs->addSegment(QStringLiteral("Word replacements"));
    m_tabs->addSegment(QStringLiteral("Snippets"));
    m_tabs->setCurrentIndex(static_cast<int>(m_tab));
    column->addWidget(m_tabs, 0, Qt::AlignLeft);

    m_composers = new QStackedWidget(page);
    auto *wordCard = new WorkspaceCard(QStringLiteral("Add a replacement"), m_composers);
    wordCard->addContent(
        text(QStringLiteral("Match a recognized word or phrase. Replacements apply with Standard clean-up."),
             Style::callout, true, wordCard));
    m_pattern = field(QStringLiteral("newPattern"), QStringLiteral("e.g. velmor"), wordCard);
    m_replacement = field(QStringLiteral("newReplacement"), QStringLiteral("e.g. Velmora"), wordCard);
    auto *fields = new QHBoxLayout;
    fields->setSpacing(12);
    fields->addLayout(labelledField(QStringLiteral("When I get"), m_pattern, wordCard), 1);
    auto *arrow = new VelmoraIcon(PhosphorGlyph::arrowRight, PhosphorWeight::regular, 16, wordCard);
    arrow->setSecondaryStyle();
    // Bottom alignment puts the arrow beside the input fields rather than the captions above them;
    // the equal stretch on both sides gives the fields the same share of the width.
    fields->addWidget(arrow, 0, Qt::AlignBottom);
    fields->addLayout(labelledField(QStringLiteral("Replace with"), m_replacement, wordCard), 1);
    wordCard->contentLayout()->addLayout(fields);
    m_duplicateWord = text(QStringLiteral("This phrase already has a replacement."), Style::caption2, true, wordCard);
    m_duplicateWord->setObjectName(QStringLiteral("duplicateWord"));
    m_addReplacement = addButton(QStringLiteral("Add replacement"), QStringLiteral("addReplacement"), wordCard);
    wordCard->contentLayout()->addLayout(noteRow(m_duplicateWord, m_addReplacement));
    m_composers->addWidget(wordCard);

    auto *snippetCard = new WorkspaceCard(QStringLiteral("Add a snippet"), m_composers);
    snippetCard->addContent(text(QStringLiteral("Use a distinct phrase, like “my email signature”. Say that phrase by "
                                                "itself in a dictation to insert the text below."),
                                 Style::callout, true, snippetCard));
    m_trigger = field(QStringLiteral("newTrigger"), QStringLiteral("Spoken phrase"), snippetCard);
    snippetCard->addContent(m_trigger);
    m_expansion = new QPlainTextEdit(snippetCard);
    m_expansion->setObjectName(QStringLiteral("newExpansion"));
    m_expansion->setPlaceholderText(QStringLiteral("Text to insert"));
    // Limits the editor to between three and six lines plus 12: at a line spacing of 16 the height
    // stays from 60 to 108.
    const int line = m_expansion->fontMetrics().lineSpacing();
    m_expansion->setMinimumHeight(line * 3 + 12);
    m_expansion->setMaximumHeight(line * 6 + 12);
    snippetCard->addContent(m_expansion);
    m_duplicateSnippet = text(QStringLiteral("This phrase already has a snippet."), Style::caption2, true, snippetCard);
    m_duplicateSnippet->setObjectName(QStringLiteral("duplicateSnippet"));
    m_addSnippet = addButton(QStringLiteral("Add snippet"), QStringLiteral("addSnippet"), snippetCard);
    snippetCard->contentLayout()->addLayout(noteRow(m_duplicateSnippet, m_addSnippet));
    m_composers->addWidget(snippetCard);
    column->addWidget(m_composers);

    m_search = new SearchField(QStringLiteral("Search replacements"), page);
    column->addWidget(m_search);

    auto *listCard = new WorkspaceCard(std::nullopt, page);
    listCard->setObjectName(QStringLiteral("vocabularyList"));
    // rebuildList empties this layout completely, so anything else placed in the list card would
    // be gone after the next rebuild.
    m_list = listCard->contentLayout();
    column->addWidget(listCard);
    column->addStretch();

    connect(m_tabs, &SegmentedControl::segmentChosen, this, [this](int index) { setTab(static_cast<Tab>(index)); });
    connect(m_pattern, &QLineEdit::textChanged, this, &VocabularySettings::refresh);
    connect(m_replacement, &QLineEdit::textChanged, this, &VocabularySettings::refresh);
    connect(m_trigger, &QLineEdit::textChanged, this, &VocabularySettings::refresh);
    connect(m_expansion, &QPlainTextEdit::textChanged, this, &VocabularySettings::refresh);
    connect(m_addReplacement, &QPushButton::clicked, this, &VocabularySettings::addReplacement);
    connect(m_addSnippet, &QPushButton::clicked, this, &VocabularySettings::addSnippet);
    connect(m_search, &SearchField::textChanged, this, &VocabularySettings::rebuildList);
    connect(&m_settings, &SettingsStore::changed, this, [this](const QString &key) {
        // Other settings leave the page alone. The composers need the update as well as the rows:
        // removing the entry "velmor" while "velmor" is typed makes that pattern free to add
        // again.
        if (key == SettingsKeys::replacements || key == SettingsKeys::snippets) {
            refresh();
            rebuildList();
        }
    });
    refresh();
    rebuildList();
}

void VocabularySettings::setTab(Tab tab)
{
    // Lets a signal that comes back with the same tab end here instead of going round again.
    if (tab == m_tab)
        return;
    // Stored before the widgets are updated, because a rebuild set off by clearing the search
    // already reads m_tab.
    m_tab = tab;
    m_tabs->setCurrentIndex(static_cast<int>(tab));
    m_composers->setCurrentIndex(static_cast<int>(tab));
    m_search->setPlaceholder(tab == Tab::snippets ? QStringLiteral("Search snippets")
                                                  : QStringLiteral("Search replacements"));
    // The composers keep what was typed; the search starts over.
    m_search->setText({});
    // Called outright rather than left to the search's signal: clearing a search that was already
    // empty changes no text, yet the rows must still switch to the other kind.
    rebuildList();
}

QString VocabularySettings::query() const
{
    return m_search->text();
}

bool VocabularySettings::duplicateWord() const
{
    // Read from the store on each call, so there is no cached answer to keep in step with the
    // list.
    return isDuplicate(m_settings.replacements(), m_pattern->text());
}

bool VocabularySettings::duplicateSnippet() const
{
    return isDuplicate(m_settings.snippets(), m_trigger->text());
}

void VocabularySettings::addReplacement()
{
    const QString pattern = m_pattern->text().trimmed();
    const QString replacement = m_replacement->text().trimmed();
    // The same conditions that enable the button in refresh, checked again so that the slot itself
    // never stores an empty or repeated entry.
    if (pattern.isEmpty() || replacement.isEmpty() || duplicateWord())
        return;
    QList<Replacement> replacements = m_settings.replacements();
    // The new id is what the row's remove button later uses to find this entry.
    replacements.append(Replacement{QUuid::createUuid(), pattern, replacement});
    m_settings.setReplacements(replacements);
    // Cleared after the store is written. A refresh during the write finds the typed pattern
    // already stored and reports it as a duplicate; clearing the fields triggers refresh again and
    // hides that note.
    m_pattern->clear();
    m_replacement->clear();
}

void VocabularySettings::addSnippet()
{
    const QString trigger = m_trigger->text().trimmed();
    // Trims the ends only, so line breaks inside the text survive: "\nHi\nBob\n" is stored as
    // "Hi\nBob".
    const QString expansion = m_expansion->toPlainText().trimmed();
    if (trigger.isEmpty() || expansion.isEmpty() || duplicateSnippet())
        return;
    QList<Snippet> snippets = m_settings.snippets();
    snippets.append(Snippet{QUuid::createUuid(), trigger, expansion});
    m_settings.setSnippets(snippets);
    m_trigger->clear();
    m_expansion->clear();
}

// Brings both composers up to date, since the hidden one keeps its text. With "velmor" stored,
// typing "Velmor" shows the note and disables the button; typing only spaces also disables the
// button but shows no note.
void VocabularySettings::refresh()
{
    const bool wordDuplicate = duplicateWord();
    const bool hasPattern = !m_pattern->text().trimmed().isEmpty();
    m_duplicateWord->setVisible(wordDuplicate && hasPattern);
    m_addReplacement->setEnabled(hasPattern && !m_replacement->text().trimmed().isEmpty() && !wordDuplicate);

    const bool snippetDuplicate = duplicateSnippet();
    const bool hasTrigger = !m_trigger->text().trimmed().isEmpty();
    m_duplicateSnippet->setVisible(snippetDuplicate && hasTrigger);
    m_addSnippet->setEnabled(hasTrigger && !m_expansion->toPlainText().trimmed().isEmpty() && !snippetDuplicate);
}

void VocabularySettings::rebuildList()
{
    // A click on a remove button can lead here while the button is still handling its signal,
    // which works because clear defers deletion of the row.
    SettingsWidgets::clear(*m_list);
    QWidget *card = m_list->parentWidget();
    const QString search = query();
    // The rows are collected first, so that it is known whether there are any and which one is
    // last.
    QList<QWidget *> rows;
    if (m_tab == Tab::snippets) {
        for (const Snippet &entry : filtered(m_settings.snippets(), search))
            rows.append(snippetRow(entry, card));
    } else {
        for (const Replacement &entry : filtered(m_settings.replacements(), search))
            rows.append(replacementRow(entry, card));
    }
    if (rows.isEmpty()) {
        const bool snippets = m_tab == Tab::snippets;
        // Tells an empty list from a search without a match: the first invites the user to add an
        // entry, the second to change the search.
        const bool searching = !search.isEmpty();
        const QString title = snippets
            ? (searching ? QStringLiteral("No matching snippets") : QStringLiteral("No snippets yet"))
            : (searching ? QStringLiteral("No matching replacements") : QStringLiteral("No replacements yet"));
        const QString message = snippets
            ? (searching ? QStringLiteral("Try another phrase or clear your search.")
                         : QStringLiteral("Turn a short spoken phrase into text you use often."))
            : (searching ? QStringLiteral("Try another word or clear your search.")
                         : QStringLiteral("Add a name or a term that dictation often gets wrong."));
        auto *empty = new WorkspaceEmptyState(snippets ? PhosphorGlyph::textbox : PhosphorGlyph::bookOpenText, title,
                                              message, card);
        empty->setObjectName(QStringLiteral("vocabularyEmpty"));
        m_list->addWidget(empty);
        // The card may already be on screen, so new children are shown explicitly, as are the rows
        // and dividers below.
        empty->show();
        return;
    }
    for (qsizetype index = 0; index < rows.size(); ++index) {
        m_list->addWidget(rows[index]);
        rows[index]->show();
        // Dividers go between rows and not after the last: three rows get two.
        if (index + 1 < rows.size()) {
            QFrame *line = SettingsWidgets::divider(card);
            m_list->addWidget(line);
            line->show();
        }
    }
}

QPushButton *VocabularySettings::removeButton(const QString &toolTip, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("removeEntry"));
    button->setFlat(true);
    button->setIcon(SettingsWidgets::glyphIcon(PhosphorGlyph::trash, PhosphorWeight::regular, 16,
                                               QColor(QStringLiteral("#d13438"))));
    button->setToolTip(toolTip);
    // The button has no text, so the accessible name says which entry it removes, such as "Remove
    // velmor". The click is connected by the row functions, as each works on its own list.
    button->setAccessibleName(QStringLiteral("Remove ") + name);
    return button;
}

QWidget *VocabularySettings::replacementRow(const Replacement &entry, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("vocabularyRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *pattern = text(entry.pattern, Style::body, true, row);
    pattern->setToolTip(SettingsWidgets::plainToolTip(entry.pattern));
    texts->addWidget(pattern);
    auto *replacement = new VelmoraLabel(entry.replacement, PhosphorGlyph::arrowElbowDownRight, PhosphorWeight::regular,
                                         row);
    replacement->setToolTip(SettingsWidgets::plainToolTip(entry.replacement));
    // VelmoraLabel is made of inner labels, so text selection has to be switched on for those.
    for (QLabel *label : replacement->findChildren<QLabel *>())
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(replacement);
    layout->addLayout(texts, 1);
    QPushButton *remove = removeButton(QStringLiteral("Remove replacement"), entry.pattern, row);
    // Keeps a copy of the id, not of the reference: `entry` belongs to the temporary list from
    // filtered, which is gone by the time of a click.
    connect(remove, &QPushButton::clicked, this, [this, id = entry.id] {
        QList<Replacement> replacements = m_settings.replacements();
        // Matches by id in a freshly read list, since a row's position in a filtered view says
        // nothing about its place in the store. An id that is no longer there removes nothing.
        replacements.removeIf([&](const Replacement &stored) { return stored.id == id; });
        m_settings.setReplacements(replacements);
    });
    layout->addWidget(remove, 0, Qt::AlignTop);
    return row;
}

// Built like replacementRow, but the label for the text is a plain one and can be made selectable
// directly.
QWidget *VocabularySettings::snippetRow(const Snippet &entry, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("vocabularyRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    // The quotation marks are for display; the tool tip and the remove button use the bare
    // trigger.
    QLabel *trigger = text(QStringLiteral("“") + entry.trigger + QStringLiteral("”"), Style::headline, false, row);
    trigger->setToolTip(SettingsWidgets::plainToolTip(entry.trigger));
    texts->addWidget(trigger);
    QLabel *expansion = text(entry.text, Style::callout, true, row);
    expansion->setToolTip(SettingsWidgets::plainToolTip(entry.text));
    expansion->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(expansion);
    // The texts take the spare width, which holds the remove button at the right edge.
    layout->addLayout(texts, 1);
    QPushButton *remove = removeButton(QStringLiteral("Remove snippet"), entry.trigger, row);
    // As with replacements, the id is copied and the row is not removed here; it goes when the
    // store reports the change and the list is rebuilt.
    connect(remove, &QPushButton::clicked, this, [this, id = entry.id] {
        QList<Snippet> snippets = m_settings.snippets();
        snippets.removeIf([&](const Snippet &stored) { return stored.id == id; });
        m_settings.setSnippets(snippets);
    });
    layout->addWidget(remove, 0, Qt::AlignTop);
    return row;
}

} // namespace vrell
