#pragma once

#include "Support/HistoryEntry.h"
#include "UI/Brand/DestructiveConfirmation.h"

#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace vrell {

class HistoryRow;
class HistoryStore;
class SearchField;
class SettingsStore;

// The "History" page: the saved dictations, newest first, with a search over
// the delivered and the raw text, export to a text file and clearing after
// a confirmation. Every change goes through the history store.
class HistorySettings final : public QWidget {
    Q_OBJECT

public:
    // Both must outlive the page.
    HistorySettings(HistoryStore &history, SettingsStore &settings, QWidget *parent = nullptr);

    // Entries whose text or raw transcript holds `query`, case-insensitively,
    // in store order; an empty query keeps everything.
    static QList<HistoryEntry> filtered(const QList<HistoryEntry> &entries, const QString &query);
    // The footer: "N saved dictations", or "N of M dictations" while searching.
    static QString countText(qsizetype shown, qsizetype stored, bool searching);

    QString query() const;
    void setQuery(const QString &query);
    // The rows shown, in order.
    QList<HistoryRow *> rows() const;
    // Asks for a file, then exports there.
    void exportHistory();
    // Writes the store's export text to `path` atomically; a failure raises
    // the "Couldn't export history" alert.
    void exportTo(const QString &path);
    const std::optional<QString> &exportError() const { return m_exportError; }
    // The clear-all confirmation or the export failure while either is up.
    DestructiveConfirmation *confirmation() const { return m_confirmation; }
    QMessageBox *exportAlert() const { return m_exportAlert; }
    // The clear-all confirmation, not yet shown.
    static DestructiveConfirmation *makeClearConfirmation(QWidget *parent);

private:
    void refresh();
    void confirmClear();

    HistoryStore &m_history;
    SettingsStore &m_settings;
    std::optional<QString> m_exportError;
    QHash<QUuid, HistoryRow *> m_rows;

    SearchField *m_search;
    QPushButton *m_export;
    QLabel *m_paused;
    QWidget *m_warningBox;
    QStackedWidget *m_body;
    QVBoxLayout *m_list;
    QVBoxLayout *m_emptyBox;
    QLabel *m_count;
    QPushButton *m_clear;
    QPointer<DestructiveConfirmation> m_confirmation;
    QPointer<QMessageBox> m_exportAlert;
};

} // namespace vrell
