/*
 * Shows a sign-in page whose changing texts, buttons and error card are worked out from an
 * AuthStore and one optional running request. The constructor builds the widgets once; after that
 * refresh() updates them, on each stateChanged signal and whenever the view starts, ends or
 * cancels a request. A click goes through start() to the coroutine runSignIn(), which waits for
 * the store and then clears the request. m_requestID and m_signInTask are set and cleared
 * together, and the id tells a late coroutine whether its request is still the current one.
 */
#include "SignInView.h"

#include "BuildSettings.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace vrell {
namespace {

// Brand colours until the shared brand kit provides them.
const QColor accent(0x69, 0x3D, 0xEF);

// Plain text format shows markup characters in a message, such as an angle bracket in an error, as
// they are instead of reading them as rich text. The secondary variant uses a palette role, not a
// fixed colour, so it follows the palette in use.
QLabel *textLabel(const QString &text, QWidget *parent, bool secondary = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A fixed square where the glyph of the icon set goes; hidden from
// accessibility like every icon of the page.
QLabel *iconSlot(const QString &name, int size, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setObjectName(name);
    icon->setFixedSize(size, size);
    icon->setAccessibleName(QString());
    // Lets a click on the icon reach the widget below it, which the arrow inside the primary
    // button needs.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return icon;
}

QPushButton *linkButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    // In a dialog an autoDefault button becomes the default when it gets the focus; turning this
    // off leaves that role to the primary button.
    button->setAutoDefault(false);
    return button;
}

// Multiplies the widget's current point size, so a 13 point font at scale 2.0 becomes 26 points.
// The font must be sized in points, as pointSizeF() returns -1 for one sized in pixels. The weight
// is replaced, not kept: leaving out the argument sets Normal.
void scaleFont(QWidget *widget, qreal scale, QFont::Weight weight = QFont::Normal)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    widget->setFont(font);
}

} // namespace

// An empty openBrowser is replaced by a call to QDesktopServices::openUrl, so m_openBrowser can be
// called either way. auth is held by reference and must outlive the view.
SignInView::SignInView(AuthStore &auth, AuthStore::OpenBrowser openBrowser, QWidget *parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_openBrowser(openBrowser ? std::move(openBrowser) : AuthStore::OpenBrowser([](const QUrl &url) { return QDesktopServices::openUrl(url); }))
{
    setMinimumSize(480, 540);
    resize(520, 580);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::Link, accent);
    setPalette(palette);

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
    // The page grows with the viewport, but the column stops at 440. In a view 520 wide the
    // margins leave 520 - 48 = 472, and the spare 32 are split between both sides. The stretches
    // above and below the content centre it vertically; in a view too low for it, the page
    // scrolls.
    column->setMaximumWidth(440);
    pageLayout->addWidget(column);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(24);
    columnLayout->addStretch();

    // The product title line.
    auto *title = textLabel(QStringLiteral("Velmora Vrell"), column);
    title->setObjectName(QStringLiteral("productTitle"));
    scaleFont(title, 1.15, QFont::DemiBold);
    columnLayout->addWidget(title, 0, Qt::AlignHCenter);

    // The card.
    auto *card = new QFrame(column);
    card->setObjectName(QStringLiteral("signInCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(24);
    columnLayout->addWidget(card);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(8);
    auto *headline = textLabel(QStringLiteral("Sign in to Vrell"), card);
    scaleFont(headline, 2.0, QFont::DemiBold);
    headline->setAccessibleDescription(QStringLiteral("heading"));
    heading->addWidget(headline);
    heading->addWidget(textLabel(QStringLiteral("One account for every Velmora app."), card, true));
    cardLayout->addLayout(heading);

    auto *handOff = new QFrame(card);
    handOff->setObjectName(QStringLiteral("handOffPanel"));
    handOff->setFrameShape(QFrame::StyledPanel);
    auto *handOffRow = new QHBoxLayout(handOff);
    handOffRow->setContentsMargins(12, 12, 12, 12);
    handOffRow->setSpacing(12);
    handOffRow->addWidget(iconSlot(QStringLiteral("browserIcon"), 24, handOff), 0, Qt::AlignTop);
    auto *handOffText = new QVBoxLayout;
    handOffText->setSpacing(4);
    // Left empty, as refresh() fills in both hand-off texts before the constructor returns.
    m_handOffTitle = textLabel({}, handOff);
    scaleFont(m_handOffTitle, 1.0, QFont::Medium);
    m_handOffSubtitle = textLabel({}, handOff, true);
    handOffText->addWidget(m_handOffTitle);
    handOffText->addWidget(m_handOffSubtitle);
    handOffRow->addLayout(handOffText, 1);
    cardLayout->addWidget(handOff);

    auto *actions = new QVBoxLayout;
    actions->setSpacing(12);
    m_errorCard = new QFrame(card);
    m_errorCard->setObjectName(QStringLiteral("errorCard"));
    // The id selector keeps the tint and the rounded corners on this frame; without it the rule
    // would also apply to the icon and the text inside. It matches by object name, so the two must
    // change together.
    m_errorCard->setStyleSheet(QStringLiteral("#errorCard { background: rgba(255, 59, 48, 15); border-radius: 8px; }"));
    auto *errorRow = new QHBoxLayout(m_errorCard);
    errorRow->setContentsMargins(12, 12, 12, 12);
    errorRow->setSpacing(8);
    errorRow->addWidget(iconSlot(QStringLiteral("warningCircleIcon"), 16, m_errorCard), 0, Qt::AlignTop);
    m_errorText = textLabel({}, m_errorCard);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    QPalette red = m_errorText->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0x3B, 0x30));
    m_errorText->setPalette(red);
    errorRow->addWidget(m_errorText, 1);
    actions->addWidget(m_errorCard);

    // The button has no text of its own: a layout inside it holds the activity mark, the title and
    // the arrow. refresh() therefore writes to m_primaryTitle, never to the button's text.
    m_primary = new QPushButton(card);
    m_primary->setObjectName(QStringLiteral("primaryButton"));
    m_primary->setDefault(true);
    m_primary->setMinimumHeight(36);
    auto *primaryRow = new QHBoxLayout(m_primary);
    primaryRow->setSpacing(8);
    m_activity = new QLabel(m_primary);
    m_activity->setObjectName(QStringLiteral("activityEmblem"));
    m_activity->setFixedSize(16, 16);
    m_primaryTitle = new QLabel(m_primary);
    m_primaryTitle->setTextFormat(Qt::PlainText);
    m_primaryTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    scaleFont(m_primaryTitle, 1.0, QFont::DemiBold);
    m_primaryArrow = iconSlot(QStringLiteral("arrowUpRightIcon"), 16, m_primary);
    primaryRow->addStretch();
    primaryRow->addWidget(m_activity);
    primaryRow->addWidget(m_primaryTitle);
    primaryRow->addWidget(m_primaryArrow);
    primaryRow->addStretch();
    actions->addWidget(m_primary);

    m_cancel = linkButton(QStringLiteral("Cancel sign-in"), card);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    actions->addWidget(m_cancel);
    m_methodsCaption = textLabel(QStringLiteral("Google, Apple, email, text or password, where available."), card, true);
    m_methodsCaption->setObjectName(QStringLiteral("methodsCaption"));
    m_methodsCaption->setAlignment(Qt::AlignCenter);
    actions->addWidget(m_methodsCaption);

    m_retry = new QPushButton(QStringLiteral("Retry saved sign-in"), card);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setMinimumHeight(36);
    m_retry->setAutoDefault(false);
    actions->addWidget(m_retry);
    cardLayout->addLayout(actions);

    auto *divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    cardLayout->addWidget(divider);
    auto *links = new QHBoxLayout;
    links->setSpacing(16);
    m_createAccount = linkButton(QStringLiteral("Create an account"), card);
    m_createAccount->setObjectName(QStringLiteral("createAccountButton"));
    m_resetPassword = linkButton(QStringLiteral("Reset password"), card);
    m_resetPassword->setObjectName(QStringLiteral("resetPasswordButton"));
    links->addWidget(m_createAccount, 1);
    links->addWidget(m_resetPassword, 1);
    cardLayout->addLayout(links);

    // The footer.
    auto *footer = new QVBoxLayout;
    footer->setSpacing(4);
    footer->setContentsMargins(16, 0, 16, 0);
    auto *privacy = textLabel(QStringLiteral("Your Velmora account connects the app. Speech recognition and microphone audio stay on this Mac."), column, true);
    privacy->setAlignment(Qt::AlignCenter);
    footer->addWidget(privacy);
    const QString support = QString::fromUtf8(BuildSettings::supportEmail);
    auto *help = linkButton(QStringLiteral("Need help? Email ") + support, column);
    help->setObjectName(QStringLiteral("helpLink"));
    // The address is copied into the lambda because the local string is gone by the time of a
    // click.
    connect(help, &QPushButton::clicked, this, [support] { QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + support)); });
    footer->addWidget(help);
    columnLayout->addLayout(footer);
    columnLayout->addStretch();

    connect(m_primary, &QPushButton::clicked, this, [this] { start(AuthBrowserIntent::signIn); });
    connect(m_cancel, &QPushButton::clicked, this, &SignInView::cancel);
    connect(m_retry, &QPushButton::clicked, this, &SignInView::retrySavedSession);
    connect(m_createAccount, &QPushButton::clicked, this, [this] { start(AuthBrowserIntent::signUp); });
    connect(m_resetPassword, &QPushButton::clicked, this, [this] { start(AuthBrowserIntent::reset); });
    // A default button answers Return by itself only inside a QDialog; these shortcuts do the same
    // in other windows. Key_Enter is the key on the numeric pad, and the context covers focus on
    // the view or one of its children.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, m_primary, [this] {
            if (m_primary->isEnabled())
                m_primary->click();
        });
    }
    connect(&m_auth, &AuthStore::stateChanged, this, &SignInView::refresh);
    // The signal reports only later changes, so the first state has to be drawn by hand, once all
    // the widgets exist.
    refresh();
}

// Restoring is tested first, so it wins if the store restores while a request of this view is
// still open.
SignInView::DisplayState SignInView::displayState() const
{
    if (m_auth.isRestoring())
        return DisplayState::restoring;
    if (m_signInTask)
        return DisplayState::signingIn;
    return DisplayState::ready;
}

// Wider than displayState(): the store can be busy without a request from this view. The page then
// shows the ready texts, but with the activity mark and disabled buttons.
bool SignInView::isWorking() const
{
    return m_signInTask || m_auth.isBusy() || m_auth.isRestoring();
}

// The request is recorded before the coroutine is created, because a QCoro task runs at once up to
// its first suspension. Should the sign-in end without suspending, runSignIn() already finds its
// id and clears it; recording it afterwards would leave the page in the signing-in state.
void SignInView::start(AuthBrowserIntent intent)
{
    if (isWorking())
        return;
    const QUuid id = QUuid::createUuid();
    m_requestID = id;
    m_signInTask = CancellationToken();
    refresh();
    // The task ends on its own; the view keeps only the means to cancel it.
    auto task = runSignIn(this, &m_auth, intent, m_openBrowser, id, *m_signInTask);
}

// Gets everything as parameters, which live in the coroutine frame, and touches the view only
// through the QPointer, so the view may be destroyed during the wait. The store is a bare pointer
// and has to outlive the call.
QCoro::Task<void> SignInView::runSignIn(QPointer<SignInView> view, AuthStore *auth, AuthBrowserIntent intent,
                                        AuthStore::OpenBrowser openBrowser, QUuid id, CancellationToken token)
{
    // The outcome is not examined here; a failure reaches the page through the store's
    // errorMessage(), which refresh() reads.
    co_await auth->signInWithBrowser(intent, std::move(openBrowser), token);
    // If request A is cancelled and B started before A returns, m_requestID holds B's id and A
    // leaves B alone. After a cancel with no new start there is no id, so the comparison fails as
    // well.
    if (view && view->m_requestID == id) {
        view->m_requestID.reset();
        view->m_signInTask.reset();
        view->refresh();
    }
}

// Does not wait for the coroutine: the request is dropped at once and the page redrawn, while
// runSignIn() returns later and finds that its id no longer matches. Calling it with no request
// open is allowed, as hideEvent() does.
void SignInView::cancel()
{
    m_auth.cancelChallenge();
    if (m_signInTask)
        m_signInTask->cancel();
    m_requestID.reset();
    m_signInTask.reset();
    refresh();
}

void SignInView::retrySavedSession()
{
    // No request is recorded, so the page shows this as restoring, not as signing in, once the
    // store reports it.
    auto task = m_auth.restore();
}

// A spontaneous hide comes from the window system, for example when the window is minimised, and
// must not stop a sign-in the user is finishing in the browser. A hide by the program drops the
// request unless the user is already signed in.
void SignInView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && !m_auth.isAuthenticated())
        cancel();
}

// Sets every changing property from the current state and keeps nothing from the previous call, so
// it can run at any time and repeatedly.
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
    // Assistive tools would find no name on the button otherwise, since its visible title is a
    // separate label.
    m_primary->setAccessibleName(m_primaryTitle->text());
    // Uses working, not state, so a store that is busy for another reason also blocks a new start.
    m_primary->setEnabled(!working);
    m_activity->setVisible(working);
    m_primaryArrow->setVisible(!working);

    // No message and an empty message are treated alike: both hide the card.
    const QString message = m_auth.errorMessage().value_or(QString());
    m_errorText->setText(message);
    m_errorCard->setAccessibleName(message);
    m_errorCard->setVisible(!message.isEmpty());

    const bool signingIn = state == DisplayState::signingIn;
    // The cancel button and the methods caption take turns: one of the two is visible in each
    // state.
    m_cancel->setVisible(signingIn);
    m_methodsCaption->setVisible(!signingIn);
    // Hidden during a restore, as pressing it would only ask for what is already running.
    m_retry->setVisible(m_auth.canRetrySavedSession() && state != DisplayState::restoring);
    m_retry->setEnabled(!working);
    m_createAccount->setEnabled(!working);
    m_resetPassword->setEnabled(!working);
}

} // namespace vrell
