// The application's side of a paste on X11, in a process of its own: it
// takes a copy of the user's clipboard, puts dictated words there, gives
// the user's clipboard back and quits as the application does, returning
// from main with the pasteboard gone before the application object.

#include "Platform/Linux/ClipboardPasteboard.h"
#include "WaitScale.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <iostream>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    vrell::ClipboardPasteboard pasteboard(*QApplication::clipboard());
    const auto paste = [&pasteboard](std::optional<vrell::PasteboardContents> snapshot) {
        if (!snapshot || snapshot->items.isEmpty()) {
            std::cerr << "The user's clipboard could not be read" << std::endl;
            QCoreApplication::exit(1);
        } else if (!pasteboard.setPlainText(QStringLiteral("dictated words"))) {
            std::cerr << "The words were refused" << std::endl;
            QCoreApplication::exit(1);
        } else {
            pasteboard.setContents(*snapshot);
            QCoreApplication::exit(0);
        }
    };
    QTimer::singleShot(0, &pasteboard, [&pasteboard, paste] {
        pasteboard.readContents(std::chrono::milliseconds(vrell::testing::scaledMilliseconds(5000)), paste);
    });
    return application.exec();
}
