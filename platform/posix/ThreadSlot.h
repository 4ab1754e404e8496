// A pointer of each thread's own, kept under a POSIX thread key rather than in a thread_local: this code is
// linked into modules that hosts load with dlopen, and the leak checker of the sanitizer builds cannot
// walk a loaded module's dynamic thread-local storage (it stops the process at exit with a crash of its
// own). What a slot points to is its user's; a thread's value is handed to destroy, if given, when the
// thread ends.
#pragma once

#include <pthread.h>

namespace platform {

template <typename T> class ThreadSlot {
public:
    explicit ThreadSlot(void (*destroy)(void*) = nullptr) { ::pthread_key_create(&key_, destroy); }
    ~ThreadSlot() { ::pthread_key_delete(key_); }
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;

    T* Get() const { return static_cast<T*>(::pthread_getspecific(key_)); }
    void Set(T* value) { ::pthread_setspecific(key_, value); }

private:
    pthread_key_t key_{};
};

} // namespace platform
