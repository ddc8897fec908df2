#pragma once

#include <memory>
#include <thread>

namespace vrell::testing {

// A test double of the desktop's clipboard manager, speaking its X11
// protocol: it owns the CLIPBOARD_MANAGER selection and, asked by a
// clipboard's owner to convert it to SAVE_TARGETS, copies every target that
// owner offers, takes the clipboard over and serves the copies to whoever
// asks. Debian 12 packages no manager that speaks the protocol without a
// desktop session around it (xfce4-clipman owns the selection but copies
// each clipboard as it changes and never answers; the settings daemons that
// answer need a whole session). It runs on a connection and thread of its
// own, so a reader on the test's main thread, which blocks there until the
// data comes, is answered.
class ClipboardManagerDouble {
public:
    // Owns the selection once constructed.
    ClipboardManagerDouble();
    ~ClipboardManagerDouble();
    ClipboardManagerDouble(const ClipboardManagerDouble &) = delete;
    ClipboardManagerDouble &operator=(const ClipboardManagerDouble &) = delete;

    // How many SAVE_TARGETS requests it answered with the clipboard saved.
    int savedClipboards() const;

private:
    struct State;
    void run();

    std::unique_ptr<State> m_state;
    int m_stop = -1;
    std::thread m_thread;
};

} // namespace vrell::testing
