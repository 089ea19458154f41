// Hands work from worker threads to the GUI thread, in order, without Qt's cross-thread calls:
// a mutex-guarded queue and an eventfd that a socket notifier watches.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QSocketNotifier;

class TGuiQueue : public QObject {
public:
    // Lives on the thread that creates it, the GUI thread.
    explicit TGuiQueue(QObject* parent);
    // Work still queued is dropped; no thread may post any more.
    ~TGuiQueue() override;

    // From any thread: runs f on the GUI thread, after everything posted before it. Called on
    // the GUI thread itself, f runs at once.
    void Post(std::function<void()> f);

private:
    void Drain();

    std::thread::id guiThread_;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    int wakeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
