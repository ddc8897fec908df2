// A Wayland-native Qt 6 window with one text field, as the application a
// user dictates into: the same lines as wayland-text-field.py, its GTK 3
// twin. Prints "ready" once the window is active with the field focused,
// "pressed NAME" for each key press it is given (NAME the keysym's name),
// "text" with the field's text as a JSON string and "changed" with the
// monotonic clock's nanoseconds and the same JSON string at every change,
// "active" and "inactive" as its window gains and loses focus; ends when
// its standard input closes. With VRELL_FIELD_MAXIMIZED=1 the window fills
// the screen.
#include <QApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

namespace {

void tell(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray json(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The clock std::chrono::steady_clock reads, so a test can compare.
qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QByteArray keysymName(quint32 keysym)
{
    char name[64] = {};
    if (xkb_keysym_get_name(keysym, name, sizeof name) < 0)
        return "NoSymbol";
    return name;
}

// The window, told about as the GTK twin tells: the field's keys and text,
// the window's activation.
class FieldWindow : public QWidget {
public:
    explicit FieldWindow(const QString &title)
    {
        setWindowTitle(title);
        resize(400, 80);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(&m_field);
        m_field.installEventFilter(this);
        connect(&m_field, &QLineEdit::textChanged, this, [](const QString &text) {
            const qint64 at = monotonicNanoseconds();
            tell("text " + json(text));
            tell("changed " + QByteArray::number(at) + ' ' + json(text));
        });
    }

    void focusField() { m_field.setFocus(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_field) {
            if (event->type() == QEvent::KeyPress)
                tell("pressed " + keysymName(static_cast<QKeyEvent *>(event)->nativeVirtualKey()));
            else if (event->type() == QEvent::FocusIn)
                tellWhenReady();
        }
        return QWidget::eventFilter(watched, event);
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::ActivationChange) {
            tellWhenReady();
            tell(isActiveWindow() ? "active" : "inactive");
        }
    }

private:
    void tellWhenReady()
    {
        if (!m_told && isActiveWindow() && m_field.hasFocus()) {
            m_told = true;
            tell("ready");
        }
    }

    QLineEdit m_field;
    bool m_told = false;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    FieldWindow window(arguments.value(1, QStringLiteral("Text field")));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QApplication::quit();
    });
    if (qEnvironmentVariable("VRELL_FIELD_MAXIMIZED") == QStringLiteral("1"))
        window.showMaximized();
    else
        window.show();
    window.focusField();
    return application.exec();
}
