#pragma once

#include "../Authentication/AuthTestSupport.h"
#include "Authentication/AuthAPIClient.h"
#include "Authentication/AuthKeychain.h"
#include "Authentication/AuthStore.h"
#include "FakeKeychain.h"
#include "LoopbackHttpServer.h"
#include "ManualClock.h"
#include "UI/Brand/DictationActivity.h"
#include "UI/Windows/SignInView.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>

namespace vrell::testing {

// Takes the mail links the page opens in place of the desktop's mail client.
class MailLinksOpened final : public QObject {
    Q_OBJECT

public:
    MailLinksOpened() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "open"); }
    ~MailLinksOpened() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }

    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// A sign-in page over a real store whose account service is a loopback
// server; its browser opener notes the addresses it is given.
class SignInViewFixture : public ::testing::Test {
protected:
    SignInViewFixture()
    {
        server.route("POST", "/api/auth/sign-out", LoopbackHttpServer::Reply::bytes({}, 204));
        // Start requests wait until the test lets them through.
        server.route("POST", "/api/app-auth/start", [gate = startGate](const LoopbackHttpServer::Request &) {
            gate->wait();
            return LoopbackHttpServer::Reply::json(QJsonObject{}, 503);
        });
    }

    // A sign-in still in flight ends with the test rather than outliving the
    // client it waits on: hiding the page cancels it, and the abort that
    // cancel queues runs on the loop before the client goes.
    ~SignInViewFixture() override
    {
        view.hide();
        releaseStart();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void releaseStart()
    {
        if (!startReleased.exchange(true))
            startPromise->set_value();
    }

    template <typename T = QPushButton> T *child(const char *name) const
    {
        T *found = view.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    bool isShown(const char *name) const { return child<QWidget>(name)->isVisibleTo(&view); }
    QString primaryTitle() const { return child<QPushButton>("primaryButton")->accessibleName(); }

    // The emblem runs exactly while the page is working; the arrow stands in for it otherwise.
    void expectActivity(bool running) const
    {
        EXPECT_EQ(child<DictationActivity>("activityEmblem")->isAnimating(), running);
        EXPECT_EQ(isShown("activityEmblem"), running);
        EXPECT_EQ(isShown("arrowUpRightIcon"), !running);
    }

    int startRequests() const
    {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.path() == "/api/app-auth/start";
        return count;
    }

    void saveGallery(const char *state)
    {
        const QString directory = qEnvironmentVariable("VRELL_GALLERY_DIR");
        const QPixmap picture = view.grab();
        EXPECT_FALSE(picture.isNull());
        if (!directory.isEmpty() && QDir().mkpath(directory))
            picture.save(directory + "/SignInView-" + state + ".png");
    }

    std::shared_ptr<std::promise<void>> startPromise = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::shared_future<void>> startGate = std::make_shared<std::shared_future<void>>(
        startPromise->get_future().share());
    std::atomic<bool> startReleased = false;
    QTemporaryDir directory;
    QSettings defaults{directory.filePath("defaults.ini"), QSettings::IniFormat};
    LoopbackHttpServer server;
    ManualClock clock;
    AuthAPIClient api{clock, loopbackSettings(server)};
    FakeKeychain keychain;
    AuthKeychain credentials{keychain, defaults, "api.velmora.example"};
    AuthStore store{api, credentials, clock};
    QList<QUrl> opened;
    SignInView view{store, [this](const QUrl &url) {
                        opened.append(url);
                        return true;
                    }};
};

} // namespace vrell::testing
