#pragma once

// Qt is not built with ThreadSanitizer: the locks under which it hands a
// queued call, a blocking call or a future's result to another thread are
// invisible to it, so it would report what one thread wrote before such a
// hand-off and the other read after it. These mark our own hand-offs; in
// every other build they are nothing.

#if defined(__SANITIZE_THREAD__)
#define VRELL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VRELL_THREAD_SANITIZER 1
#endif
#endif

#ifdef VRELL_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
extern "C" void AnnotateIgnoreWritesBegin(const char *file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char *file, int line);
#endif

namespace vrell::ThreadSanitizer {

// Whether this build runs under ThreadSanitizer.
#ifdef VRELL_THREAD_SANITIZER
inline constexpr bool isActive = true;
#else
inline constexpr bool isActive = false;
#endif

// In the handing thread, before `token` (what the other thread finds) goes
// through Qt: everything written so far is seen as before handedOver(token).
inline void handingOver([[maybe_unused]] const void *token)
{
#ifdef VRELL_THREAD_SANITIZER
    __tsan_release(const_cast<void *>(token));
#endif
}

// In the receiving thread, once it holds `token`, before reading what came with it.
inline void handedOver([[maybe_unused]] const void *token)
{
#ifdef VRELL_THREAD_SANITIZER
    __tsan_acquire(const_cast<void *>(token));
#endif
}

// While one lives, this thread's memory accesses are not recorded: around
// building what Qt itself carries to another thread (the call object of a
// queued call, a future's exception), which only that thread touches
// afterwards, under Qt's lock.
class UnrecordedAccesses {
public:
    UnrecordedAccesses()
    {
#ifdef VRELL_THREAD_SANITIZER
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
    }
    ~UnrecordedAccesses()
    {
#ifdef VRELL_THREAD_SANITIZER
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
    }
    UnrecordedAccesses(const UnrecordedAccesses &) = delete;
    UnrecordedAccesses &operator=(const UnrecordedAccesses &) = delete;
};

} // namespace vrell::ThreadSanitizer
