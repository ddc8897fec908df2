#pragma once

#include "MeetingSession.h"
#include "Meetings/MeetingEngineProviding.h"

#include <QObject>
#include <functional>
#include <memory>

namespace vrell {

class MeetingLocalSpeech;
class SpeakerSeparator;

// The meeting engine of one account: prepares the meeting's speech models in
// one call (failures of the optional ones become one warning) and builds one
// session per meeting on its own speech models and speaker separator, which
// it replaces after a cancelled session. Main thread only.
class LocalMeetingEngine final : public QObject, public MeetingEngineProviding {
public:
    using SeparatorFactory = std::function<std::shared_ptr<SpeakerSeparator>()>;

    // A separator on the helper diarizer, loaded through the meeting model
    // preparation gate and labelling by speaker assignment.
    static std::shared_ptr<SpeakerSeparator> standardSeparator();

    explicit LocalMeetingEngine(std::shared_ptr<MeetingLocalSpeech> speech = nullptr,
                                SeparatorFactory makeSeparator = standardSeparator,
                                MeetingSession::CaptureDevices devices = MeetingSession::CaptureDevices::platform());
    ~LocalMeetingEngine() override;

    bool isReady() const override { return m_isReady; }
    QCoro::Task<void> prepare(bool diarization, std::function<void(double)> progress, CancellationToken token) override;
    std::unique_ptr<MeetingSessionDriving> makeSession(const QUuid &id, const QString &accountID,
                                                       const QString &directory, bool microphoneOnly,
                                                       const std::optional<QString> &deviceUID, bool diarization,
                                                       MeetingSessionCallbacks callbacks) override;

    // The separator the next session gets.
    const std::shared_ptr<SpeakerSeparator> &separator() const { return m_separator; }

private:
    std::shared_ptr<MeetingLocalSpeech> m_speech;
    const SeparatorFactory m_makeSeparator;
    const MeetingSession::CaptureDevices m_devices;
    std::shared_ptr<SpeakerSeparator> m_separator;
    bool m_isReady = false;
};

} // namespace vrell
