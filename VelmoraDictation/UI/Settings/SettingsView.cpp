/*
 * Builds the settings window's sidebar and the detail column beside it once, from the arguments,
 * and then only swaps the column's page. A click on a row goes through select(), which moves
 * m_section and has showDetail() throw the old page away and build the new one. The banner and the
 * save-failure line above the page follow signals of the dictation controller and the settings
 * store instead. The first show applies the requested section and may open the meeting-setup
 * sheet, whose dismissal is recorded in the store.
 */
#include "SettingsView.h"

#include "AboutSettings.h"
#include "DictationSettings.h"
#include "GeneralSettings.h"
#include "HistorySettings.h"
#include "OverviewSettings.h"
#include "SettingsDictation.h"
#include "SettingsWidgets.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/Brand/VelmoraVrellTitle.h"
#include "VocabularySettings.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {

using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

namespace {

// A line across the top of the detail column: a glyph and a text over a divider.
QWidget *detailLine(const QString &name, const QString &message, PhosphorGlyph glyph, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(name);
    auto *layout = new QVBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *label = new VelmoraLabel(message, glyph, PhosphorWeight::regular, line);
    label->setFont(VelmoraBrand::font(Style::callout));
    // The padding sits on the label and not on the layout, so the divider below runs the full
    // width.
    label->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(label);
    layout->addWidget(SettingsWidgets::divider(line));
    return line;
}

} // namespace

// One row of the sidebar: the section's glyph (filled while selected) and
// title on a rounded background.
class SidebarRow final : public QAbstractButton {
public:
    SidebarRow(SettingsSection section, QWidget *parent)
        : QAbstractButton(parent)
        , m_glyph(SettingsSections::glyph(section))
        , m_layout(new QHBoxLayout(this))
        , m_title(SettingsWidgets::text(SettingsSections::title(section), Style::body, false, this))
    {
        // The name is built from the shown title, for example "section-Meeting notes", so it
        // changes when a title is reworded.
        setObjectName(QStringLiteral("section-") + SettingsSections::title(section));
        // This text is never drawn, as paintEvent() paints only the background; the m_title label
        // shows the title.
        setText(SettingsSections::title(section));
        setAccessibleName(SettingsSections::title(section));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        m_layout->setContentsMargins(12, 8, 12, 8);
        m_layout->setSpacing(12);
        m_title->setWordWrap(false);
        m_layout->addWidget(m_title, 1);
        // Drawn again in the colours of a new appearance.
        VelmoraBrand::followPalette(*this, [this] { setSelected(isChecked()); });
    }

    // Sets the whole look of the row from one flag. It also runs with an unchanged flag after a
    // palette change, so it must not return early when the state is the same.
    void setSelected(bool selected)
    {
        setChecked(selected);
        QFont font = VelmoraBrand::font(Style::body);
        font.setWeight(selected ? QFont::Medium : QFont::Normal);
        m_title->setFont(font);
        const QColor colour = !selected ? VelmoraBrand::primary(palette()) : VelmoraBrand::tint(palette());
        SettingsWidgets::setForeground(*m_title, colour);
        // The glyph is filled while selected.
        delete m_icon;
        // The weight is given at construction, so a change of state makes a new icon. Deleting the
        // old one also took it out of the layout, and on the first call there was only a null
        // pointer to delete.
        m_icon = new VelmoraIcon(m_glyph, selected ? PhosphorWeight::fill : PhosphorWeight::regular, 20, this);
        m_icon->setFixedWidth(20);
        m_icon->setTint(colour);
        // Index 0 puts the glyph before the title, which the constructor added first.
        m_layout->insertWidget(0, m_icon);
        // A child created after its parent became visible starts hidden.
        m_icon->show();
        // After a palette change the checked state stays as it was, so the repaint has to be asked
        // for.
        update();
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // An unselected row paints nothing and lets the sidebar show through.
        if (!isChecked())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor background = VelmoraBrand::accent();
        background.setAlphaF(0.1f);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    PhosphorGlyph m_glyph;
    QHBoxLayout *m_layout;
    VelmoraIcon *m_icon = nullptr;
    QLabel *m_title;
};

// Signing in wins over setup, and setup counts only when there is a handler to finish it: (true,
// true, true) gives signIn, (false, true, true) gives onboarding and (false, true, false) gives
// section.
SettingsView::Detail SettingsView::detail(bool signingIn, bool isSettingUp, bool hasFinishSetup)
{
    if (signingIn)
        return Detail::signIn;
    if (isSettingUp && hasFinishSetup)
        return Detail::onboarding;
    return Detail::section;
}

bool SettingsView::isEligible(const Eligibility &eligibility)
{
    // The callback is tested before it is called, because calling an empty std::function throws.
    // It comes last, so it is asked only when the plain flags already allow the setup.
    return !eligibility.signingIn && !eligibility.isSettingUp && eligibility.hasAccountID && eligibility.hasMeetings
        && eligibility.isAuthorized && eligibility.isAuthorized();
}

QString SettingsView::accountDisplayName(const std::optional<QString> &accountName)
{
    // A missing name and one made only of spaces both end up empty here and get the fallback.
    const QString trimmed = accountName.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Velmora account") : trimmed;
}

// The order matters: the sidebar reads the stored arguments, and the three calls at the end need
// the banner, the failure line and the detail layout to exist.
SettingsView::SettingsView(Arguments arguments, QWidget *parent)
    : QWidget(parent)
    , m_arguments(std::move(arguments))
{
    setMinimumSize(minimumSize);
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildSidebar());
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    SettingsWidgets::setLineColour(*line);
    root->addWidget(line);

    auto *detailColumn = new QWidget(this);
    detailColumn->setObjectName(QStringLiteral("detailColumn"));
    detailColumn->setAutoFillBackground(true);
    VelmoraBrand::deriveRole(*detailColumn, QPalette::Window, &VelmoraBrand::canvas);
    auto *column = new QVBoxLayout(detailColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_banner = detailLine(QStringLiteral("stopBanner"), bannerText, PhosphorGlyph::microphoneSlash, detailColumn);
    m_banner->setAutoFillBackground(true);
    QPalette tint = m_banner->palette();
    QColor bannerColour = VelmoraBrand::accent();
    // Nearly transparent, so the banner is a light tint over the canvas colour of the column.
    bannerColour.setAlphaF(0.07f);
    tint.setColor(QPalette::Window, bannerColour);
    m_banner->setPalette(tint);
    // Closed means a maximum height of 0 and hidden, which matches m_bannerShown being false at
    // the start.
    m_banner->setMaximumHeight(0);
    m_banner->hide();
    column->addWidget(m_banner);
    m_saveFailure = detailLine(QStringLiteral("saveFailureLine"), saveFailedText, PhosphorGlyph::warningCircle,
                               detailColumn);
    m_saveFailure->hide();
    column->addWidget(m_saveFailure);

    m_detailLayout = new QVBoxLayout;
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch gives the page all the height that the two lines above it leave.
    column->addLayout(m_detailLayout, 1);
    root->addWidget(detailColumn, 1);

    m_bannerAnimation.setDuration(bannerDuration);
    m_bannerAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_bannerAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_banner->setMaximumHeight(value.toInt()); });
    // Closing ends with the banner hidden and opening leaves it visible. Hiding has to wait for
    // this moment, or the banner would vanish before it had shrunk.
    connect(&m_bannerAnimation, &QVariantAnimation::finished, this, [this] { m_banner->setVisible(m_bannerShown); });
    connect(m_arguments.dictation, &SettingsDictation::stateChanged, this, &SettingsView::refreshBanner);
    connect(&m_arguments.dictation->settings(), &SettingsStore::saveFailedChanged, this,
            &SettingsView::refreshSaveFailure);

    // The signals report only later changes, so the state at the time of building is read here
    // once.
    showDetail();
    refreshBanner();
    refreshSaveFailure();
}

SettingsView::~SettingsView() = default;

QWidget *SettingsView::buildSidebar()
{
    auto *sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto *layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(24);
    layout->addWidget(new VelmoraVrellTitle(sidebar));

    auto *list = new QVBoxLayout;
    list->setSpacing(4);
    // While the sign-in page or the first-run setup is due, the rows can be seen but not clicked.
    const bool enabled = !m_arguments.signIn && !m_arguments.isSettingUp;
    for (SettingsSection section : SettingsSections::allCases) {
        auto *row = new SidebarRow(section, sidebar);
        row->setEnabled(enabled);
        connect(row, &QAbstractButton::clicked, this, [this, section] { select(section); });
        m_rows[section] = row;
        list->addWidget(row);
    }
    // Needs the loop above to have filled m_rows. This marks the default section; a requested
    // initial section is applied at the first show.
    m_rows[m_section]->setSelected(true);
    layout->addLayout(list);
    layout->addStretch(1);
    layout->addWidget(buildAccountBlock(sidebar));
    // At least as wide as its title and section names in the desktop's fonts.
    sidebar->setFixedWidth(std::max(sidebarWidth, layout->sizeHint().width()));
    return sidebar;
}

QWidget *SettingsView::buildAccountBlock(QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(8);
    const auto &name = m_arguments.accountName;
    const auto &email = m_arguments.accountEmail;
    // Either value is enough for the account row. With an email but no name, the name line reads
    // "Velmora account".
    if (name || email) {
        layout->addWidget(SettingsWidgets::divider(block));
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *icon = new VelmoraIcon(PhosphorGlyph::userCircle, PhosphorWeight::regular, 16, block);
        icon->setSecondaryStyle();
        icon->setFixedWidth(20);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        const QString displayName = accountDisplayName(name);
        QFont medium = VelmoraBrand::font(Style::callout);
        medium.setWeight(QFont::Medium);
        QLabel *nameLabel = text(displayName, Style::callout, false, block);
        nameLabel->setObjectName(QStringLiteral("accountName"));
        nameLabel->setFont(medium);
        nameLabel->setWordWrap(false);
        // An ignored width keeps a long name out of the layout's size hint, from which
        // buildSidebar() derives the sidebar's width. The name is cut off instead, and the tooltip
        // has it in full. The email below is treated the same way.
        nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        nameLabel->setToolTip(SettingsWidgets::plainToolTip(displayName));
        texts->addWidget(nameLabel);
        if (email && !email->isEmpty()) {
            QLabel *emailLabel = text(*email, Style::caption2, true, block);
            emailLabel->setObjectName(QStringLiteral("accountEmail"));
            emailLabel->setWordWrap(false);
            emailLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            emailLabel->setToolTip(SettingsWidgets::plainToolTip(*email));
            texts->addWidget(emailLabel);
        }
        row->addLayout(texts, 1);
        layout->addLayout(row);
        if (m_arguments.onSignOut) {
            auto *signOut = new QPushButton(QStringLiteral("Sign out"), block);
            signOut->setObjectName(QStringLiteral("signOut"));
            signOut->setFlat(true);
            signOut->setFont(VelmoraBrand::font(Style::caption2));
            signOut->setCursor(Qt::PointingHandCursor);
            connect(signOut, &QPushButton::clicked, this, [this] { m_arguments.onSignOut(); });
            layout->addWidget(signOut, 0, Qt::AlignLeft);
        }
    }
    layout->addWidget(SettingsWidgets::divider(block));
    auto *onDevice = new VelmoraLabel(QStringLiteral("On-device dictation"), PhosphorGlyph::shieldCheck,
                                      PhosphorWeight::regular, block);
    onDevice->setFont(VelmoraBrand::font(Style::caption2));
    layout->addWidget(onDevice);
    layout->addWidget(text(QStringLiteral("Your voice stays on this Mac."), Style::caption2, true, block));
    return block;
}

// Moves the selection and, if sections are what the detail area shows, replaces the page. During
// sign-in or first-run setup only the sidebar and m_section change.
void SettingsView::select(SettingsSection section)
{
    // The current page is not built again, so it keeps its scroll position and any unfinished
    // input.
    if (section == m_section)
        return;
    // The old row has to be reset before m_section changes, since m_section is the key that finds
    // it.
    m_rows[m_section]->setSelected(false);
    m_section = section;
    m_rows[m_section]->setSelected(true);
    if (shownDetail() == Detail::section)
        showDetail();
}

// Worked out from the arguments at each call. Nothing changes those after construction, so one
// view keeps the same kind of detail for its whole life.
SettingsView::Detail SettingsView::shownDetail() const
{
    return detail(static_cast<bool>(m_arguments.signIn), m_arguments.isSettingUp,
                  static_cast<bool>(m_arguments.onFinishSetup));
}

void SettingsView::showDetail()
{
    // The old page leaves the layout at once but is deleted later, from the event loop, because a
    // signal of that very page may have led here and its code may still be running.
    if (m_page) {
        m_page->hide();
        m_page->setParent(nullptr);
        m_page->deleteLater();
        m_page = nullptr;
    }
    switch (shownDetail()) {
    case Detail::signIn:
        // The factory is known to be set, since shownDetail() gives signIn only when it is.
        m_page = m_arguments.signIn();
        break;
    case Detail::onboarding:
        // The setup page depends on onFinishSetup, not on this factory, so the factory may be
        // empty here and a blank page stands in.
        m_page = m_arguments.onboarding ? m_arguments.onboarding() : new QWidget;
        break;
    case Detail::section:
        m_page = buildSectionPage(m_section);
        break;
    }
    // A name given by the page's builder is kept; only an unnamed page gets the general one.
    m_page->setObjectName(m_page->objectName().isEmpty() ? QStringLiteral("detailPage") : m_page->objectName());
    // Pages are built without a parent. Adding one to the layout makes it a child of the detail
    // column, which then owns it.
    m_detailLayout->addWidget(m_page);
    m_page->show();
}

// The sections returned directly in the switch ignore an entry in the pages map. The others, and
// meetings once the account has notes, look there first and then fall back.
QWidget *SettingsView::buildSectionPage(SettingsSection section)
{
    SettingsDictation &dictation = *m_arguments.dictation;
    SettingsDesktop &desktop = *m_arguments.desktop;
    switch (section) {
    case SettingsSection::overview:
        // The scratchpad is a member of the view and not of the page, which is built anew each
        // time its section is selected.
        return new OverviewSettings(dictation, desktop, m_scratchpad, m_arguments.onCloseWindow);
    case SettingsSection::dictation:
        return new DictationSettings(dictation, desktop);
    case SettingsSection::settings:
        return new GeneralSettings(dictation, desktop);
    case SettingsSection::history:
        return new HistorySettings(dictation.history(), dictation.settings());
    case SettingsSection::vocabulary:
        return new VocabularySettings(dictation.settings());
    case SettingsSection::meetings:
        if (!m_arguments.hasMeetings)
            return buildMeetingsPlaceholder();
        break;
    default:
        break;
    }
    // An entry holding an empty function counts as no entry, so the fallbacks below apply to both.
    const auto page = m_arguments.pages.find(section);
    if (page != m_arguments.pages.end() && page->second)
        return page->second();
    // Without the shell's update controller the page has no Updates card.
    if (section == SettingsSection::about)
        return new AboutSettings(AboutSettings::installed());
    // A blank widget and not null, because showDetail() uses the result right away.
    return new QWidget;
}

QWidget *SettingsView::buildMeetingsPlaceholder()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("meetingsPlaceholder"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    // This stretch and the one at the end share the spare height, which centres the content
    // vertically.
    layout->addStretch();
    auto *icon = new VelmoraIcon(PhosphorGlyph::notebook, PhosphorWeight::duotone, 40, page);
    icon->setSecondaryStyle();
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *title = text(QStringLiteral("Meeting notes"), Style::title2, false, page);
    QFont semibold = title->font();
    semibold.setWeight(QFont::DemiBold);
    title->setFont(semibold);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    QLabel *sentence = text(meetingsPlaceholderText, Style::body, true, page);
    sentence->setAlignment(Qt::AlignHCenter);
    layout->addWidget(sentence);
    layout->addStretch();
    return page;
}

// One line however many changes failed, until a save reaches the disk.
void SettingsView::refreshSaveFailure()
{
    m_saveFailure->setVisible(m_arguments.dictation->settings().saveFailed());
}

void SettingsView::refreshBanner()
{
    const bool shown = m_arguments.dictation->showSettingsStopBanner();
    // The signal follows every change of the controller, so most calls have nothing to do with the
    // banner. Leaving here keeps them from restarting a running animation.
    if (shown == m_bannerShown)
        return;
    m_bannerShown = shown;
    // Taken from the layout's hint, as the banner's present height may be 0 or halfway through an
    // animation.
    const int full = m_banner->layout()->sizeHint().height();
    // Stopping early does not emit finished(), so the handler that sets the visibility does not
    // run in between.
    m_bannerAnimation.stop();
    if (m_arguments.reduceMotion) {
        m_banner->setMaximumHeight(shown ? full : 0);
        m_banner->setVisible(shown);
        return;
    }
    // Starting from the present height lets a reversed animation turn around without a jump: a
    // banner of 44 that had shrunk to 30 grows from 30 back to 44.
    m_bannerAnimation.setStartValue(m_banner->maximumHeight());
    // Has to be visible before it can grow; when closing, it stays visible until the animation has
    // finished.
    m_banner->setVisible(true);
    m_bannerAnimation.setEndValue(shown ? full : 0);
    m_bannerAnimation.start();
}

bool SettingsView::isEligibleForMeetingSetup() const
{
    // The values are matched to the fields of Eligibility by position. Several neighbours are
    // plain flags, so a swapped pair would still compile.
    return isEligible({static_cast<bool>(m_arguments.signIn), m_arguments.isSettingUp,
                       m_arguments.accountID.has_value(), m_arguments.hasMeetings, m_arguments.isAccountAuthorized});
}

void SettingsView::openMeetingNotes()
{
    select(SettingsSection::meetings);
}

void SettingsView::openMeetingSetup()
{
    // Without eligibility even the section stays as it is, unlike in openMeetingNotes(), which
    // always selects it.
    if (!isEligibleForMeetingSetup())
        return;
    // Selected first, so that the sheet opens over the meeting notes page.
    select(SettingsSection::meetings);
    presentMeetingSetup();
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    // Only the first show goes on from here. Hiding the window and showing it again keeps the
    // section the user chose and does not bring the sheet back.
    m_appeared = true;
    if (m_arguments.initialSection)
        select(*m_arguments.initialSection);
    if (isEligibleForMeetingSetup() && m_arguments.dictation->settings().meetingSetupNeedsIntroduction())
        presentMeetingSetup();
}

void SettingsView::presentMeetingSetup()
{
    // One sheet at a time: a second request while one is open does nothing, and neither does a
    // request without a content factory.
    if (m_sheet || !m_arguments.meetingSetup)
        return;
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("meetingSetupSheet"));
    // Titled as its page: without one, window managers show the program's file name.
    sheet->setWindowTitle(meetingSetupTitle);
    // Blocks this window only; the program's other windows stay usable.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content may keep the callback for longer than the sheet lives. The guarded pointer turns
    // null when the sheet is deleted, and a late call then does nothing.
    QPointer<QDialog> guard(sheet);
    layout->addWidget(m_arguments.meetingSetup([guard] {
        if (guard)
            guard->accept();
    }));
    // Emitted for accepting and rejecting alike, so closing the sheet in either way counts as
    // dismissing it.
    connect(sheet, &QDialog::finished, this, &SettingsView::meetingSetupDismissed);
    m_sheet = sheet;
    // Returns at once, unlike exec(), so what follows the sheet belongs in
    // meetingSetupDismissed().
    sheet->open();
}

void SettingsView::meetingSetupDismissed()
{
    // The closed sheet is deleted only later, so until then the pointer would still be set and
    // showingMeetingSetup() would report an open sheet.
    m_sheet = nullptr;
    // Asked again because the account may have lost its authorization while the sheet was open;
    // nothing is recorded then.
    if (!isEligibleForMeetingSetup())
        return;
    SettingsStore &settings = m_arguments.dictation->settings();
    // Only ever raises the stored version: 0 becomes 1, while 3 stays 3.
    settings.setMeetingSetupSeenVersion(std::max(settings.meetingSetupSeenVersion(), 1));
}

} // namespace vrell
