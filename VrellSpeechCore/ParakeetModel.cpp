/*
 * Loads a Parakeet model file into a library context with one working state, runs blocking CPU
 * recognitions on it, and folds the resulting tokens into words. load() builds the instances, and
 * the destructor releases both library objects. recognise() copies text, times and probabilities
 * out of the shared state while it still holds the lock. wordTimings() works on such copies alone
 * and needs no loaded model.
 */
#include "ParakeetModel.h"

#include "EngineThreadPolicy.h"
#include "SpeechEngineError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <mutex>
#include <parakeet.h>

namespace vrell {
namespace {

constexpr double secondsPerTimeUnit = 0.01; // token times count 10 ms mel frames

void silenceLibraryLog()
{
    // The log callback is global to the library, so one installation before the first load covers
    // later models too.
    static std::once_flag silenced;
    std::call_once(silenced, [] { parakeet_log_set([](ggml_log_level, const char *, void *) {}, nullptr); });
}

// U+2581 is the "▁" with which SentencePiece vocabularies mark the start of a word.
bool isBoundary(QChar character)
{
    return character == QChar(0x2581) || character == QLatin1Char(' ');
}

// Unlike QString::trimmed(), this keeps line breaks and other white space at the ends.
QString trimmedOfSpacesAndTabs(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

} // namespace

ParakeetModel::ParakeetModel(parakeet_context *context, parakeet_state *state, qint64 fileBytes)
    : m_context(context)
    , m_state(state)
    , m_fileBytes(fileBytes)
{
}

ParakeetModel::~ParakeetModel()
{
    // The state was made from the context, so it goes first.
    parakeet_free_state(m_state);
    parakeet_free(m_context);
}

std::shared_ptr<const ParakeetModel> ParakeetModel::load(const QString &path)
{
    silenceLibraryLog();
    if (!QFileInfo(path).isFile())
        throw SpeechEngineError::modelUnloadable();
    parakeet_context_params params = parakeet_context_default_params();
    params.use_gpu = false;
    parakeet_context *context = nullptr;
    // A loader that throws and one that returns null end the same way, so callers see
    // modelUnloadable for both.
    try {
        context = parakeet_init_from_file_with_params_no_state(QFile::encodeName(path).constData(), params);
    } catch (const std::exception &) {
        context = nullptr;
    }
    if (!context)
        throw SpeechEngineError::modelUnloadable();
    parakeet_state *state = parakeet_init_state(context);
    if (!state) {
        // No ParakeetModel owns the context yet, so no destructor would free it.
        parakeet_free(context);
        throw SpeechEngineError::modelUnloadable();
    }
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<const ParakeetModel>(new ParakeetModel(context, state, QFileInfo(path).size()));
}

ParakeetRecognition ParakeetModel::recognise(std::span<const float> samples, CancellationToken token) const
{
    QElapsedTimer timer;
    timer.start();
    ParakeetRecognition recognition;
    recognition.duration = double(samples.size()) / PARAKEET_SAMPLE_RATE;
    // Checked before the empty case, so a cancelled call throws even without samples; otherwise
    // empty input gives a result with zero duration and no tokens.
    token.throwIfCancelled();
    if (samples.empty())
        return recognition;

    // Held until the function returns, because the segments and tokens read below live in the
    // shared state and the next recognition overwrites them.
    const std::lock_guard lock(m_stateLock);
    parakeet_state *state = m_state;
    parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
    params.n_threads = EngineThreadPolicy::recognitionThreads(m_fileBytes, recognition.duration);
    params.no_context = true;
    // `token` is this call's own parameter and outlives the blocking decode, so its address stays
    // valid as callback data.
    params.abort_callback = [](void *data) { return static_cast<CancellationToken *>(data)->isCancelled(); };
    params.abort_callback_user_data = &token;
    const int status = parakeet_full_with_state(m_context, state, params, samples.data(), int(samples.size()));
    // An aborted decode can also report a failing status. Checking the token first makes it a
    // CancelledError instead of recognitionFailed.
    token.throwIfCancelled();
    if (status != 0)
        throw SpeechEngineError::recognitionFailed();

    double probabilitySum = 0;
    const int segments = parakeet_full_n_segments_from_state(state);
    for (int segment = 0; segment < segments; ++segment) {
        recognition.text += QString::fromUtf8(parakeet_full_get_segment_text_from_state(state, segment));
        const int tokens = parakeet_full_n_tokens_from_state(state, segment);
        for (int index = 0; index < tokens; ++index) {
            const parakeet_token_data data = parakeet_full_get_token_data_from_state(state, segment, index);
            ParakeetTokenTiming timing;
            timing.id = data.id;
            timing.text = QString::fromUtf8(parakeet_full_get_token_text_from_state(m_context, state, segment, index));
            timing.start = double(data.t0) * secondsPerTimeUnit;
            timing.end = double(data.t1) * secondsPerTimeUnit;
            timing.confidence = data.p;
            probabilitySum += data.p;
            recognition.tokens.push_back(std::move(timing));
        }
    }
    // The guard avoids dividing by zero when nothing was recognised. Two tokens with 0.9 and 0.7
    // give 0.8.
    if (!recognition.tokens.empty())
        recognition.confidence = float(std::clamp(probabilitySum / double(recognition.tokens.size()), 0.0, 1.0));
    recognition.processingTime = double(timer.nsecsElapsed()) / 1e9;
    return recognition;
}

// For example, "▁hel" (0.1 to 0.2), "lo" (0.2 to 0.3) and "▁you" (0.4 to 0.5) give "hello" from
// 0.1 to 0.3 and "you" from 0.4 to 0.5.
QList<ParakeetWord> ParakeetModel::wordTimings(const std::vector<ParakeetTokenTiming> &tokens)
{
    QList<ParakeetWord> words;
    std::optional<ParakeetWord> current;
    auto close = [&] {
        if (!current)
            return;
        current->text = trimmedOfSpacesAndTabs(current->text);
        // A lone "▁" followed by another boundary token leaves an empty word, which is dropped
        // here.
        if (!current->text.isEmpty())
            words.append(*current);
        current.reset();
    };
    for (const ParakeetTokenTiming &token : tokens) {
        if (token.text.isEmpty() || token.text == QLatin1String("<blank>") || token.text == QLatin1String("<pad>"))
            continue;
        if (isBoundary(token.text.front())) {
            close();
            current = ParakeetWord{token.text.mid(1), token.start, token.end};
        } else if (current) {
            current->text += token.text;
            current->end = token.end;
        } else {
            // Text that starts without a boundary character still opens a word, and keeps its
            // first character.
            current = ParakeetWord{token.text, token.start, token.end};
        }
    }
    // No boundary token follows the last word, so it has to be closed here.
    close();
    return words;
}

} // namespace vrell
