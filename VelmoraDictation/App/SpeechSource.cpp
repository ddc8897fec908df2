/*
 * Builds the transcriber from the settings and guards it against overlapping changes. With both a
 * path and an identity stored, it is made from a shared-speech client; otherwise the maker
 * supplies it. Two identifiers sort out late results: the epoch, which a client's access check
 * compares, and the preparation id, which progress reports carry. Changes of engine go through
 * canChange() first, write the settings, then build the transcriber from them; coroutines that go
 * on to use the object test it again after waiting, because it may be gone or changed by then.
 */
#include "SpeechSource.h"

#include "App/AuthorizationProvider.h"
#include "Integrations/QuorinSpeech.h"
#include "MainThread.h"
#include "Support/RuntimeDiagnostics.h"
#include "Support/SettingsStore.h"
#include "TranscriberFactory.h"

#include <algorithm>

namespace vrell {

namespace {

QString stateText(const TranscriberState &state)
{
    return std::visit(
        [](const auto &value) -> QString {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, TranscriberState::Downloading>)
                return QStringLiteral("downloading(progress: %1)").arg(RuntimeDiagnostics::text(value.progress));
            else if constexpr (std::is_same_v<Case, TranscriberState::Failed>)
                return QStringLiteral("failed(\"%1\")").arg(value.message);
            else if constexpr (std::is_same_v<Case, TranscriberState::ModelMissing>)
                return QStringLiteral("modelMissing");
            else if constexpr (std::is_same_v<Case, TranscriberState::Loading>)
                return QStringLiteral("loading");
            else
                return QStringLiteral("ready");
        },
        state.value());
}

} // namespace

SpeechSource::SpeechSource(Services services, TranscriberMaker makeTranscriber, std::function<bool()> othersAllowChange,
                           QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_makeTranscriber(std::move(makeTranscriber))
    , m_othersAllowChange(std::move(othersAllowChange))
    , m_epoch(QUuid::createUuid())
{
    m_transcriber = currentTranscriber();
    m_state = m_transcriber->state();
}

// Assigns before emitting, so a slot on changed() reads the new value; an equal value emits
// nothing, which keeps repeated progress reports quiet.
template <typename Value> void SpeechSource::publish(Value &field, Value value)
{
    if (field == value)
        return;
    field = std::move(value);
    emit changed();
}

bool SpeechSource::usesSpeechHost() const
{
    return m_services.settings.quorinSpeechConnectionPath() && m_services.settings.quorinSpeechConnectionID();
}

bool SpeechSource::canChange() const
{
    return !m_isPreparingModel && m_othersAllowChange();
}

std::shared_ptr<Transcriber> SpeechSource::currentTranscriber()
{
    const SettingsStore &settings = m_services.settings;
    if (usesSpeechHost()) {
        auto client = speechClient(*settings.quorinSpeechConnectionPath(), *settings.quorinSpeechConnectionID(),
                                   m_epoch);
        return m_services.quorinSpeech.makeTranscriber(std::move(client), settings.recognitionMode(),
                                                       settings.recognitionLanguage());
    }
    return m_makeTranscriber(settings.recognitionMode(), settings.recognitionLanguage());
}

void SpeechSource::useCurrentTranscriber()
{
    m_transcriber = currentTranscriber();
    publish(m_state, m_transcriber->state());
}

std::shared_ptr<QuorinSpeechClient> SpeechSource::speechClient(const QString &path, const QString &identity,
                                                               const QUuid &epoch)
{
    // The check holds a guarded pointer and its own copy of the epoch, so for a client that
    // outlives this object or its epoch it throws instead of reaching into stale state.
    QuorinSpeech::AccessCheck check = [self = QPointer<SpeechSource>(this), epoch] { return checkAccess(self, epoch); };
    return m_services.quorinSpeech.makeClient(path, identity, epoch.toString(QUuid::WithoutBraces).toUpper(),
                                              std::move(check));
}

QCoro::Task<void> SpeechSource::checkAccess(QPointer<SpeechSource> self, QUuid epoch)
{
    if (!self)
        throw QuorinSpeechError::changed();
    // The members are read only after the hop, and the pointer is tested again since the object
    // may have gone during it.
    co_await MainThread::hop();
    if (!self || !self->m_services.authorization.isAuthorized() || self->m_epoch != epoch)
        throw QuorinSpeechError::changed();
}

QCoro::Task<void> SpeechSource::prepareModel()
{
    if (!canChange())
        co_return;
    QPointer<SpeechSource> self(this);
    const QUuid id = QUuid::createUuid();
    publish(m_isPreparingModel, true);
    m_preparationID = id;
    // Asked once, before prepare(): if the model is already there, the run shows as loading and
    // its progress numbers are not published.
    const bool downloaded = m_transcriber->modelIsDownloaded();
    publish(m_state, downloaded ? TranscriberState::loading() : TranscriberState::downloading(0));

    ProgressCallback onProgress = [self, id, downloaded](double value) {
        MainThread::post([self, id, downloaded, value] {
            if (self)
                self->reportPreparationProgress(id, downloaded, value);
        });
    };
    // This copy keeps the engine alive across the wait even if the object goes away meanwhile.
    const auto transcriber = m_transcriber;
    try {
        auto preparation = transcriber->prepare(std::move(onProgress));
        co_await preparation;
    } catch (...) {
        // The engine keeps the failure in its own state.
    }
    if (!self)
        co_return;
    // Success and failure both end here: the engine's own state says which it was.
    publish(m_state, m_transcriber->state());
    m_services.diagnostics.record(QStringLiteral("model"), {{QStringLiteral("state"), stateText(m_state)}});
    publish(m_isPreparingModel, false);
    m_preparationID.reset();
}

void SpeechSource::reportPreparationProgress(const QUuid &id, bool downloaded, double value)
{
    // A posted report can arrive after its preparation ended or another began; it must not
    // overwrite the newer state.
    if (!m_isPreparingModel || m_preparationID != id)
        return;
    const TranscriberState engineState = m_transcriber->state();
    if (engineState.isReady())
        return;
    if (downloaded || engineState.is<TranscriberState::Loading>()) {
        publish(m_state, TranscriberState::loading());
        return;
    }
    const auto *published = std::get_if<TranscriberState::Downloading>(&m_state.value());
    // The larger of the published and the reported value counts, up to 1: with 0.4 published, 0.3
    // leaves 0.4 and 1.2 gives 1.0.
    const double progress = std::min(std::max(published ? published->progress : 0.0, value), 1.0);
    publish(m_state, TranscriberState::downloading(progress));
}

bool SpeechSource::changeRecognition(RecognitionMode mode, const std::optional<QString> &languageCode)
{
    if (!canChange())
        return false;
    if (languageCode) {
        const auto &languages = TranscriberFactory::supportedLanguages();
        const bool supported = std::any_of(languages.begin(), languages.end(), [&](const SupportedLanguage &language) {
            return language.code == *languageCode;
        });
        if (!supported)
            return false;
    }
    SettingsStore &settings = m_services.settings;
    // Choosing what is already set succeeds without replacing the engine or emitting
    // recognitionChanged().
    if (mode == settings.recognitionMode() && languageCode == settings.recognitionLanguage())
        return true;
    // Stored first, because useCurrentTranscriber() reads the mode and language back from the
    // settings.
    settings.setRecognitionMode(mode);
    settings.setRecognitionLanguage(languageCode);
    useCurrentTranscriber();
    emit recognitionChanged();
    return true;
}

QCoro::Task<void> SpeechSource::checkSpeechHost(QString path)
{
    if (!canChange() || !m_services.authorization.isAuthorized())
        throw QuorinSpeechError::changed();
    const QString identity = m_services.quorinSpeech.connectionIdentity(path);
    // The trial client uses the current epoch and nothing is stored, so the source in use stays as
    // it was.
    const auto client = speechClient(path, identity, m_epoch);
    auto check = client->checkAvailability(QuorinSpeechClient::modelID(m_services.settings.recognitionMode()));
    co_await check;
}

QCoro::Task<void> SpeechSource::connectSpeechHost(QString path, bool install)
{
    if (!canChange() || !m_services.authorization.isAuthorized())
        throw QuorinSpeechError::changed();
    QPointer<SpeechSource> self(this);
    // Kept to notice, after the waits, that a sign-out or another change of source started a new
    // epoch.
    const QUuid started = m_epoch;
    const QString identity = m_services.quorinSpeech.connectionIdentity(path);
    const auto client = speechClient(path, identity, started);
    const QString modelID = QuorinSpeechClient::modelID(m_services.settings.recognitionMode());
    if (install) {
        auto setup = client->setup(modelID);
        co_await setup;
    }
    auto preparation = client->prepare(modelID);
    co_await preparation;
    // The conditions are tested again: a preparation may have begun, authorization may have ended
    // or the epoch moved while setup and prepare ran.
    if (!self || !canChange() || !m_services.authorization.isAuthorized() || m_epoch != started)
        throw QuorinSpeechError::changed();
    // The new epoch comes before useCurrentTranscriber(), whose client takes it; earlier clients,
    // the one just used included, fail their check from here on.
    m_epoch = QUuid::createUuid();
    m_services.settings.setQuorinSpeechConnectionPath(path);
    m_services.settings.setQuorinSpeechConnectionID(identity);
    useCurrentTranscriber();
    auto model = prepareModel();
    co_await model;
}

void SpeechSource::useBundledSpeech()
{
    if (!canChange())
        return;
    // Outdates the shared-speech clients, so one still held elsewhere fails its next access check.
    m_epoch = QUuid::createUuid();
    m_services.settings.setQuorinSpeechConnectionPath(std::nullopt);
    m_services.settings.setQuorinSpeechConnectionID(std::nullopt);
    useCurrentTranscriber();
}

} // namespace vrell
