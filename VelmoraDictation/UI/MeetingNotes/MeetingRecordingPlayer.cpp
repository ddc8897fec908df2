/*
 * Lays out the track picker, the Play button, the clock and the slider, and ties them to one
 * MeetingRecordingPlayback. User input goes to the playback object, whose changed() signal brings
 * control back to refresh(), the one place that writes playback state into the widgets. The file
 * is open only while the widget is shown: showEvent() opens the selected track and starts the
 * polling timer, and hideEvent() undoes both. Minimising and restoring the window are spontaneous
 * events and leave playback alone.
 */
#include "MeetingRecordingPlayer.h"

#include "MeetingPresentation.h"
#include "MeetingRecordingPlayback.h"
#include "MeetingViewParts.h"
#include "RecordingPositionSlider.h"
#include "UI/Brand/SegmentedControl.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace vrell {

MeetingRecordingPlayer::MeetingRecordingPlayer(std::optional<QString> youURL, std::optional<QString> othersURL,
                                               QWidget *parent)
    : QWidget(parent)
    , m_youURL(std::move(youURL))
    , m_othersURL(std::move(othersURL))
    , m_playback(new MeetingRecordingPlayback(this))
    , m_tick(new QTimer(this))
{
    using namespace MeetingViewParts;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->addWidget(plainLabel(QStringLiteral("Recording"), VelmoraBrand::font(VelmoraBrand::TextStyle::headline)));
    header->addStretch(1);
    header->addWidget(
        secondaryLabel(QStringLiteral("On this Mac"), VelmoraBrand::font(VelmoraBrand::TextStyle::caption2)));
    column->addLayout(header);
    column->addWidget(divider());

    auto *picker = new SegmentedControl;
    picker->setAccessibleName(QStringLiteral("Audio track"));
    // A track without a path gets no segment, and its button pointer stays null; callers of
    // trackButton() have to allow for that.
    if (m_youURL) {
        m_youButton = picker->addSegment(QStringLiteral("You"));
        connect(m_youButton, &QPushButton::clicked, this, [this] { setTrack(MeetingTrack::you); });
    }
    if (m_othersURL) {
        m_othersButton = picker->addSegment(QStringLiteral("Others"));
        connect(m_othersButton, &QPushButton::clicked, this, [this] { setTrack(MeetingTrack::others); });
    }
    auto *pickerRow = new QHBoxLayout;
    pickerRow->addWidget(picker);
    pickerRow->addStretch(1);
    column->addLayout(pickerRow);

    m_error = secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    m_controls = new QWidget;
    auto *controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_play = new QPushButton(QStringLiteral("Play"));
    connect(m_play, &QPushButton::clicked, m_playback, &MeetingRecordingPlayback::toggle);
    row->addWidget(m_play);
    row->addStretch(1);
    QFont clock = VelmoraBrand::font(VelmoraBrand::TextStyle::callout);
    MeetingViewParts::useTabularDigits(clock);
    // One element to a screen reader: its name, and the two times as its value.
    m_time = new QWidget;
    m_time->setAccessibleName(QStringLiteral("Playback time"));
    m_position = plainLabel(QString(), clock);
    m_duration = secondaryLabel(QString(), clock);
    auto *time = new QHBoxLayout(m_time);
    time->setContentsMargins(0, 0, 0, 0);
    time->setSpacing(4);
    time->addWidget(m_position);
    time->addWidget(m_duration);
    row->addWidget(m_time);
    controls->addLayout(row);
    m_slider = new RecordingPositionSlider;
    m_slider->setAccessibleName(QStringLiteral("Recording position"));
    // The slider does not set the time itself: the chosen value goes through seek(), which clamps
    // it, and returns by way of changed() and refresh().
    connect(m_slider, &RecordingPositionSlider::positionChosen, m_playback, &MeetingRecordingPlayback::seek);
    controls->addWidget(m_slider);
    column->addWidget(m_controls);

    connect(m_playback, &MeetingRecordingPlayback::changed, this, &MeetingRecordingPlayer::refresh);
    // The output's clock moves on without any signal to this widget, so the position is polled
    // four times a second while the player is shown.
    m_tick->setInterval(250);
    connect(m_tick, &QTimer::timeout, m_playback, &MeetingRecordingPlayback::tick);
    refresh();
}

MeetingRecordingPlayer::~MeetingRecordingPlayer()
{
    // Done here because close() emits changed(), and refresh() then writes to the labels and the
    // slider, which still exist at this point but not once the base class has deleted its
    // children.
    m_playback->close();
}

QPushButton *MeetingRecordingPlayer::trackButton(MeetingTrack track) const
{
    return track == MeetingTrack::you ? m_youButton : m_othersButton;
}

void MeetingRecordingPlayer::setTrack(MeetingTrack track)
{
    // Choosing the track that is already selected changes no path, so it goes on playing. Before
    // the widget has appeared no file is opened; showEvent() does that.
    const std::optional<QString> before = selectedURL();
    m_track = track;
    if (QPushButton *button = trackButton(track))
        button->setChecked(true);
    if (m_appeared && selectedURL() != before)
        m_playback->open(selectedURL());
}

void MeetingRecordingPlayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restored from minimised, the player goes on as it was.
    if (event->spontaneous())
        return;
    m_appeared = true;
    // Each real show starts with "You" if that track exists, whatever was selected before. With
    // neither path the selected one is empty, open() leaves the playback empty, and Play stays
    // disabled.
    m_track = m_youURL ? MeetingTrack::you : MeetingTrack::others;
    if (QPushButton *button = trackButton(m_track))
        button->setChecked(true);
    m_playback->open(selectedURL());
    m_tick->start();
}

void MeetingRecordingPlayer::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimised, playback goes on.
    if (event->spontaneous())
        return;
    // Hiding gives up the file and the position, so the next show opens the track from 0.
    m_tick->stop();
    m_appeared = false;
    m_playback->close();
}

std::optional<QString> MeetingRecordingPlayer::selectedURL() const
{
    return m_track == MeetingTrack::you ? m_youURL : m_othersURL;
}

void MeetingRecordingPlayer::refresh()
{
    const MeetingRecordingPlayback &playback = *m_playback;
    m_error->setVisible(playback.error().has_value());
    m_error->setText(playback.error().value_or(QString()));
    // An error takes the place of the controls until a later open() or close() clears it, for
    // example when the other track is chosen.
    m_controls->setVisible(!playback.error());

    const bool playing = playback.isPlaying();
    m_play->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_play->setAccessibleName(playing ? QStringLiteral("Pause recording") : QStringLiteral("Play recording"));
    // The length is 0 both when no file is open and when the file has no usable length; neither
    // leaves anything to play.
    m_play->setEnabled(playback.duration() != 0);

    const QString position = MeetingPresentation::duration(playback.position());
    const QString length = MeetingPresentation::duration(playback.duration());
    m_position->setText(position);
    m_duration->setText(QStringLiteral("/ %1").arg(length));
    // At 5 seconds of a 60 second track, the clock and the slider both get the same "position of
    // length" text for a screen reader.
    const QString value = QStringLiteral("%1 of %2").arg(position, length);
    m_time->setAccessibleDescription(value);
    m_slider->setAccessibleDescription(value);
    m_slider->setEnabled(playback.duration() != 0);
    m_slider->showTime(playback.position(), playback.duration());
}

} // namespace vrell
