// Renders every recording indicator mode and card variant to a PNG for review:
//   indicator-gallery --out DIR
#include "GalleryTool.h"
#include "UI/Indicator/IndicatorModel.h"
#include "UI/Indicator/IndicatorPlacement.h"
#include "UI/Indicator/IndicatorSurface.h"
#include "UI/Indicator/RecordingIndicatorCompanionView.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace vrell;

namespace {

// Draws the recording indicator offscreen and saves one PNG per scene. main walks the scene table;
// for each entry render fills a fresh model through the scene's function, asks IndicatorPlacement
// for a width against this fixed rectangle, and paints the view into an image named after the
// scene. The rectangle stands in for a real screen, so the tool passes the same geometry on every
// machine. A last pass repeats the plain meeting scene with increased contrast, and all save
// results fold into one bool for runGallery.
const QRect galleryScreen(0, 0, 1440, 900);

// The coach views draw the real bubble; the gallery shows where it goes.
QWidget *standInBubble(const MeetingCoachBubbleState &state, std::function<void()>)
{
    // Made without a parent, so whoever takes the returned pointer must adopt or delete it. The
    // layout parents the label and the button to the bubble.
    auto *bubble = new IndicatorSurface(18, DisplayAccessibilityOptions{});
    auto *column = new QVBoxLayout(bubble);
    column->setContentsMargins(14, 12, 14, 12);
    // A state without a suggestion gives an empty label instead of throwing.
    auto *text = new QLabel(state.suggestion.value_or(QString()));
    // Keeps Qt from detecting markup in the suggestion and drawing it as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addWidget(new QPushButton(QStringLiteral("Stop coach")), 0, Qt::AlignRight);
    return bubble;
}

// The name becomes the PNG's file name, so two scenes with one name would overwrite each other.
// setUp gets a default model and sets only what differs from it.
struct Scene {
    QString name;
    std::function<void(IndicatorModel &)> setUp;
};

// Returns false when the PNG cannot be written. The model is declared before the view built on it,
// so the view is destroyed first.
bool render(const Scene &scene, const DisplayAccessibilityOptions &options, const QDir &out)
{
    IndicatorModel model;
    scene.setUp(model);
    // Read after setUp, because the mode and lock state it sets are inputs to the width.
    const int width = IndicatorPlacement::width(model.mode(), model.state().isLocked, galleryScreen);
    RecordingIndicatorCompanionView view(model, options, width, standInBubble);
    // Has to be set before show(), which then lays the view out without a window appearing.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    const int height = std::max(IndicatorPlacement::minimumHeight, view.fittingHeight());
    view.resize(width, height);
    // A margin of 16 on each side, at double resolution: a 300 by 100 view gives a 664 by 264
    // pixel image. With the ratio of 2 set below, the painter still works in logical units, so the
    // offset stays 16.
    QImage image(QSize(width + 32, height + 32) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(QColor(196, 200, 208)); // a desktop behind the panel
    QPainter painter(&image);
    // DrawChildren alone leaves out the window background, so the grey fill shows wherever the
    // view paints nothing.
    view.render(&painter, QPoint(16, 16), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image.save(out.filePath(scene.name + QStringLiteral(".png")));
}

// Order matters here: main picks one entry by its index.
std::vector<Scene> scenes()
{
    using M = IndicatorMode;
    // Gives a scene a non-empty action that does nothing when called.
    const IndicatorActions::Action noop = [] {};
    return {
        {"recording", [](IndicatorModel &m) { m.set(&IndicatorState::level, 0.55f); }},
        {"recording-hands-free",
         [](IndicatorModel &m) {
             m.set(&IndicatorState::isLocked, true);
             m.set(&IndicatorState::level, 0.3f);
         }},
        {"recording-still-listening",
         [](IndicatorModel &m) {
             m.set(&IndicatorState::isLocked, true);
             m.set(&IndicatorState::stillListening, true);
         }},
        {"recording-osmet-paused",
         [](IndicatorModel &m) {
             m.set(&IndicatorState::isLocked, true);
             m.set(&IndicatorState::companionLabel, QStringLiteral("Osmet paused"));
         }},
        {"transcribing", [](IndicatorModel &m) { m.set(&IndicatorState::mode, M::transcribing); }},
        {"hint",
         [](IndicatorModel &m) {
             m.set(&IndicatorState::mode, M::hint);
             m.set(&IndicatorState::hint,
                   QStringLiteral("Copied to the clipboard. Press Ctrl+V to paste it where "
                                  "you want it, or use Copy Last Dictation later."));
         }},
        {"meetingConsent",
         [noop](IndicatorModel &m) {
             m.actions.onAccept = noop;
             m.set(&IndicatorState::mode, M::meetingConsent);
             m.set(&IndicatorState::hint, QStringLiteral("Take notes for this call?"));
         }},
        {"meetingConsent-blocked-copied",
         [](IndicatorModel &m) {
             m.set(&IndicatorState::mode, M::meetingConsent);
             m.set(&IndicatorState::microphoneOnly, true);
             m.set(&IndicatorState::acceptanceBlocked, true);
             m.set(&IndicatorState::copiedConsent, true);
             m.set(&IndicatorState::message, QStringLiteral("Finish dictation or Osmet narration, then try again."));
         }},
        {"meetingConsent-setup",
         [noop](IndicatorModel &m) {
             m.actions.onPrepare = noop;
             m.set(&IndicatorState::mode, M::meetingConsent);
             m.set(&IndicatorState::needsModel, true);
         }},
        {"meetingSetup",
         [](IndicatorModel &m) {
             m.set(&IndicatorState::mode, M::meetingSetup);
             m.set(&IndicatorState::progress, 0.42);
         }},
        {"meetingStarting", [](IndicatorModel &m) { m.set(&IndicatorState::mode, M::meetingStarting); }},
        {"meeting",
         [noop](IndicatorModel &m) {
             m.actions.onStartCoach = noop;
             m.set(&IndicatorState::mode, M::meeting);
             m.set(&IndicatorState::elapsed, 245.0);
             m.set(&IndicatorState::level, 0.6f);
             m.set(&IndicatorState::systemLevel, 0.35f);
             m.set(&IndicatorState::hint, QStringLiteral("Hold Right Option to dictate · Meeting mic pauses"));
         }},
        {"meeting-coach",
         [noop](IndicatorModel &m) {
             m.actions.onStartCoach = noop;
             m.set(&IndicatorState::mode, M::meeting);
             m.set(&IndicatorState::elapsed, 3725.0);
             m.set(&IndicatorState::level, 0.8f);
             m.set(&IndicatorState::micPaused, true);
             m.set(&IndicatorState::systemLevel, 0.5f);
             m.set(&IndicatorState::coachBubble,
                   MeetingCoachBubbleState{QStringLiteral("Ask who owns the launch checklist."), {}, false, {}});
         }},
        {"meeting-coach-unavailable",
         [noop](IndicatorModel &m) {
             m.actions.onStartCoach = noop;
             m.set(&IndicatorState::mode, M::meeting);
             m.set(&IndicatorState::microphoneOnly, true);
             m.set(&IndicatorState::coachUnavailableMessage,
                   QStringLiteral("Apple Intelligence is unavailable. Meeting notes still work."));
             m.set(&IndicatorState::coachStoppedMessage,
                   QStringLiteral("The coach stopped. It could not read the transcript in time. Start it again "
                                  "when the conversation picks up; meeting notes keep recording."));
         }},
        {"meetingFinishing", [](IndicatorModel &m) { m.set(&IndicatorState::mode, M::meetingFinishing); }},
        {"meetingError",
         [](IndicatorModel &m) {
             m.set(&IndicatorState::mode, M::meetingError);
             m.set(&IndicatorState::message, QStringLiteral("The system audio could not be captured."));
         }},
    };
}

} // namespace

int main(int argc, char *argv[])
{
    return runGallery(argc, argv, "indicator-gallery", [](const QDir &out) {
        bool ok = true;
        for (const Scene &scene : scenes())
            ok &= render(scene, DisplayAccessibilityOptions{}, out);
        DisplayAccessibilityOptions contrast;
        contrast.increaseContrast = true;
        // Index 11 is "meeting", counting from "recording" at 0. An entry inserted before it would
        // silently change which scene this picture shows. setUp is copied out of the temporary
        // table into the new Scene.
        ok &= render({QStringLiteral("meeting-increased-contrast"), scenes()[11].setUp}, contrast, out);
        return ok;
    });
}
