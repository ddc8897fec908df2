/*
 * Edits a draft of the coach's guidance and hands it to the coach only on Save. The editors, topic
 * cards and reference rows write into m_draft and then call draftChanged(), which drops the last
 * error and lets refresh() work out counts, validity and button states. Adding or removing a topic
 * or reference also rebuilds its rows from the draft. Files are read on a separate thread and
 * arrive in finishImport(); until then m_importing blocks saving, Escape and closing the window,
 * but not Cancel.
 */
#include "MeetingCoachGuidanceSheet.h"

#include "MainThread.h"
#include "MeetingCoach/LiveMeetingCoach.h"
#include "MeetingCoach/MeetingCoachError.h"
#include "MeetingCoachEditor.h"
#include "MeetingCoachTopicCard.h"
#include "MeetingDetailView.h"
#include "MeetingViewParts.h"
#include "TextUtilities.h"
#include "UI/Brand/DefaultButton.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UserFacingError.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <thread>

namespace vrell {

namespace {

using ImportResult = std::variant<QList<MeetingCoachReference>, MeetingCoachReferenceImport::Failure>;

// Reads the files in order; the first failure ends the reading and is the
// whole result, so that nothing of a partly bad choice is added.
ImportResult readAll(const QStringList &paths)
{
    QList<MeetingCoachReference> references;
    for (const QString &path : paths) {
        MeetingCoachReferenceImport::Result result = MeetingCoachReferenceImport::read(path);
        if (const auto *failure = std::get_if<MeetingCoachReferenceImport::Failure>(&result))
            return *failure;
        references.append(std::get<MeetingCoachReference>(std::move(result)));
    }
    return references;
}

bool isBlank(const QString &text)
{
    // Text made up only of white space, such as two spaces and a line break, counts as blank.
    return text.trimmed().isEmpty();
}

QLabel *caption(const QString &text)
{
    QLabel *label = MeetingViewParts::secondaryLabel(text, VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    label->setWordWrap(true);
    return label;
}

} // namespace

// An empty chooser is replaced by the file dialog, so importReferences() can call m_chooser
// without checking it. The draft starts from the coach's current guidance.
MeetingCoachGuidanceSheet::MeetingCoachGuidanceSheet(LiveMeetingCoach &coach, FileChooser chooser, QWidget *parent)
    : QDialog(parent)
    , m_coach(coach)
    , m_chooser(chooser ? std::move(chooser) : FileChooser(&MeetingCoachGuidanceSheet::chooseWithFileDialog))
    , m_draft(coach.guidance())
{
    setWindowTitle(tr("Coach guidance"));
    setFixedSize(600, 620);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QWidget *header = MeetingDetailView::sheetHeader(
        tr("Coach guidance"),
        QStringLiteral("Tell the coach what matters to you. Add notes it can consult during a live meeting."));
    header->setContentsMargins(24, 24, 24, 24);
    header->setAccessibleName(tr("Coach guidance"));
    column->addWidget(header);
    column->addWidget(MeetingViewParts::divider());
    column->addWidget(buildEditors(), 1);

    // The problem line sits between the scrolling editors and the footer, so it can be seen at any
    // scroll position.
    m_problem = MeetingViewParts::plainLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    m_problem->setWordWrap(true);
    m_problem->setContentsMargins(24, 10, 24, 10);
    QPalette problemPalette = m_problem->palette();
    problemPalette.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x2e));
    m_problem->setPalette(problemPalette);
    column->addWidget(m_problem);
    column->addWidget(MeetingViewParts::divider());
    column->addWidget(buildFooter());

    // The coach can start or stop while the sheet is open, and the note about saving depends on
    // that.
    connect(&m_coach, &MeetingCoachController::changed, this, &MeetingCoachGuidanceSheet::refresh);
    // The rebuilds fill the slots made by buildEditors(), and refresh() sets widgets from both the
    // editors and the footer, so these calls must come after everything has been built.
    rebuildTopics();
    rebuildReferences();
    refresh();
}

std::unique_ptr<QFileDialog> MeetingCoachGuidanceSheet::fileDialog(QWidget *parent, qsizetype count)
{
    auto dialog = std::make_unique<QFileDialog>(parent, tr("Choose coach reference files"));
    // Qt's own dialog, which can carry the message line below its fields.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Several files can be picked, and the dialog does not enforce the count it mentions;
    // importReferences() checks it afterwards.
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, tr("Add references"));
    dialog->setNameFilters({tr("Plain text and Markdown (*.txt *.TXT *.md *.MD)")});
    auto *message = new QLabel(tr("Choose up to %1 UTF-8 .txt or .md files, up to 64 KB each.").arg(count));
    message->setObjectName(QStringLiteral("referenceFilesMessage"));
    message->setWordWrap(true);
    // Qt's own dialog lays out its fields in a grid, so the message becomes a new last row
    // starting at column 1. With another layout the label is only made a child, which still gives
    // it an owner.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    else
        message->setParent(dialog.get());
    return dialog;
}

QStringList MeetingCoachGuidanceSheet::chooseWithFileDialog(QWidget *parent, qsizetype count)
{
    // exec() returns only once the dialog is closed. Cancelling gives an empty list, which
    // importReferences() takes as nothing to do.
    const std::unique_ptr<QFileDialog> dialog = fileDialog(parent, count);
    if (dialog->exec() != QDialog::Accepted)
        return {};
    return dialog->selectedFiles();
}

MeetingCoachGuidanceSheet *MeetingCoachGuidanceSheet::present(LiveMeetingCoach &coach, FileChooser chooser,
                                                              QWidget *parent)
{
    // The sheet deletes itself when it closes, so the returned pointer is good only until then.
    // open() returns at once and does not wait for the user's decision.
    auto *sheet = new MeetingCoachGuidanceSheet(coach, std::move(chooser), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

MeetingCoachGuidance MeetingCoachGuidanceSheet::cleaned(const MeetingCoachGuidance &draft)
{
    // Works on a copy, so blank topics stay in the draft that is passed in. A topic is dropped
    // only if all three texts are blank: one with a note but no title stays, and its texts are not
    // trimmed.
    MeetingCoachGuidance guidance = draft;
    guidance.topics.removeIf([](const MeetingCoachTopic &topic) {
        return isBlank(topic.title) && isBlank(topic.keywords) && isBlank(topic.note);
    });
    return guidance;
}

QWidget *MeetingCoachGuidanceSheet::sectionTitle(const QString &title, QLabel *&count)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(MeetingViewParts::plainLabel(title, VelmoraBrand::systemFont(14, QFont::DemiBold)), 0,
                      Qt::AlignBaseline);
    layout->addStretch(1);
    QFont digits = VelmoraBrand::font(VelmoraBrand::TextStyle::caption2);
    MeetingViewParts::useTabularDigits(digits);
    // The label is handed back through the reference parameter, so that refresh() can write the
    // count into it later.
    count = MeetingViewParts::secondaryLabel(QString(), digits);
    layout->addWidget(count, 0, Qt::AlignBaseline);
    return row;
}

QWidget *MeetingCoachGuidanceSheet::buildEditors()
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    auto *brief = new QVBoxLayout;
    brief->setSpacing(8);
    brief->addWidget(sectionTitle(QStringLiteral("Personal guidance"), m_briefCount));
    brief->addWidget(caption(
        QStringLiteral("For example: help me ask clear questions, explain trade-offs and agree on next steps.")));
    m_brief = MeetingCoachEditor::make(m_draft.brief, tr("Personal coach guidance"), 100);
    brief->addWidget(m_brief);
    connect(m_brief, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_brief->toPlainText();
        // The signal can also come without a change of the text, for instance for formatting.
        // Going on then would clear an error message that still applies.
        if (text == m_draft.brief)
            return;
        m_draft.brief = text;
        draftChanged();
    });
    column->addLayout(brief);
    column->addWidget(MeetingViewParts::divider());

    auto *topics = new QVBoxLayout;
    topics->setSpacing(12);
    topics->addWidget(sectionTitle(QStringLiteral("Topic notes"), m_topicsCount));
    topics->addWidget(caption(QStringLiteral(
        "Keep facts or talking points under a name. Optional keywords help match a note to the conversation.")));
    // The cards have a layout of their own, so that new ones are appended after the last card and
    // still stand above the Add button.
    m_topicsSlot = new QVBoxLayout;
    m_topicsSlot->setSpacing(12);
    topics->addLayout(m_topicsSlot);
    m_addTopic = new QPushButton(tr("Add topic note"));
    connect(m_addTopic, &QPushButton::clicked, this, [this] {
        // The new topic gets its id right away, because edits and removal find a topic by id and
        // not by its position.
        m_draft.topics.append(MeetingCoachTopic{QUuid::createUuid(), {}, {}, {}});
        rebuildTopics();
        draftChanged();
    });
    topics->addWidget(m_addTopic, 0, Qt::AlignLeft);
    column->addLayout(topics);
    column->addWidget(MeetingViewParts::divider());

    auto *references = new QVBoxLayout;
    references->setSpacing(12);
    references->addWidget(sectionTitle(QStringLiteral("Reference files"), m_referencesCount));
    references->addWidget(caption(QStringLiteral(
        "Choose plain text or Markdown files (.txt or .md), up to 64 KB each. The text is copied into your guidance on "
        "this Mac; edits to the original file are not synced.")));
    m_referencesSlot = new QVBoxLayout;
    m_referencesSlot->setSpacing(0);
    references->addLayout(m_referencesSlot);
    m_addFiles = new QPushButton(tr("Add text files…"));
    connect(m_addFiles, &QPushButton::clicked, this, &MeetingCoachGuidanceSheet::importReferences);
    references->addWidget(m_addFiles, 0, Qt::AlignLeft);
    column->addLayout(references);
    column->addStretch(1);

    scroll->setWidget(content);
    return scroll;
}

QWidget *MeetingCoachGuidanceSheet::buildFooter()
{
    auto *footer = new QWidget;
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(12);
    m_cancel = new QPushButton(tr("Cancel"));
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take the
    // Return key from Save.
    m_cancel->setAutoDefault(false);
    // The button, unlike Escape, closes the sheet also while files are read:
    // a read that never ends must not hold the sheet open.
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    row->addWidget(m_cancel);
    m_runningNote = caption(QStringLiteral("Saving stops the coach. Start it again with your updated guidance."));
    row->addWidget(m_runningNote, 1);
    row->addStretch(0);
    m_save = new QPushButton(tr("Save guidance"));
    makeDefaultButton(*this, *m_save);
    VelmoraBrand::makeProminent(*m_save, VelmoraBrand::accent());
    connect(m_save, &QPushButton::clicked, this, &MeetingCoachGuidanceSheet::save);
    row->addWidget(m_save);
    return footer;
}

void MeetingCoachGuidanceSheet::rebuildTopics()
{
    // This can run inside a card's own removeRequested signal, so the cards are deleted later and
    // not while one of them is still emitting.
    for (MeetingCoachTopicCard *card : std::as_const(m_topicCards))
        card->deleteLater();
    m_topicCards.clear();
    for (const MeetingCoachTopic &topic : std::as_const(m_draft.topics)) {
        auto *card = new MeetingCoachTopicCard(topic);
        // An edit replaces the topic with the same id in the draft and does not rebuild the cards,
        // so the card being typed in keeps its focus and cursor.
        connect(card, &MeetingCoachTopicCard::edited, this, [this](const MeetingCoachTopic &edited) {
            for (MeetingCoachTopic &held : m_draft.topics) {
                if (held.id == edited.id)
                    held = edited;
            }
            draftChanged();
        });
        connect(card, &MeetingCoachTopicCard::removeRequested, this, [this](const QUuid &id) {
            m_draft.topics.removeIf([&id](const MeetingCoachTopic &topic) { return topic.id == id; });
            rebuildTopics();
            draftChanged();
        });
        m_topicsSlot->addWidget(card);
        m_topicCards.append(card);
    }
}

void MeetingCoachGuidanceSheet::rebuildReferences()
{
    // takeAt() passes the layout item to the caller, who must delete it. The row widget is deleted
    // later, because this can run from the click of the Remove button inside that row.
    while (QLayoutItem *item = m_referencesSlot->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // These buttons go away with their rows, so the pointers must not be kept.
    m_referenceRemoves.clear();
    for (const MeetingCoachReference &reference : std::as_const(m_draft.references)) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 3, 0, 3);
        layout->setSpacing(12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        QLabel *title = MeetingViewParts::plainLabel(reference.title,
                                                     VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
        MeetingViewParts::limitLines(*title, 2);
        texts->addWidget(title);
        // The size is that of the held text as UTF-8, not of the file on disk. It has one decimal
        // and uses units of 1000, so 1500 bytes read "1.5 kB" in an English locale.
        texts->addWidget(MeetingViewParts::secondaryLabel(
            QLocale().formattedDataSize(reference.text.toUtf8().size(), 1, QLocale::DataSizeSIFormat),
            VelmoraBrand::font(VelmoraBrand::TextStyle::caption2)));
        layout->addLayout(texts, 1);
        auto *remove = new QPushButton(tr("Remove"));
        remove->setAccessibleName(tr("Remove reference ") + reference.title);
        // The id is copied because the reference of this loop points into the list that the
        // handler changes.
        const QUuid id = reference.id;
        connect(remove, &QPushButton::clicked, this, [this, id] {
            m_draft.references.removeIf([&id](const MeetingCoachReference &held) { return held.id == id; });
            rebuildReferences();
            draftChanged();
        });
        layout->addWidget(remove, 0, Qt::AlignTop);
        m_referencesSlot->addWidget(row);
        m_referenceRemoves.append(remove);
    }
}

void MeetingCoachGuidanceSheet::draftChanged()
{
    // An edit makes the last save or import error out of date. Whether the draft is valid is
    // worked out anew in refresh() and needs no stored message.
    m_errorMessage.reset();
    refresh();
}

void MeetingCoachGuidanceSheet::refresh()
{
    // Checks the same value that save() passes to the coach, so the Save button and the saved
    // guidance follow one rule.
    const bool valid = guidanceToSave().isValid();
    m_briefCount->setText(QStringLiteral("%1/%2").arg(Text::graphemeCount(m_draft.brief)).arg(briefLimit));
    m_topicsCount->setText(QStringLiteral("%1/%2").arg(m_draft.topics.size()).arg(MeetingCoachGuidance::maximumTopics));
    m_referencesCount->setText(
        QStringLiteral("%1/%2").arg(m_draft.references.size()).arg(MeetingCoachGuidance::maximumReferences));
    // The count is that of the draft, so topics that are still blank take up room too.
    m_addTopic->setEnabled(m_draft.topics.size() < MeetingCoachGuidance::maximumTopics);
    m_addFiles->setText(m_importing ? tr("Reading files…") : tr("Add text files…"));
    m_addFiles->setEnabled(!m_importing && m_draft.references.size() < MeetingCoachGuidance::maximumReferences);

    // A stored error goes before the general text about invalid guidance, which shows only when
    // there is no such error.
    std::optional<QString> problem = m_errorMessage;
    if (!problem && !valid)
        problem = MeetingCoachError::description(MeetingCoachError::Kind::invalidGuidance);
    m_problem->setVisible(problem.has_value());
    m_problem->setText(problem.value_or(QString()));

    m_runningNote->setVisible(m_coach.isRunning());
    m_save->setEnabled(!m_importing && valid);
}

void MeetingCoachGuidanceSheet::save()
{
    if (m_importing)
        return;
    // If saving throws, the sheet stays open with the draft as it was and shows the reason. It is
    // accepted only after the coach has taken the guidance.
    try {
        m_coach.saveGuidance(guidanceToSave());
    } catch (...) {
        m_errorMessage = userFacingText(std::current_exception());
        refresh();
        return;
    }
    accept();
}

void MeetingCoachGuidanceSheet::importReferences()
{
    if (m_importing)
        return;
    // The number of files that still fit: with a maximum of 5 and 3 held, it would be 2.
    const qsizetype room = MeetingCoachGuidance::maximumReferences - m_draft.references.size();
    if (room <= 0)
        return;
    const QStringList paths = m_chooser(this, room);
    if (paths.isEmpty())
        return;
    // The chooser is only told the limit and may return more. Such a choice is refused as a whole
    // and not cut to the first files.
    if (paths.size() > room) {
        m_errorMessage = tr("Choose at most %1 more reference files.").arg(room);
        refresh();
        return;
    }
    // Set before the thread starts and cleared in finishImport(), so no second import can begin in
    // between. The refresh() below disables Add and Save accordingly.
    m_importing = true;
    m_errorMessage.reset();
    refresh();
    // A plain thread, not the shared pool: a read stalled on a dead mount
    // must hold neither a pool thread nor the sheet.
    std::thread([paths, sheet = QPointer<MeetingCoachGuidanceSheet>(this)] {
        // The thread works on its own copy of the paths and leaves the draft and the widgets
        // alone; the result reaches them through the posted call.
        ImportResult result = readAll(paths);
        MainThread::post([sheet, result = std::move(result)] {
            // Cancel can close and delete the sheet during the reading. The pointer is then null
            // and the result is dropped.
            if (sheet)
                sheet->finishImport(result);
        });
    }).detach();
}

void MeetingCoachGuidanceSheet::finishImport(const ImportResult &result)
{
    // Must come before the refreshes below, which would otherwise leave Add and Save disabled.
    m_importing = false;
    if (const auto *failure = std::get_if<MeetingCoachReferenceImport::Failure>(&result)) {
        // The draft stays as it was. This calls refresh() and not draftChanged(), which would
        // clear the message just set.
        m_errorMessage = failure->message;
        refresh();
    } else {
        // While files were read, references could be removed but not added, so the room worked out
        // before the import still suffices.
        m_draft.references.append(std::get<QList<MeetingCoachReference>>(result));
        rebuildReferences();
        draftChanged();
    }
    // Emitted after success and failure alike, once the draft, the message and the buttons are up
    // to date.
    emit importFinished();
}

void MeetingCoachGuidanceSheet::reject()
{
    // Escape arrives here and is ignored while files are read. Cancel calls done() directly and so
    // does not pass this check.
    if (m_importing)
        return;
    QDialog::reject();
}

void MeetingCoachGuidanceSheet::closeEvent(QCloseEvent *event)
{
    // Closing the window comes as an event of its own; ignoring it keeps the sheet open until the
    // import has finished.
    if (m_importing) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace vrell
