#pragma once

#include "Authentication/AuthStore.h"
#include "CancellationToken.h"

#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace vrell {

class DictationActivity;
class VelmoraIcon;

// The page shown while no account is signed in: it hands sign-in, account
// creation and password reset to the browser, shows what it waits for, lets
// the user cancel, shows the store's last failure verbatim and offers to
// retry a saved session. Everything it shows comes from the store.
class SignInView : public QWidget {
    Q_OBJECT

public:
    enum class DisplayState { restoring, signingIn, ready };

    // `auth` must outlive the view. `openBrowser` defaults to the desktop's
    // URL handler.
    explicit SignInView(AuthStore &auth, AuthStore::OpenBrowser openBrowser = {}, QWidget *parent = nullptr);

    DisplayState displayState() const;
    bool isWorking() const;
    // The busy emblem stands still while the desktop asks for reduced motion.
    void setReduceMotion(bool reduceMotion);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The page's blocks, top to bottom; each sets the members it shows.
    // The scrolling, centred column the rest goes into.
    QVBoxLayout *buildColumn();
    // The card: heading, hand-off panel, actions and account links.
    QWidget *buildCard(QWidget *parent);
    QLayout *buildHeading(QWidget *parent);
    // What the browser is waiting for.
    QWidget *buildHandOffPanel(QWidget *parent);
    // The error card, the primary button, cancel, the sign-in methods and retry.
    QLayout *buildActions(QWidget *parent);
    // The store's last failure, verbatim.
    QWidget *buildErrorCard(QWidget *parent);
    // The browser hand-off, with its busy emblem and arrow.
    QWidget *buildPrimaryButton(QWidget *parent);
    // Create an account and reset password.
    QLayout *buildAccountLinks(QWidget *parent);
    // The privacy note and the help link.
    QLayout *buildFooter(QWidget *parent);
    void connectControls();

    void start(AuthBrowserIntent intent);
    void cancel();
    void retrySavedSession();
    void refresh();
    static QCoro::Task<void> runSignIn(QPointer<SignInView> view, AuthStore *auth, AuthBrowserIntent intent,
                                       AuthStore::OpenBrowser openBrowser, QUuid id, CancellationToken token);

    AuthStore &m_auth;
    AuthStore::OpenBrowser m_openBrowser;
    std::optional<QUuid> m_requestID;
    std::optional<CancellationToken> m_signInTask;

    QLabel *m_handOffTitle = nullptr;
    QLabel *m_handOffSubtitle = nullptr;
    QWidget *m_errorCard = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_primary = nullptr;
    DictationActivity *m_activity = nullptr;
    VelmoraIcon *m_primaryArrow = nullptr;
    QLabel *m_primaryTitle = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_methodsCaption = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_createAccount = nullptr;
    QPushButton *m_resetPassword = nullptr;
};

} // namespace vrell
