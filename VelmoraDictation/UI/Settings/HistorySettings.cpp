/*
 * Lists the stored dictations and lets the user search, export and clear them. Typing in the
 * search field, a state change in the store and a switch of the history setting all lead to
 * refresh(), which filters the entries and updates the whole page from them. Actions do not edit
 * the list themselves: they call the store, and its change signal brings the result back. Rows are
 * reused by entry id from one refresh to the next, so an expanded card stays expanded while it
 * remains listed. Export and clearing use dialogs, the latter acting only after confirmation.
 */
#include "HistorySettings.h"

#include "HistoryRow.h"
#include "PrivateFiles.h"
#include "SearchField.h"
#include "SettingsWidgets.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/Brand/WorkspaceEmptyState.h"
#include "UI/Brand/WorkspaceHeader.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vrell {

using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

// The query is matched as one piece, spaces included: "red car" finds "Red cars" but not "car,
// red". A match in either text is enough, and the entry is added once.
QList<HistoryEntry> HistorySettings::filtered(const QList<HistoryEntry> &entries, const QString &query)
{
    if (query.isEmpty())
        return entries;
    QList<HistoryEntry> result;
    for (const HistoryEntry &entry : entries) {
        if (entry.text.contains(query, Qt::CaseInsensitive)
            || (entry.rawText && entry.rawText->contains(query, Qt::CaseInsensitive)))
            result.append(entry);
    }
    return result;
}

// With 12 stored and 3 matching, a search reads "3 of 12 dictations"; without one, `shown` is
// ignored and the text is "12 saved dictations".
QString HistorySettings::countText(qsizetype shown, qsizetype stored, bool searching)
{
    if (!searching)
        return QString::number(stored) + QStringLiteral(" saved dictations");
    return QString::number(shown) + QStringLiteral(" of ") + QString::number(stored) + QStringLiteral(" dictations");
}

HistorySettings::HistorySettings(HistoryStore &history, SettingsStore &settings, QWidget *parent)
    : QWidget(parent)
    , m_history(history)
    , m_settings(settings)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->addWidget(new WorkspaceHeader(QStringLiteral("History"),
                                          QStringLiteral("Your recent dictations, saved only on this Mac."), this));

    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    m_search = new SearchField(QStringLiteral("Search dictations"), this);
    toolbar->addWidget(m_search, 1);
    m_export = new QPushButton(QStringLiteral("Export"), this);
    m_export->setObjectName(QStringLiteral("exportHistory"));
    m_export->setIcon(SettingsWidgets::glyphIcon(PhosphorGlyph::exportGlyph, PhosphorWeight::regular, 16,
                                                 VelmoraBrand::primary(palette())));
    toolbar->addWidget(m_export);
    column->addLayout(toolbar);

    m_paused = text(QStringLiteral("History is paused. New dictations won't be saved."), Style::callout, true, this);
    m_paused->setObjectName(QStringLiteral("historyPaused"));
    column->addWidget(m_paused);
    // A lasting container whose content refresh() replaces, so the warning keeps its place above
    // the list.
    m_warningBox = new QWidget(this);
    m_warningBox->setObjectName(QStringLiteral("historyProblem"));
    auto *warningLayout = new QVBoxLayout(m_warningBox);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_warningBox);

    // The order of the pages matters: refresh() selects the list as index 0 and the empty state as
    // index 1.
    m_body = new QStackedWidget(this);
    auto *scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *listContent = new QWidget(scroll);
    m_list = new QVBoxLayout(listContent);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(12);
    // Keeps a few rows together at the top instead of spreading them over the full height.
    m_list->setAlignment(Qt::AlignTop);
    scroll->setWidget(listContent);
    scroll->viewport()->setAutoFillBackground(false);
    m_body->addWidget(scroll);
    auto *empty = new QWidget(m_body);
    m_emptyBox = new QVBoxLayout(empty);
    m_body->addWidget(empty);
    column->addWidget(m_body, 1);

    column->addWidget(SettingsWidgets::divider(this));
    auto *footer = new QHBoxLayout;
    m_count = text({}, Style::caption2, true, this);
    m_count->setObjectName(QStringLiteral("historyCount"));
    footer->addWidget(m_count);
    footer->addStretch();
    m_clear = new QPushButton(QStringLiteral("Clear all history"), this);
    m_clear->setObjectName(QStringLiteral("clearHistory"));
    footer->addWidget(m_clear);
    column->addLayout(footer);

    connect(m_search, &SearchField::textChanged, this, &HistorySettings::refresh);
    connect(m_export, &QPushButton::clicked, this, &HistorySettings::exportHistory);
    connect(m_clear, &QPushButton::clicked, this, &HistorySettings::confirmClear);
    connect(&m_history, &HistoryStore::stateChanged, this, &HistorySettings::refresh);
    // Of all the settings, this page shows only whether history is on, so other keys do not cause
    // a rebuild.
    connect(&m_settings, &SettingsStore::changed, this, [this](const QString &key) {
        if (key == SettingsKeys::historyEnabled)
            refresh();
    });
    refresh();
}

QString HistorySettings::query() const
{
    return m_search->text();
}

void HistorySettings::setQuery(const QString &query)
{
    m_search->setText(query);
}

// Reads the layout and not m_rows, because a hash has no order. Items that are not history rows
// are skipped.
QList<HistoryRow *> HistorySettings::rows() const
{
    QList<HistoryRow *> shown;
    for (int index = 0; index < m_list->count(); ++index) {
        if (auto *row = qobject_cast<HistoryRow *>(m_list->itemAt(index)->widget()))
            shown.append(row);
    }
    return shown;
}

// Safe to repeat, since each part is emptied before it is filled again. The row list is rebuilt in
// three steps: detach the layout items, take back or create a row for each shown entry, then drop
// the rows that nobody took.
void HistorySettings::refresh()
{
    const QList<HistoryEntry> &stored = m_history.entries();
    const QString search = query();
    const QList<HistoryEntry> shown = filtered(stored, search);

    m_export->setEnabled(!stored.isEmpty());
    // Clearing stays possible with no entries listed when the store reports that it still has
    // stored history.
    m_clear->setEnabled(!stored.isEmpty() || m_history.hasStoredHistory());
    m_paused->setVisible(!m_settings.historyEnabled());
    m_count->setText(countText(shown.size(), stored.size(), !search.isEmpty()));

    // Removes the previous warning first, or repeated refreshes would stack them. The cast holds
    // because the constructor gave this box a QVBoxLayout.
    SettingsWidgets::clear(*static_cast<QBoxLayout *>(m_warningBox->layout()));
    if (const std::optional<QString> &problem = m_history.persistenceError()) {
        auto *warning = new VelmoraLabel(*problem, PhosphorGlyph::warning, PhosphorWeight::regular, m_warningBox);
        // The label is made of child labels, so font, wrapping, selection and colour are set on
        // each of them.
        for (QLabel *label : warning->findChildren<QLabel *>()) {
            label->setFont(VelmoraBrand::font(Style::callout));
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            SettingsWidgets::setForeground(*label, VelmoraBrand::secondary(label->palette()));
        }
        m_warningBox->layout()->addWidget(warning);
        warning->show();
    }
    m_warningBox->setVisible(m_history.persistenceError().has_value());

    // A row keeps its flags while its entry stays listed; one that drops out
    // of the list starts afresh when it comes back.
    QHash<QUuid, HistoryRow *> kept;
    // The layout items go; the rows they held stay, owned by the list's widget.
    while (m_list->count() > 0)
        delete m_list->takeAt(0);
    for (const HistoryEntry &entry : shown) {
        // take() also removes the row from m_rows, so whatever is left there after the loop is no
        // longer shown. With rows A, B and C and entries A and C, only B remains.
        HistoryRow *row = m_rows.take(entry.id);
        if (!row || row->entry() != entry) {
            // A row fills its labels only in its constructor, so an entry changed under the same
            // id needs a new one. Deleting null does nothing, which covers an id without a row.
            delete row;
            // The callback holds the id by value, so it depends on neither the row nor this loop's
            // entry. The parent is the list's widget, which keeps the row alive when its layout
            // item is deleted.
            row = new HistoryRow(
                entry, [this, id = entry.id] { m_history.remove(id); }, m_list->parentWidget());
        }
        kept.insert(entry.id, row);
        m_list->addWidget(row);
        row->show();
    }
    // Hidden at once but destroyed later: this can run inside the queued delete callback of the
    // very row being dropped, through the store's change signal.
    for (HistoryRow *gone : std::as_const(m_rows)) {
        gone->hide();
        gone->deleteLater();
    }
    // Replaces the old map, which still points to the rows just scheduled for deletion.
    m_rows = kept;

    SettingsWidgets::clear(*m_emptyBox);
    // The message depends on the search text, not on the store: with a query typed, even an empty
    // store reads "No matching dictations".
    if (shown.isEmpty()) {
        auto *emptyState = search.isEmpty()
            ? new WorkspaceEmptyState(PhosphorGlyph::chatCircleText, QStringLiteral("No dictations yet"),
                                      QStringLiteral("Once history is enabled, your completed dictations appear "
                                                     "here."))
            : new WorkspaceEmptyState(PhosphorGlyph::magnifyingGlass, QStringLiteral("No matching dictations"),
                                      QStringLiteral("Try a different word. Search includes the original "
                                                     "transcript."));
        emptyState->setObjectName(QStringLiteral("historyEmpty"));
        m_emptyBox->addStretch();
        m_emptyBox->addWidget(emptyState);
        emptyState->show();
        m_emptyBox->addStretch();
        m_body->setCurrentIndex(1);
    } else {
        m_body->setCurrentIndex(0);
    }
}

void HistorySettings::exportHistory()
{
    QFileDialog dialog(this, QStringLiteral("Export dictation history"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Plain text (*.txt)"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QStringLiteral("Velmora Vrell History.txt"));
    // exec() waits for the dialog; cancelling or choosing no file ends the export without a
    // message.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    exportTo(dialog.selectedFiles().constFirst());
}

// Exports the whole store even while a search narrows the list. Only a FileError becomes an alert;
// any other exception passes to the caller.
void HistorySettings::exportTo(const QString &path)
{
    try {
        PrivateFiles::writeChosenFile(path, m_history.exportText().toUtf8());
    } catch (const FileError &error) {
        m_exportError = QString::fromUtf8(error.what());
        // open() returns at once, so the alert must live on the heap and delete itself on closing.
        // m_exportAlert then turns null by itself, and the stored error is cleared when the alert
        // finishes.
        auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Couldn't export history"), *m_exportError,
                                      QMessageBox::Ok, this);
        alert->setObjectName(QStringLiteral("exportFailed"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        connect(alert, &QMessageBox::finished, this, [this] { m_exportError.reset(); });
        m_exportAlert = alert;
        alert->open();
    }
}

// Only builds the dialog; the caller decides its lifetime, connects the action button and opens
// it.
DestructiveConfirmation *HistorySettings::makeClearConfirmation(QWidget *parent)
{
    auto *confirmation = new DestructiveConfirmation(
        QStringLiteral("Clear all dictation history?"),
        QStringLiteral("This permanently removes the saved transcripts from this Mac."),
        QStringLiteral("Clear history"), parent);
    confirmation->setObjectName(QStringLiteral("confirmClear"));
    return confirmation;
}

void HistorySettings::confirmClear()
{
    DestructiveConfirmation *confirmation = makeClearConfirmation(this);
    confirmation->setAttribute(Qt::WA_DeleteOnClose);
    // Clearing hangs on the action button alone, so dismissing the dialog in another way leaves
    // the history as it is.
    connect(confirmation->actionButton(), &QPushButton::clicked, this, [this] { m_history.clear(); });
    m_confirmation = confirmation;
    confirmation->open();
}

} // namespace vrell
