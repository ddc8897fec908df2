#pragma once

#include "MeetingRecordView.h"
#include "Platform/DisplayAccessibility.h"
#include "TranscriptFollowLive.h"
#include "UI/Brand/PhosphorGlyph.h"

#include <QSet>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

class QBoxLayout;
class QCheckBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vrell {

class MeetingTranscriptDelegate;
class MeetingTranscriptList;
class MeetingTranscriptModel;
class VelmoraIcon;

// The Transcript tab of a meeting: search with its match count, the speaker
// chips, and the lines with speaker, time and text in a list that lays out
// only what it shows, so a three-hour meeting stays smooth. While the
// meeting is in flight the list follows new lines until the user scrolls or
// pages back; a banner then counts the lines that arrived and offers "Jump
// to latest". It reads the record and never writes it; renaming a separated
// speaker goes back to the host.
class MeetingTranscriptView final : public MeetingRecordView {
    Q_OBJECT

public:
    using Rename = std::function<void(const QString &speakerID)>;

    MeetingTranscriptView(const MeetingRecord &record, const QSet<QUuid> &highlightedSegments, Rename rename,
                          DisplayAccessibilityOptions display = {}, QWidget *parent = nullptr);
    ~MeetingTranscriptView() override;

    void setRecord(const MeetingRecord &record) override;
    void setDisplay(const DisplayAccessibilityOptions &display) override;
    // The lines to mark as summary sources; a shown one is brought to the top.
    void setHighlightedSegments(const QSet<QUuid> &segments);

    const MeetingRecord &record() const { return m_record; }
    const DisplayAccessibilityOptions &display() const { return m_display; }
    const QString &search() const { return m_search; }
    void setSearch(const QString &search);
    bool followLive() const { return m_follow.followLive(); }
    const QSet<QUuid> &unseenSegmentIDs() const { return m_follow.unseen(); }
    bool isLive() const;
    bool isSearching() const { return !m_search.isEmpty(); }
    // "Jump to latest".
    void jumpToLatest();

    // Parts, for tests and the gallery.
    QLineEdit *searchField() const { return m_searchField; }
    QToolButton *findButton() const { return m_find; }
    QToolButton *clearButton() const { return m_clear; }
    QCheckBox *followCheckBox() const { return m_followBox; }
    QLabel *matchCountLabel() const { return m_matchCount; }
    QBoxLayout *controlsRow() const { return m_controlsRow; }
    QWidget *speakerStrip() const { return m_strip; }
    // One chip per speaker, in order: buttons for renameable speakers.
    const QList<QWidget *> &speakerChips() const { return m_chips; }
    MeetingTranscriptList *list() const { return m_list; }
    MeetingTranscriptModel *model() const { return m_model; }
    MeetingTranscriptDelegate *delegate() const { return m_delegate; }
    QWidget *emptyState() const { return m_empty; }
    // The empty state's picture: a waveform, or a magnifying glass while searching.
    PhosphorGlyph emptyGlyph() const;
    QLabel *emptyTitle() const { return m_emptyTitle; }
    QLabel *emptyMessage() const { return m_emptyMessage; }
    QPushButton *clearSearchButton() const { return m_clearSearch; }
    QWidget *pausedBanner() const { return m_banner; }
    QLabel *pausedText() const { return m_bannerText; }
    QPushButton *jumpButton() const { return m_jump; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildControls();
    QWidget *buildSearchField();
    QWidget *buildEmptyState();
    QWidget *buildBanner();
    // The search field's outline and the paused banner's plate, for the
    // palette and the display preferences.
    void restyle();
    QList<QUuid> shownIDs() const;
    void refreshLines();
    void refreshChips();
    void refreshControls();
    void arrangeControls();
    void perform(const TranscriptScroll &scroll);
    void scrollNow(const TranscriptScroll &scroll);
    void renameSpeaker(const QString &speakerID);

    MeetingRecord m_record;
    QSet<QUuid> m_highlighted;
    Rename m_rename;
    DisplayAccessibilityOptions m_display;
    QString m_search;
    TranscriptFollowLive m_follow;
    QList<MeetingSegment> m_shown;
    // What the chips were last built from: id, name, renameable.
    QStringList m_chipKeys;
    bool m_hiddenByHost = false;
    std::optional<TranscriptScroll> m_pendingScroll;
    bool m_scrollScheduled = false;

    QWidget *m_controls = nullptr;
    QBoxLayout *m_controlsRow = nullptr;
    QFrame *m_searchFrame = nullptr;
    QToolButton *m_find = nullptr;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_clear = nullptr;
    QCheckBox *m_followBox = nullptr;
    QLabel *m_matchCount = nullptr;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    QList<QWidget *> m_chips;
    QStackedWidget *m_body = nullptr;
    MeetingTranscriptList *m_list = nullptr;
    MeetingTranscriptModel *m_model = nullptr;
    MeetingTranscriptDelegate *m_delegate = nullptr;
    QWidget *m_empty = nullptr;
    VelmoraIcon *m_waveformIcon = nullptr;
    VelmoraIcon *m_searchIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyMessage = nullptr;
    QPushButton *m_clearSearch = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QPushButton *m_jump = nullptr;
};

} // namespace vrell
