/*
 * Runs whisper.cpp on the CPU: loads a model file, transcribes samples with greedy sampling and
 * copies the outcome into the program's own types. The context holds the loaded model, while a
 * separate working state, created at the first transcription and reused afterwards, holds the
 * spectrogram and the results of a run. A lock covers that state from before the run until its
 * results are copied, so calls on one model take turns. Cancellation reaches a running decode
 * through the library's abort callback.
 */
#include "WhisperModel.h"

#include "EngineThreadPolicy.h"
#include "SpeechEngineError.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <mutex>
#include <whisper.h>

namespace vrell {
namespace {

// The result may point into `language`, so the caller must keep those bytes alive until the
// library has finished.
whisper_full_params libraryParameters(const WhisperDecodingOptions &options, const QByteArray &language)
{
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.translate = false;
    // Keeps text from an earlier run on the shared state from being used as a prompt for this one.
    params.no_context = true;
    params.no_timestamps = options.withoutTimestamps;
    params.single_segment = false;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.token_timestamps = options.wordTimestamps;
    params.suppress_blank = options.suppressBlank;
    params.suppress_nst = false;
    params.initial_prompt = nullptr;
    params.prompt_tokens = nullptr;
    params.prompt_n_tokens = 0;
    // "auto" detects the language and goes on transcribing; the library's
    // own detect_language switch would stop after detection.
    params.language = options.detectLanguage ? "auto" : language.constData();
    params.detect_language = false;
    params.temperature = options.temperature;
    params.temperature_inc = options.temperatureIncrementOnFallback;
    params.max_initial_ts = 0.0f;
    params.entropy_thold = options.compressionRatioThreshold;
    params.logprob_thold = options.logProbThreshold;
    params.no_speech_thold = options.noSpeechThreshold;
    params.greedy.best_of = options.topK;
    return params;
}

} // namespace

WhisperModel::WhisperModel(whisper_context *context, qint64 fileBytes)
    : m_context(context)
    , m_fileBytes(fileBytes)
{
}

// The state goes before the context it was created from; it is null when nothing was ever
// transcribed.
WhisperModel::~WhisperModel()
{
    if (m_state)
        whisper_free_state(m_state);
    whisper_free(m_context);
}

// Call with m_stateLock held, since this may assign m_state. A failed creation leaves it null, so
// the next call tries again.
whisper_state *WhisperModel::workingState() const
{
    if (!m_state)
        m_state = whisper_init_state(m_context);
    return m_state;
}

void WhisperModel::silenceLog()
{
    // The setting is global to the library. An empty callback is needed because passing null would
    // bring back the default printing.
    whisper_log_set([](ggml_log_level, const char *, void *) {}, nullptr);
}

QList<QString> WhisperModel::languageCodes()
{
    QList<QString> codes;
    // The library returns the highest valid id, not a count, hence <=.
    for (int id = 0; id <= whisper_lang_max_id(); ++id)
        codes.append(QString::fromUtf8(whisper_lang_str(id)));
    return codes;
}

QString WhisperModel::languageName(const QString &code)
{
    const int id = whisper_lang_id(code.toUtf8().constData());
    return id < 0 ? QString() : QString::fromUtf8(whisper_lang_str_full(id));
}

std::shared_ptr<const WhisperModel> WhisperModel::load(const QString &path)
{
    silenceLog();
    // Turns away directories as well as missing paths.
    if (!QFileInfo(path).isFile())
        throw SpeechEngineError::modelUnloadable();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    whisper_context *context = nullptr;
    try {
        // Loads without a state, because workingState() makes one only when it is needed.
        context = whisper_init_from_file_with_params_no_state(QFile::encodeName(path).constData(), params);
    } catch (const std::exception &) {
        // An exception during loading ends in the same error as a null context.
        context = nullptr;
    }
    if (!context)
        throw SpeechEngineError::modelUnloadable();
    return std::shared_ptr<const WhisperModel>(new WhisperModel(context, QFileInfo(path).size()));
}

// Three seconds of audio (48000 samples) count as 30 seconds, while 960000 samples count as 60.
int WhisperModel::threadsFor(std::int64_t fileBytes, std::size_t sampleCount)
{
    // The encoder works on a whole window whatever the length of the audio.
    return EngineThreadPolicy::recognitionThreads(
        fileBytes, std::max(double(WHISPER_CHUNK_SIZE), double(sampleCount) / WHISPER_SAMPLE_RATE));
}

std::vector<WhisperResult> WhisperModel::transcribe(std::span<const float> samples,
                                                    const WhisperDecodingOptions &options,
                                                    CancellationToken token) const
{
    // Checked before the lock, so a call cancelled beforehand doesn't wait for another one's
    // recognition.
    token.throwIfCancelled();
    const std::lock_guard lock(m_stateLock);
    whisper_state *state = workingState();
    if (!state)
        throw SpeechEngineError::recognitionFailed();
    if (samples.empty()) {
        // The library keeps the previous spectrogram when given no samples.
        const float none = 0;
        // A spectrogram of zero frames replaces the old one, so an empty recording can't return
        // the text of the one before.
        whisper_set_mel_with_state(m_context, state, &none, 0, whisper_model_n_mels(m_context));
    }
    // Kept in a named variable because the parameters hold a bare pointer into it during the run.
    const QByteArray language = options.language.value_or(QString()).toUtf8();
    whisper_full_params params = libraryParameters(options, language);
    params.n_threads = threadsFor(m_fileBytes, samples.size());
    // The library takes a plain function pointer, so the lambda captures nothing and gets the
    // token through the user data. The token is this call's own copy and outlives the run.
    params.abort_callback = [](void *data) { return static_cast<CancellationToken *>(data)->isCancelled(); };
    params.abort_callback_user_data = &token;
    const int status = whisper_full_with_state(m_context, state, params, samples.data(), int(samples.size()));
    // Must precede the status check: an aborted run also reports failure, and would otherwise
    // surface as recognitionFailed() instead of a cancellation.
    token.throwIfCancelled();
    if (status != 0)
        throw SpeechEngineError::recognitionFailed();

    WhisperResult result;
    const whisper_token endOfText = whisper_token_eot(m_context);
    const int segments = whisper_full_n_segments_from_state(state);
    for (int segment = 0; segment < segments; ++segment) {
        WhisperSegmentResult piece;
        piece.text = QString::fromUtf8(whisper_full_get_segment_text_from_state(state, segment));
        // The library counts in hundredths of a second, so 250 becomes 2.5 seconds.
        piece.start = float(whisper_full_get_segment_t0_from_state(state, segment)) / 100.0f;
        piece.end = float(whisper_full_get_segment_t1_from_state(state, segment)) / 100.0f;
        double logProbabilitySum = 0;
        const int tokens = whisper_full_n_tokens_from_state(state, segment);
        for (int index = 0; index < tokens; ++index) {
            const whisper_token_data data = whisper_full_get_token_data_from_state(state, segment, index);
            // Skipped tokens stay out of both the sum and the count, so the average covers text
            // tokens only.
            if (data.id >= endOfText)
                continue; // special and timestamp tokens carry no text
            logProbabilitySum += data.plog;
            ++piece.tokenCount;
        }
        // Avoids dividing by zero; a segment without text tokens keeps its default average. Log
        // probabilities of -0.2 and -0.4 average to -0.3.
        if (piece.tokenCount > 0)
            piece.averageLogProbability = float(logProbabilitySum / piece.tokenCount);
        result.text += piece.text;
        result.segments.append(piece);
    }
    // When the run reports no language, the requested code stands in, or an empty text if none was
    // requested.
    const int languageId = whisper_full_lang_id_from_state(state);
    result.languageCode = languageId >= 0 ? QString::fromUtf8(whisper_lang_str(languageId))
                                          : options.language.value_or(QString());
    return {result};
}

} // namespace vrell
