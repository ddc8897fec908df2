#pragma once

#include "MeetingCoach/MeetingCoachGuidance.h"
#include "MeetingCoachReferenceImport.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace vrell {

class LiveMeetingCoach;
class MeetingCoachTopicCard;

// The editor of the coach's guidance: a sheet over a private draft, copied
// from the coach when it opens and saved, cleaned, only through the coach.
// Reference files are read off the main thread; while they are read the sheet
// cannot be saved, and only its "Cancel" button closes it.
class MeetingCoachGuidanceSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr qsizetype briefLimit = 1000;

    // Lets the user choose at most `count` files; empty when cancelled.
    using FileChooser = std::function<QStringList(QWidget *parent, qsizetype count)>;

    // Without a chooser the desktop's file dialog asks.
    explicit MeetingCoachGuidanceSheet(LiveMeetingCoach &coach, FileChooser chooser = {}, QWidget *parent = nullptr);

    // The chooser of up to `count` reference files, and the asking with it.
    static std::unique_ptr<QFileDialog> fileDialog(QWidget *parent, qsizetype count);
    static QStringList chooseWithFileDialog(QWidget *parent, qsizetype count);
    // A fresh sheet over `parent`'s window, open until it dismisses itself.
    static MeetingCoachGuidanceSheet *present(LiveMeetingCoach &coach, FileChooser chooser, QWidget *parent);
    // The draft without the topics left entirely blank.
    static MeetingCoachGuidance cleaned(const MeetingCoachGuidance &draft);

    const MeetingCoachGuidance &draft() const { return m_draft; }
    MeetingCoachGuidance guidanceToSave() const { return cleaned(m_draft); }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool importing() const { return m_importing; }

    void save();
    void importReferences();

    QPlainTextEdit *briefEditor() const { return m_brief; }
    QLabel *briefCount() const { return m_briefCount; }
    QLabel *topicsCount() const { return m_topicsCount; }
    QLabel *referencesCount() const { return m_referencesCount; }
    QList<MeetingCoachTopicCard *> topicCards() const { return m_topicCards; }
    QList<QPushButton *> referenceRemoveButtons() const { return m_referenceRemoves; }
    QPushButton *addTopicButton() const { return m_addTopic; }
    QPushButton *addFilesButton() const { return m_addFiles; }
    QLabel *problemLine() const { return m_problem; }
    QLabel *runningNote() const { return m_runningNote; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }

public slots:
    // Escape and the window's close button: refused while files are read.
    void reject() override;

signals:
    // The chosen files were read and their outcome applied.
    void importFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildEditors();
    QWidget *buildFooter();
    QWidget *sectionTitle(const QString &title, QLabel *&count);
    void draftChanged();
    void rebuildTopics();
    void rebuildReferences();
    void refresh();
    void finishImport(const std::variant<QList<MeetingCoachReference>, MeetingCoachReferenceImport::Failure> &result);

    LiveMeetingCoach &m_coach;
    FileChooser m_chooser;
    MeetingCoachGuidance m_draft;
    std::optional<QString> m_errorMessage;
    bool m_importing = false;

    QPlainTextEdit *m_brief = nullptr;
    QLabel *m_briefCount = nullptr;
    QLabel *m_topicsCount = nullptr;
    QVBoxLayout *m_topicsSlot = nullptr;
    QList<MeetingCoachTopicCard *> m_topicCards;
    QPushButton *m_addTopic = nullptr;
    QLabel *m_referencesCount = nullptr;
    QVBoxLayout *m_referencesSlot = nullptr;
    QList<QPushButton *> m_referenceRemoves;
    QPushButton *m_addFiles = nullptr;
    QLabel *m_problem = nullptr;
    QLabel *m_runningNote = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace vrell
