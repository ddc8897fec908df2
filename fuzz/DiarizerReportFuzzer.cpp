#include "FuzzInput.h"
#include "SpeakerSeparation/DiarizerHelperReport.h"

using namespace vrell;

namespace {

struct Reading {
    std::vector<SpeakerTurn> turns;
    bool complete = false;
    bool malformed = false;
    bool overrun = false;
};

// The helper's output in two pieces split at `split`, with room for a
// hundred lines.
Reading read(const QByteArray &output, qsizetype split)
{
    DiarizerHelperReport report(100, [](double) {});
    report.take(output.first(split));
    report.take(output.sliced(split));
    Reading reading;
    reading.complete = report.isComplete();
    reading.malformed = report.isMalformed();
    reading.overrun = report.isOverrun();
    reading.turns = report.takeTurns();
    return reading;
}

} // namespace

// What the diarizer helper prints, read as it arrives: the same reading
// however the bytes are split, nothing kept once it said too much, and a
// turn for no more lines than there are.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray output = fuzz::bytes(data, size);
    const Reading whole = read(output, output.size());
    const Reading halves = read(output, output.size() / 2);
    fuzz::require(whole.complete == halves.complete && whole.malformed == halves.malformed
                      && whole.overrun == halves.overrun && whole.turns.size() == halves.turns.size(),
                  "the output reads alike in any pieces");
    fuzz::require(!whole.overrun || whole.turns.empty(), "an overrun keeps no turns");
    fuzz::require(qsizetype(whole.turns.size()) <= output.count('\n'), "no more turns than lines");
    return 0;
}
