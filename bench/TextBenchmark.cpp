#include "JsonWriter.h"
#include "TextUtilities.h"
#include "Transcription/TextPolisher.h"

#include <QJsonArray>
#include <QJsonObject>
#include <benchmark/benchmark.h>

// Live typing diffs grapheme clusters on every preview; this keeps the cost
// of splitting a long dictation in view.
static void BM_GraphemeClusters(benchmark::State &state)
{
    const QString text = QString::fromUtf8("Grüße, naïve café 👩‍💻 ").repeated(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(vrell::Text::graphemeClusters(text));
    state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_GraphemeClusters)->Arg(10)->Arg(1000);

// Stores rewrite their whole file on each change.
static void BM_JsonWriterHistory(benchmark::State &state)
{
    QJsonArray entries;
    for (int index = 0; index < state.range(0); ++index)
        entries.append(QJsonObject{{"id", QString::number(index)}, {"text", "hello world"}, {"duration", 1.25}});
    for (auto _ : state)
        benchmark::DoNotOptimize(vrell::JsonWriter::write(entries, vrell::JsonWriter::Layout::Pretty));
}
BENCHMARK(BM_JsonWriterHistory)->Arg(500);

// Spoken corrections over a long dictation full of them: each one cuts the
// text, so the pass must not start over after every cut. Arg is the length
// of the text in kB; the one with sentence ends keeps most of it, the one
// without cuts nearly everything.
static void BM_SpokenCorrections(benchmark::State &state, const char *piece)
{
    QString text;
    while (text.size() < state.range(0) * 1000)
        text += QLatin1String(piece);
    for (auto _ : state)
        benchmark::DoNotOptimize(vrell::TextPolisher::applyCorrections(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK_CAPTURE(BM_SpokenCorrections, sentences, "Send it today. Send it Monday, scratch that, Tuesday. ")
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SpokenCorrections, oneSentence, "send it Monday no wait Tuesday strike that ")
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
