/*
 * Builds a scrolling sign-in page once and from then on only changes its texts, visibility and
 * enabled state. The constructor creates the blocks, connects the buttons and calls refresh, which
 * reads the AuthStore and the view's own pending attempt. A click on the primary button or an
 * account link goes through start to the coroutine runSignIn, which waits for the store and clears
 * the attempt. m_requestID and m_signInTask describe that attempt and are set and cleared
 * together. The store's stateChanged signal also leads to refresh.
 */
#include "SignInView.h"

#include "BuildSettings.h"
#include "UI/Brand/BrandText.h"
#include "UI/Brand/DefaultButton.h"
#include "UI/Brand/DictationActivity.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/VelmoraVrellTitle.h"
#include "UI/Brand/WorkspaceCard.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <functional>

namespace vrell {
namespace {

// Shared by the error card's icon and text at full strength, and by its background at a low alpha.
const QColor failureRed(0xFF, 0x3B, 0x30);

// A borderless rounded area behind a row of content, filled with a colour
// taken from the current palette so it follows the appearance.
class FilledPanel final : public QWidget {
public:
    using Fill = std::function<QColor(const QPalette &)>;

    FilledPanel(Fill fill, QWidget *parent)
        : QWidget(parent)
        , m_fill(std::move(fill))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    // Asks m_fill on each paint and caches nothing, so a palette change needs no more than a
    // repaint.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        VelmoraBrand::paintFrame(painter, rect(), 8, m_fill(palette()), Qt::transparent, 0);
    }

private:
    // Called without a check while painting, so it must not be empty: calling an empty
    // std::function throws.
    Fill m_fill;
};

QFont textFont(VelmoraBrand::TextStyle style, QFont::Weight weight)
{
    QFont font = VelmoraBrand::font(style);
    font.setWeight(weight);
    return font;
}

// The page's glyphs are decorative: the text beside each one carries the meaning.
VelmoraIcon *icon(const QString &name, PhosphorGlyph glyph, PhosphorWeight weight, int size, QWidget *parent)
{
    auto *icon = new VelmoraIcon(glyph, weight, size, parent);
    icon->setObjectName(name);
    // Lets clicks through to the widget below. The arrow lies on the primary button and would
    // otherwise take the clicks that land on it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return icon;
}

QPushButton *linkButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(MnemonicText::literal(text), parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    // In a dialog, a focused auto-default button takes Return for itself. Return is meant for the
    // primary button.
    button->setAutoDefault(false);
    return button;
}

// Changes one role in a copy of the widget's palette and leaves the others as they were.
// WindowText colours a label's text and also the line of a plain QFrame, so the same helper serves
// the error text and the divider.
void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

SignInView::SignInView(AuthStore &auth, AuthStore::OpenBrowser openBrowser, QWidget *parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_openBrowser(openBrowser ? std::move(openBrowser) : AuthStore::OpenBrowser([](const QUrl &url) {
        // Stands in when the caller passes an empty function, so runSignIn has something to hand
        // to the store in either case.
        return QDesktopServices::openUrl(url);
    }))
{
    setMinimumSize(480, 540);
    resize(520, 580);
    setAutoFillBackground(true);
    // Child widgets inherit these roles from the page, so selections and links take the accent
    // colour without being styled one by one.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, VelmoraBrand::accent());
    palette.setColor(QPalette::Link, VelmoraBrand::accent());
    setPalette(palette);

    // Only the layout comes back from buildColumn. Its parentWidget is the column widget, which
    // has to be the parent of the blocks added here. The stretch before and after them centres the
    // content when the window is taller than it needs.
    QVBoxLayout *column = buildColumn();
    column->addStretch();
    auto *title = new VelmoraVrellTitle(column->parentWidget());
    title->setObjectName(QStringLiteral("productTitle"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(buildCard(column->parentWidget()));
    column->addLayout(buildFooter(column->parentWidget()));
    column->addStretch();

    // Has to follow the build calls above: connectControls and refresh use the member pointers
    // those calls set, without checking for null.
    connectControls();
    connect(&m_auth, &AuthStore::stateChanged, this, &SignInView::refresh);
    refresh();
}

// Nests a column of limited width in a page that the scroll area resizes. At the initial width of
// 520 the margins leave 472, so the column stops at 440 with 16 spare on either side. At the
// minimum of 480 they leave 432 and the column fills it all.
QVBoxLayout *SignInView::buildColumn()
{
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *page = new QWidget(scroll);
    scroll->setWidget(page);
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(24, 24, 24, 24);
    auto *column = new QWidget(page);
    column->setMaximumWidth(440);
    pageLayout->addWidget(column);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(24);
    return columnLayout;
}

QWidget *SignInView::buildCard(QWidget *parent)
{
    auto *card = new WorkspaceCard(std::nullopt, parent);
    card->setObjectName(QStringLiteral("signInCard"));
    // One container holds all the blocks, so the gap of 24 between them is set here and not by the
    // card's own content layout.
    auto *blocks = new QWidget(card);
    auto *blocksLayout = new QVBoxLayout(blocks);
    blocksLayout->setContentsMargins(0, 0, 0, 0);
    blocksLayout->setSpacing(24);
    card->addContent(blocks);
    blocksLayout->addLayout(buildHeading(blocks));
    blocksLayout->addWidget(buildHandOffPanel(blocks));
    blocksLayout->addLayout(buildActions(blocks));
    blocksLayout->addLayout(buildAccountLinks(blocks));
    return card;
}

// The returned layout has no parent yet; the caller's addLayout takes ownership of it. The labels
// belong to `parent` from the start. The other builders that return a QLayout work the same way.
QLayout *SignInView::buildHeading(QWidget *parent)
{
    auto *heading = new QVBoxLayout;
    heading->setSpacing(8);
    auto *headline = brandLabel(QStringLiteral("Sign in to Vrell"), VelmoraBrand::systemFont(26, QFont::DemiBold),
                                false, parent);
    headline->setAccessibleDescription(QStringLiteral("heading"));
    heading->addWidget(headline);
    heading->addWidget(brandLabel(QStringLiteral("One account for every Velmora app."),
                                  VelmoraBrand::font(VelmoraBrand::TextStyle::body), true, parent));
    return heading;
}

QWidget *SignInView::buildHandOffPanel(QWidget *parent)
{
    using VelmoraBrand::TextStyle;
    // Passes the function itself, not a colour, so the panel looks up its fill while painting.
    auto *handOff = new FilledPanel(&VelmoraBrand::canvas, parent);
    handOff->setObjectName(QStringLiteral("handOffPanel"));
    auto *row = new QHBoxLayout(handOff);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto *browserIcon = icon(QStringLiteral("browserIcon"), PhosphorGlyph::browser, PhosphorWeight::duotone, 24,
                             handOff);
    browserIcon->setSecondaryStyle();
    row->addWidget(browserIcon, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    // Both labels start empty. The refresh at the end of the constructor gives them their first
    // text.
    m_handOffTitle = brandLabel({}, textFont(TextStyle::callout, QFont::Medium), false, handOff);
    m_handOffSubtitle = brandLabel({}, VelmoraBrand::font(TextStyle::callout), true, handOff);
    text->addWidget(m_handOffTitle);
    text->addWidget(m_handOffSubtitle);
    row->addLayout(text, 1);
    return handOff;
}

QLayout *SignInView::buildActions(QWidget *parent)
{
    auto *actions = new QVBoxLayout;
    actions->setSpacing(12);
    // The card keeps its place above the button even without an error; refresh hides it, and the
    // layout closes the gap.
    actions->addWidget(buildErrorCard(parent));
    actions->addWidget(buildPrimaryButton(parent));

    m_cancel = linkButton(QStringLiteral("Cancel sign-in"), parent);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    actions->addWidget(m_cancel);
    m_methodsCaption = brandLabel(QStringLiteral("Google, Apple, email, text or password, where available."),
                                  VelmoraBrand::font(VelmoraBrand::TextStyle::body), true, parent);
    m_methodsCaption->setObjectName(QStringLiteral("methodsCaption"));
    m_methodsCaption->setAlignment(Qt::AlignCenter);
    actions->addWidget(m_methodsCaption);

    m_retry = new QPushButton(QStringLiteral("Retry saved sign-in"), parent);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setMinimumHeight(36);
    m_retry->setAutoDefault(false);
    actions->addWidget(m_retry);
    return actions;
}

QWidget *SignInView::buildErrorCard(QWidget *parent)
{
    // The fill ignores the palette: red at 6 percent opacity lets the background show through, so
    // it tints light and dark surfaces alike.
    m_errorCard = new FilledPanel(
        [](const QPalette &) {
            QColor fill = failureRed;
            fill.setAlphaF(0.06f);
            return fill;
        },
        parent);
    m_errorCard->setObjectName(QStringLiteral("errorCard"));
    auto *row = new QHBoxLayout(m_errorCard);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto *warningIcon = icon(QStringLiteral("warningCircleIcon"), PhosphorGlyph::warningCircle, PhosphorWeight::regular,
                             16, m_errorCard);
    warningIcon->setTint(failureRed);
    row->addWidget(warningIcon, 0, Qt::AlignTop);
    m_errorText = brandLabel({}, VelmoraBrand::font(VelmoraBrand::TextStyle::callout), false, m_errorCard);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    setTextColour(m_errorText, failureRed);
    row->addWidget(m_errorText, 1);
    return m_errorCard;
}

// The button has no text of its own. A row of child widgets takes its place, so that an emblem, a
// title and an arrow can sit side by side and be switched separately. That is why the title needs
// its own colour role and mouse setting below.
QWidget *SignInView::buildPrimaryButton(QWidget *parent)
{
    m_primary = new QPushButton(parent);
    m_primary->setObjectName(QStringLiteral("primaryButton"));
    m_primary->setMinimumHeight(36);
    VelmoraBrand::makeProminent(*m_primary, VelmoraBrand::accent());
    auto *row = new QHBoxLayout(m_primary);
    row->setSpacing(8);
    m_activity = new DictationActivity(m_primary);
    m_activity->setObjectName(QStringLiteral("activityEmblem"));
    m_activity->setAccessibleName(QString());
    m_primaryTitle = brandLabel({}, textFont(VelmoraBrand::TextStyle::body, QFont::DemiBold), false, m_primary);
    m_primaryTitle->setWordWrap(false);
    // A label draws with WindowText by default. ButtonText makes it follow the colour meant for
    // content on the button.
    m_primaryTitle->setForegroundRole(QPalette::ButtonText);
    // Without this, a press on the words would go to the label first and not straight to the
    // button.
    m_primaryTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_primaryArrow = icon(QStringLiteral("arrowUpRightIcon"), PhosphorGlyph::arrowUpRight, PhosphorWeight::regular, 16,
                          m_primary);
    m_primaryArrow->setForegroundRole(QPalette::ButtonText);
    row->addStretch();
    row->addWidget(m_activity);
    row->addWidget(m_primaryTitle);
    row->addWidget(m_primaryArrow);
    row->addStretch();
    return m_primary;
}

QLayout *SignInView::buildAccountLinks(QWidget *parent)
{
    auto *accountLinks = new QVBoxLayout;
    accountLinks->setSpacing(4);
    auto *divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    setTextColour(divider, VelmoraBrand::border(palette()));
    accountLinks->addWidget(divider);
    auto *links = new QHBoxLayout;
    links->setSpacing(16);
    m_createAccount = linkButton(QStringLiteral("Create an account"), parent);
    m_createAccount->setObjectName(QStringLiteral("createAccountButton"));
    m_resetPassword = linkButton(QStringLiteral("Reset password"), parent);
    m_resetPassword->setObjectName(QStringLiteral("resetPasswordButton"));
    // Equal stretch factors share the spare width evenly between the two links.
    links->addWidget(m_createAccount, 1);
    links->addWidget(m_resetPassword, 1);
    accountLinks->addLayout(links);
    return accountLinks;
}

QLayout *SignInView::buildFooter(QWidget *parent)
{
    auto *footer = new QVBoxLayout;
    footer->setSpacing(4);
    footer->setContentsMargins(16, 0, 16, 0);
    auto *privacy = brandLabel(
        QStringLiteral(
            "Your Velmora account connects the app. Speech recognition and microphone audio stay on this Mac."),
        VelmoraBrand::font(VelmoraBrand::TextStyle::body), true, parent);
    privacy->setAlignment(Qt::AlignCenter);
    footer->addWidget(privacy);
    const QString support = QString::fromUtf8(BuildSettings::supportEmail);
    auto *help = linkButton(QStringLiteral("Need help? Email ") + support, parent);
    help->setObjectName(QStringLiteral("helpLink"));
    help->setFont(VelmoraBrand::systemFont(10, QFont::Normal));
    // The address is captured by value, since the local string is gone by the time of a click.
    connect(help, &QPushButton::clicked, this,
            [support] { QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + support)); });
    footer->addWidget(help);
    return footer;
}

// Sign-in, sign-up and reset differ only in the intent given to start, so all three share its
// guard against a second attempt.
void SignInView::connectControls()
{
    connect(m_primary, &QPushButton::clicked, this, [this] { start(AuthBrowserIntent::signIn); });
    connect(m_cancel, &QPushButton::clicked, this, &SignInView::cancel);
    connect(m_retry, &QPushButton::clicked, this, &SignInView::retrySavedSession);
    connect(m_createAccount, &QPushButton::clicked, this, [this] { start(AuthBrowserIntent::signUp); });
    connect(m_resetPassword, &QPushButton::clicked, this, [this] { start(AuthBrowserIntent::reset); });
    makeDefaultButton(*this, *m_primary);
}

// Restoring is tested first. If the store is restoring while an attempt is pending, the page shows
// the restoring texts and refresh hides the cancel button.
SignInView::DisplayState SignInView::displayState() const
{
    if (m_auth.isRestoring())
        return DisplayState::restoring;
    if (m_signInTask)
        return DisplayState::signingIn;
    return DisplayState::ready;
}

// Wider than displayState, because it also counts a store that is busy for another reason. In that
// case the state is `ready` and its texts show, but the primary button is disabled and the emblem
// is visible.
bool SignInView::isWorking() const
{
    return m_signInTask || m_auth.isBusy() || m_auth.isRestoring();
}

void SignInView::setReduceMotion(bool reduceMotion)
{
    m_activity->setReduceMotion(reduceMotion);
}

void SignInView::start(AuthBrowserIntent intent)
{
    if (isWorking())
        return;
    // A new id for each attempt lets runSignIn tell its own attempt from a later one.
    const QUuid id = QUuid::createUuid();
    m_requestID = id;
    // Set before refresh, which reads it to show the signing-in state, and before runSignIn, which
    // is given the token. The coroutine runs at once up to its first suspension, so it may even
    // finish within the call below.
    m_signInTask = CancellationToken();
    refresh();
    // The task ends on its own; the view keeps only the means to cancel it.
    auto task = runSignIn(this, &m_auth, intent, m_openBrowser, id, *m_signInTask);
}

// Static, with its arguments taken by value, so nothing after the wait depends on `this`. The
// QPointer turns null if the view is destroyed meanwhile. The store is held by a plain pointer and
// must live until the wait ends.
QCoro::Task<void> SignInView::runSignIn(QPointer<SignInView> view, AuthStore *auth, AuthBrowserIntent intent,
                                        AuthStore::OpenBrowser openBrowser, QUuid id, CancellationToken token)
{
    co_await auth->signInWithBrowser(intent, std::move(openBrowser), token);
    // Only the current attempt may clear the state. If A is cancelled and B started, A ends with
    // an id that no longer matches and leaves B's token alone. After a cancel with no new start
    // the optional is empty, which equals no id.
    if (view && view->m_requestID == id) {
        view->m_requestID.reset();
        view->m_signInTask.reset();
        view->refresh();
    }
}

// Also runs when no attempt is pending: the store is still told to drop its challenge, and the
// resets change nothing. The token must be cancelled before the reset, which discards the view's
// copy. Both members are cleared before refresh, so the page leaves the signing-in state at once
// without waiting for the coroutine.
void SignInView::cancel()
{
    m_auth.cancelChallenge();
    if (m_signInTask)
        m_signInTask->cancel();
    m_requestID.reset();
    m_signInTask.reset();
    refresh();
}

// Nothing waits for the result here. The view learns the outcome through stateChanged and reads
// any error from the store in refresh.
void SignInView::retrySavedSession()
{
    auto task = m_auth.restore();
}

// A control inside the page that already has the focus keeps it, so showing the page again does
// not lose the user's place.
void SignInView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt would give the first focus to the first control enabled, unseen:
    // the help link while the saved sign-in is checked, where Space opens
    // the mail client, or the primary button, where it opens the browser.
    // The page holds it instead, where Space does nothing, Return reaches
    // the primary button and Tab the page's controls, showing the ring.
    if (QWidget *focused = window()->focusWidget(); !focused || !isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
}

void SignInView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising is spontaneous and leaves the attempt running, as the user may be busy in the
    // browser. Once the store is authenticated, hiding the page must not cancel anything, since
    // the sign-in has already succeeded.
    if (!event->spontaneous() && !m_auth.isAuthenticated())
        cancel();
}

// Works everything out again from the store and the pending attempt, so it can be called at any
// time and as often as needed. Code that changes m_signInTask has to call it afterwards, because
// the members send no signal.
void SignInView::refresh()
{
    const DisplayState state = displayState();
    const bool working = isWorking();
    switch (state) {
    case DisplayState::restoring:
        m_handOffTitle->setText(QStringLiteral("Restoring your sign-in"));
        m_handOffSubtitle->setText(QStringLiteral("Checking your saved Velmora account."));
        m_primaryTitle->setText(QStringLiteral("Checking your account…"));
        break;
    case DisplayState::signingIn:
        m_handOffTitle->setText(QStringLiteral("Finish signing in"));
        m_handOffSubtitle->setText(QStringLiteral("Vrell will continue here when you’re done."));
        m_primaryTitle->setText(QStringLiteral("Signing in…"));
        break;
    case DisplayState::ready:
        m_handOffTitle->setText(QStringLiteral("Continue in your browser"));
        m_handOffSubtitle->setText(QStringLiteral("Sign in securely, then return to Vrell."));
        m_primaryTitle->setText(QStringLiteral("Continue with Velmora"));
        break;
    }
    // The visible title is a separate label, so the button needs the same words as its accessible
    // name.
    m_primary->setAccessibleName(m_primaryTitle->text());
    m_primary->setEnabled(!working);
    m_activity->setVisible(working);
    // Emblem and arrow take turns: one of the two is shown at a time.
    m_primaryArrow->setVisible(!working);

    // No error and an empty message are treated alike, and both hide the card.
    const QString message = m_auth.errorMessage().value_or(QString());
    m_errorText->setText(message);
    m_errorCard->setAccessibleName(message);
    m_errorCard->setVisible(!message.isEmpty());

    const bool signingIn = state == DisplayState::signingIn;
    // The cancel button and the caption about sign-in methods replace each other.
    m_cancel->setVisible(signingIn);
    m_methodsCaption->setVisible(!signingIn);
    // During a sign-in the retry button can be visible but disabled. While restoring it is hidden,
    // since the check it would start is already running.
    m_retry->setVisible(m_auth.canRetrySavedSession() && state != DisplayState::restoring);
    m_retry->setEnabled(!working);
    m_createAccount->setEnabled(!working);
    m_resetPassword->setEnabled(!working);
}

} // namespace vrell
