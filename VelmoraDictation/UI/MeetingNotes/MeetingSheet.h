#pragma once

#include "MeetingDetailView.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace vrell {

// A sheet of the meeting detail view: a window-modal dialog over the view's
// window, a column without spacing, a header and a footer with the close
// button on the left (Escape) and the default button on the right (Return).
// It goes away when closed; each opening builds a new one.
class MeetingSheet : public QDialog {
    Q_OBJECT

public:
    explicit MeetingSheet(MeetingDetailView &view);

    // Shows the sheet without waiting for it.
    void present();

protected:
    QVBoxLayout &column() const { return *m_column; }
    // The header block, padded like the sheets' other rows.
    void addHeader(const QString &title, const QString &subtitle);
    // `close` rejects the sheet; `accept` answers Return while enabled.
    // Returns the footer's row, to put more between the two.
    QHBoxLayout *addFooter(QPushButton *close, QPushButton *accept);
    // Closing cancels the view's running operation.
    void cancelsOperationWhenClosed();
    static QPushButton *prominentButton(const QString &title);

    // Asks `question` as the view's operation of `kind`, which replaces the
    // running one; the answer reaches `apply` only while the sheet is open
    // and the operation was not cancelled. A question that fails publishes
    // its reason itself and counts as answering nothing.
    template <typename Answer>
    void ask(const QString &kind, std::function<QCoro::Task<Answer>(CancellationToken)> question,
             std::function<void(const Answer &)> apply)
    {
        const QPointer<MeetingSheet> self(this);
        m_view.run(kind,
                   [self, question = std::move(question), apply = std::move(apply)](MeetingOperationHandle handle) {
                       awaitAnswer<Answer>(self, question(handle.token()), apply, handle);
                   });
    }

    MeetingDetailView &m_view;

private:
    template <typename Answer>
    static QCoro::Task<void> awaitAnswer(QPointer<MeetingSheet> self, QCoro::Task<Answer> asking,
                                         std::function<void(const Answer &)> apply, MeetingOperationHandle handle)
    {
        Answer answer{};
        try {
            answer = co_await asking;
        } catch (const std::exception &) {
            answer = Answer{};
        }
        if (self && !handle.isCancelled())
            apply(answer);
        handle.finish();
    }

    QVBoxLayout *m_column;
};

} // namespace vrell
