#pragma once
// The application's own worker pools beside Qt's global one. A named pool belongs to the
// application object that was running when it was first asked for, and every pool is waited for
// before that object goes: no job (a thumbnail saving its PNG, a sweep of old scratch folders)
// runs on while Qt tears down what such a job uses (its plugin loaders, its fonts).
#include <QThreadPool>

namespace halvora::app {

class WorkerPools {
public:
    // The pool called `name` of the running application, made on first use with `maxThreads`
    // threads. Asked for on the UI thread.
    static QThreadPool& Named(const char* name, int maxThreads);
    // Cancels a waiting memory trim, then waits until Qt's global pool and every named pool have
    // run all their jobs, also the jobs one pool's job queued on another. The application object
    // calls it before it goes; so does every test program that makes its own.
    static void WaitForAll();
};

}  // namespace halvora::app
